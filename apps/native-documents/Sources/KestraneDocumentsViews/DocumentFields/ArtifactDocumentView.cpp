/*
 * Shows a document as one column of section headings, items, resting outline titles and a toggle
 * for hidden items. The work centres on refresh(): it takes matching widgets out of the previous
 * maps by item ID or text key, makes the missing ones, retires or parks what is left, and lays out
 * again if the sequence changed. Reusing widgets is what lets typing and focus survive a new
 * snapshot. Rename drafts are kept here by item ID, so another view of the same item can take one
 * over. A label pinned to the viewport repeats the heading last scrolled past.
 */
#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>

#include <KestraneDocuments/DocumentPresentation/DocumentEmptyPresentation.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldEditor.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentItemView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentRepeatableGroup.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace ArtifactDocumentViewDetail {

// The first user-perceived characters of a text.
QString documentViewGraphemePrefix(const QString& text, int characters)
{
    // Walks grapheme boundaries, so a character built from several UTF-16 units is not cut in
    // half. The finder answers -1 once the text has run out, and a shorter text then comes back
    // whole; "abc" with a count of 2 gives "ab".
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < characters) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    return text.left(end);
}

// Counted in user-perceived characters, not UTF-16 units; renameSection() cuts to it.
constexpr int sectionTitleLimit = 160;

QWidget* documentViewSpacer(int height, const QString& name, QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setObjectName(name);
    spacer->setFixedHeight(std::max(0, height));
    spacer->setAccessibleName(QString());
    return spacer;
}

} // namespace ArtifactDocumentViewDetail

// A section's heading: its title, editable where the section may be renamed,
// and its delivery mark. A new snapshot updates it in place, so a title
// being edited keeps its input, its text and the focus.
class ArtifactSectionHeading final : public QWidget {
public:
    // Builds either an editable title or a plain label, and exactly one of the two is set from
    // then on, which present() relies on. Switching between the forms takes a new heading. The
    // theme and the delivery callback are copied here and not updated later.
    ArtifactSectionHeading(const DocumentEnvironment& environment, const DocumentSection& section, bool renames,
                           std::function<void(const QString&)> rename, QWidget* parent)
        : QWidget(parent)
        , m_theme(environment.documentTheme)
        , m_active(environment.documentCaptureActive)
        , m_sectionID(section.id)
        , m_deliveryOpen(environment.documentRowDeliveryOpen)
    {
        setObjectName(QStringLiteral("document.section-heading.") + documentIdentifierID(section.id));
        setAutoFillBackground(true);
        QPalette canvas = palette();
        // A fully transparent canvas leaves the palette's own window colour, so the heading still
        // fills its background.
        if (m_theme.canvas.alpha() > 0)
            canvas.setColor(QPalette::Window, m_theme.canvas);
        setPalette(canvas);
        m_row = new QHBoxLayout(this);
        m_row->setSpacing(8);
        const QFont font = DocumentTextStyle::body(QFont::DemiBold);
        if (renames) {
            m_editable = new DocumentEditableTitle(environment, section.title, QStringLiteral("Heading"), std::move(rename),
                                                   font, DocumentEditableTitle::Role::heading, m_theme.text, this);
            m_editable->setObjectName(QStringLiteral("document.section-title"));
            m_row->addWidget(m_editable, 1);
        } else {
            m_label = new QLabel(section.title, this);
            m_label->setObjectName(QStringLiteral("document.section-title"));
            // Plain text, so a title that contains markup is shown as typed and not interpreted.
            m_label->setTextFormat(Qt::PlainText);
            m_label->setFont(font);
            m_label->setWordWrap(true);
            m_row->addWidget(m_label, 1);
        }
    }

    // The heading goes or stops being editable: a rename under way ends
    // without sending what was typed so far.
    void abandonRename()
    {
        if (m_editable)
            m_editable->abandon();
    }

    // Taken on by the next present().
    void setCaptureActive(bool active) { m_active = active; }

