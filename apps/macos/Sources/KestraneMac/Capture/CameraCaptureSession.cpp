#include <KestraneMac/Capture/CameraCaptureSession.h>

#include <KestraneMac/Capture/CameraCaptureModel.h>

#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QThreadPool>
#include <QVideoWidget>

#include <map>

namespace KestraneMac {

namespace {

class QtCameraCaptureSession final : public CameraCaptureSession {
public:
    void configure() override
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            throw CameraCaptureModel::CameraError();
        auto camera = std::make_unique<QCamera>(device);
        if (camera->error() != QCamera::NoError)
            throw std::runtime_error(camera->errorString().toStdString());
        m_imageCapture = std::make_unique<QImageCapture>();
        m_camera = std::move(camera);
        m_session.setCamera(m_camera.get());
        m_session.setImageCapture(m_imageCapture.get());
        QObject::connect(m_imageCapture.get(), &QImageCapture::imageCaptured, m_imageCapture.get(),
                         [this](int id, const QImage& image) { deliver(id, image); });
        QObject::connect(m_imageCapture.get(), &QImageCapture::errorOccurred, m_imageCapture.get(),
                         [this](int id, QImageCapture::Error, const QString& message) { fail(id, message); });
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
        if (!m_imageCapture)
            return;
        const int id = m_imageCapture->capture();
        if (id < 0) {
            completion(std::nullopt, m_imageCapture->errorString());
            return;
        }
        m_pending[id] = std::move(completion);
    }
    void attachPreview(QVideoWidget* preview) override { m_session.setVideoOutput(preview); }

private:
    void deliver(int id, const QImage& image)
    {
        auto found = m_pending.find(id);
        if (found == m_pending.end())
            return;
        PhotoCompletion completion = std::move(found->second);
        m_pending.erase(found);
        // JPEG encoding stays off the main thread.
        QThreadPool::globalInstance()->start([image, completion = std::move(completion)] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (image.save(&buffer, "JPEG", 92))
                completion(bytes, {});
            else
                completion(std::nullopt, QStringLiteral("The photo could not be encoded."));
        });
    }
    void fail(int id, const QString& message)
    {
        auto found = m_pending.find(id);
        if (found == m_pending.end())
            return;
        PhotoCompletion completion = std::move(found->second);
        m_pending.erase(found);
        completion(std::nullopt, message);
    }

    QMediaCaptureSession m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QImageCapture> m_imageCapture;
    std::map<int, PhotoCompletion> m_pending;
};

} // namespace

std::unique_ptr<CameraCaptureSession> makeSystemCameraCaptureSession()
{
    return std::make_unique<QtCameraCaptureSession>();
}

} // namespace KestraneMac
