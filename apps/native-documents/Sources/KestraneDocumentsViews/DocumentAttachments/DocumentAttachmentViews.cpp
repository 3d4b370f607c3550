/*
 * Shows document attachments as a grid of square pictures, each with an optional source line. The
 * grid builds tiles for the part of its list that is unfolded, and each tile holds one image that
 * shows either an evidence thumbnail or a drawn placeholder. A tile with usable evidence and an
 * opener wraps its image in a button; a click goes to the environment's photo selection or to the
 * opener. Folding and unfolding discard the tile widgets and build new ones, while the attachment
 * list itself stays in the grid.
 */
#include <KestraneDocumentsViews/DocumentAttachments/DocumentAttachmentViews.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceFlow.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceThumbnail.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace {

// A flat button around a picture: the picture draws, the button takes taps.
class DocumentAttachmentPictureButton final : public QAbstractButton {
public:
    // The zero-margin layout is installed here because the tile later adds its image through
    // layout(), and the picture must fill the whole button.
    explicit DocumentAttachmentPictureButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required even though the
    // child picture does the drawing.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

// ---- Image

DocumentAttachmentImage::DocumentAttachmentImage(const DocumentEnvironment& environment,
                                                 KestraneDocuments::DocumentAttachmentTile tile, int size, QWidget* parent)
    : QWidget(parent)
    , m_theme(environment.documentTheme)
    , m_tile(std::move(tile))
    , m_size(size)
{
    setFixedSize(size, size);
    // Clicks pass through the picture to the button beneath it; without this the child would
    // receive them first.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The unavailable flag wins over evidence: a tile with both still gets the placeholder.
    // Whether m_thumbnail is set then decides between picture and placeholder in the methods
    // below.
    if (!m_tile.unavailable && m_tile.evidence) {
        m_thumbnail = new DocumentEvidenceThumbnail(environment, *m_tile.evidence, this);
        m_thumbnail->setGeometry(rect());
    }
}

std::optional<QString> DocumentAttachmentImage::placeholderSymbol() const
{
    if (m_thumbnail)
        return std::nullopt;
    return m_tile.unavailable ? QStringLiteral("photo.badge.exclamationmark") : QStringLiteral("doc");
}

// Text appears only in placeholders larger than 44 pixels; at 44 or below the symbol stands alone.
std::optional<QString> DocumentAttachmentImage::placeholderText() const
{
    if (m_thumbnail || m_size <= 44)
        return std::nullopt;
    return m_tile.unavailable ? QStringLiteral("Attachment unavailable") : m_tile.name;
}

void DocumentAttachmentImage::resizeEvent(QResizeEvent*)
{
    if (m_thumbnail)
        m_thumbnail->setGeometry(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    // The mask clips child widgets too, so it rounds the thumbnail's corners, which the path
    // filled in paintEvent cannot do.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void DocumentAttachmentImage::paintEvent(QPaintEvent*)
{
    // A thumbnail covers the whole widget and paints itself. Past this return placeholderSymbol()
    // has a value, so it can be dereferenced below.
    if (m_thumbnail)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.fillPath(rounded, m_theme.inset);
    const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
    const std::optional<QString> text = placeholderText();
    const qreal symbolSide = std::min<qreal>(20, inner.height());
    QFont font = DocumentTextStyle::caption();
    const QFontMetricsF metrics(font);
    // Two lines of text at most, less if the square is short. At size 45 the inner height is 37,
    // which leaves 37 - 20 - 4 = 13 for text.
    const qreal textHeight = text ? std::min(metrics.lineSpacing() * 2, inner.height() - symbolSide - 4) : 0;
    const qreal total = symbolSide + (text ? 4 + textHeight : 0);
    // Centres symbol and text as one block. At size 88 with a line spacing of 16, the block is 20
    // + 4 + 32 = 56 high, so it starts at 4 + (80 - 56) / 2 = 16.
    const qreal top = inner.top() + (inner.height() - total) / 2;
    KestraneSymbol::paint(painter, *placeholderSymbol(),
                          QRectF(inner.center().x() - symbolSide / 2, top, symbolSide, symbolSide), m_theme.secondary);
    if (text && textHeight > 0) {
        painter.setFont(font);
        painter.setPen(m_theme.secondary);
        painter.drawText(QRectF(inner.left(), top + symbolSide + 4, inner.width(), textHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, *text);
    }
}

// ---- Tile

DocumentAttachmentTileView::DocumentAttachmentTileView(const DocumentEnvironment& environment,
                                                       KestraneDocuments::DocumentAttachmentTile tile, int size,
                                                       DocumentEvidenceOpener open, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_tile(std::move(tile))
    , m_open(std::move(open))
{
    setFixedWidth(size);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_image = new DocumentAttachmentImage(environment, m_tile, size);
    // The opener is required even for photos that activate() would send to the photo selection;
    // without it the tile is a plain image.
    if (!m_tile.unavailable && m_tile.evidence && m_open) {
        m_button = new DocumentAttachmentPictureButton(this);
        m_button->setFixedSize(size, size);
        m_button->layout()->addWidget(m_image);
        m_button->setObjectName(QStringLiteral("document.attachment.") + m_tile.id);
        // A tile named "Plan" with source "Email" is announced as "Open Plan from Email".
        m_button->setAccessibleName(QStringLiteral("Open ") + m_tile.name
                                    + (m_tile.source ? QStringLiteral(" from ") + *m_tile.source : QString()));
        connect(m_button, &QAbstractButton::clicked, this, &DocumentAttachmentTileView::activate);
        column->addWidget(m_button);
    } else {
        // One element with the image trait; it reacts to nothing.
        m_image->setAccessibleName(m_tile.unavailable ? QStringLiteral("Attachment unavailable") : m_tile.name);
        m_image->setProperty("accessibilityTraits", QStringLiteral("image"));
        column->addWidget(m_image);
    }
    if (m_tile.source) {
        m_source = new QLabel(QStringLiteral("From ") + *m_tile.source);
        // Plain text keeps markup characters in a source name from being interpreted as rich text.
        m_source->setTextFormat(Qt::PlainText);
        m_source->setFont(DocumentTextStyle::caption());
        m_source->setWordWrap(true);
        m_source->setFixedWidth(size);
        QPalette colours = m_source->palette();
        colours.setColor(QPalette::WindowText, environment.documentTheme.secondary);
        m_source->setPalette(colours);
        // At most two lines.
        m_source->setMaximumHeight(QFontMetrics(m_source->font()).lineSpacing() * 2);
        column->addWidget(m_source);
    }
}

// Connected only for tiles that have evidence and an opener, which is why neither is checked here.
// A photo goes to the photo selection when both that callback and the evidence controller are set;
// everything else goes to the opener.
void DocumentAttachmentTileView::activate()
{
    const KestraneDocuments::DocumentEvidence evidence = *m_tile.evidence;
    if (evidence.mediaType == QStringLiteral("photo") && m_environment.documentPhotoSelection
        && m_environment.documentEvidenceController) {
        m_environment.documentPhotoSelection(*m_environment.documentEvidenceController, evidence);
        return;
    }
    m_open(evidence);
}

// ---- Grid

DocumentAttachmentGrid::DocumentAttachmentGrid(const DocumentEnvironment& environment, const QString& label,
                                               std::vector<KestraneDocuments::DocumentAttachmentTile> tiles,
                                               DocumentEvidenceOpener open, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_tiles(std::move(tiles))
    , m_open(std::move(open))
{
    // Counts the whole list, including tiles hidden by the fold. It reads m_tiles because the
    // parameter has already been moved from.
    setAccessibleName(label + QStringLiteral(": ") + QString::number(m_tiles.size()) + QStringLiteral(" attached"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_flowHost = new QWidget;
    new DocumentEvidenceFlow(m_flowHost);
    column->addWidget(m_flowHost);
    // The fold button exists only when something can be hidden, and rebuild() uses its presence to
    // decide whether to update labels. It gets its text there, so it starts empty.
    if (m_tiles.size() > foldedCount) {
        m_fold = new DocumentQuietButton(QString());
        m_fold->setObjectName(QStringLiteral("document.attachments.more"));
        connect(m_fold, &QAbstractButton::clicked, this, [this] {
            m_expanded = !m_expanded;
            rebuild();
        });
        column->addWidget(m_fold, 0, Qt::AlignLeft);
    }
    rebuild();
}

// Needs the flow host and any fold button to exist, so the constructor calls it last. The fold
// button sits outside the flow, so its own click does not delete it.
void DocumentAttachmentGrid::rebuild()
{
    QLayout* flow = m_flowHost->layout();
    while (QLayoutItem* item = flow->takeAt(0)) {
        // takeAt() hands over the item, and deleting a layout item does not delete its widget, so
        // both are freed, widget first while the item can still return it.
        delete item->widget();
        delete item;
    }
    const std::size_t shown = m_expanded || m_tiles.size() <= foldedCount ? m_tiles.size() : foldedCount;
    for (std::size_t i = 0; i < shown; ++i)
        flow->addWidget(new DocumentAttachmentTileView(m_environment, m_tiles[i], 88, m_open));
    if (m_fold) {
        m_fold->setText(m_expanded ? QStringLiteral("See less") : QStringLiteral("See more"));
        // If foldedCount were 4, a folded grid of 7 would show 4 tiles and announce "See 3 more
        // attachments".
        m_fold->setAccessibleName(m_expanded ? QStringLiteral("See fewer attachments")
                                             : QStringLiteral("See ") + QString::number(m_tiles.size() - foldedCount)
                                                   + QStringLiteral(" more attachments"));
    }
    updateGeometry();
}

// Returns only the tiles now built, in flow order, so a folded grid omits the hidden ones. The
// pointers dangle after the next rebuild().
std::vector<DocumentAttachmentTileView*> DocumentAttachmentGrid::tileViews() const
{
    std::vector<DocumentAttachmentTileView*> views;
    QLayout* flow = m_flowHost->layout();
    for (int i = 0; i < flow->count(); ++i) {
        if (auto* view = qobject_cast<DocumentAttachmentTileView*>(flow->itemAt(i)->widget()))
            views.push_back(view);
    }
    return views;
}

QAbstractButton* DocumentAttachmentGrid::foldButton() const
{
    return m_fold;
}

} // namespace KestraneDocumentsViews
