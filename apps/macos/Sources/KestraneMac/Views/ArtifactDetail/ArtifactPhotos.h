#pragma once

#include <KestraneMac/Models/ArtifactMedia.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <KestraneFoundation/TaskSet.h>

#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QProgressBar;

namespace KestraneMac {

// A photo's address: its view address when that is a valid URL.
std::optional<QUrl> photoURL(const ArtifactMedia& media);

// An image fetched, decoded scaled down, shown filling (cropped) or fitted
// (letterboxed) in the widget; a progress indicator until it has loaded, or
// the failure's own look when it cannot. A shown image keeps only the pixels
// its size shows; grown well beyond them, it fetches the picture again.
class ArtifactPhotoImage final : public QWidget {
    Q_OBJECT

public:
    enum class Mode { fill, fit };
    enum class Phase { loading, loaded, failed };

    ArtifactPhotoImage(std::optional<QUrl> url, int maxPixelSize, Mode mode,
                       CaptureGuideViewEnvironment::ImageLoader loader, QWidget* parent = nullptr);
    ~ArtifactPhotoImage() override;

    Phase phase() const { return m_phase; }
    const QImage& image() const { return m_image; }

signals:
    void phaseChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    // The held image reduced to what the widget shows, or fetched again when
    // the widget outgrew it.
    void keepWhatIsShown();

    std::optional<QUrl> m_url;
    int m_maxPixelSize;
    Mode m_mode;
    CaptureGuideViewEnvironment::ImageLoader m_loader;
    Phase m_phase = Phase::loading;
    QImage m_image;
    // The image's size as decoded, before it was reduced to the widget.
    QSize m_decodedSize;
    bool m_reloading = false;
    QProgressBar* m_spinner;
    QWidget* m_unavailable = nullptr;
    std::stop_source m_stop;
    KestraneFoundation::TaskSet m_running;
};

// A photo tile of a note's Photos block: the photo filling a 130 high rounded
// tile with an "expand" badge; pressing it opens the photo.
class ArtifactPhotoTile final : public QPushButton {
    Q_OBJECT

public:
    ArtifactPhotoTile(const ArtifactMedia& media, const QString& artifactTitle,
                      CaptureGuideViewEnvironment::ImageLoader loader, QWidget* parent = nullptr);
    ArtifactPhotoImage* image() const { return m_image; }
    static QString accessibilityLabel(const QString& fileName, const QString& artifactTitle);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ArtifactPhotoImage* m_image;
};

// The grid of a note's photos: min(n, 3) columns, 10 apart.
class ArtifactPhotoGrid final : public QWidget {
    Q_OBJECT
public:
    ArtifactPhotoGrid(const std::vector<ArtifactMedia>& photos, const QString& artifactTitle,
                      CaptureGuideViewEnvironment::ImageLoader loader, std::function<void(const ArtifactMedia&)> open,
                      QWidget* parent = nullptr);
    static int columns(std::size_t photoCount) { return int(std::min<std::size_t>(photoCount, 3)); }
    int columnCount() const { return m_columns; }

private:
    int m_columns;
};

// One photo of a note full size in a sheet: its name and note, "Open
// Original" for a usable address, and "Done" (or Escape).
//
// Object names, under "lightbox.": fileName, attachedTo, openOriginal, done, image.
class PhotoLightbox final : public QDialog {
    Q_OBJECT
public:
    PhotoLightbox(const ArtifactMedia& media, const QString& artifactTitle, CaptureGuideViewEnvironment::ImageLoader loader,
                  std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);
    ArtifactPhotoImage* image() const { return m_image; }
    // "site.jpg, attached to Walkthrough".
    static QString imageAccessibilityLabel(const QString& fileName, const QString& artifactTitle);

private:
    ArtifactPhotoImage* m_image;
};

} // namespace KestraneMac
