/*
 * Shows the sign-in screen and runs its two ways in: e-mail with password, and Google through the
 * browser. The constructor builds the story and the card before it connects anything, because
 * makeCard() makes the fields and buttons that the connections use. Changes of input or progress
 * lead to updateControls(), which sets the controls from the model's isSigningIn() and the view's
 * m_isGoogleSignInInProgress. Each way runs as a coroutine in a LifecycleTask and reaches the
 * model, and for Google also the view, through a QPointer, since either may go during a wait.
 * Google failures are shown through the model's alert message.
 */
#include <KestraneMac/Views/SignIn/LoginView.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Networking/APIEnvironment.h>
#include <KestraneMac/Networking/GoogleSSO.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace KestraneMac {

namespace {

// White space and line breaks at both ends, as the e-mail field is read.
QString loginTrimmed(const QString& text)
{
    return text.trimmed();
}

QLabel* loginLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* loginWrappingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = loginLabel(text, font, color, parent);
    label->setWordWrap(true);
    // A vertical policy of Minimum makes the height hint a floor, so a layout short of room does
    // not squeeze the label below it.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

// A symbol drawn at a fixed side, optionally on a rounded tile.
class LoginSymbol final : public QWidget {
public:
    LoginSymbol(QString name, qreal symbolSide, qreal frameSide, QColor color, std::optional<QColor> tile,
                QWidget* parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_symbolSide(symbolSide)
        , m_color(std::move(color))
        , m_tile(std::move(tile))
    {
        setFixedSize(int(frameSide), int(frameSide));
        // Clicks pass through to whatever lies under the picture.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_tile) {
            QPainterPath tile;
            tile.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(tile, *m_tile);
        }
        // Centres the symbol in the frame: a side of 18 in a frame of 38 gives a box from 10 to 28
        // both ways.
        const QRectF box((width() - m_symbolSide) / 2, (height() - m_symbolSide) / 2, m_symbolSide, m_symbolSide);
        KestraneSymbol::paint(painter, m_name, box, m_color);
    }

private:
    QString m_name;
    qreal m_symbolSide;
    QColor m_color;
    std::optional<QColor> m_tile;
};

// The 1-point line on each side of the divider's text.
class LoginDividerLine final : public QWidget {
public:
    explicit LoginDividerLine(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KestraneColor::withOpacity(KestraneColor::textTertiary(), 0.25));
    }
};

// The input frame of a form field: the window background in a rounded
// rectangle with a hairline, the field inside it without a frame of its own.
class LoginFieldFrame final : public QWidget {
public:
    // Adding the input to the row makes this frame its parent, whatever parent it was made with.
    // The input's Base colour is the one the frame is filled with, so no edge shows between them.
    LoginFieldFrame(QLineEdit* input, QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(40);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->addWidget(input);
        input->setFrame(false);
        input->setFont(KestraneFont::system(14));
        QPalette palette = input->palette();
        palette.setColor(QPalette::Base, KestraneColor::background());
        palette.setColor(QPalette::Text, KestraneColor::textPrimary());
        palette.setColor(QPalette::PlaceholderText, KestraneColor::withOpacity(KestraneColor::textSecondary(), 0.7));
        input->setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A 1-point pen is centred on its path. Moved in by half a point, the line covers 0 to 1
        // at the left edge; on the edge itself its outer half would be cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, KestraneColor::background());
        painter.setPen(QPen(KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.9), 1));
        painter.drawPath(shape);
    }
};

// LoginStory: as wide as it may be (440) when the window has the room, its
// wrapped texts growing downwards.
class LoginStory final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override
    {
        // The width hint is the maximum itself, so the maximum has to be set first, as makeStory()
        // does. The height is then asked for that same width, because wrapped text is taller the
        // narrower it gets.
        const int width = maximumWidth();
        const int height = layout() && layout()->hasHeightForWidth() ? layout()->heightForWidth(width)
                                                                      : QWidget::sizeHint().height();
        return {width, height};
    }
};

// LoginField: the caption above its input.
QWidget* loginField(const QString& title, QLineEdit* input, QWidget* parent)
{
    auto* field = new QWidget(parent);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(loginLabel(title, KestraneFont::system(10, QFont::DemiBold), KestraneColor::textPrimary(), field));
    column->addWidget(new LoginFieldFrame(input, field));
    return field;
}

