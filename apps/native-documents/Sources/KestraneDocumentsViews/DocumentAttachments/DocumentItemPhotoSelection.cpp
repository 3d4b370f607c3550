/*
 * Shows the photos one document field can hold and turns each tap into an attach or detach
 * request. A controller signal or setChoices() leads to rebuild(), which throws away the body
 * widget and builds a new one from field(), tiles() and selected(). A tap runs select(), which
 * asks the controller, records an error text if it throws, and queues one more rebuild. The tile
 * buttons therefore never change state themselves: each is made for one drawn state and replaced
 * by the next rebuild. Ids are compared in lower case, and tiles() also maps them through the
 * aliases, so one photo under two ids shows once.
 */
#include <KestraneDocumentsViews/DocumentAttachments/DocumentItemPhotoSelection.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneDocumentsViews/DocumentAttachments/DocumentAttachmentViews.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/Environment/DocumentItemLayout.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneDocumentsViews {

namespace {

// The label comes back without a parent, so the caller must add it to a layout, which takes it
// over. Only WindowText, the role a QLabel draws plain text with, is changed; the rest of the
// palette stays as it was.
QLabel* photoSelectionText(const QString& text, const QFont& font, const QColor& color, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, color);
    label->setPalette(colours);
    return label;
}

// 72-point tiles in as many columns as the width holds: columns at least
// 72 wide sharing the width, 12 apart, rows 12 apart, each tile at the top
// leading corner of its cell.
class PhotoTileLayout final : public DocumentItemLayout {
public:
    static constexpr int tile = 72;
    static constexpr int gap = 12;

    explicit PhotoTileLayout(QWidget* parent)
        : DocumentItemLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
    }

    // Adding one gap to the width makes the last column's missing gap count, so n columns need n *
    // 84 - 12. At 324 that is 336 / 84 = 4 columns, at 323 only 3. A width below 72 still gives
    // one column, which also keeps the divisions by columns() from dividing by zero.
    static int columns(int width) { return std::max(1, (width + gap) / (tile + gap)); }

    // The grid fills the width it is given.
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    int heightForWidth(int width) const override
    {
        // Rounds up to whole rows: 5 photos at width 324 give (5 + 3) / 4 = 2 rows, so 2 * 72 + 12
        // = 156 high. With no photos the row count is 0 and so is the height.
        const int rows = (count() + columns(width) - 1) / columns(width);
        return rows > 0 ? rows * tile + (rows - 1) * gap : 0;
    }
    // At least one column; the hint asks for up to four.
    QSize minimumSize() const override { return {tile, heightForWidth(tile)}; }
    QSize sizeHint() const override
    {
        // The lower bound of 1 keeps the width positive for an empty grid. Four tiles ask for 4 *
        // 72 + 3 * 12 = 324, the smallest width at which columns() answers 4.
        const int shown = std::clamp(count(), 1, 4);
        const int width = shown * tile + (shown - 1) * gap;
        return {width, heightForWidth(width)};
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        const int across = columns(rect.width());
        for (int i = 0; i < count(); ++i) {
            const int column = i % across;
            const int row = i / across;
            // Multiplying before dividing keeps rounding from adding up across a row. At width 350
            // there are 4 columns, and they start at 0, 90, 181 and 271, so the last tile ends at
            // 343. Rows have a fixed pitch of 84, which must agree with heightForWidth().
            items()[std::size_t(i)]->setGeometry(
                QRect(rect.x() + column * (rect.width() + gap) / across, rect.y() + row * (tile + gap), tile, tile));
        }
    }
};

