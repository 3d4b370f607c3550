#pragma once

#include <KestraneMac/Models/CaptureGuideSnapshot.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneMac {

// One photo evidence drawn in the space its caller gives it. Without a known
// address it asks the engine for the photo's source first. Its state shows
// as the dynamic property "displayState": "image", "failed" (the picture did
// not load), "loading" or "placeholder"; "symbolName" names the placeholder's
// symbol.
class CaptureGuidePhotoThumbnail final : public QWidget {
    Q_OBJECT
public:
    enum class ContentMode { fit, fill };

    CaptureGuidePhotoThumbnail(CaptureGuideViewEnvironment environment, QString captureID, CaptureGuideEvidence evidence,
                               std::optional<QUrl> mediaURL, ContentMode mode, QWidget* parent = nullptr);
    ~CaptureGuidePhotoThumbnail() override;

    // A new evidence or address; a new source id fetches again.
    void setEvidence(const CaptureGuideEvidence& evidence, const std::optional<QUrl>& mediaURL);
    std::optional<QUrl> imageURL() const { return m_mediaURL ? m_mediaURL : m_resolvedURL; }
    QString displayState() const;

signals:
    void displayStateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void loadImage();
    void refresh();

    CaptureGuideViewEnvironment m_environment;
    QString m_captureID;
    CaptureGuideEvidence m_evidence;
    std::optional<QUrl> m_mediaURL;
    ContentMode m_mode;
    std::optional<QUrl> m_resolvedURL;
    std::optional<QUrl> m_loadedURL;
    std::optional<QImage> m_image;
    bool m_imageFailed = false;
    bool m_started = false;
    std::unique_ptr<std::stop_source> m_sourceTask;
    std::uint64_t m_sourceRun = 0;
    std::unique_ptr<std::stop_source> m_imageTask;
};

} // namespace KestraneMac
