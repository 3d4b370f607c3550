/*
 * Builds the settings page as a column of titled cards and keeps pointers to the few widgets whose
 * content changes. The constructor lays out everything once, connects each change signal to the
 * render function for its part, and then calls all the render functions to fill in the first
 * state. Button presses go to the model, either as a change of destination or as an asynchronous
 * task; the page changes only when the model or the calendar coordinator signals back. The render
 * functions that need the model do nothing once it is gone.
 */
#include <KestraneMac/Views/DesktopShell/DesktopSettingsView.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/KestraneBuildInformation.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Models/DesktopNavigation.h>
#include <KestraneMac/Views/DesktopShell/CapturePermissionRows.h>
#include <KestraneMac/Views/DesktopShell/UpdatesCard.h>
#include <KestraneMac/Views/Capture/MicrophoneInputControl.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

// The connection flag decides first, so an address stored with a closed connection is not shown. A
// connected calendar without an address gets the general sentence.
QString DesktopSettingsView::calendarStatusText(const CalendarConnection& connection)
{
    if (!connection.connected)
        return QStringLiteral("Connect to see upcoming meetings and reminders.");
    if (connection.email)
        return *connection.email;
    return QStringLiteral("Upcoming meetings are synced.");
}

// A marketing version of 1.2 and an environment named "production" would read "Kestrane 1.2 ·
// production".
QString DesktopSettingsView::currentVersionLine()
{
    const KestraneBuildInformation information = KestraneBuildInformation::current();
    return QStringLiteral("Kestrane ") + information.marketingVersion + QStringLiteral(" \u00b7 ") + information.apiEnvironment;
}