    // Brings the heading up to date with a snapshot. The spacing above is part of the heading's
    // own top margin, so while capturing the minimum height grows with it: a spacing of 16 gives
    // 60, which leaves 44 for the title's row.
    void present(const DocumentSection& section, bool filled, int topSpacing,
                 std::optional<DocumentRowDelivery::State> delivery)
    {
        // updatePinnedHeading() reads the title from this property, so it need not know whether
        // the heading holds an editor or a label.
        setProperty("sectionTitle", section.title);
        const int inset = m_active ? 0 : 4;
        m_row->setContentsMargins(0, topSpacing + inset, 0, inset);
        setMinimumHeight(m_active ? 44 + topSpacing : 0);
        const QColor color = filled ? m_theme.text : DocumentTheme::withOpacity(m_theme.secondary, 0.7);
        if (m_editable) {
            m_editable->setTitle(section.title);
            m_editable->setForeground(color);
        } else {
            m_label->setText(section.title);
            QPalette palette = m_label->palette();
            palette.setColor(QPalette::WindowText, color);
            m_label->setPalette(palette);
        }
        // An unchanged state, including none both times, keeps the mark, so a refresh does not
        // take the focus from it.
        if (delivery == m_delivery)
            return;
        m_delivery = delivery;
        if (m_mark) {
            // Hidden at once, since deleteLater() leaves the old mark in place until control
            // returns to the event loop.
            m_mark->hide();
            m_mark->deleteLater();
            m_mark = nullptr;
        }
        if (!delivery)
            return;
        // States other than sent share the cross and the error colour; the accessible name tells
        // them apart.
        const bool sent = *delivery == DocumentRowDelivery::State::sent;
        m_mark = new DocumentDeliveryMark(sent ? QStringLiteral("checkmark.circle") : QStringLiteral("xmark.circle"),
                                          sent ? m_theme.success : m_theme.error, this);
        m_mark->setObjectName(QStringLiteral("document.section.") + documentIdentifierID(m_sectionID)
                              + (sent ? QStringLiteral(".sent") : QStringLiteral(".not-sent")));
        m_mark->setAccessibleName(sent ? QStringLiteral("Sent")
                                  : *delivery == DocumentRowDelivery::State::notSent ? QStringLiteral("Not sent")
                                                                                      : QStringLiteral("Not confirmed"));
        DocumentAccessibility::setHint(m_mark, sent ? QStringLiteral("Shows when it was sent") : QStringLiteral("Shows why"));
        connect(m_mark, &QAbstractButton::clicked, this, [this] {
            if (m_deliveryOpen)
                m_deliveryOpen(m_sectionID);
        });
        m_row->addWidget(m_mark, 0, Qt::AlignTop);
        m_mark->show();
    }

private:
    DocumentTheme m_theme;
    bool m_active;
    QUuid m_sectionID;
    std::function<void(const QUuid&)> m_deliveryOpen;
    QHBoxLayout* m_row = nullptr;
    DocumentEditableTitle* m_editable = nullptr;
    QLabel* m_label = nullptr;
    DocumentDeliveryMark* m_mark = nullptr;
    std::optional<DocumentRowDelivery::State> m_delivery;
};

ArtifactDocumentView::ArtifactDocumentView(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_snapshot(std::make_shared<DocumentSnapshot>())
    , m_inputs(std::move(inputs))
{
    // Shared, not copied: refresh() overwrites this object in place, so views made with this
    // environment see the new document through the pointer they already have. It must be set
    // before the first refresh(), which creates those views.
    m_environment.documentEvidenceSnapshot = m_snapshot;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    refresh();
}

void ArtifactDocumentView::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    refresh();
}

