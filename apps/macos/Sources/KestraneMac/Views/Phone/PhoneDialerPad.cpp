/*
 * Builds a keypad whose buttons and key presses all end in one string, m_digits, from which render
 * draws the display and enables the call and delete buttons. Changes go through append,
 * deleteLast, dial and the return of a refused number, each of which calls render afterwards.
 * Dialling empties the entry first and then runs a detached coroutine, which may outlive the
 * widget and so checks that it still exists before touching it. The AI choice is kept in the
 * coordinator rather than here, and its change signal brings the pad up to date.
 */
#include <KestraneMac/Views/Phone/PhoneDialerPad.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Models/DialPadKey.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneSupport/PhoneNumberFormatter.h>
#include <KestraneMac/Views/Phone/PhoneRoundButton.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/DetachedTask.h>
#include <KestraneFoundation/TextMetrics.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// The task is a by-value parameter, so it lives in this coroutine's frame until it has finished.
// The caller can return at once without keeping anything.
KestraneFoundation::DetachedTask dialerPadRun(QCoro::Task<void> task)
{
    co_await std::move(task);
}

// The last user-perceived character removed.
QString dialerPadWithoutLast(const QString& text)
{
    // Steps back one grapheme from the end, so a character made of several code units goes as a
    // whole. For "12" the boundary found is 1 and "1" remains. For one character it is 0, and for
    // empty text -1, both of which give an empty string.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype last = finder.toPreviousBoundary();
    return last <= 0 ? QString() : text.left(last);
}

} // namespace

PhoneDialerPad::PhoneDialerPad(PhoneCoordinator& phone, QWidget* parent)
    : QWidget(parent)
    , m_phone(&phone)
{
    setObjectName(QStringLiteral("phone.dialer"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(22);
    column->addStretch(1);

    QFont displayFont = KestraneFont::system(34, QFont::Light);
    displayFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    displayFont.setStyleHint(QFont::Monospace);
    m_display = ScreenParts::label(QStringLiteral(" "), displayFont, KestraneColor::textHeading(),
                                   QStringLiteral("phone.dialer.display"), this);
    m_display->setAlignment(Qt::AlignCenter);
    m_display->setFixedHeight(44);
    column->addWidget(m_display);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(14);
    // Three keys to a row in the order of the standard list: index 10 lands in row 10 / 3 = 3,
    // column 10 % 3 = 1.
    const auto& keys = DialPadKey::standard();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const DialPadKey& key = keys[i];
        auto* button = new PhoneRoundButton(64, this);
        button->setObjectName(QStringLiteral("phone.dialer.key.") + key.digit);
        // No button of the pad takes the focus, so after a click the next key press still reaches
        // keyPressEvent.
        button->setFocusPolicy(Qt::NoFocus);
        button->setKeyTexts(key.digit, key.letters.value_or(QStringLiteral(" ")), 22, 9, KestraneColor::textTertiary());
        button->setLook({KestraneColor::inset(), KestraneColor::textHeading(), KestraneColor::borderHairline()});
        button->setAccessibleName(key.accessibilityLabel);
        connect(button, &QAbstractButton::clicked, this, [this, digit = key.digit] { append(digit); });
        grid->addWidget(button, int(i / 3), int(i % 3), Qt::AlignCenter);
    }
    auto* gridRow = new QHBoxLayout;
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    column->addLayout(gridRow);

    m_ai = new QPushButton(this);
    m_ai->setObjectName(QStringLiteral("phone.dialer.ai"));
    m_ai->setFlat(true);
    m_ai->setFocusPolicy(Qt::NoFocus);
    m_ai->setFont(KestraneFont::system(12, QFont::DemiBold));
    m_ai->setCursor(Qt::PointingHandCursor);
    // Only the coordinator's value is flipped here. The button's text and colours follow through
    // aiEnabledForNextCallChanged, which keeps them right when the choice is changed elsewhere
    // too.
    connect(m_ai, &QPushButton::clicked, this, [this] {
        if (m_phone)
            m_phone->setAIEnabledForNextCall(!m_phone->aiEnabledForNextCall());
    });
    column->addWidget(m_ai, 0, Qt::AlignHCenter);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(26);
    bottom->addStretch(1);
    // As wide as the delete button's widget (its circle and the room round
    // it) and, being an item of the row, spaced like it (a bare spacing would
    // not be), so that the call button stands on the keypad's centre line.
    auto* balance = new QWidget(this);
    balance->setObjectName(QStringLiteral("phone.dialer.balance"));
    bottom->addWidget(balance, 0, Qt::AlignVCenter);
    m_call = new PhoneRoundButton(72, this);
    m_call->setObjectName(QStringLiteral("phone.dialer.call"));
    m_call->setFocusPolicy(Qt::NoFocus);
    m_call->setSymbol(QStringLiteral("phone.fill"), 24);
    m_call->setLook({KestraneColor::interactiveFill(), KestraneColor::interactiveOnFill(), std::nullopt});
    m_call->setDisabledOpacity(0.55);
    m_call->setAccessibleName(tr("Call"));
    connect(m_call, &QAbstractButton::clicked, this, &PhoneDialerPad::dial);
    bottom->addWidget(m_call, 0, Qt::AlignVCenter);
    m_delete = new PhoneRoundButton(56, this);
    m_delete->setObjectName(QStringLiteral("phone.dialer.delete"));
    m_delete->setFocusPolicy(Qt::NoFocus);
    m_delete->setSymbol(QStringLiteral("delete.left"), 22);
    m_delete->setLook({Qt::transparent, KestraneColor::textSecondary(), std::nullopt});
    // An opacity of 0 makes the button vanish while there is nothing to delete, yet its place in
    // the row stays taken and the call button does not shift.
    m_delete->setDisabledOpacity(0);
    m_delete->setAccessibleName(tr("Delete digit"));
    connect(m_delete, &QAbstractButton::clicked, this, &PhoneDialerPad::deleteLast);
    bottom->addWidget(m_delete, 0, Qt::AlignVCenter);
    // Can be set only once the delete button exists. Its hint is the 56 circle times 1.08, 60.48,
    // rounded up to 61, so the balance is 61 by 61.
    balance->setFixedSize(m_delete->sizeHint());
    bottom->addStretch(1);
    column->addLayout(bottom);
    column->addStretch(1);

    connect(&phone, &PhoneCoordinator::aiEnabledForNextCallChanged, this, &PhoneDialerPad::render);
    // Comes last because render writes to the display, the AI button and both round buttons, which
    // must all exist by then.
    render();
}

// The limit is checked on the length before adding, counted in user-perceived characters: with 17
// entered an 18th is taken, with 18 the key is ignored.
void PhoneDialerPad::append(const QString& character)
{
    if (KestraneFoundation::graphemeClusterCount(m_digits) >= maximumLength)
        return;
    m_digits += character;
    render();
}

void PhoneDialerPad::deleteLast()
{
    if (m_digits.isEmpty())
        return;
    m_digits = dialerPadWithoutLast(m_digits);
    render();
}

void PhoneDialerPad::dial()
{
    if (m_digits.isEmpty() || !m_phone)
        return;
    // The entry is emptied before the call starts, so a second Return or click while the first is
    // being placed finds nothing to dial.
    const QString number = std::exchange(m_digits, QString());
    render();
    dialerPadRun(callAndKeepRefused(number));
}

// The number is passed by value because it must survive the wait in the coroutine's frame;
// m_digits has been cleared by then. The caller must have checked m_phone, which is used without a
// test before the first wait.
QCoro::Task<void> PhoneDialerPad::callAndKeepRefused(QString number)
{
    // The pad can be destroyed during the wait, as happens when the workspace changes tabs. After
    // it, self has to be tested before any member is read.
    QPointer<PhoneDialerPad> self(this);
    QPointer<PhoneCoordinator> phone = m_phone;
    // Read before the wait, since afterwards a call that was already running could not be told
    // from one just placed.
    const bool onACall = phone->activeCall().has_value();
    co_await phone->makeCall(number);
    // A refused call (the alert says why) leaves the number to try again,
    // unless something was typed since.
    if (!self || !phone || !m_digits.isEmpty())
        co_return;
    // With a call already running beforehand, an active call proves nothing about this number, so
    // it is put back. Otherwise it is put back only if no call is active now; if one is, the pad
    // stays empty.
    if (onACall || !phone->activeCall()) {
        m_digits = number;
        render();
    }
}

void PhoneDialerPad::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        dial();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        deleteLast();
        return;
    }
    const QString text = event->text();
    // Keys such as Shift carry no text and fail the count of one, and so does text of several
    // characters.
    if (KestraneFoundation::graphemeClusterCount(text) == 1
        && (PhoneNumberFormatter::isDigit(text) || text == QLatin1String("*") || text == QLatin1String("#")
            || text == QLatin1String("+"))) {
        append(text);
        return;
    }
    // Keys not used here go to the base class, which leaves them unaccepted so that a parent
    // widget can handle them.
    QWidget::keyPressEvent(event);
}

