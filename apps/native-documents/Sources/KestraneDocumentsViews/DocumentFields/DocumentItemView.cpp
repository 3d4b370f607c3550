/*
 * Shows one document item in one of three forms, a line for a hidden item, a heading over a
 * repeatable group, or a single field row, with links to its sources below when the environment
 * asks for them. form picks the shape and rebuild makes its children; setInputs updates those
 * children in place while the form stays the same. Child pointers that the current form does not
 * use are null, and the other methods test them to learn what is there. User actions do not alter
 * the item here: they leave through the change action, together with the revision they were made
 * against.
 */
#include <KestraneDocumentsViews/DocumentFields/DocumentItemView.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentEvidence/DocumentPhotoRequest.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceLinks.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceThumbnail.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentRepeatableGroup.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace DocumentItemViewDetail {

// Besides choosing the form, this decides in itemSources whether evidence of single rows and cells
// is left out.
bool isGroupKind(DocumentComponentKind kind)
{
    return kind == DocumentComponentKind::table || kind == DocumentComponentKind::repeatableGroup;
}

// A photo in a 44-point square with rounded corners, as a button.
class HeaderPhotoButton final : public QPushButton {
public:
    HeaderPhotoButton(const DocumentEnvironment& environment, const DocumentEvidence& evidence, QWidget* parent)
        : QPushButton(parent)
    {
        setFlat(true);
        setFixedSize(44, 44);
        auto* thumbnail = new DocumentEvidenceThumbnail(environment, evidence, this);
        thumbnail->setGeometry(0, 0, 44, 44);
        // The thumbnail covers the whole button, so it must let mouse events through or the button
        // would never be clicked.
        thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 44, 44), 6, 6);
        // The mask cuts the thumbnail child to the rounded shape too, which a path painted by the
        // button could not do.
        setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }

protected:
    // Draws nothing of the push button itself; the thumbnail is the whole picture.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace DocumentItemViewDetail

DocumentItemView::DocumentItemView(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
{
    // The object name and scroll identity are set only here and setInputs leaves them alone, so a
    // view has to stay with the same item id for its life.
    setObjectName(QStringLiteral("document.item.") + documentIdentifierID(m_inputs.item.id));
    setProperty("scrollIdentity", m_inputs.item.id);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 8, 0, 8);
    m_layout->setSpacing(8);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = contextMenu();
        // Each request makes a new menu, so an empty one is deleted at once. A filled one outlives
        // this handler, since popup returns immediately, and is freed when it closes.
        if (menu->actions().isEmpty()) {
            delete menu;
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(at));
    });
    rebuild();
}

// Gives an empty function when the item cannot be renamed, which callers pass on as the absence of
// a rename action. The item id and definition revision are copied in, so a rename reports the
// revision that was current when the function was made.
std::function<void(const QString&)> DocumentItemView::renameChange(const DocumentItem& item, bool renames,
                                                                   std::function<void(const DocumentChange&)> change)
{
    // The flag must be present and true; an item that reports nothing about its title counts as
    // not renameable.
    if (!renames || item.reportedTitleEditable != std::optional<bool>(true) || item.definitionOwner == DocumentDefinitionOwner::action)
        return {};
    return [itemID = item.id, revision = item.definitionRevision, change = std::move(change)](const QString& title) {
        const QString normalised = DocumentPresentation::renamedItemTitle(title);
        // A title that normalises to nothing is dropped without a change, so the item keeps its
        // old one.
        if (normalised.isEmpty() || !change)
            return;
        change(DocumentChange::RenameItem{itemID, revision, normalised});
    };
}

// Focus on the item as a whole is marked by paintEvent unless it asks for the editor, in which
// case editRequest carries it. Focus on a cell gives neither here; the group receives the focus
// itself and deals with it.
bool DocumentItemView::focusMark() const
{
    return m_inputs.focus && !m_inputs.focus->cellID && !m_inputs.focus->opensEditor;
}

std::optional<QUuid> DocumentItemView::editRequest() const
{
    if (m_inputs.focus && !m_inputs.focus->cellID && m_inputs.focus->opensEditor)
        return m_inputs.focus->requestID;
    return std::nullopt;
}