// The calendar may be null, whereas the model and the update coordinator are required. Since seams
// is moved into m_seams, the body has to read m_seams and not the parameter. The order of the
// addWidget() calls on the column is the order of the cards on screen.
DesktopSettingsView::DesktopSettingsView(MacAppModel& model, KestraneUpdateCoordinator& updates, CalendarCoordinator* calendar,
                                         Seams seams, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_calendar(calendar)
    , m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("settings"));
    QVBoxLayout* column = ScreenParts::scrollingPage(this, 720, QStringLiteral("settings"));
    column->setSpacing(20);
    // The column lays out the scrolled page and not this widget, so labels placed directly in it
    // take that page as their parent.
    QWidget* page = column->parentWidget();

    column->addWidget(ScreenParts::label(QStringLiteral("Settings"), KestraneFont::ktPageTitle(), KestraneColor::textHeading(),
                                         QStringLiteral("settings.title"), page));

    // The rows are created without a parent; settingsCard() puts them into a layout, which gives
    // them one. The same holds for the content of the other cards.
    column->addWidget(settingsCard(QStringLiteral("Capture permissions"), QStringLiteral("permissions"),
                                   new CapturePermissionRows(model.capabilities(), m_seams.requestQuit)));

    // Older recordings on this computer
    auto* older = new QWidget;
    auto* olderLayout = new QVBoxLayout(older);
    olderLayout->setContentsMargins(0, 0, 0, 0);
    olderLayout->setSpacing(8);
    olderLayout->addWidget(ScreenParts::wrappedLabel(
        QStringLiteral("Some older captures could not be safely linked to an account. Their files are retained on this "
                       "Mac and will not upload automatically."),
        KestraneFont::ktInterface(), KestraneColor::textSecondary(), QStringLiteral("settings.older.text"), older));
    QPushButton* retained = ScreenParts::smallButton(QStringLiteral("Show retained files"),
                                                     QStringLiteral("settings.older.show"), older);
    // The model is checked at the time of the click, not when the page is built. The empty
    // callback means that nothing here waits for the outcome, and passing the model as context
    // drops the callback if the model is destroyed first.
    connect(retained, &QPushButton::clicked, this, [this] {
        if (m_model)
            QCoro::connect(m_model->showRetainedCaptureFiles(), m_model.data(), [] {});
    });
    olderLayout->addWidget(retained, 0, Qt::AlignLeft);
    // The whole card is kept, not just its content, so that renderOlderRecordings() can hide the
    // heading along with the text and button.
    m_olderRecordings = settingsCard(QStringLiteral("Older recordings on this Mac"), QStringLiteral("older"), older);
    column->addWidget(m_olderRecordings);

    // Audio input (a model without capture, as in some tests, leaves the card empty)
    QWidget* audio = model.captureCoordinator()
        ? static_cast<QWidget*>(new MicrophoneInputControl(model.captureCoordinator()->microphone(), model.capabilities(), true))
        : new QWidget;
    column->addWidget(settingsCard(QStringLiteral("Audio input"), QStringLiteral("audio"), audio));

    // Calendar
    auto* calendarRow = new QWidget;
    auto* calendarLine = new QHBoxLayout(calendarRow);
    calendarLine->setContentsMargins(0, 0, 0, 0);
    auto* calendarTexts = new QVBoxLayout;
    calendarTexts->setSpacing(4);
    // Both calendar labels start empty; renderCalendar() gives them their text.
    m_calendarTitle = ScreenParts::label(QString(), KestraneFont::ktInterfaceEmphasis(), KestraneColor::textPrimary(),
                                         QStringLiteral("settings.calendar.title"), calendarRow);
    m_calendarStatus = ScreenParts::label(QString(), KestraneFont::system(11), KestraneColor::textSecondary(),
                                          QStringLiteral("settings.calendar.status"), calendarRow);
    calendarTexts->addWidget(m_calendarTitle);
    calendarTexts->addWidget(m_calendarStatus);
    calendarLine->addLayout(calendarTexts);
    calendarLine->addStretch(1);
    m_viewMeetings = ScreenParts::smallButton(QStringLiteral("View Meetings"), QStringLiteral("settings.calendar.view"), calendarRow);
    m_setUp = new QPushButton(QStringLiteral("Set Up"), calendarRow);
    m_setUp->setObjectName(QStringLiteral("settings.calendar.setup"));
    KestranePrimaryButtonStyle::apply(m_setUp, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    // Both buttons lead to the calendar screen and differ only in wording and style.
    // renderCalendar() shows one of them at a time, so they can share a handler.
    for (QPushButton* button : {m_viewMeetings, m_setUp}) {
        connect(button, &QPushButton::clicked, this, [this] {
            // Only a change of destination is published.
            if (m_model && m_model->destination() != DesktopDestination::calendar)
                m_model->setDestination(DesktopDestination::calendar);
        });
        calendarLine->addWidget(button, 0, Qt::AlignVCenter);
    }
    column->addWidget(settingsCard(QStringLiteral("Calendar"), QStringLiteral("calendar"), calendarRow));

    // Updates
    UpdatesCard::VersionLine buildInformation = m_seams.buildInformation;
    // What is moved into the card is a local copy, so m_seams keeps its own function.
    column->addWidget(settingsCard(QStringLiteral("Updates"), QStringLiteral("updates"),
                                   new UpdatesCard(updates, std::move(buildInformation))));

    // Archived captures
    auto* archived = new QWidget;
    // Only the layout is kept, because renderArchived() empties and refills it whenever the list
    // changes.
    m_archived = new QVBoxLayout(archived);
    m_archived->setContentsMargins(0, 0, 0, 0);
    m_archived->setSpacing(8);
    column->addWidget(settingsCard(QStringLiteral("Archived captures"), QStringLiteral("archived"), archived));

    // Account
    auto* account = new QWidget;
    auto* accountLine = new QHBoxLayout(account);
    accountLine->setContentsMargins(0, 0, 0, 0);
    // The slot holds the avatar's place at the start of the line, so renderAccount() can replace
    // the avatar without touching the texts or the button beside it.
    m_avatarSlot = new QWidget(account);
    auto* avatarLayout = new QHBoxLayout(m_avatarSlot);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    accountLine->addWidget(m_avatarSlot, 0, Qt::AlignVCenter);
    auto* accountTexts = new QVBoxLayout;
    m_accountName = ScreenParts::label(QString(), KestraneFont::ktInterface(), KestraneColor::textPrimary(),
                                       QStringLiteral("settings.account.name"), account);
    m_accountEmail = ScreenParts::label(QString(), KestraneFont::ktInterface(), KestraneColor::textSecondary(),
                                        QStringLiteral("settings.account.email"), account);
    accountTexts->addWidget(m_accountName);
    accountTexts->addWidget(m_accountEmail);
    accountLine->addLayout(accountTexts);
    accountLine->addStretch(1);
    m_signOut = ScreenParts::quietButton(QStringLiteral("Sign Out"), QStringLiteral("settings.account.sign-out"), account);
    // The handler does not touch the button. Its disabled state and new wording come from
    // renderSignOut() once the model reports that signing out has begun.
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        if (m_model)
            QCoro::connect(m_model->logout(), m_model.data(), [] {});
    });
    accountLine->addWidget(m_signOut, 0, Qt::AlignVCenter);
    column->addWidget(settingsCard(QStringLiteral("Account"), QStringLiteral("account"), account));

    // A version line supplied through the seams takes precedence over the build's own. It is read
    // once, here, and no signal updates it later.
    column->addWidget(ScreenParts::label(m_seams.versionLine ? m_seams.versionLine() : currentVersionLine(),
                                         KestraneFont::system(11), KestraneColor::textTertiary(),
                                         QStringLiteral("settings.version"), page));
    column->addStretch(1);

    // Each signal redraws only its own part of the page. With this view as the receiver, Qt
    // removes the connections when the view is destroyed.
    connect(&model, &MacAppModel::hasUnassignedCapturesChanged, this, &DesktopSettingsView::renderOlderRecordings);
    connect(&model, &MacAppModel::archivedArtifactsChanged, this, &DesktopSettingsView::renderArchived);
    connect(&model, &MacAppModel::profileChanged, this, &DesktopSettingsView::renderAccount);
    connect(&model, &MacAppModel::isSigningOutChanged, this, &DesktopSettingsView::renderSignOut);
    // Without a calendar coordinator nothing is connected, but renderCalendar() still runs below
    // and shows the state that is not connected.
    if (calendar)
        connect(calendar, &CalendarCoordinator::connectionChanged, this, &DesktopSettingsView::renderCalendar);
    // The signals report only later changes, so every part is rendered once by hand. This has to
    // come last, as the functions use widgets created above without checking them.
    renderOlderRecordings();
    renderCalendar();
    renderArchived();
    renderAccount();
    renderSignOut();
}

