/*
 * Runs one camera session and publishes the outcome through m_isReady and m_errorMessage, whose
 * setters signal real changes only. start waits for the access answer, configures the session the
 * first time and runs it, while reconcileCapability follows later access changes by stopping the
 * camera and choosing the fitting message. A photo takes two steps: its bytes are written to a
 * file on whatever thread the session calls back, then the path is queued to the main thread,
 * where it goes to the callback or the file is deleted.
 */
#include <KestraneMac/Capture/CameraCaptureModel.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capture/CameraCaptureSession.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/UUIDText.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <mutex>

namespace KestraneMac {

QString CameraCaptureModel::CameraError::description()
{
    return QStringLiteral("No compatible camera is available.");
}

QString CameraCaptureModel::checkingMessage()
{
    return QStringLiteral("Checking camera access\u2026");
}
QString CameraCaptureModel::needsRequestMessage()
{
    return QStringLiteral("Camera access is needed to take a photo. You can still import one.");
}
QString CameraCaptureModel::deniedMessage()
{
    return QStringLiteral("Camera access is off. Enable Kestrane in System Settings, or import a photo instead.");
}
QString CameraCaptureModel::restrictedMessage()
{
    return QStringLiteral("Camera access is restricted on this Mac. You can still import a photo.");
}
QString CameraCaptureModel::unavailableMessage()
{
    return QStringLiteral("No compatible camera is available. You can still import a photo.");
}

// Gives an empty string when the folder could not be made, which capturePhoto takes as having
// nowhere to write.
QString CameraCaptureModel::photoFolder()
{
    static std::once_flag once;
    // call_once lets simultaneous first calls share one folder. A failed creation is kept as well,
    // so later calls return the empty string too.
    static std::unique_ptr<QTemporaryDir> folder;
    std::call_once(once, [] {
        // QTemporaryDir makes the folder owner-only; it goes with the process.
        folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("Kestrane-Photos-XXXXXX")));
    });
    return folder->isValid() ? folder->path() : QString();
}

// A null session is replaced by the system camera, so the methods can use m_session without a
// check.
CameraCaptureModel::CameraCaptureModel(std::unique_ptr<CameraCaptureSession> session, QObject* parent)
    : QObject(parent), m_session(session ? std::move(session) : makeSystemCameraCaptureSession())
{
}

CameraCaptureModel::~CameraCaptureModel() = default;

QCoro::Task<void> CameraCaptureModel::start(MacCapabilityStore& capabilities)
{
    QPointer<CameraCaptureModel> self(this);
    auto requesting = capabilities.requestAccess(CapturePermissionKind::camera);
    const MacCapabilityRequestResult answer = co_await std::move(requesting);
    // The camera sheet may have been closed and its model destroyed meanwhile.
    if (!self)
        co_return;
    switch (answer) {
    // A needed restart is shown as a denial; the model has no message of its own for it.
    case MacCapabilityRequestResult::restartRequired:
    case MacCapabilityRequestResult::denied:
        stop();
        setErrorMessage(deniedMessage());
        co_return;
    case MacCapabilityRequestResult::restricted:
        stop();
        setErrorMessage(restrictedMessage());
        co_return;
    case MacCapabilityRequestResult::unavailable:
        stop();
        setErrorMessage(unavailableMessage());
        co_return;
    case MacCapabilityRequestResult::available:
        break;
    }
    setErrorMessage(std::nullopt);
    // The flag is set only after configure returned, so a failed attempt is repeated at the next
    // start and a successful one is not.
    if (!m_isConfigured) {
        try {
            m_session->configure();
            m_isConfigured = true;
        } catch (const CameraError&) {
            // Access was granted but no camera could be opened, so the store is corrected as well.
            // This handler has to stand before the one for std::exception, its base class, or it
            // would never be chosen.
            capabilities.markUnavailable(CapturePermissionKind::camera);
            setReady(false);
            setErrorMessage(CameraError::description());
            co_return;
        } catch (const std::exception& error) {
            capabilities.markUnavailable(CapturePermissionKind::camera);
            setReady(false);
            setErrorMessage(QString::fromUtf8(error.what()));
            co_return;
        }
    }
    m_session->startRunning();
    // Ready follows what the session reports, not the mere fact that it was told to start.
    setReady(m_session->isRunning());
}

void CameraCaptureModel::stop()
{
    // The session is stopped only if it runs, but ready is cleared either way, so repeated calls
    // do no harm.
    if (m_session->isRunning())
        m_session->stopRunning();
    setReady(false);
}

void CameraCaptureModel::reconcileCapability(MacCapabilityState state)
{
    switch (state) {
    case MacCapabilityState::available:
        // Access alone does not turn the camera on: this only clears the message, and running it
        // is left to start.
        setErrorMessage(std::nullopt);
        return;
    case MacCapabilityState::checking:
        stop();
        setErrorMessage(checkingMessage());
        return;
    case MacCapabilityState::needsRequest:
        stop();
        setErrorMessage(needsRequestMessage());
        return;
    case MacCapabilityState::denied:
        stop();
        setErrorMessage(deniedMessage());
        return;
    case MacCapabilityState::restricted:
        stop();
        setErrorMessage(restrictedMessage());
        return;
    case MacCapabilityState::unavailable:
        stop();
        setErrorMessage(unavailableMessage());
        return;
    }
}

void CameraCaptureModel::capturePhoto()
{
    // m_isReady changes only when this model sets it, so the session is asked too in case it no
    // longer runs.
    if (!m_isReady || !m_session->isRunning())
        return;
    QPointer<CameraCaptureModel> self(this);
    // Fetched here and copied into the completion, which may run on another thread: it only
    // carries self along and does not look at the model.
    const QString folder = photoFolder();
    m_session->capturePhoto([self, folder](std::optional<QByteArray> jpeg, const QString&) {
        // Failures are dropped: the user simply gets no photo.
        if (!jpeg || folder.isEmpty())
            return;
        // A new UUID in each name keeps one photo from overwriting another.
        const QString path = QDir(folder).filePath(QStringLiteral("Kestrane-Photo-") +
                                                   KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()) +
                                                   QStringLiteral(".jpg"));
        try {
            KestraneFoundation::writeFileAtomically(path, *jpeg);
        } catch (const std::exception&) {
            return;
        }
        // Queued to the application object, so the lambda runs on the main thread, where self can
        // be tested without racing the model's destruction.
        QMetaObject::invokeMethod(
            qApp,
            [self, path] {
                // A photo whose model is gone has nobody to go to: it is not left behind.
                if (!self) {
                    QFile::remove(path);
                    return;
                }
                // After the callback this code does not touch the file again. Without one it is
                // removed, since nobody else learns its path.
                if (self->m_onPhoto)
                    self->m_onPhoto(path);
                else
                    QFile::remove(path);
            },
            Qt::QueuedConnection);
    });
}

void CameraCaptureModel::setOnPhoto(std::function<void(const QString& path)> callback)
{
    // Two std::function values cannot be compared, so the signal is sent at each call, unlike in
    // the setters below.
    m_onPhoto = std::move(callback);
    emit onPhotoChanged();
}

void CameraCaptureModel::setReady(bool ready)
{
    if (m_isReady == ready)
        return;
    m_isReady = ready;
    emit isReadyChanged();
}

void CameraCaptureModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

CameraPreview::CameraPreview(CameraCaptureSession& session, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("capture.cameraPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* video = session.makePreview();
    if (!video)
        video = new QWidget;
    // The layout makes the video widget a child of this one, which then deletes it; that settles
    // the ownership makePreview hands to its caller.
    layout->addWidget(video);
}

} // namespace KestraneMac
