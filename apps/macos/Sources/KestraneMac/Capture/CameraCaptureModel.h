#pragma once

#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneMac/Capture/CameraCaptureSession.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace KestraneMac {

class MacCapabilityStore;

// The camera of the active capture: asks for camera access through the
// capability store, configures and runs the camera once allowed, says what to
// show instead when it cannot, and hands each photo over as a JPEG file in a
// private temporary folder. Main thread only.
class CameraCaptureModel final : public QObject {
    Q_OBJECT

public:
    class CameraError : public std::exception {
    public:
        // "No compatible camera is available."
        static QString description();
        const char* what() const noexcept override { return "No compatible camera is available."; }
        bool operator==(const CameraError&) const { return true; }
    };

    explicit CameraCaptureModel(std::unique_ptr<CameraCaptureSession> session = nullptr, QObject* parent = nullptr);
    ~CameraCaptureModel() override;

    CameraCaptureSession& session() const { return *m_session; }
    bool isConfigured() const { return m_isConfigured; }
    bool isReady() const { return m_isReady; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // Never fails; the outcome is isReady and errorMessage.
    QCoro::Task<void> start(MacCapabilityStore& capabilities);
    void stop();
    void reconcileCapability(MacCapabilityState state);
    // Only while ready; the photo arrives later through onPhoto.
    void capturePhoto();

    void setOnPhoto(std::function<void(const QString& path)> callback);
    const std::function<void(const QString& path)>& onPhoto() const { return m_onPhoto; }

    // The folder photos are written to: created 0700 once per process.
    static QString photoFolder();

    static QString checkingMessage();
    static QString needsRequestMessage();
    static QString deniedMessage();
    static QString restrictedMessage();
    static QString unavailableMessage();

signals:
    void isReadyChanged();
    void errorMessageChanged();
    void onPhotoChanged();

private:
    void setReady(bool ready);
    void setErrorMessage(std::optional<QString> message);

    std::unique_ptr<CameraCaptureSession> m_session;
    bool m_isConfigured = false;
    bool m_isReady = false;
    std::optional<QString> m_errorMessage;
    std::function<void(const QString& path)> m_onPhoto;
};

// The live image of a camera model's session.
class CameraPreview final : public QWidget {
    Q_OBJECT

public:
    explicit CameraPreview(CameraCaptureSession& session, QWidget* parent = nullptr);
};

} // namespace KestraneMac