// LoginBenefit: a symbol on its tile and a short title under it.
QWidget* loginBenefit(const QString& systemImage, const QString& title, QWidget* parent)
{
    auto* benefit = new QWidget(parent);
    auto* column = new QVBoxLayout(benefit);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new LoginSymbol(systemImage, 18, 38, KestraneColor::interactiveFill(),
                                      KestraneColor::surfaceInset(), benefit),
                      0, Qt::AlignLeft);
    column->addWidget(loginLabel(title, KestraneFont::system(10, QFont::DemiBold), KestraneColor::textPrimary(), benefit));
    return benefit;
}

// One frame of the small spinner of the sign-in button, in black: the
// button's style tints it with its label colour.
QIcon loginSpinnerFrame(qreal angle)
{
    // Drawn at a fixed 32 pixels. The pen is 4 wide on a circle from 4 to 28, so the stroke
    // reaches from 2 to 30 and stays inside the pixmap.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree and count anticlockwise, so the minus sign turns the
    // spinner clockwise: 90 degrees becomes -1440. The span of 270 degrees leaves a quarter of the
    // ring open, which makes the turning visible.
    painter.drawArc(QRectF(4, 4, 24, 24), int(-angle * 16), 270 * 16);
    // The painter has to let go of the pixmap before it is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

GoogleSSOPresentationContextProvider::GoogleSSOPresentationContextProvider(QWidget* presentationAnchor)
    : m_presentationAnchor(presentationAnchor)
{
}

LoginView::LoginView(MacAppModel& model, WebAuthenticationSession& webSession, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_webSession(&webSession)
    , m_isDevelopmentEnvironment(isDevelopmentEnvironment(APIEnvironment::current()))
{
    setObjectName(QStringLiteral("login"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvas());
    setPalette(palette);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(48, 48, 48, 48);
    // This stretch and the equal one after the row keep the story and the card centred together as
    // the window grows.
    outer->addStretch(1);
    auto* row = new QHBoxLayout();
    row->setSpacing(72);
    row->addWidget(makeStory(), 0, Qt::AlignVCenter);
    row->addWidget(makeCard(), 0, Qt::AlignVCenter);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(m_email, &QLineEdit::textChanged, this, &LoginView::updateControls);
    connect(m_password, &QLineEdit::textChanged, this, &LoginView::updateControls);
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(Qt::OtherFocusReason); });
    // Return reaches signIn() even while the button is disabled, so signIn() checks canSignIn()
    // for itself.
    connect(m_password, &QLineEdit::returnPressed, this, &LoginView::signIn);
    connect(m_signInButton, &QPushButton::clicked, this, &LoginView::signIn);
    connect(m_googleButton, &QAbstractButton::clicked, this, &LoginView::startGoogleSignIn);
    connect(m_googleCancelButton, &QPushButton::clicked, this, &LoginView::cancelGoogleSignIn);
    connect(&m_model, &MacAppModel::isSigningInChanged, this, &LoginView::updateControls);
    // Signed in (the session stored), the view keeps no password, also while
    // it stays busy for the first load, and none typed meanwhile once the
    // sign-in ends; signed out, it keeps nothing of the account that was.
    connect(&m_model, &MacAppModel::isAuthenticatedChanged, this, [this] {
        if (m_model.isAuthenticated())
            m_password->clear();
        else
            clearFields();
    });
    // This covers what was typed while the model was still busy after the session was stored:
    // isAuthenticatedChanged came too early for that text.
    connect(&m_model, &MacAppModel::isSigningInChanged, this, [this] {
        if (!m_model.isSigningIn() && m_model.isAuthenticated())
            m_password->clear();
    });

    m_signInSpinner = new QVariantAnimation(this);
    m_signInSpinner->setStartValue(0.0);
    m_signInSpinner->setEndValue(360.0);
    m_signInSpinner->setDuration(1000);
    // Repeats without end, one turn a second, until updateControls() stops it.
    m_signInSpinner->setLoopCount(-1);
    connect(m_signInSpinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // A tick between the end of the sign-in and the stop of the animation must not put the
        // spinner back on the button.
        if (m_model.isSigningIn())
            m_signInButton->setIcon(loginSpinnerFrame(value.toReal()));
    });
    // Comes last, since it reads the spinner's state as well as the controls. It also takes up a
    // sign-in the model already has running when the view is made.
    updateControls();
}

LoginView::~LoginView()
{
    // A browser sign-in still waiting ends with the window.
    if (m_googleAuthSession)
        m_googleAuthSession->cancel();
}