void ArtifactDocumentView::setCaptureActive(bool active)
{
    if (active == m_environment.documentCaptureActive)
        return;
    // The flag is also passed to the existing views, because placeItem() does not carry it in an
    // item's inputs. Parked views are told as well, since a later refresh may put them back in the
    // column.
    m_environment.documentCaptureActive = active;
    for (const auto* views : {&m_items, &m_hiddenItems, &m_parked})
        for (const auto& [id, view] : *views) {
            Q_UNUSED(id);
            view->setCaptureActive(active);
        }
    for (const auto& [key, heading] : m_headings) {
        Q_UNUSED(key);
        // The map also holds spacers, outline titles and the hidden-items toggle, which the cast
        // passes over. ArtifactSectionHeading has no Q_OBJECT, so qobject_cast would not do here.
        if (auto* section = dynamic_cast<ArtifactSectionHeading*>(heading.widget))
            section->setCaptureActive(active);
    }
    // The outline and the headings shown only while capturing follow.
    refresh();
}

void ArtifactDocumentView::setShowsHidden(bool shows)
{
    if (m_showsHidden == shows)
        return;
    m_showsHidden = shows;
    refresh();
}

// Gives a view read and write access to one item's entry in m_titleDrafts. Both functions hold
// this widget weakly, as they may be called after it has gone: reading then yields no draft and
// writing does nothing. Writing none erases the entry, so the map holds no empty drafts.
DocumentTitleDraftBinding ArtifactDocumentView::titleDraft(const QUuid& itemID)
{
    QPointer<ArtifactDocumentView> self(this);
    return {[self, itemID]() -> std::optional<DocumentTitleDraft> {
                if (!self)
                    return std::nullopt;
                const auto found = self->m_titleDrafts.find(itemID);
                return found == self->m_titleDrafts.end() ? std::nullopt : std::optional(found->second);
            },
            [self, itemID](std::optional<DocumentTitleDraft> draft) {
                if (!self)
                    return;
                if (draft)
                    self->m_titleDrafts.insert_or_assign(itemID, *draft);
                else
                    self->m_titleDrafts.erase(itemID);
            }};
}

// Finds or makes the view of one item and files it in next. A found view is erased from kept, and
// that is what saves it: refresh() treats whatever remains in kept as no longer shown.
DocumentItemView* ArtifactDocumentView::placeItem(std::map<QUuid, DocumentItemView*>& kept,
                                                  std::map<QUuid, DocumentItemView*>& next, const DocumentItem& item,
                                                  const std::optional<QString>& sectionTitle)
{
    DocumentItemView::Inputs inputs;
    inputs.item = item;
    inputs.sectionTitle = sectionTitle;
    if (m_inputs.focus && m_inputs.focus->itemID == item.id)
        inputs.focus = m_inputs.focus;
    // A pending item cannot have its value edited, yet its title can still be renamed, since
    // renames leaves the pending set out.
    inputs.editable = m_inputs.editable && m_inputs.pendingItems.count(item.id) == 0;
    inputs.renames = m_inputs.editable;
    inputs.titleDraft = titleDraft(item.id);
    inputs.options = m_inputs.options;
    inputs.actions = m_inputs.actions;
    DocumentItemView* view = nullptr;
    if (const auto found = kept.find(item.id); found != kept.end()) {
        view = found->second;
        kept.erase(found);
        view->setInputs(std::move(inputs));
        // An editor left open on an item that had gone takes it on again.
        if (DocumentFieldView* field = view->fieldView(); field && field->editor())
            field->editor()->setUnavailable(false);
    } else {
        view = new DocumentItemView(m_environment, std::move(inputs), this);
    }
    next[item.id] = view;
    return view;
}