// A 72-point photo with its attached mark in the bottom trailing corner.
class DocumentPhotoChoiceButton final : public QAbstractButton {
public:
    DocumentPhotoChoiceButton(const DocumentEnvironment& environment, const KestraneDocuments::DocumentAttachmentTile& tile,
                              bool selected, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(environment.documentTheme)
        , m_selected(selected)
    {
        setFixedSize(72, 72);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("document.photo-choice.") + tile.id);
        setAccessibleName(tile.name);
        DocumentAccessibility::setValue(this, selected ? QStringLiteral("Attached") : QStringLiteral("Not attached"));
        // The checked state is set once, from the selection at the time of building. A later
        // change reaches the screen as a new button from rebuild(), not as a toggle of this one.
        setCheckable(true);
        setChecked(selected);
        auto* image = new DocumentAttachmentImage(environment, tile, 72, this);
        image->move(0, 0);
        image->lower();
    }
    QString markSymbol() const { return m_selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"); }

protected:
    void paintEvent(QPaintEvent*) override {}
    // The mark sits over the picture, in a child painted last.
    void showEvent(QShowEvent*) override
    {
        // A widget can be shown many times, so the mark is made at the first show only. Being
        // created after the picture, it is stacked above it. Its square starts at 72 - 3 - 20 =
        // 49, which leaves 3 points to the right and bottom edges.
        if (m_mark)
            return;
        m_mark = new Mark(this);
        m_mark->setGeometry(width() - 3 - 20, height() - 3 - 20, 20, 20);
        m_mark->show();
    }
    // Checking is the model's business: a tap only asks.
    void nextCheckState() override {}

private:
    struct Mark final : QWidget {
        explicit Mark(DocumentPhotoChoiceButton* owner)
            : QWidget(owner)
            , owner(owner)
        {
            // Without this the mark would take the presses that land on it, and that corner of the
            // photo would not act as part of the button.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            // The canvas-coloured disc goes down first so that the symbol stays readable on top of
            // a photo of whatever colour. The symbol is inset by 1 on each side, which leaves a
            // thin canvas ring around it.
            painter.setBrush(owner->m_theme.canvas);
            painter.drawEllipse(QRectF(rect()));
            KestraneSymbol::paint(painter, owner->markSymbol(), QRectF(rect()).adjusted(1, 1, -1, -1),
                                  owner->m_selected ? owner->m_theme.quiet : owner->m_theme.secondary);
        }
        DocumentPhotoChoiceButton* owner;
    };

    DocumentTheme m_theme;
    bool m_selected;
    Mark* m_mark = nullptr;
};

} // namespace

// The request must carry a controller, since field() and rebuild() use it unchecked. m_environment
// is declared before m_request and so is initialised first; it has to be, because it reads
// request.controller before the request is moved away.
DocumentItemPhotoSelection::DocumentItemPhotoSelection(const DocumentEnvironment& environment,
                                                       KestraneDocuments::DocumentPhotoRequest request,
                                                       KestraneDocuments::DocumentFieldOptions options, bool loading,
                                                       std::optional<KestraneDocuments::DocumentFailure> failure,
                                                       std::function<void()> retry, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment.with(&DocumentEnvironment::documentEvidenceController,
                                     QPointer<KestraneDocuments::ArtifactDocumentController>(request.controller.get())))
    , m_request(std::move(request))
    , m_options(std::move(options))
    , m_loading(loading)
    , m_failure(failure)
    , m_retry(std::move(retry))
{
    setObjectName(QStringLiteral("document.photo-selection"));
    // rebuild() adds each new body through layout(), so this layout has to be in place before the
    // first call.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* controller = m_request.controller.get();
    connect(controller, &KestraneDocuments::ArtifactDocumentController::repositoryProjectionChanged, this,
            &DocumentItemPhotoSelection::rebuild);
    // Whether the tiles are enabled is read only while building, so a change in admitting edits
    // needs a rebuild as well.
    connect(controller, &KestraneDocuments::ArtifactDocumentController::admittingEditsChanged, this,
            &DocumentItemPhotoSelection::rebuild);
    rebuild();
}