QWidget* LoginView::makeStory()
{
    auto* story = new LoginStory(this);
    story->setObjectName(QStringLiteral("login.story"));
    // LoginStory::sizeHint() reads this value as its width, so it is more than a limit here.
    story->setMaximumWidth(440);
    auto* column = new QVBoxLayout(story);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(32);
    column->addWidget(new KestraneBrandMark(54, true, story), 0, Qt::AlignLeft);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(16);
    texts->addWidget(loginWrappingLabel(QStringLiteral("Meetings in.\nClarity out."), KestraneFont::system(44, QFont::Bold),
                                        KestraneColor::textHeading(), story));
    QLabel* pitch = loginWrappingLabel(
        QStringLiteral("Capture calls and voice notes directly on your Mac—without adding a bot to the conversation."),
        KestraneFont::system(17), KestraneColor::textSecondary(), story);
    // Line spacing 5 over the font's own.
    pitch->setTextFormat(Qt::RichText);
    // Changing the format left the label's text as it was, so text() still gives the plain
    // sentence. It is escaped before it goes into the markup, so that a character such as & or <
    // would show as itself.
    pitch->setText(QStringLiteral("<div style=\"line-height: 130%;\">%1</div>").arg(pitch->text().toHtmlEscaped()));
    texts->addWidget(pitch);
    column->addLayout(texts);

    auto* benefits = new QHBoxLayout();
    benefits->setSpacing(20);
    benefits->addWidget(loginBenefit(QStringLiteral("eye.slash.fill"), QStringLiteral("Invisible"), story));
    benefits->addWidget(loginBenefit(QStringLiteral("macbook"), QStringLiteral("Native"), story));
    benefits->addWidget(loginBenefit(QStringLiteral("sparkles"), QStringLiteral("Clear notes"), story));
    benefits->addStretch(1);
    column->addLayout(benefits);
    return story;
}

QWidget* LoginView::makeCard()
{
    // Made without a parent, because the card that takes it is built at the end, around the
    // finished content.
    auto* content = new QWidget();
    content->setFixedWidth(350);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    auto* heading = new QVBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(loginLabel(QStringLiteral("Welcome back"), KestraneFont::system(25, QFont::Bold),
                                  KestraneColor::textHeading(), content));
    heading->addWidget(loginWrappingLabel(QStringLiteral("Sign in with your existing Kestrane account."),
                                          KestraneFont::system(12), KestraneColor::textSecondary(), content));
    column->addLayout(heading);

    auto* google = new QVBoxLayout();
    google->setSpacing(8);
    m_googleButton = new KestraneGoogleButton(QStringLiteral("Continue with Google"), QString::fromUtf8("Connecting…"),
                                              false, content);
    m_googleButton->setObjectName(QStringLiteral("login.google"));
    google->addWidget(m_googleButton);
    // The browser may be closed without an answer: this ends the wait.
    m_googleCancelButton = new QPushButton(QStringLiteral("Cancel Google sign-in"), content);
    m_googleCancelButton->setObjectName(QStringLiteral("login.googleCancel"));
    KestraneQuietButtonStyle::apply(m_googleCancelButton);
    // Hidden explicitly, so that showing the card does not bring the button up; updateControls()
    // shows it while a Google attempt runs.
    m_googleCancelButton->setVisible(false);
    google->addWidget(m_googleCancelButton, 0, Qt::AlignHCenter);
    column->addLayout(google);

    // LoginDivider
    auto* divider = new QHBoxLayout();
    divider->setSpacing(12);
    divider->addWidget(new LoginDividerLine(content), 1, Qt::AlignVCenter);
    QLabel* dividerText = loginLabel(QStringLiteral("or sign in with email"), KestraneFont::system(10),
                                     KestraneColor::textSecondary(), content);
    // The text keeps its own width, and the two lines, with equal stretch, share what is left of
    // the row.
    dividerText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    divider->addWidget(dividerText);
    divider->addWidget(new LoginDividerLine(content), 1, Qt::AlignVCenter);
    column->addLayout(divider);

    auto* fields = new QVBoxLayout();
    fields->setSpacing(16);
    m_email = new QLineEdit(content);
    m_email->setObjectName(QStringLiteral("login.email"));
    m_email->setPlaceholderText(QStringLiteral("you@company.com"));
    m_email->setAccessibleName(QStringLiteral("Email"));
    // These are hints for the input method and check nothing; canSignIn() only asks that the field
    // hold more than white space.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    fields->addWidget(loginField(QStringLiteral("Email"), m_email, content));
    m_password = new QLineEdit(content);
    m_password->setObjectName(QStringLiteral("login.password"));
    m_password->setPlaceholderText(QStringLiteral("Password"));
    m_password->setAccessibleName(QStringLiteral("Password"));
    // Changes what is drawn, not what is held: text() still gives the password as typed.
    m_password->setEchoMode(QLineEdit::Password);
    fields->addWidget(loginField(QStringLiteral("Password"), m_password, content));
    column->addLayout(fields);

    m_signInButton = new QPushButton(QStringLiteral("Sign In"), content);
    m_signInButton->setObjectName(QStringLiteral("login.signIn"));
    m_signInButton->setDefault(true);
    KestranePrimaryButtonStyle::Options signInStyle;
    signInStyle.isFullWidth = true;
    signInStyle.tone = KestranePrimaryButtonStyle::Tone::brand;
    KestranePrimaryButtonStyle::apply(m_signInButton, signInStyle);
    column->addWidget(m_signInButton);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(6);
    footer->addWidget(new LoginSymbol(QStringLiteral("lock.shield.fill"), 11, 12, KestraneColor::textTertiary(),
                                      std::nullopt, content),
                      0, Qt::AlignVCenter);
    footer->addWidget(loginLabel(QStringLiteral("Your session is stored securely in Keychain."), KestraneFont::system(10),
                                 KestraneColor::textTertiary(), content),
                      0, Qt::AlignVCenter);
    footer->addStretch(1);
    column->addLayout(footer);

    // The flag is settled in the constructor's initialiser list, before makeCard() runs, so the
    // pill is built here or not at all. Other uses of m_developmentPill have to allow for its
    // absence.
    if (m_isDevelopmentEnvironment) {
        m_developmentPill = new KestraneStatusPill(QStringLiteral("Development environment"), QStringLiteral("hammer.fill"),
                                                   KestraneStatusPill::Tone::warning, content);
        m_developmentPill->setObjectName(QStringLiteral("login.developmentEnvironment"));
        column->addWidget(m_developmentPill, 0, Qt::AlignLeft);
    }

    auto* card = new KestraneCard(content, 32, 0.55, this);
    card->setObjectName(QStringLiteral("login.card"));
    return card;
}

