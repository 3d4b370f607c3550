/*
 * Draws the pieces that heading pills share: the icons, the capsule face that joins an icon to an
 * optional title, and a read-only project pill made from such a face. The face measures the full
 * title to say how wide it wants to be, then on each resize centres icon and title and cuts the
 * title to the room it got. Icons and faces ignore the mouse, so a button holding them receives
 * the clicks. Colours come from a theme copied at construction.
 */
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillFaces.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace KestraneDocumentsViews {

DocumentPillIcon::DocumentPillIcon(const DocumentEnvironment& environment, const QString& symbol, QWidget* parent)
    : QWidget(parent)
    , m_theme(environment.documentTheme)
    , m_symbol(symbol)
{
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // During base construction the virtual call resolves to this class's own sizeHint(), so the
    // size is 16 x 16 even for a subclass that overrides it.
    setFixedSize(sizeHint());
}

void DocumentPillIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KestraneSymbol::paint(painter, m_symbol, QRectF(0, 0, 16, 16).translated((width() - 16) / 2.0, (height() - 16) / 2.0),
                          m_theme.secondary);
}

DocumentProjectFolderIcon::DocumentProjectFolderIcon(const DocumentEnvironment& environment, bool assigned, QWidget* parent)
    : DocumentPillIcon(environment, assigned ? QStringLiteral("folder") : QStringLiteral("folder.badge.plus"), parent)
    , m_assigned(assigned)
{
    // Replaces the 16 x 16 set by the base constructor. The extra width makes room for the badge,
    // whose right edge lies at 19.
    setFixedSize(20, 20);
}

void DocumentProjectFolderIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KestraneSymbol::paint(painter, symbol(), QRectF(0, 2, 16, 16), m_theme.secondary);
    // The unassigned symbol already carries its plus, so it gets no badge.
    if (!m_assigned)
        return;
    // The check badge over the bottom trailing corner, moved 3 right and 3 down.
    const QRectF badge(16 - 9 + 3, 16 - 9 + 3 - 2, 9, 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.secondary);
    painter.drawEllipse(badge);
    // Drawn in the canvas colour, the check looks cut out of the filled disc.
    QPen check(m_theme.canvas, 1.3);
    check.setCapStyle(Qt::RoundCap);
    painter.setPen(check);
    // The points are offsets from the badge's edges, so the check follows if the badge is moved.
    painter.drawPolyline(QPolygonF{QPointF(badge.left() + 2.2, badge.center().y()),
                                   QPointF(badge.left() + 3.9, badge.bottom() - 2.4),
                                   QPointF(badge.right() - 2, badge.top() + 2.5)});
}

DocumentMetadataPillFace::DocumentMetadataPillFace(const DocumentEnvironment& environment, std::optional<QString> title,
                                                   int maxWidth, bool isFlexible, QWidget* icon, QWidget* parent)
    : QWidget(parent)
    , m_theme(environment.documentTheme)
    , m_titleText(std::move(title))
    , m_maxWidth(maxWidth)
    , m_isFlexible(isFlexible)
    , m_icon(icon)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The icon is dereferenced here and in the sizing methods, so it must not be null.
    m_icon->setParent(this);
    if (m_titleText) {
        // The label starts without text; resizeEvent() fills it once the width is known.
        m_title = new QLabel(this);
        // Plain text keeps a title containing markup characters from being rendered as rich text.
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(DocumentTextStyle::caption());
        QPalette colours = m_title->palette();
        colours.setColor(QPalette::WindowText, m_theme.secondary);
        m_title->setPalette(colours);
        // Inside a button the label would take the button's text role.
        m_title->setForegroundRole(QPalette::WindowText);
    }
    setSizePolicy(m_isFlexible ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int DocumentMetadataPillFace::contentWidth() const
{
    int width = m_icon->sizeHint().width();
    if (m_titleText)
        width += 6 + QFontMetrics(DocumentTextStyle::caption()).horizontalAdvance(*m_titleText);
    // The cap covers icon, gap and title together. With a 16 wide icon, a title of 150 and a
    // maximum of 132, the sum of 172 becomes 132, and sizeHint() adds 20 of padding for 152.
    return std::min(width, m_maxWidth);
}

QSize DocumentMetadataPillFace::sizeHint() const
{
    return QSize(std::max(44, contentWidth() + 20), DocumentPill::height);
}

QSize DocumentMetadataPillFace::minimumSizeHint() const
{
    // A flexible face may be squeezed down to 44, its title shortening as it goes; a fixed one
    // keeps its full hint.
    return m_isFlexible ? QSize(44, DocumentPill::height) : sizeHint();
}

void DocumentMetadataPillFace::resizeEvent(QResizeEvent*)
{
    // At a width of 152 and a cap of 132, content is 132, left is 10, the title starts at 32 and
    // gets 110. Squeezed to 100, content is 80 and the title gets 58.
    const int content = std::min(contentWidth(), std::max(0, width() - 20));
    const int left = (width() - std::max(content, 0)) / 2;
    const QSize iconSize = m_icon->sizeHint();
    m_icon->setGeometry(left, (height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
    if (m_title) {
        const int titleLeft = left + iconSize.width() + 6;
        const int titleWidth = std::max(0, left + content - titleLeft);
        const QFontMetrics metrics(m_title->font());
        // Cut from the stored full title rather than the label's current text, so letters come
        // back when the face widens.
        m_title->setText(metrics.elidedText(*m_titleText, Qt::ElideRight, titleWidth));
        m_title->setGeometry(titleLeft, (height() - metrics.height()) / 2, titleWidth, metrics.height());
    }
}

void DocumentMetadataPillFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In a taller widget the capsule stays 32 high and centred; the half pixel on each side keeps
    // the whole stroke visible.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, (height() - DocumentPill::height) / 2.0 + 0.5, -0.5,
                                                   -(height() - DocumentPill::height) / 2.0 - 0.5);
    painter.setPen(QPen(m_theme.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
}

DocumentMetadataPillFace* makeDocumentProjectPillFace(const DocumentEnvironment& environment,
                                                       std::optional<QString> projectName, bool assigned, int maxWidth,
                                                       bool isFlexible, QWidget* parent)
{
    return new DocumentMetadataPillFace(environment, std::move(projectName), maxWidth, isFlexible,
                                        new DocumentProjectFolderIcon(environment, assigned), parent);
}

DocumentProjectPill::DocumentProjectPill(const DocumentEnvironment& environment, const QString& projectName,
                                         bool isFlexible, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("capture.project"));
    setAccessibleName(QStringLiteral("Project"));
    DocumentAccessibility::setValue(this, projectName);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // A pill here stands for an existing project, so the folder is the assigned one. The layout
    // takes the parentless face as a child of this widget.
    box->addWidget(makeDocumentProjectPillFace(environment, projectName, true, 260, isFlexible));
}

} // namespace KestraneDocumentsViews
