/*
 * Connects the camera model to the media engine's camera. That camera is made on first use, by
 * configure or makePreview, whichever comes first, and kept in m_camera so that both work on the
 * same one. Until then starting and stopping do nothing and isRunning is false. The engine reports
 * a failed opening as a value, which configure turns into the exceptions the model catches.
 */
#include <KestraneMac/Capture/CameraCaptureSession.h>

#include <KestraneMac/Capture/CameraCaptureModel.h>
#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>

#include <stdexcept>

namespace KestraneMac {

namespace {

class SystemCameraCaptureSession final : public CameraCaptureSession {
public:
    void configure() override
    {
        if (!m_camera) {
            KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
            if (!media)
                throw CameraCaptureModel::CameraError();
            m_camera = media->makeCameraSession();
        }
        if (const std::optional<KestraneMedia::CameraOpenFailure> failure = m_camera->configure()) {
            // Only a missing camera becomes CameraError with its fixed text; other failures keep
            // the engine's own message.
            if (failure->noCamera)
                throw CameraCaptureModel::CameraError();
            throw std::runtime_error(failure->message.toStdString());
        }
    }
    void startRunning() override
    {
        if (m_camera)
            m_camera->start();
    }
    void stopRunning() override
    {
        if (m_camera)
            m_camera->stop();
    }
    bool isRunning() const override { return m_camera && m_camera->isActive(); }
    void capturePhoto(PhotoCompletion completion) override
    {
        if (m_camera)
            m_camera->capturePhoto(std::move(completion));
    }
    QWidget* makePreview() override
    {
        if (!m_camera) {
            KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
            // Null instead of an exception: CameraPreview then shows an empty widget.
            if (!media)
                return nullptr;
            m_camera = media->makeCameraSession();
        }
        return m_camera->makePreview();
    }

private:
    std::unique_ptr<KestraneMedia::CameraSession> m_camera;
};

} // namespace

std::unique_ptr<CameraCaptureSession> makeSystemCameraCaptureSession()
{
    return std::make_unique<SystemCameraCaptureSession>();
}

} // namespace KestraneMac