// Swaps all three values together and redraws at once, so tiles, loading state and failure notice
// belong to the same answer. m_error is left alone: a message about a refused tap stays until a
// later tap succeeds.
void DocumentItemPhotoSelection::setChoices(KestraneDocuments::DocumentFieldOptions options, bool loading,
                                            std::optional<KestraneDocuments::DocumentFailure> failure)
{
    m_options = std::move(options);
    m_loading = loading;
    m_failure = failure;
    rebuild();
}

// Empty both when the controller has no document and when the destination can't be resolved in it,
// which shows as a DocumentContractError. Other exceptions pass through. Callers treat empty as
// the entry being gone.
std::optional<KestraneDocuments::DocumentPhotoDestination::Field> DocumentItemPhotoSelection::field() const
{
    const std::optional<KestraneDocuments::DocumentSnapshot> document = m_request.controller->projection().document;
    if (!document)
        return std::nullopt;
    try {
        return m_request.destination.field(*document);
    } catch (const KestraneDocuments::DocumentContractError&) {
        return std::nullopt;
    }
}

std::set<QString> DocumentItemPhotoSelection::selected() const
{
    std::set<QString> ids;
    if (const auto current = field()) {
        // Lower-cased because rebuild() looks these up by the ids from tiles(), which are
        // lower-cased too; a difference in case would show an attached photo as not attached.
        for (const QString& id :
             KestraneDocuments::DocumentPresentation::attachmentIDs(current->value.data.strings(), m_options))
            ids.insert(id.toLower());
    }
    return ids;
}

// Joins two lists, the field's own tiles first and the offered photos after them, and keeps the
// first tile of each canonical id. The order matters: for a photo in both lists the field's tile
// wins, and attached photos lead the grid. Without a field only the offered photos remain.
std::vector<KestraneDocuments::DocumentAttachmentTile> DocumentItemPhotoSelection::tiles() const
{
    using KestraneDocuments::DocumentAttachmentTile;
    using KestraneDocuments::DocumentPresentation;
    std::vector<DocumentAttachmentTile> joined;
    if (const auto current = field())
        joined = DocumentPresentation::attachmentTiles(current->value, current->attachments, m_options);
    for (const auto& option : m_options.attachments) {
        // The options may list attachments that aren't marked as photos; those are not offered
        // here.
        if (!m_options.attachmentPhotos.contains(option.id))
            continue;
        joined.push_back(DocumentAttachmentTile{option.id, option.label, DocumentPresentation::optionEvidence(option.id, m_options),
                                                std::nullopt, false});
    }
    std::vector<DocumentAttachmentTile> kept;
    std::set<QString> seen;
    for (DocumentAttachmentTile& tile : joined) {
        const QString lower = tile.id.toLower();
        // With an alias from "a1" to "b2", a field tile "A1" and an option "b2" both become "b2",
        // so the second is dropped and the first is kept under the id "b2". Aliases are followed
        // one step, not chained.
        const auto alias = m_options.attachmentAliases.find(lower);
        const QString canonical = alias == m_options.attachmentAliases.end() ? lower : alias->second;
        if (!seen.insert(canonical).second)
            continue;
        tile.id = canonical;
        kept.push_back(std::move(tile));
    }
    return kept;
}

