#pragma once

#include <KestraneMac/Models/CaptureGuideSnapshot.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class CaptureGuidePhotoThumbnail;
class CaptureGuideViewModel;
class KestraneTextLabel;

// The transcript excerpt behind a transcript evidence, with a player row
// that plays its stretch through the engine's one shared player.
class CaptureGuideAudioSourceView final : public QWidget {
    Q_OBJECT
public:
    CaptureGuideAudioSourceView(CaptureGuideViewEnvironment environment, QString captureID, CaptureGuideEvidence evidence,
                                QWidget* parent = nullptr);
    ~CaptureGuideAudioSourceView() override;

    // Another source is fetched while the view still shows the one before,
    // whole, unless that one has nothing to show yet.
    void setEvidence(const CaptureGuideEvidence& evidence);
    // The fetched source, else the one the capture's model already holds.
    std::optional<CaptureGuideSource> source() const;
    bool isActive() const;
    bool hasFailed() const { return m_failed; }
    void pressPlay();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fetch();
    void letGoOfFetch();
    void refresh();

    CaptureGuideViewEnvironment m_environment;
    QString m_captureID;
    CaptureGuideEvidence m_evidence;
    // The evidence asked for while the one before still shows.
    std::optional<CaptureGuideEvidence> m_pending;
    QPointer<CaptureGuideViewModel> m_model;
    // The answer for the evidence shown.
    std::optional<CaptureGuideSource> m_fetched;
    bool m_failed = false;
    std::unique_ptr<std::stop_source> m_task;
    std::uint64_t m_run = 0;
    QWidget* m_playerRow;
    QPushButton* m_play;
    QLabel* m_playFrom;
    QLabel* m_position;
    QWidget* m_loading;
    KestraneTextLabel* m_transcript;
    QLabel* m_unavailable;
    QWidget* m_transcriptLoading;
    KestraneTextLabel* m_message;
    QLabel* m_superseded;
};

// A photo evidence at full width: when it was taken, whether it is
// available, the items that cite it and a link to the original.
class CaptureGuidePhotoSourceView final : public QWidget {
    Q_OBJECT
public:
    CaptureGuidePhotoSourceView(CaptureGuideViewEnvironment environment, QString captureID, CaptureGuideEvidence evidence,
                                std::optional<QUrl> mediaURL, QWidget* parent = nullptr);
    ~CaptureGuidePhotoSourceView() override;

    // Another photo is fetched while the view still shows the one before,
    // whole (picture, lines and link), unless that one has no answer yet.
    void setEvidence(const CaptureGuideEvidence& evidence, const std::optional<QUrl>& mediaURL);
    // Where "Open Original" leads: the fetched source's address, else the
    // known one; only addresses a photo may be fetched from count.
    std::optional<QUrl> originalURL() const;
    CaptureGuidePhotoThumbnail* thumbnail() const { return m_thumbnail; }

private:
    void fetch();
    void letGoOfFetch();
    void refresh();

    CaptureGuideViewEnvironment m_environment;
    QString m_captureID;
    struct Photo {
        CaptureGuideEvidence evidence;
        std::optional<QUrl> mediaURL;
    };
    void showPhoto(Photo photo, std::optional<QUrl> pictureURL);

    CaptureGuideEvidence m_evidence;
    std::optional<QUrl> m_mediaURL;
    // The photo asked for while the one before still shows.
    std::optional<Photo> m_pending;
    QPointer<CaptureGuideViewModel> m_model;
    // The answer for the evidence shown, once there is one.
    std::optional<CaptureGuideSource> m_source;
    bool m_answered = false;
    // The address the thumbnail draws the photo shown from, when known.
    std::optional<QUrl> m_pictureURL;
    std::unique_ptr<std::stop_source> m_task;
    std::uint64_t m_run = 0;
    CaptureGuidePhotoThumbnail* m_thumbnail;
    QLabel* m_takenAt;
    KestraneTextLabel* m_availability;
    QWidget* m_linked;
    QVBoxLayout* m_linkedLayout;
    QPushButton* m_open;
};

} // namespace KestraneMac