void PhoneDialerPad::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Taken at each showing so that a number can be typed without clicking the pad first.
    setFocus(Qt::OtherFocusReason);
}

void PhoneDialerPad::render()
{
    m_display->setText(m_digits.isEmpty() ? QStringLiteral(" ") : PhoneNumberFormatter::dialerDisplay(m_digits));
    // Assistive technology gets the digits as entered, not the formatted text of the display.
    m_display->setAccessibleName(m_digits.isEmpty() ? QStringLiteral("No number entered") : m_digits);
    m_call->setEnabled(!m_digits.isEmpty());
    m_delete->setEnabled(!m_digits.isEmpty());
    // Counts as off once the coordinator is gone.
    const bool ai = m_phone && m_phone->aiEnabledForNextCall();
    m_ai->setText(ai ? tr("AI on — this call will be transcribed") : tr("AI off — this call won't be transcribed"));
    m_ai->setAccessibleName(ai ? tr("AI transcription on") : tr("AI transcription off"));
    const QColor foreground = ai ? KestraneColor::interactiveFill() : KestraneColor::textSecondary();
    QColor fill = ai ? KestraneColor::success() : KestraneColor::inset();
    if (ai)
        fill.setAlphaF(0.15);
    m_ai->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("sparkles"), 22, foreground))));
    m_ai->setIconSize(QSize(11, 11));
    // The colours are written with their alpha, which the plain name would drop: the 0.15 tint
    // starts with 26 in hexadecimal, 38 of 255.
    m_ai->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; "
                                       "padding: 6px 12px; }")
                            .arg(foreground.name(QColor::HexArgb), fill.name(QColor::HexArgb)));
}

} // namespace KestraneMac