void DocumentItemPhotoSelection::rebuild()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    // Cleared before the old body goes, so tileButtons() never hands out buttons that are about to
    // be deleted.
    m_buttons.clear();
    // Deletion is deferred because a rebuild can start inside a click on a button of this very
    // body, for instance when retry calls setChoices(). Deleting at once would destroy the button
    // while it is still emitting its signal.
    if (m_body)
        m_body->deleteLater();
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(photoSelectionText(QStringLiteral("Photos on this note"), DocumentTextStyle::headline(), theme.text,
                                         QStringLiteral("document.photo-selection.title")));
    if (m_failure) {
        column->addWidget(photoSelectionText(QStringLiteral("Couldn’t refresh photos."), DocumentTextStyle::caption(),
                                             theme.secondary, QStringLiteral("document.photo-selection.failure")));
        // Calling an empty std::function throws, so the button exists only when the host gave a
        // retry. The failure text is shown either way, above whatever photos can still be listed.
        if (m_retry) {
            auto* refresh = new DocumentQuietButton(QStringLiteral("Refresh photos"));
            refresh->setObjectName(QStringLiteral("document.photo-selection.refresh"));
            connect(refresh, &QAbstractButton::clicked, this, [retry = m_retry] { retry(); });
            column->addWidget(refresh, 0, Qt::AlignLeft);
        }
    }
    const auto current = field();
    const auto shown = tiles();
    // The order of these cases decides what wins. A missing field hides all tiles, since there is
    // nothing to attach to. Known photos come before the loading state, so a reload doesn't
    // replace them with a progress bar. The empty text appears only when loading is over.
    if (!current) {
        column->addWidget(photoSelectionText(
            QStringLiteral("This entry is no longer available. Close Photos and open the item again."),
            DocumentTextStyle::subheadline(), theme.secondary, QStringLiteral("document.photo-selection.unavailable")));
    } else if (!shown.empty()) {
        const std::set<QString> attached = selected();
        auto* grid = new QWidget;
        auto* cells = new PhotoTileLayout(grid);
        const bool enabled = m_request.controller->canEdit();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const bool isAttached = attached.contains(shown[i].id);
            auto* button = new DocumentPhotoChoiceButton(m_environment, shown[i], isAttached);
            button->setEnabled(enabled);
            // The request is fixed at build time as the opposite of what the button shows. This
            // stays right because a change of the projection replaces the buttons.
            connect(button, &QAbstractButton::clicked, this,
                    [this, id = shown[i].id, isAttached] { select(id, !isAttached); });
            m_buttons.push_back(button);
            cells->addWidget(button);
        }
        column->addWidget(grid);
        column->addWidget(photoSelectionText(QStringLiteral("Tap a photo to attach or detach it from this item."),
                                             DocumentTextStyle::caption(), theme.secondary,
                                             QStringLiteral("document.photo-selection.caption")));
    } else if (m_loading) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("document.photo-selection.loading"));
        // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setAccessibleName(QStringLiteral("Loading photos…"));
        progress->setFormat(QStringLiteral("Loading photos…"));
        column->addWidget(progress);
    } else {
        column->addWidget(photoSelectionText(QStringLiteral("Photos added to this note appear here."),
                                             DocumentTextStyle::subheadline(), theme.secondary,
                                             QStringLiteral("document.photo-selection.empty")));
    }
    if (m_error)
        column->addWidget(photoSelectionText(*m_error, DocumentTextStyle::subheadline(), theme.error,
                                             QStringLiteral("document.photo-selection.error")));
    column->addStretch(1);
}

// Called from a button's clicked signal. Exceptions end here and become a message, as Qt doesn't
// support throwing out of a slot. The constants are UTF-8 with a curly apostrophe, hence fromUtf8.
void DocumentItemPhotoSelection::select(const QString& id, bool attach)
{
    try {
        // If the controller signals a change during this call, that rebuild still sees the old
        // m_error. The queued rebuild below runs after m_error is settled and after the click has
        // finished.
        m_request.controller->selectPhoto(id, attach, m_request.destination, m_options.attachmentAliases);
        m_error.reset();
    } catch (const KestraneDocuments::DocumentContractError& error) {
        m_error = QString::fromUtf8(error.isInvalid("attachment_limit") ? limitMessage : failureMessage);
    } catch (...) {
        m_error = QString::fromUtf8(failureMessage);
    }
    // A refused tap changes no document, so nothing else redraws.
    QMetaObject::invokeMethod(this, &DocumentItemPhotoSelection::rebuild, Qt::QueuedConnection);
}

} // namespace KestraneDocumentsViews