// Works in a fixed order: it updates the shared snapshot, collects the widgets in display order in
// placed, deals with the leftovers, puts the new maps in place and then compares the order with
// the last one. Setters call it after storing their value, so it has to be cheap when little has
// changed and must not replace a widget that could be kept.
void ArtifactDocumentView::refresh()
{
    using namespace ArtifactDocumentViewDetail;
    const DocumentSnapshot& document = m_inputs.document;
    setObjectName(QStringLiteral("document.") + QString::fromLatin1(KestraneFoundation::wireString(document.role)));
    *m_snapshot = document;
    const std::vector<DocumentSection> sections = DocumentPresentation::visibleSections(document);
    const bool captureActive = m_environment.documentCaptureActive;
    auto nonHidden = [](const DocumentSection& section) {
        return std::any_of(section.items.begin(), section.items.end(), [](const DocumentItem& i) { return !i.hidden; });
    };
    // Headings appear when more than one section has an item that is not hidden. With two
    // sections, one of them holding hidden items alone, the count is 1 and the column goes without
    // headings.
    const bool multiple = std::count_if(sections.begin(), sections.end(), nonHidden) > 1;

    std::vector<Slot> placed;
    // From here until the new maps are moved back near the end, the member maps have been moved
    // from. Code in between has to use the kept and next maps, and must not look views up through
    // itemView() or scrollTarget().
    std::map<QUuid, DocumentItemView*> keptItems = std::move(m_items);
    // A view put aside with its editor open serves its item again when it shows.
    keptItems.merge(m_parked);
    m_parked.clear();
    std::map<QUuid, DocumentItemView*> nextItems;
    std::map<QUuid, DocumentItemView*> keptHidden = std::move(m_hiddenItems);
    std::map<QUuid, DocumentItemView*> nextHidden;
    std::map<QUuid, DocumentRenameableTitle*> keptOutline = std::move(m_outlineTitles);
    std::map<QUuid, DocumentRenameableTitle*> nextOutline;
    std::map<QString, Heading> keptHeadings = std::move(m_headings);
    std::map<QString, Heading> nextHeadings;
    // Reuses the widget under a key while its signature is the same, and otherwise retires it and
    // calls make(). The signature has to cover whatever make() builds in and nobody updates
    // afterwards, or a stale widget would stay. The widget is also appended to placed, so the
    // order of calls is the order on screen.
    auto keyedWidget = [&](const QString& key, const QString& signature, const std::function<QWidget*()>& make) {
        Heading heading;
        if (const auto found = keptHeadings.find(key); found != keptHeadings.end()) {
            heading = found->second;
            keptHeadings.erase(found);
        }
        if (!heading.widget || heading.signature != signature) {
            retire(heading.widget);
            heading = Heading{signature, make()};
        }
        nextHeadings[key] = heading;
        placed.push_back({key, heading.widget});
    };

    if (sections.empty() && document.role == DocumentRole::output && !m_environment.documentHasPhotos) {
        const QString message = DocumentEmptyPresentation::message(document.role, m_environment.documentHasAttachedFile,
                                                                   m_environment.documentOutputIsProcessing,
                                                                   m_environment.documentHeaderOwnsStatus);
        // The message serves as its own signature, so a changed text brings a new label.
        keyedWidget(QStringLiteral("empty"), message, [&] {
            auto* label = new QLabel(message, this);
            label->setObjectName(QStringLiteral("document.empty-message"));
            label->setWordWrap(true);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, m_environment.documentTheme.secondary);
            label->setPalette(palette);
            return label;
        });
    }

    for (std::size_t index = 0; index < sections.size(); ++index) {
        const DocumentSection& section = sections[index];
        const QString sectionKey = documentIdentifierID(section.id);
        // Leaves out hidden items, which are gathered for the toggle further down, and items that
        // disappear while they are empty.
        std::vector<DocumentItem> shown;
        for (const DocumentItem& item : section.items)
            if (!item.hidden && !DocumentPresentation::hidesWhenEmpty(item))
                shown.push_back(item);
        // The outline exists only while capturing. Where it has rows, they replace the section's
        // heading and its list of shown items, and the loop moves on to the next section.
        const std::vector<DocumentOutlineRow> outline =
            captureActive ? DocumentPresentation::fieldOutline(section, multiple) : std::vector<DocumentOutlineRow>{};
        if (!outline.empty()) {
            for (std::size_t row = 0; row < outline.size(); ++row) {
                const DocumentItem& item = outline[row].item;
                if (row == 0 && m_inputs.firstSectionTopSpacing > 0)
                    keyedWidget(QStringLiteral("outline-space.") + sectionKey, QString::number(m_inputs.firstSectionTopSpacing),
                                [&] { return documentViewSpacer(m_inputs.firstSectionTopSpacing, QStringLiteral("document.outline-space"), this); });
                if (outline[row].resting) {
                    // Kept and updated, so a rename under way outlives the refresh.
                    const QString key = QStringLiteral("outline.") + documentIdentifierID(item.id);
                    // Made from the current item at each refresh and given to a kept title too, so
                    // that its next rename is not based on an older item.
                    auto rename = DocumentItemView::renameChange(item, m_inputs.editable, m_inputs.actions.change);
                    // The constant signature keeps the widget for as long as the item rests; its
                    // title and rename callback are set right after this call.
                    keyedWidget(key, QStringLiteral("resting"), [&] {
                        auto* title = new DocumentRenameableTitle(
                            m_environment, item.title, DocumentTheme::withOpacity(m_environment.documentTheme.secondary, 0.7),
                            titleDraft(item.id), rename, this);
                        title->setObjectName(key);
                        title->setMinimumHeight(44);
                        return title;
                    });
                    auto* title = static_cast<DocumentRenameableTitle*>(nextHeadings[key].widget);
                    title->setTitle(item.title);
                    // Moved only now, because the making function above copies the callback when a
                    // new title is needed.
                    title->setRename(std::move(rename));
                    // Recorded by item ID as well, for scrollTarget() and for dropUnshownDrafts().
                    nextOutline[item.id] = title;
                } else {
                    placed.push_back({QStringLiteral("item.") + documentIdentifierID(item.id),
                                     placeItem(keptItems, nextItems, item, section.title)});
                }
            }
            continue;
        }
        // A section whose visible items are all empty still gets its heading while capturing, or
        // when it is a template section, provided that headings are in use. One with hidden items
        // alone does not.
        const bool headingOnly = shown.empty() && multiple && nonHidden(section)
            && (captureActive || DocumentPresentation::isTemplateSection(section));
        if (shown.empty() && !headingOnly)
            continue;
        // Decides the heading's colour: with no content among the shown items it is drawn in the
        // fainter secondary tone.
        const bool filled = std::any_of(shown.begin(), shown.end(), [](const DocumentItem& i) {
            return DocumentPresentation::hasContent(i);
        });
        if (multiple) {
            // Only the title's form makes a new heading; the rest updates it.
            const bool renames = m_inputs.editable && DocumentPresentation::canRenameSection(section);
            const QString key = QStringLiteral("heading.") + sectionKey;
            // The callback captures the section's ID and not the section, because a kept heading
            // outlives the snapshot it was made from.
            keyedWidget(key, renames ? QStringLiteral("renames") : QStringLiteral("reads"), [&]() -> QWidget* {
                return new ArtifactSectionHeading(m_environment, section, renames,
                                                  [this, id = section.id](const QString& text) { renameSection(id, text); },
                                                  this);
            });
            const auto delivery = m_environment.documentRowDeliveries.find(section.id);
            static_cast<ArtifactSectionHeading*>(nextHeadings[key].widget)
                ->present(section, filled, index == 0 ? m_inputs.firstSectionTopSpacing : 16,
                          delivery == m_environment.documentRowDeliveries.end()
                              ? std::nullopt
                              : std::optional(delivery->second.state));
        } else {
            // Without a heading, half the top spacing stands in for it, rounded down: 15 gives 7.
            const int height = int(m_inputs.firstSectionTopSpacing * 0.5);
            keyedWidget(QStringLiteral("spacer.") + sectionKey, QString::number(height),
                        [&] { return documentViewSpacer(height, QStringLiteral("document.section-spacer"), this); });
        }
        for (const DocumentItem& item : shown)
            placed.push_back({QStringLiteral("item.") + documentIdentifierID(item.id),
                             placeItem(keptItems, nextItems, item, section.title)});
    }

    // Hidden items of the visible sections are gathered into one list, shown after the last
    // section under a single toggle.
    std::vector<DocumentItem> hidden;
    for (const DocumentSection& section : sections)
        for (const DocumentItem& item : section.items)
            if (item.hidden)
                hidden.push_back(item);
    if (!hidden.empty()) {
        const QString label = QStringLiteral("%1 hidden %2").arg(hidden.size()).arg(hidden.size() == 1 ? "item" : "items");
        // The sign makes the shown state part of the signature, so a switch builds a new button
        // whose checked state matches m_showsHidden.
        keyedWidget(QStringLiteral("hidden-toggle"), label + (m_showsHidden ? "+" : "-"), [&] {
            auto* toggle = new QPushButton(label, this);
            toggle->setObjectName(QStringLiteral("document.hidden-items"));
            toggle->setFlat(true);
            toggle->setCheckable(true);
            // Set before the signal is connected, so building a checked button does not trigger
            // another refresh.
            toggle->setChecked(m_showsHidden);
            toggle->setFont(DocumentTextStyle::subheadline());
            toggle->setContentsMargins(0, 12, 0, 12);
            toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 12px 0; color: %1; }")
                                      .arg(m_environment.documentTheme.secondary.name(QColor::HexArgb)));
            connect(toggle, &QPushButton::toggled, this, [this](bool on) {
                // Queued because the refresh retires this very button, which is still inside its
                // own signal at this point.
                QMetaObject::invokeMethod(this, [this, on] { setShowsHidden(on); }, Qt::QueuedConnection);
            });
            return toggle;
        });
        m_hiddenToggle = static_cast<QAbstractButton*>(nextHeadings[QStringLiteral("hidden-toggle")].widget);
        // Hidden items have maps of their own and carry no section title, as they are listed apart
        // from their sections.
        if (m_showsHidden)
            for (const DocumentItem& item : hidden)
                placed.push_back({QStringLiteral("hidden.") + documentIdentifierID(item.id),
                                 placeItem(keptHidden, nextHidden, item, std::nullopt)});
    } else {
        m_hiddenToggle = nullptr;
    }

    // IDs of the items in the visible sections, hidden ones included. This separates an item that
    // is merely not shown now from one that has left them.
    std::set<QUuid> present;
    for (const DocumentSection& section : sections)
        for (const DocumentItem& item : section.items)
            present.insert(item.id);
    for (auto* gone : {&keptItems, &keptHidden})
        for (auto& [id, view] : *gone) {
            // Its rename stays with this view for another view of the item to
            // take on; hiding its input sends nothing.
            view->releaseRename();
            view->hide();
            KestraneSheetFrame* sheet = view->openSheet();
            DocumentFieldView* field = view->fieldView();
            // An item removed elsewhere takes nothing typed into its open
            // editor with it: the editor stays, says the item is gone and
            // saves nothing, until the user copies the text or closes it.
            const bool removedUnderEditor = sheet && present.count(id) == 0 && field && field->editor()
                && sheet == field->editorSheet();
            if (removedUnderEditor)
                field->editor()->setUnavailable(true);
            if (sheet && (present.count(id) > 0 || removedUnderEditor)) {
                // An item hidden elsewhere or resting again is still there:
                // its open editor or entry page stays until the user ends it.
                m_parked[id] = view;
                // Ends the parking when the sheet finishes. The item may have been taken back into
                // the column by then, or another view may be parked under its ID, so both the ID
                // and the view must match before anything is deleted. With the view as context,
                // the connection goes when the view does.
                connect(sheet, &QDialog::finished, view, [this, id = id, view = view] {
                    if (const auto found = m_parked.find(id); found != m_parked.end() && found->second == view) {
                        m_parked.erase(found);
                        view->deleteLater();
                    }
                });
                continue;
            }
            view->deleteLater();
        }
    // What remains are keys that this pass did not ask for, such as the heading of a removed
    // section.
    for (auto& [key, heading] : keptHeadings) {
        Q_UNUSED(key);
        retire(heading.widget);
    }
    m_items = std::move(nextItems);
    m_hiddenItems = std::move(nextHidden);
    m_outlineTitles = std::move(nextOutline);
    m_headings = std::move(nextHeadings);
    // Has to follow the moves above, since it looks for the drafts' items in the member maps.
    dropUnshownDrafts();

    // Only a changed order lays the children out again.
    std::vector<QString> order;
    // Compared along with the keys, because a changed signature puts a new widget under the same
    // key and that one still has to enter the layout.
    std::vector<QWidget*> widgets;
    order.reserve(placed.size());
    for (const Slot& slot : placed) {
        order.push_back(slot.key);
        widgets.push_back(slot.widget);
    }
    if (order != m_order || widgets != m_placed) {
        // takeAt() hands over the layout item, which must be deleted here; the widget itself lives
        // on and is added again below.
        while (m_layout->count() > 0)
            delete m_layout->takeAt(0);
        for (const Slot& slot : placed) {
            m_layout->addWidget(slot.widget);
            // A view that was parked had been hidden, and a child created under a visible parent
            // starts out hidden.
            slot.widget->show();
        }
        // Kept to the top by a trailing stretch rather than an alignment,
        // which would measure the whole document at a second width.
        m_layout->addStretch(1);
        m_order = std::move(order);
        m_placed = std::move(widgets);
    }
    watchScrolling();
    updatePinnedHeading();
}