std::optional<DocumentEvidence> DocumentItemView::headerPhoto() const
{
    return DocumentPresentation::headerPhoto(m_inputs.item);
}

DocumentItemView::Form DocumentItemView::form() const
{
    // Hidden is tested before the type, so a hidden table shows the short line and builds no
    // group.
    if (m_inputs.item.hidden)
        return Form::hidden;
    return DocumentItemViewDetail::isGroupKind(m_inputs.item.definition.type) ? Form::group : Form::field;
}

// Picks the evidence worth linking as a source, chiefly what comes from outside the artifact being
// shown.
std::vector<DocumentEvidence> DocumentItemView::itemSources() const
{
    const DocumentItem& item = m_inputs.item;
    if (item.evidence.empty())
        return {};
    // Only the artifact of the shown document matters here: the shared
    // snapshot is read in place, never copied once per item.
    std::optional<QString> artifactID;
    // A snapshot takes precedence; the controller's document is asked only when there is none.
    if (m_environment.documentEvidenceSnapshot)
        artifactID = m_environment.documentEvidenceSnapshot->artifactId;
    else if (m_environment.documentEvidenceController)
        if (const auto document = m_environment.documentEvidenceController->projection().document)
            artifactID = document->artifactId;
    // Without the shown artifact's id, its own evidence cannot be told from foreign evidence, so
    // no links are given.
    if (!artifactID)
        return {};
    const bool group = DocumentItemViewDetail::isGroupKind(item.definition.type);
    std::vector<DocumentEvidence> sources;
    for (const DocumentEvidence& evidence : item.evidence) {
        // In a group, evidence tied to a row or cell is left out of the item's links; a field
        // keeps it.
        if (group && (evidence.rowId || evidence.cellId))
            continue;
        // The order of the tests matters. External tool results are kept whatever artifact they
        // name. Next, a named source artifact decides alone: with "A" on show, evidence from "B"
        // is kept and evidence from "A" dropped, even if it is media. Only evidence naming no
        // artifact falls through to the last two tests, where media needs a snapshot id and
        // anything else must be an artifact snapshot.
        bool keep = false;
        if (evidence.locator.sourceKind == DocumentSourceKind::externalToolResult)
            keep = true;
        else if (evidence.sourceArtifactId)
            keep = *evidence.sourceArtifactId != *artifactID;
        else if (evidence.locator.sourceKind == DocumentSourceKind::media)
            keep = evidence.locator.snapshotId.has_value();
        else
            keep = evidence.locator.sourceKind == DocumentSourceKind::artifactSnapshot;
        if (keep)
            sources.push_back(evidence);
    }
    return sources;
}