QString LoginView::email() const
{
    // As typed, with any white space at the ends; signIn() trims a copy of its own.
    return m_email->text();
}

QString LoginView::password() const
{
    return m_password->text();
}

std::optional<LoginView::Field> LoginView::focusedField() const
{
    // Read from the live focus and not kept as state, so the answer is nullopt while a button has
    // the focus.
    if (m_email->hasFocus())
        return Field::email;
    if (m_password->hasFocus())
        return Field::password;
    return std::nullopt;
}

bool LoginView::canSignIn() const
{
    // The e-mail is judged after trimming but the password is not, since a space can belong to it:
    // an e-mail of three spaces fails, a password of one space passes. The last two conditions
    // keep one way of signing in from starting while the other is under way.
    return !loginTrimmed(m_email->text()).isEmpty() && !m_password->text().isEmpty() && !m_model.isSigningIn()
           && !m_isGoogleSignInInProgress;
}

bool LoginView::isDevelopmentEnvironment(const APIEnvironment& environment)
{
    const QString host = environment.baseURL().host();
    // Compares the host alone, so scheme, port and path make no difference. The check for an empty
    // host keeps two addresses without a host from counting as a match.
    return !host.isEmpty() && host == APIEnvironment::development().baseURL().host();
}

QWidget* LoginView::anchorWindow()
{
    // There is no active window while the application is in the background. The first visible
    // top-level widget then serves, in whatever order Qt lists them, and null means that none is
    // visible.
    if (QWidget* key = QApplication::activeWindow())
        return key;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible() && window->isWindow())
            return window;
    }
    return nullptr;
}

void LoginView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing (the root view turning to it after a sign-out or a lost
    // session, the window shown again) starts from empty fields; only the
    // window system's own re-showing (a restored window) keeps what was typed.
    if (!event->spontaneous())
        clearFields();
    // Done for either kind of show, so typing starts in the e-mail field even when its text was
    // kept.
    m_email->setFocus(Qt::OtherFocusReason);
}

void LoginView::clearFields()
{
    // Clearing a field that holds text emits textChanged, which leads to updateControls(), so the
    // button is disabled without a call from here.
    m_email->clear();
    m_password->clear();
}