// Takes a heading, title or other keyed widget out of use; null is accepted, for a key that had no
// widget yet. An item title releases its draft for another view to continue, whereas a section
// heading gives its rename up. Both happen before hide(), which takes the focus from an open
// input.
void ArtifactDocumentView::retire(QWidget* widget)
{
    if (!widget)
        return;
    if (auto* title = qobject_cast<DocumentRenameableTitle*>(widget))
        title->releaseDraft();
    else if (auto* heading = dynamic_cast<ArtifactSectionHeading*>(widget))
        heading->abandonRename();
    widget->hide();
    widget->deleteLater();
}

void ArtifactDocumentView::dropUnshownDrafts()
{
    // A rename that no view shows any more has ended: kept, it would open an
    // editor that takes the focus whenever its item came back.
    for (auto draft = m_titleDrafts.begin(); draft != m_titleDrafts.end();) {
        const QUuid& id = draft->first;
        const auto item = m_items.find(id);
        const auto hidden = m_hiddenItems.find(id);
        // Parked views do not count as showing a rename, and neither do hidden items while their
        // list is closed, so drafts for those are dropped.
        const bool shown = m_outlineTitles.count(id) > 0 || (item != m_items.end() && item->second->showsRename())
            || (hidden != m_hiddenItems.end() && hidden->second->showsRename());
        // erase() returns the following entry, so the loop advances here in both cases.
        draft = shown ? std::next(draft) : m_titleDrafts.erase(draft);
    }
}