// Returns a card without a parent; the column's addWidget() gives it one. A key of "audio" names
// the card "settings.card.audio", while the heading has the same object name in all cards, so a
// heading has to be looked up within its card.
QWidget* DesktopSettingsView::settingsCard(const QString& title, const QString& key, QWidget* content)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("settings.card.") + key);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* heading = ScreenParts::label(title, KestraneFont::ktSectionTitle(), KestraneColor::textSecondary(),
                                         QStringLiteral("settings.card.title"), card);
    heading->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(heading);
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(14, 8, 14, 8);
    bodyLayout->setSpacing(8);
    bodyLayout->addWidget(content);
    layout->addWidget(new KestraneCard(body, 0, 1, card));
    return card;
}

// The card is shown only while captures exist that belong to no account. If the model is gone, the
// last visibility stays.
void DesktopSettingsView::renderOlderRecordings()
{
    if (m_model)
        m_olderRecordings->setVisible(m_model->hasUnassignedCaptures());
}

// A missing coordinator is treated as a connection that is not connected, so both cases take the
// same path. Connected shows "View Meetings" and otherwise "Set Up" appears, never both.
void DesktopSettingsView::renderCalendar()
{
    const CalendarConnection connection = m_calendar ? m_calendar->connection() : CalendarConnection::notConnected();
    m_calendarTitle->setText(connection.connected ? QStringLiteral("Google Calendar connected") : QStringLiteral("Google Calendar"));
    m_calendarStatus->setText(calendarStatusText(connection));
    m_viewMeetings->setVisible(connection.connected);
    m_setUp->setVisible(!connection.connected);
}