void LoginView::updateControls()
{
    const bool signingIn = m_model.isSigningIn();
    m_signInButton->setEnabled(canSignIn());
    m_signInButton->setText(signingIn ? QString::fromUtf8("Signing in…") : QStringLiteral("Sign In"));
    // The animation's state is compared as well, because this runs on each keystroke: the spinner
    // starts and stops only at a change and does not jump back to its first frame in between.
    if (signingIn && m_signInSpinner->state() != QAbstractAnimation::Running) {
        // Sets the first frame at once instead of waiting for the animation's first tick.
        m_signInButton->setIcon(loginSpinnerFrame(0));
        m_signInSpinner->start();
    } else if (!signingIn && m_signInSpinner->state() == QAbstractAnimation::Running) {
        m_signInSpinner->stop();
        m_signInButton->setIcon(QIcon());
    }
    // The Google button shows as busy for either way of signing in, but Cancel appears only for a
    // Google attempt, the one that cancelGoogleSignIn() can end.
    m_googleButton->setLoading(m_isGoogleSignInInProgress || signingIn);
    m_googleCancelButton->setVisible(m_isGoogleSignInInProgress);
    const bool can = canSignIn();
    if (can != m_lastCanSignIn) {
        // Stored before the signal goes out, so a slot that leads back here finds nothing new and
        // does not emit again.
        m_lastCanSignIn = can;
        emit canSignInChanged();
    }
}

void LoginView::setGoogleSignInInProgress(bool value)
{
    if (m_isGoogleSignInInProgress == value)
        return;
    m_isGoogleSignInInProgress = value;
    // The controls are brought up to date before the signal, so its receivers see them in their
    // new state.
    updateControls();
    emit isGoogleSignInInProgressChanged();
}

void LoginView::endGoogleSignIn()
{
    // Letting go of the task also marks the attempt as over: cancelGoogleSignIn() does nothing
    // without one, and a later attempt is told apart by the task it stores here.
    m_googleAuthSession.reset();
    m_googleAuthPresentationContextProvider.reset();
    setGoogleSignInInProgress(false);
}

void LoginView::signIn()
{
    if (!canSignIn())
        return;
    const QString username = loginTrimmed(m_email->text());
    // The password stays as typed while the sign-in runs and after it fails,
    // so that a retry needs no retyping; a sign-in that succeeds clears it.
    QString password = m_password->text();
    const QPointer<MacAppModel> model(&m_model);
    m_signInTask = KestraneDocuments::LifecycleTask::make();
    // The model outlives this view, which goes away once the sign-in succeeds.
    // The password goes to the model, which drops it once the sign-in is
    // stored, rather than staying here for the whole first load.
    m_signInTask->start([model, username, password = std::move(password)](
                            std::stop_token) mutable -> QCoro::Task<void> {
        if (!model)
            co_return;
        // The exchange empties the captured copy as the argument is made, so the closure holds no
        // password while the sign-in is awaited. This is why the lambda is mutable.
        auto signing = model->login(username, std::exchange(password, QString()));
        co_await std::move(signing);
    });
}

