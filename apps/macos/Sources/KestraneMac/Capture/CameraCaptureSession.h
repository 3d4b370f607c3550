#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QVideoWidget;

namespace KestraneMac {

// A camera with a photo output: what the camera model drives. Configuring
// takes the default video input; photos arrive as JPEG bytes.
class CameraCaptureSession {
public:
    virtual ~CameraCaptureSession() = default;
    // Throws CameraCaptureModel::CameraError or another error whose text is shown.
    virtual void configure() = 0;
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;
    // One photo: its JPEG bytes, or none with the failure; called on any thread.
    using PhotoCompletion = std::function<void(std::optional<QByteArray> jpeg, const QString& error)>;
    virtual void capturePhoto(PhotoCompletion completion) = 0;
    // Shows the live image in a preview widget.
    virtual void attachPreview(QVideoWidget* preview) = 0;
};

// The default video input through Qt Multimedia.
std::unique_ptr<CameraCaptureSession> makeSystemCameraCaptureSession();

} // namespace KestraneMac
