/*
 * Draws a capsule-shaped search field with a clear button and keeps its focus in step with an
 * optional active state held by the host. Edits go from the line edit through updateClear() to the
 * textChanged signal. Focus runs both ways: setActive() moves it on the host's behalf, while the
 * event filter reports the user's own changes through focusChanged() and activeChanged. m_isActive
 * and m_focused are compared on both paths, so that a change is not echoed to the side it came
 * from. A free function at the end places such a bar below some content.
 */
#include <KestraneDocumentsViews/SheetKit/KestraneSheetSearchBar.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace KestraneSheetSearchBarDetail {

// The clear button: "xmark.circle.fill" centred in 44 x 44.
class ClearButton final : public QAbstractButton {
public:
    ClearButton(const QColor& colour, QWidget* parent) : QAbstractButton(parent), m_colour(colour)
    {
        setFixedSize(44, 44);
        setObjectName(QStringLiteral("sheet.search.clear"));
        setAccessibleName(QStringLiteral("Clear search"));
        // Were the button to take the focus on a click, the field would lose it and the bar would
        // report itself inactive; this way the user can clear and type on.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The glyph has 14 of blank space on each side; rightPadding() relies on this.
        KestraneSymbol::paint(painter, QStringLiteral("xmark.circle.fill"), QRectF(14, 14, 16, 16), m_colour);
    }

private:
    QColor m_colour;
};

// The magnifying glass, hidden from accessibility.
class Glass final : public QWidget {
public:
    Glass(const QColor& colour, QWidget* parent) : QWidget(parent), m_colour(colour) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KestraneSymbol::paint(painter, QStringLiteral("magnifyingglass"), QRectF(0, 0, 16, 16), m_colour);
    }

private:
    QColor m_colour;
};

// Read by both updateClear() and paintEvent(), which keeps the field's margins and the painted
// capsule in step.
constexpr int outerLeft = 16;
constexpr int outerTop = 8;
constexpr int outerBottom = 12;

} // namespace KestraneSheetSearchBarDetail

KestraneSheetSearchBar::KestraneSheetSearchBar(const DocumentEnvironment& environment, const QString& text, const QString& prompt,
                                               const std::optional<QString>& identifier, std::optional<bool> isActive,
                                               QWidget* parent)
    : QWidget(parent)
    , m_theme(environment.documentTheme)
    , m_isActive(isActive)
{
    using namespace KestraneSheetSearchBarDetail;
    setObjectName(QStringLiteral("sheet.search-bar"));
    setFont(DocumentTextStyle::body());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    row->addWidget(new Glass(environment.documentTheme.secondary, this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(identifier.value_or(QStringLiteral("sheet.search")));
    m_field->setFrame(false);
    m_field->setPlaceholderText(prompt);
    m_field->setAccessibleName(prompt);
    // Set before textChanged is connected, so the initial text is not announced as an edit.
    m_field->setText(text);
    // With the 8 above and below from updateClear(), 32 gives a capsule at least 48 high.
    m_field->setMinimumHeight(48 - 16);
    QPalette palette = m_field->palette();
    // A transparent base lets the capsule painted by the bar show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, environment.documentTheme.text);
    palette.setColor(QPalette::PlaceholderText, environment.documentTheme.secondary);
    m_field->setPalette(palette);
    // Focus events go to the line edit, not to the bar, so the bar has to watch them from outside.
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    m_clear = new ClearButton(environment.documentTheme.secondary, this);
    row->addWidget(m_clear);
    // Also fires for setText() and the clear button, so these reach the host as ordinary edits.
    // The clear button is brought up to date before the host hears of the change.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& changed) {
        updateClear();
        emit textChanged(changed);
    });
    // Return ends the editing: the focus leaves, and the event filter passes that on to
    // focusChanged().
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_field->clearFocus(); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_field->clear(); });
    // Needed even for an empty field, because the layout's margins are set nowhere else.
    updateClear();
}

QString KestraneSheetSearchBar::text() const
{
    return m_field->text();
}

void KestraneSheetSearchBar::setText(const QString& text)
{
    // QLineEdit::setText() moves the cursor to the end and drops the selection, so a host that
    // hands back the text just typed must not get that far.
    if (m_field->text() != text)
        m_field->setText(text);
}

int KestraneSheetSearchBar::rightPadding() const
{
    // With text the clear button is there and brings 14 of blank space, so 2 + 14 puts its glyph
    // the same 16 from the capsule's edge that an empty field keeps.
    return m_field->text().isEmpty() ? 16 : 2;
}

void KestraneSheetSearchBar::updateClear()
{
    using namespace KestraneSheetSearchBarDetail;
    m_clear->setVisible(!m_field->text().isEmpty());
    // The capsule's padding (16 left, 16 or 2 right) inside the outer padding.
    layout()->setContentsMargins(outerLeft + 16, outerTop + 8, outerLeft + rightPadding(), outerBottom + 8);
    layout()->setSpacing(8);
}

void KestraneSheetSearchBar::setActive(bool isActive)
{
    // Without a state given at construction the host does not steer the focus, and the call is
    // ignored.
    if (!m_isActive || *m_isActive == isActive)
        return;
    // Stored before the focus moves: focusChanged() then finds both values equal and emits nothing
    // back to the host.
    m_isActive = isActive;
    if (isActive == m_focused)
        return;
    if (isActive)
        m_field->setFocus(Qt::OtherFocusReason);
    else
        m_field->clearFocus();
}

// If the user clicks into the field while m_isActive is false, it becomes true and
// activeChanged(true) is emitted. Without a host state, m_focused is still tracked but no signal
// is sent.
void KestraneSheetSearchBar::focusChanged(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (m_isActive && *m_isActive != focused) {
        m_isActive = focused;
        emit activeChanged(focused);
    }
}

bool KestraneSheetSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn)
            focusChanged(true);
        else if (event->type() == QEvent::FocusOut)
            focusChanged(false);
    }
    // The event is merely observed; the base call lets it through, so the field still handles its
    // focus as usual.
    return QWidget::eventFilter(watched, event);
}

void KestraneSheetSearchBar::paintEvent(QPaintEvent*)
{
    using namespace KestraneSheetSearchBarDetail;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(outerLeft, outerTop, width() - 2 * outerLeft, height() - outerTop - outerBottom);
    QPainterPath path;
    // Half the height as radius gives round ends at any height: a bar 320 x 68 paints a capsule
    // 288 x 48 with a radius of 24.
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, m_theme.inset);
}

// The content is reparented into the returned container, which the caller must own when no parent
// is given. When the search is not presented, the container still wraps the content, so callers
// handle one shape of result.
QWidget* kestraneSheetSearch(QWidget* content, const DocumentEnvironment& environment, const QString& text, const QString& prompt,
                             const std::optional<QString>& identifier, bool isPresented, std::optional<bool> isActive,
                             QWidget* parent)
{
    auto* container = new QWidget(parent);
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(content, 1);
    if (isPresented)
        column->addWidget(new KestraneSheetSearchBar(environment, text, prompt, identifier, isActive, container));
    return container;
}

} // namespace KestraneDocumentsViews