void LoginView::startGoogleSignIn()
{
    if (m_isGoogleSignInInProgress || m_model.isSigningIn())
        return;
    // Set before the task starts, so that an attempt that ends without waiting can turn it off
    // again; set afterwards, it would stay on.
    setGoogleSignInInProgress(true);

    const QPointer<LoginView> self(this);
    const QPointer<MacAppModel> model(&m_model);
    const QPointer<WebAuthenticationSession> web = m_webSession;
    auto task = KestraneDocuments::LifecycleTask::make();
    // Stored before the start as well: a body that fails at once calls endAttempt(), which has to
    // find its own task here.
    m_googleAuthSession = task;
    // Weak, because the task's own body holds this through endAttempt; a shared pointer there
    // could keep the task alive through itself.
    const std::weak_ptr<KestraneDocuments::LifecycleTask> weakTask = task;
    // Ends this attempt, unless a newer one took its place meanwhile.
    const auto endAttempt = [self, weakTask] {
        // The task tells attempts apart. If A is cancelled and B started, A's late ending finds B
        // stored here and leaves B's progress alone. When both sides are null, no attempt is held
        // and endGoogleSignIn() finds nothing to change.
        if (self && self->m_googleAuthSession == weakTask.lock())
            self->endGoogleSignIn();
    };
    // Used when no callback came back. The attempt ends first, so the controls are free again by
    // the time the alert is set.
    const auto fail = [model, endAttempt](const QString& text) {
        endAttempt();
        qCWarning(KestraneLog::app()).noquote() << "Google sign in could not start; error=" + text;
        if (model)
            model->setAlertMessage(text);
    };

    // Asks the model for the provider's address, waits for the browser's callback, then has the
    // model exchange the code. View, model and web session may go during a wait, so each is
    // checked again before it is used. The captures live in the closure and not in the coroutine's
    // frame, so the task must keep the closure until the body ends.
    task->start([self, model, web, endAttempt, fail](std::stop_token stop) -> QCoro::Task<void> {
        using KestraneFoundation::CancellationError;
        // One request serves the whole attempt: its state is needed again when the callback is
        // read, and its code verifier when the code is exchanged. A second request made later
        // would not match the first.
        GoogleSSOPKCERequest request;
        QUrl providerURL;
        try {
            request = GoogleSSOPKCERequest::make();
            if (!model)
                co_return;
            auto asking = model->googleSSOAuthorizationURL(request);
            providerURL = co_await std::move(asking);
        } catch (const CancellationError&) {
            endAttempt();
            co_return;
        } catch (...) {
            // The user may have cancelled while the provider was asked.
            if (stop.stop_requested())
                endAttempt();
            else
                fail(MacAppModel::describeError(std::current_exception()));
            co_return;
        }
        if (!self)
            co_return;
        // A cancellation need not throw: it may arrive just as the address does, and this check
        // then ends the attempt before the browser opens.
        if (stop.stop_requested() || !web) {
            endAttempt();
            co_return;
        }

        // Looked up only now, after the wait, so it is the window active at this moment and not
        // the one at the time of the click.
        QWidget* anchor = anchorWindow();
        if (!anchor) {
            fail(QStringLiteral("Google sign-in could not find an active Kestrane window."));
            co_return;
        }
        self->m_googleAuthPresentationContextProvider.emplace(anchor);

        QUrl callback;
        try {
            // The stop token goes along so that cancelGoogleSignIn() and the destructor can end
            // the wait for the browser.
            auto waiting = web->authenticate(providerURL, QString::fromLatin1(googleSSOCallbackScheme),
                                             KestraneFoundation::RequestContext{stop, std::nullopt});
            callback = co_await std::move(waiting);
        } catch (const CancellationError&) {
            // The user cancelled, or a newer sign-in replaced this one: no alert.
            endAttempt();
            co_return;
        } catch (const KestraneAPIError&) {
            // The only failure of the session itself: the browser could not be opened.
            fail(QStringLiteral("Google sign-in could not be opened."));
            co_return;
        } catch (...) {
            endAttempt();
            if (model)
                model->setAlertMessage(MacAppModel::describeError(std::current_exception()));
            co_return;
        }

        // Read before endAttempt(), which drops the provider that knows the window. A QPointer,
        // since the window may be closed by then.
        QPointer<QWidget> window;
        if (self && self->m_googleAuthPresentationContextProvider)
            window = self->m_googleAuthPresentationContextProvider->presentationAnchor();
        // The browser's part is over, so Cancel goes from the card. The exchange below is out of
        // its reach, because cancelGoogleSignIn() no longer finds a session.
        endAttempt();
        // Back from the browser: the window the sign-in started from comes forward.
        if (window) {
            window->raise();
            window->activateWindow();
        }
        // From here on the view is not touched, so the exchange can go on after it has gone; only
        // the model has to be there.
        if (!model)
            co_return;

        QString code;
        try {
            // Throws when the callback yields no usable code; the alert then tells the user, and
            // nothing is exchanged.
            code = GoogleSSOCallback::authorizationCode(callback, request.state);
        } catch (...) {
            model->setAlertMessage(MacAppModel::describeError(std::current_exception()));
            co_return;
        }
        auto exchanging = model->loginWithGoogle(code, request.codeVerifier);
        co_await std::move(exchanging);
    });
}

void LoginView::cancelGoogleSignIn()
{
    if (!m_googleAuthSession)
        return;
    // The body sees the cancellation at its next wait and ends without an alert.
    m_googleAuthSession->cancel();
    // Does not wait for the body to notice, so a new attempt can start at once; the old body's
    // endAttempt() then leaves the new one alone.
    endGoogleSignIn();
}

} // namespace KestraneMac