// Sends a section's new title together with its current revision, cut to 160 characters. Without a
// change callback, or when the section is no longer in the document, the rename is dropped
// silently.
void ArtifactDocumentView::renameSection(const QUuid& sectionID, const QString& title)
{
    using namespace ArtifactDocumentViewDetail;
    if (!m_inputs.actions.change)
        return;
    // Against the section as it stands now, which refreshes may have moved on.
    for (const DocumentSection& section : m_inputs.document.sections)
        if (section.id == sectionID) {
            m_inputs.actions.change(
                DocumentChange::RenameSection{section.id, section.revision, documentViewGraphemePrefix(title, sectionTitleLimit)});
            // Leaves at once: should the callback lead to setInputs(), the list being walked would
            // have been replaced.
            return;
        }
}

// Null also for an item that is hidden, parked, or shown just as a resting outline title.
DocumentItemView* ArtifactDocumentView::itemView(const QUuid& itemID) const
{
    const auto found = m_items.find(itemID);
    return found == m_items.end() ? nullptr : found->second;
}

DocumentItemView* ArtifactDocumentView::hiddenItemView(const QUuid& itemID) const
{
    const auto found = m_hiddenItems.find(itemID);
    return found == m_hiddenItems.end() ? nullptr : found->second;
}

// Resolves an identity to the widget to scroll to. A text starting with "outline." names a resting
// title by item ID; otherwise the text is the ID of an item, a cell or a row, tried in that order
// with shown items before hidden ones. Malformed IDs and things not on screen give null.
QWidget* ArtifactDocumentView::scrollTarget(const QString& identity) const
{
    if (identity.startsWith(QStringLiteral("outline."))) {
        // Skips the eight characters of the prefix.
        const auto found = m_outlineTitles.find(QUuid(identity.mid(8)));
        return found == m_outlineTitles.end() ? nullptr : found->second;
    }
    const QUuid id(identity);
    if (id.isNull())
        return nullptr;
    if (DocumentItemView* view = itemView(id))
        return view;
    if (DocumentItemView* view = hiddenItemView(id))
        return view;
    for (const auto* views : {&m_items, &m_hiddenItems})
        for (const auto& [itemID, view] : *views) {
            Q_UNUSED(itemID);
            if (view->group()) {
                if (QWidget* line = view->group()->lineForCell(id))
                    return line;
                // A row not sent is navigated to by its own id.
                if (QWidget* line = view->group()->lineForRow(id))
                    return line;
            }
        }
    return nullptr;
}

void ArtifactDocumentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The view may have been built before it was put into a scroll area, so the search is repeated
    // when it is shown.
    watchScrolling();
}

void ArtifactDocumentView::watchScrolling()
{
    // Once an area is found the search ends for good, which also keeps the scroll bar from being
    // connected twice.
    if (!m_inputs.pinsSectionHeaders || m_scrollArea)
        return;
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
            m_scrollArea = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ArtifactDocumentView::updatePinnedHeading);
            return;
        }
    }
}

// Chooses the heading to repeat at the top of the viewport, or hides the label when none has
// reached the top. It runs on scrolling and at the end of refresh().
void ArtifactDocumentView::updatePinnedHeading()
{
    if (!m_inputs.pinsSectionHeaders || !m_scrollArea) {
        if (m_pinned)
            m_pinned->hide();
        return;
    }
    QWidget* viewport = m_scrollArea->viewport();
    QWidget* current = nullptr;
    // m_order runs from top to bottom, so the last heading at or above the edge wins: with tops at
    // -300, -20 and 180 it is the second. at() throws for an unknown key, so m_order and
    // m_headings must describe the same refresh.
    for (const QString& key : m_order) {
        if (!key.startsWith(QStringLiteral("heading.")))
            continue;
        QWidget* heading = m_headings.at(key).widget;
        if (heading->mapTo(viewport, QPoint(0, 0)).y() <= 0)
            current = heading;
    }
    if (!current) {
        if (m_pinned)
            m_pinned->hide();
        return;
    }
    if (!m_pinned) {
        // A child of the viewport rather than of this view, so the label stays in place while the
        // document scrolls under it. It is made on first need, and its colours are set just then.
        m_pinned = new QLabel(viewport);
        m_pinned->setTextFormat(Qt::PlainText);
        m_pinned->setObjectName(QStringLiteral("document.pinned-heading"));
        m_pinned->setFont(DocumentTextStyle::body(QFont::DemiBold));
        m_pinned->setAutoFillBackground(true);
        QPalette palette = m_pinned->palette();
        if (m_environment.documentTheme.canvas.alpha() > 0)
            palette.setColor(QPalette::Window, m_environment.documentTheme.canvas);
        palette.setColor(QPalette::WindowText, m_environment.documentTheme.text);
        m_pinned->setPalette(palette);
        m_pinned->setContentsMargins(0, 4, 0, 4);
    }
    m_pinned->setText(current->property("sectionTitle").toString());
    // Measured again at each update, as the viewport's width or the title may have changed.
    m_pinned->setGeometry(0, 0, viewport->width(), m_pinned->sizeHint().height());
    m_pinned->show();
    // Keeps the label above the document, which is a sibling in the same viewport.
    m_pinned->raise();
}

} // namespace KestraneDocumentsViews
