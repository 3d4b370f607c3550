/*
 * Two clickable heading pills, one for attendees and one for the location, each taking its data
 * and its action once at construction. The attendee pill paints its icon and number itself, with
 * countText() deciding for both sizeHint() and paintEvent() whether there is a number. The
 * location pill hands its look to a child face and sizes itself around it. Both keep a click area
 * of at least 44 x 44 and publish a name and value for assistive technologies.
 */
#include <KestraneDocumentsViews/DocumentHeading/DocumentHeadingPills.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillFaces.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>

namespace KestraneDocumentsViews {

// ---- People

DocumentPeopleButton::DocumentPeopleButton(const DocumentEnvironment& environment, std::optional<int> count,
                                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(environment.documentTheme)
    , m_count(count)
{
    setObjectName(QStringLiteral("document.people"));
    setAccessibleName(QStringLiteral("Attending"));
    // A missing count gives no value, while a count of 0 reads "0 people" although countText()
    // draws no number for it.
    DocumentAccessibility::setValue(this, !count       ? QString()
                                          : *count == 1 ? QStringLiteral("1 person")
                                                        : QString::number(*count) + QStringLiteral(" people"));
    DocumentAccessibility::setHint(this, QStringLiteral("View or add attendees"));
    setFont(DocumentTextStyle::caption());
    setCursor(Qt::PointingHandCursor);
    if (count)
        setText(countText().value_or(QString()));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

std::optional<QString> DocumentPeopleButton::countText() const
{
    if (!m_count || *m_count < 1)
        return std::nullopt;
    // The default locale supplies the digits and grouping, so 1234 shows as "1,234" in US English.
    return QLocale().toString(*m_count);
}

QSize DocumentPeopleButton::sizeHint() const
{
    const std::optional<QString> number = countText();
    // Icon 16, gap 4, digits, then 12 of trailing room: digits 14 wide give 46, while digits 10
    // wide give 42 and are raised to 44.
    int width = 16;
    if (number)
        width += 4 + fontMetrics().horizontalAdvance(*number) + 12;
    return QSize(std::max(44, width), 44);
}

void DocumentPeopleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::optional<QString> number = countText();
    // The trailing 12 of sizeHint() is left out here, so icon and number are centred as one group.
    // With digits 14 wide in a width of 46, content is 34, left is 6 and the number starts at 26.
    const int content = 16 + (number ? 4 + fontMetrics().horizontalAdvance(*number) : 0);
    const qreal left = (width() - content) / 2.0;
    KestraneSymbol::paint(painter, QStringLiteral("person.2"), QRectF(left, (height() - 16) / 2.0, 16, 16), m_theme.secondary);
    if (number) {
        // The interface fonts draw their digits at one width already.
        painter.setFont(font());
        painter.setPen(m_theme.secondary);
        painter.drawText(QRectF(left + 20, 0, content - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, *number);
    }
}

// ---- Location

DocumentLocationButton::DocumentLocationButton(const DocumentEnvironment& environment, std::optional<QString> title,
                                               const QString& accessibilityValue, std::function<void()> action,
                                               QWidget* parent)
    : QAbstractButton(parent)
    , m_title(std::move(title))
{
    setObjectName(QStringLiteral("note.location.pill"));
    setAccessibleName(m_title ? QStringLiteral("Location") : QStringLiteral("Add location"));
    DocumentAccessibility::setValue(this, accessibilityValue);
    setCursor(Qt::PointingHandCursor);
    // Read before the action is moved into the lambda below; afterwards its state would be
    // unspecified.
    setEnabled(static_cast<bool>(action));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 6, 0, 6);
    // The title and icon together get at most 132. The face owns the icon and lets mouse events
    // through, so a click on it lands on this button.
    m_face = new DocumentMetadataPillFace(environment, m_title, 132, false, new DocumentPillIcon(environment, iconSymbol()));
    box->addWidget(m_face);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QString DocumentLocationButton::iconSymbol() const
{
    return m_title ? QStringLiteral("mappin") : QStringLiteral("mappin.and.ellipse");
}

QSize DocumentLocationButton::sizeHint() const
{
    const QSize face = m_face->sizeHint();
    // The 12 matches the layout's margins of 6 above and below: a face 32 high gives exactly 44.
    return QSize(std::max(44, face.width()), std::max(44, face.height() + 12));
}

// QAbstractButton leaves paintEvent() pure virtual, so an override must exist; the child face does
// the drawing.
void DocumentLocationButton::paintEvent(QPaintEvent*) {}

} // namespace KestraneDocumentsViews
