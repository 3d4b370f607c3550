#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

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
    // A widget showing the live image, filling its area and cropping at the
    // edges; the caller owns it. None when the session has no image to show.
    virtual QWidget* makePreview() = 0;
};

// The default video input through the media engine; without the engine there
// is no camera (configuring throws CameraCaptureModel::CameraError).
std::unique_ptr<CameraCaptureSession> makeSystemCameraCaptureSession();

} // namespace KestraneMac
