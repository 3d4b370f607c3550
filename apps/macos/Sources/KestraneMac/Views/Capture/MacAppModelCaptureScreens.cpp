/*
 * Adapts the application model to the interface that the capture screens use. Values are read from
 * the model at the moment of each call, and the model's change signals are passed on as signals of
 * the base class. Idle creation reports through a callback rather than a signal, so the
 * constructor and three model signals all lead to watchIdleCreation, which hooks that callback.
 * Verbs that return coroutine tasks are handed to the task set owned here, while quitting and
 * directory loading go through the callbacks given at construction.
 */
#include <KestraneMac/Views/Capture/MacAppModelCaptureScreens.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>

#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <QCoreApplication>

namespace KestraneMac {

MacAppModelCaptureScreens::MacAppModelCaptureScreens(MacAppModel& model, Actions actions, QObject* parent)
    : CaptureScreenModel(parent), m_model(model), m_actions(std::move(actions))
{
    connect(&m_model, &MacAppModel::isCapturePresentedChanged, this, &CaptureScreenModel::isCapturePresentedChanged);
    connect(&m_model, &MacAppModel::livingCapturesEnabledChanged, this,
            &CaptureScreenModel::livingCapturesEnabledChanged);
    connect(&m_model, &MacAppModel::profileChanged, this, &CaptureScreenModel::profileChanged);
    connect(&m_model, &MacAppModel::directoryUsersChanged, this, &CaptureScreenModel::directoryUsersChanged);
    connect(&m_model, &MacAppModel::isLoadingDirectoryChanged, this, &CaptureScreenModel::isLoadingDirectoryChanged);
    // Each signed-in account has its own idle creation.
    connect(&m_model, &MacAppModel::artifactAccountIDChanged, this, &MacAppModelCaptureScreens::watchIdleCreation);
    connect(&m_model, &MacAppModel::isAuthenticatedChanged, this, &MacAppModelCaptureScreens::watchIdleCreation);
    // The domain makes it only once the account's outbox exists.
    connect(&m_model, &MacAppModel::idleCreationChanged, this, &MacAppModelCaptureScreens::watchIdleCreation);
    // A creation that exists already at this point has no signal left to send, so it is hooked
    // directly.
    watchIdleCreation();
}

MacAppModelCaptureScreens::~MacAppModelCaptureScreens() = default;

// Runs on every signal that may have replaced the creation, and tells the screens each time, even
// when the pointer is the same or null, because they read the status again through idleCreation().
void MacAppModelCaptureScreens::watchIdleCreation()
{
    IdleCaptureCreating* creation = m_model.idleCreation();
    // Several signals can arrive for one creation. Without this comparison each of them would wrap
    // onChange again, and after three signals a single change would be announced three times.
    if (creation != m_watchedIdleCreation && creation) {
        // The callback stays in the creation when this object is destroyed; the guarded pointer
        // then leaves it only forwarding to the earlier callback.
        QPointer<MacAppModelCaptureScreens> self(this);
        // onChange holds a single callback, so the one already there is carried along and called
        // first; overwriting it would silence its owner.
        auto previous = std::move(creation->onChange);
        creation->onChange = [self, previous] {
            if (previous)
                previous();
            if (self)
                emit self->idleCreationChanged();
        };
    }
    m_watchedIdleCreation = creation;
    emit idleCreationChanged();
}

CaptureCoordinator& MacAppModelCaptureScreens::capture() const
{
    // Dereferenced without a check: the model must have its coordinator before a screen asks for
    // it.
    return *m_model.captureCoordinator();
}

MacCapabilityStore& MacAppModelCaptureScreens::capabilities() const
{
    return m_model.capabilities();
}

bool MacAppModelCaptureScreens::isCapturePresented() const
{
    return m_model.isCapturePresented();
}

void MacAppModelCaptureScreens::setIsCapturePresented(bool value)
{
    m_model.setIsCapturePresented(value);
}

bool MacAppModelCaptureScreens::livingCapturesEnabled() const
{
    return m_model.livingCapturesEnabled();
}

std::optional<CaptureScreenModel::IdleCreationStatus> MacAppModelCaptureScreens::idleCreation() const
{
    const IdleCaptureCreating* creation = m_model.idleCreation();
    // No creation at all is told apart from one that is neither busy nor failed, which yields a
    // status with default fields.
    if (!creation)
        return std::nullopt;
    IdleCreationStatus status;
    status.busy = creation->busy();
    if (const auto failure = creation->failure())
        status.failureMessage = KestraneDocuments::message(*failure);
    return status;
}

std::optional<UserProfile> MacAppModelCaptureScreens::profile() const
{
    return m_model.profile();
}

std::vector<OrgDirectoryUser> MacAppModelCaptureScreens::directoryUsers() const
{
    return m_model.directoryUsers();
}

bool MacAppModelCaptureScreens::isLoadingDirectory() const
{
    return m_model.isLoadingDirectory();
}

std::vector<CalendarEvent> MacAppModelCaptureScreens::calendarEvents() const
{
    const auto& calendar = m_model.collaborators().calendar;
    // The calendar is an optional collaborator; without it the screens get an empty list.
    return calendar ? calendar->events() : std::vector<CalendarEvent>{};
}

void MacAppModelCaptureScreens::setAlertMessage(const QString& message)
{
    m_model.setAlertMessage(message);
}

void MacAppModelCaptureScreens::startConfiguredCapture()
{
    // Starts the verb and returns at once: the task goes to keep(), and its end is not awaited
    // here.
    keep(m_model.startConfiguredCapture());
}

void MacAppModelCaptureScreens::openConfiguredCapture()
{
    keep(m_model.openConfiguredCapture());
}

void MacAppModelCaptureScreens::finishCapture()
{
    keep(m_model.finishCapture());
}

void MacAppModelCaptureScreens::cancelCapture()
{
    keep(m_model.cancelCapture());
}

void MacAppModelCaptureScreens::toggleCapturePause()
{
    m_model.toggleCapturePause();
}

void MacAppModelCaptureScreens::loadOrganizationDirectory()
{
    // Calling an empty std::function throws, hence the test.
    if (m_actions.loadOrganizationDirectory)
        m_actions.loadOrganizationDirectory();
}

QCoro::Task<void> MacAppModelCaptureScreens::uploadLiveCaptureAttachments()
{
    // Unlike the verbs above, this task goes back to the caller, who can await the end of the
    // upload.
    return m_model.uploadLiveCaptureAttachments();
}

void MacAppModelCaptureScreens::keep(QCoro::Task<void> task)
{
    m_tasks.keep(std::move(task));
}

void MacAppModelCaptureScreens::requestQuit()
{
    if (m_actions.requestQuit)
        m_actions.requestQuit();
    else
        QCoreApplication::quit();
}

} // namespace KestraneMac