// Empty unless the item holds attachments and the environment has both the action and a
// controller; the field row takes an empty function as having no way to add photos.
std::function<void()> DocumentItemView::photoAddition() const
{
    if (m_inputs.item.definition.type != DocumentComponentKind::attachments || !m_environment.documentPhotoAddition
        || !m_environment.documentEvidenceController)
        return {};
    // The function captures copies rather than the view, and looks at the controller again when it
    // runs. shared_from_this requires that a shared_ptr already owns the controller. Only the item
    // id is filled in, so the photos go to the item and not to one of its cells.
    return [addition = m_environment.documentPhotoAddition, controller = m_environment.documentEvidenceController,
            itemID = m_inputs.item.id] {
        if (!controller)
            return;
        addition(DocumentPhotoRequest(controller->shared_from_this(),
                                      DocumentPhotoDestination{itemID, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    };
}

void DocumentItemView::setCaptureActive(bool active)
{
    // The flag is stored as well as passed on: the children hold the environment they were built
    // with, and those made by a later rebuild start from this copy.
    m_environment.documentCaptureActive = active;
    if (m_field)
        m_field->setCaptureActive(active);
    if (m_group)
        m_group->setCaptureActive(active);
    if (m_sources)
        m_sources->setCaptureActive(active);
}

// Used both to build the row and to update it, so the two paths cannot drift apart.
DocumentFieldInputs DocumentItemView::fieldInputs() const
{
    const DocumentItem& item = m_inputs.item;
    DocumentFieldInputs field;
    field.label = item.title;
    field.definition = item.definition;
    field.value = item.value;
    field.revision = item.valueRevision;
    field.editable = m_inputs.editable;
    field.options = documentFieldOptions(m_inputs.options, item.id);
    field.editRequest = editRequest();
    field.icon = item.icon;
    // The label is hidden when the section heading already shows the same title, or when a note's
    // title is derived from or repeated by its body.
    field.hidesLabel = (m_inputs.sectionTitle && *m_inputs.sectionTitle == item.title)
        || DocumentPresentation::isDerivedLongManualNoteTitle(item) || DocumentPresentation::repeatsNoteBody(item);
    // Hiding a label does not silence it: a title equal to the section's is still read out in
    // full, and only a derived note title is shortened to "Note".
    field.accessibilityLabel =
        DocumentPresentation::isDerivedLongManualNoteTitle(item) ? QStringLiteral("Note") : item.title;
    // Attachments that belong to a cell are not the field's own and are skipped.
    for (const DocumentAttachment& attachment : item.attachments())
        if (!attachment.cellId)
            field.attachments.push_back(attachment);
    field.openEvidence = m_inputs.actions.evidence;
    field.addPhotos = photoAddition();
    field.addingPhotos = m_environment.documentAddingPhotoFields.count(item.id) > 0;
    field.rename = renameChange(item, m_inputs.renames, m_inputs.actions.change);
    field.titleDraft = m_inputs.titleDraft;
    // The revision comes from the row, not from the item: a draft begun at revision 4 is reported
    // against 4 even if the item has since moved to 5.
    field.change = [change = m_inputs.actions.change, itemID = item.id](const DocumentValue& value, std::int64_t revision) {
        if (change)
            change(DocumentChange::SetValue{itemID, std::nullopt, std::nullopt, revision, value, std::nullopt});
    };
    return field;
}

QWidget* DocumentItemView::buildHeaderPhoto(const DocumentEvidence& evidence, QWidget* parent)
{
    auto* button = new DocumentItemViewDetail::HeaderPhotoButton(m_environment, evidence, parent);
    button->setObjectName(QStringLiteral("document.photo.") + documentIdentifierID(evidence.id));
    // The evidence is captured by value, so the button opens the photo it was made for. The photo
    // selection is preferred but needs the controller; otherwise the general evidence action opens
    // it.
    connect(button, &QPushButton::clicked, this, [this, evidence] {
        if (m_environment.documentPhotoSelection && m_environment.documentEvidenceController)
            m_environment.documentPhotoSelection(*m_environment.documentEvidenceController, evidence);
        else if (m_inputs.actions.evidence)
            m_inputs.actions.evidence(evidence);
    });
    return button;
}

// Title and field are not present together, so at most one rename is let go.
void DocumentItemView::releaseRename()
{
    if (m_title)
        m_title->releaseDraft();
    if (m_field)
        m_field->releaseRename();
}

// False for a hidden item, and also for a group whose title is left to the section heading, since
// neither has a widget to rename in.
bool DocumentItemView::showsRename() const
{
    return m_field || m_title;
}

KestraneSheetFrame* DocumentItemView::openSheet() const
{
    if (m_field)
        return m_field->editorSheet();
    if (m_group)
        return m_group->entrySheet();
    return nullptr;
}

// Replaces all children. The old ones are hidden now but deleted from the event loop, because a
// rebuild may be reached from a signal of one of them, such as the Restore button's click.
void DocumentItemView::rebuild()
{
    // The children made anew take the rename on from the document view.
    releaseRename();
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    if (m_sources) {
        m_layout->removeWidget(m_sources);
        m_sources->hide();
        m_sources->deleteLater();
    }
    // Everything is cleared before building, as the update methods reuse what they find: a
    // leftover m_title would be updated instead of replaced, and a leftover m_photoEvidence would
    // equal the same photo and keep its button from being made.
    m_body = nullptr;
    m_heading = nullptr;
    m_photoLine = nullptr;
    m_photo = nullptr;
    m_photoEvidence.reset();
    m_field = nullptr;
    m_group = nullptr;
    m_title = nullptr;
    m_sources = nullptr;
    // Records the form actually built, which setInputs compares with the form the new inputs call
    // for.
    m_form = form();
    const DocumentItem& item = m_inputs.item;

    m_body = new QWidget(this);
    if (m_form == Form::hidden) {
        auto* row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QStringLiteral("Hidden: ") + item.title, m_body);
        label->setObjectName(QStringLiteral("document.item.hidden"));
        // Keeps a title containing markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, m_environment.documentTheme.secondary);
        label->setPalette(palette);
        row->addWidget(label);
        if (m_inputs.editable) {
            auto* restore = new QPushButton(QStringLiteral("Restore"), m_body);
            restore->setObjectName(QStringLiteral("document.item.restore"));
            // The id and revision are read at the click, not when the button is made. False
            // restores the item; the context menu sends true to hide it.
            connect(restore, &QPushButton::clicked, this, [this] {
                if (m_inputs.actions.change)
                    m_inputs.actions.change(
                        DocumentChange::SetVisibility{m_inputs.item.id, m_inputs.item.valueRevision, false});
            });
            row->addWidget(restore);
        }
        row->addStretch(1);
        m_layout->addWidget(m_body);
        m_body->show();
        update();
        return;
    }
    if (m_form == Form::group) {
        auto* column = new QVBoxLayout(m_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_heading = new QWidget(m_body);
        m_photoLine = new QHBoxLayout(m_heading);
        m_photoLine->setContentsMargins(0, 0, 0, 0);
        m_photoLine->setSpacing(12);
        // The stretch goes in first: the title is later inserted before it and the photo appended
        // after it, which puts them at opposite ends.
        m_photoLine->addStretch(1);
        column->addWidget(m_heading);
        updateGroupHeading();
        m_group = new DocumentRepeatableGroup(
            m_environment,
            DocumentRepeatableGroup::Inputs{item, m_inputs.focus, m_inputs.editable, m_inputs.options, m_inputs.actions},
            m_body);
        column->addWidget(m_group);
    } else {
        m_photoLine = new QHBoxLayout(m_body);
        m_photoLine->setContentsMargins(0, 0, 0, 0);
        m_photoLine->setSpacing(12);
        m_field = new DocumentFieldView(m_environment, fieldInputs(), m_body);
        m_photoLine->addWidget(m_field, 1, Qt::AlignTop);
        updateHeaderPhoto();
    }
    m_layout->addWidget(m_body);
    m_body->show();
    if (m_environment.documentShowsInlineSources) {
        m_sources = new DocumentEvidenceLinks(m_environment, itemSources(), m_inputs.actions.evidence, this);
        // The links are a sibling of the body in the outer layout, which is why rebuild has to
        // take them down separately.
        m_layout->addWidget(m_sources, 0, Qt::AlignLeft);
        m_sources->show();
    }
    update();
}

// Brings the heading in line with the inputs: it removes the title when the section shows the same
// one, updates one that is there, or makes one that is missing. It needs m_heading and m_photoLine
// to exist already.
void DocumentItemView::updateGroupHeading()
{
    const DocumentItem& item = m_inputs.item;
    const bool titleIsSection = m_inputs.sectionTitle && *m_inputs.sectionTitle == item.title;
    auto rename = renameChange(item, m_inputs.renames, m_inputs.actions.change);
    if (titleIsSection && m_title) {
        // The draft is released before the title is hidden, so that losing the focus does not end
        // the rename.
        m_title->releaseDraft();
        m_photoLine->removeWidget(m_title);
        m_title->hide();
        m_title->deleteLater();
        m_title = nullptr;
    } else if (!titleIsSection && m_title) {
        m_title->setTitle(item.title);
        m_title->setRename(std::move(rename));
        // A view put aside let go of its draft; kept again, it takes it back.
        if (m_inputs.titleDraft)
            m_title->setDraft(*m_inputs.titleDraft);
    } else if (!titleIsSection) {
        const DocumentTitleDraftBinding binding =
            m_inputs.titleDraft.value_or(DocumentTitleDraftBinding{[] { return std::nullopt; }, [](auto) {}});
        m_title = new DocumentRenameableTitle(m_environment, item.title, m_environment.documentTheme.text, binding,
                                              std::move(rename), m_heading);
        m_title->setObjectName(QStringLiteral("document.item.title"));
        m_title->setContentsMargins(0, 4, 0, 4);
        m_photoLine->insertWidget(0, m_title, 0, Qt::AlignTop);
        m_title->show();
    }
    updateHeaderPhoto();
    // Without a title or photo the heading takes no room, nor its spacing.
    m_heading->setVisible(m_title || m_photo);
}

void DocumentItemView::updateHeaderPhoto()
{
    const std::optional<DocumentEvidence> photo = headerPhoto();
    // The button is replaced only when the evidence differs, so other updates leave it standing.
    if (photo != m_photoEvidence) {
        if (m_photo) {
            m_photoLine->removeWidget(m_photo);
            m_photo->hide();
            m_photo->deleteLater();
            m_photo = nullptr;
        }
        m_photoEvidence = photo;
        if (photo) {
            // The parent is whichever widget holds the line: the heading in a group, the body in a
            // field.
            m_photo = buildHeaderPhoto(*photo, m_photoLine->parentWidget());
            m_photoLine->addWidget(m_photo, 0, Qt::AlignTop);
            m_photo->show();
        }
    }
    // Outside the comparison above, because the title can change while the photo stays the same.
    if (m_photo)
        m_photo->setAccessibleName(QStringLiteral("Open photo for ") + m_inputs.item.title);
}

void DocumentItemView::setInputs(Inputs inputs)
{
    // The old inputs are kept for the comparisons below. The new ones must be in place first,
    // since form and fieldInputs read m_inputs.
    const Inputs old = std::move(m_inputs);
    m_inputs = std::move(inputs);
    // A title, section title or photo that moved updates the children in
    // place: rebuilding them would take down an open editor, entry page or
    // rename.
    const bool restructure = form() != m_form
        || (m_form == Form::hidden && (old.editable != m_inputs.editable || old.item.title != m_inputs.item.title));
    if (restructure) {
        rebuild();
        return;
    }
    if (m_field) {
        m_field->setInputs(fieldInputs());
        updateHeaderPhoto();
    }
    if (m_group) {
        updateGroupHeading();
        m_group->setInputs(
            DocumentRepeatableGroup::Inputs{m_inputs.item, m_inputs.focus, m_inputs.editable, m_inputs.options, m_inputs.actions});
    }
    if (m_sources && old.item.evidence != m_inputs.item.evidence)
        m_sources->setSources(itemSources());
    // The focus mark is painted by this view and not by a child, so a change of focus needs a
    // repaint here.
    if (bool(old.focus) != bool(m_inputs.focus) || old.focus != m_inputs.focus)
        update();
}

// Makes a new menu on each call, possibly without actions. It is a child of this view, so a caller
// that does not delete it keeps it until the view goes.
QMenu* DocumentItemView::contextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("document.item.menu"));
    if (m_inputs.editable && DocumentPresentation::canHide(m_inputs.item)) {
        // A plain ampersand in an action's text would be taken as a shortcut marker, so the title
        // goes through literal. The change reads the item when triggered and so carries the
        // revision current at that time.
        QAction* hide = menu->addAction(KestraneMac::KestraneMnemonicText::literal(QStringLiteral("Hide ") + m_inputs.item.title), this, [this] {
            if (m_inputs.actions.change)
                m_inputs.actions.change(DocumentChange::SetVisibility{m_inputs.item.id, m_inputs.item.valueRevision, true});
        });
        hide->setObjectName(QStringLiteral("document.item.hide"));
    }
    return menu;
}

void DocumentItemView::paintEvent(QPaintEvent*)
{
    if (!focusMark())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The path is inset by 1 because the pen is 2 wide and centred on it: in a view 100 wide the
    // path runs from 1 to 99 and the stroke reaches exactly 0 and 100, with nothing cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    painter.fillPath(shape, m_environment.documentTheme.inset);
    painter.setPen(QPen(m_environment.documentTheme.quiet, 2));
    painter.drawPath(shape);
}

} // namespace KestraneDocumentsViews