// Rebuilds the list from nothing instead of comparing it with the old one. The check for the model
// comes before the clearing, so a model that is gone leaves the present rows in place.
void DesktopSettingsView::renderArchived()
{
    if (!m_model)
        return;
    ScreenParts::clear(m_archived);
    QWidget* host = m_archived->parentWidget();
    const std::vector<Artifact> archived = m_model->archivedArtifacts();
    if (archived.empty()) {
        QLabel* empty = ScreenParts::label(QStringLiteral("No archived captures"), KestraneFont::ktInterface(),
                                           KestraneColor::textSecondary(), QStringLiteral("settings.archived.empty"), host);
        m_archived->addWidget(empty);
        // A child created under a page already on screen starts out hidden. Showing it here makes
        // it appear at once; on the first render, with the page not yet visible, it simply appears
        // together with the page.
        empty->show();
        return;
    }
    // An artifact with the id "a1" gets a row named "settings.archived.a1". The title and button
    // inside have the same names in every row, so the row's name is what tells them apart.
    for (const Artifact& artifact : archived) {
        auto* row = new QWidget(host);
        row->setObjectName(QStringLiteral("settings.archived.") + artifact.artifactId);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* title = ScreenParts::label(artifact.title, KestraneFont::ktInterface(), KestraneColor::textPrimary(),
                                           QStringLiteral("settings.archived.title"), row);
        // One line, cut at the width the button leaves.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(title, 1);
        QPushButton* restore = ScreenParts::quietButton(QStringLiteral("Restore"), QStringLiteral("settings.archived.restore"), row);
        // The artifact is captured by value because the vector it comes from ends with this
        // function, while the button can be pressed long after. The row is not removed here; it
        // goes when the model signals a changed archive and the list is rebuilt.
        connect(restore, &QPushButton::clicked, this, [this, artifact] {
            if (m_model)
                QCoro::connect(m_model->restore(artifact), m_model.data(), [] {});
        });
        line->addWidget(restore, 0, Qt::AlignVCenter);
        m_archived->addWidget(row);
        row->show();
    }
}

// Without a profile the name and the avatar fall back to "Kestrane" and the email line is blank,
// so the card keeps its shape while nobody's profile is loaded.
void DesktopSettingsView::renderAccount()
{
    if (!m_model)
        return;
    const std::optional<UserProfile>& profile = m_model->profile();
    const QString name = profile ? profile->name : QStringLiteral("Kestrane");
    m_accountName->setText(name);
    m_accountEmail->setText(profile ? profile->email : QString());
    // The old avatar has to go first, or each change of profile would add another one beside it.
    ScreenParts::clear(m_avatarSlot->layout());
    auto* avatar = new KestraneAvatar(profile ? profile->name : QStringLiteral("Kestrane"), 40, m_avatarSlot);
    avatar->setObjectName(QStringLiteral("settings.account.avatar"));
    m_avatarSlot->layout()->addWidget(avatar);
    avatar->show();
}

// The model's flag alone decides both the enabled state and the wording. When it returns to false,
// the button can be pressed again and reads "Sign Out".
void DesktopSettingsView::renderSignOut()
{
    if (!m_model)
        return;
    // The press shows at once; a second one starts nothing.
    m_signOut->setEnabled(!m_model->isSigningOut());
    m_signOut->setText(m_model->isSigningOut() ? QStringLiteral("Signing Out…") : QStringLiteral("Sign Out"));
}

} // namespace KestraneMac
