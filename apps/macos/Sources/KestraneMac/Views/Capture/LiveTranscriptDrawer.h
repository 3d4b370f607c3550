#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace KestraneMac {

namespace ScreenParts {
class Dot;
}
struct ArtifactTranscriptSegment;
enum class LiveMeetingTranscriptionStatus;

// The meeting workspace's panel of the live transcript: a header with the
// listening status while recording (or that the capture is paused), then the speaker blocks or an empty state
// saying why there is no text yet. It keeps nothing of its own: whoever hosts
// it passes the model's segments and status, and everything is derived anew.
class LiveTranscriptDrawer final : public QWidget {
    Q_OBJECT

public:
    struct EmptyState {
        QString symbol;
        QString title;
        QString detail;
        bool operator==(const EmptyState&) const = default;
    };

    explicit LiveTranscriptDrawer(QWidget* parent = nullptr);
    ~LiveTranscriptDrawer() override;

    // Segments already freed of echo repeats.
    void setSegments(std::vector<ArtifactTranscriptSegment> segments);
    void setStatus(std::optional<LiveMeetingTranscriptionStatus> status);
    void setRecording(bool isRecording);
    // A paused capture records nothing: the drawer says so instead of listening.
    void setPaused(bool isPaused);

    static QString statusText(std::optional<LiveMeetingTranscriptionStatus> status);
    static EmptyState emptyState(std::optional<LiveMeetingTranscriptionStatus> status, bool isRecording,
                                 bool isPaused = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    std::vector<ArtifactTranscriptSegment> m_segments;
    std::optional<LiveMeetingTranscriptionStatus> m_status;
    bool m_isRecording = false;
    bool m_isPaused = false;

    QWidget* m_chip = nullptr;
    ScreenParts::Dot* m_chipDot = nullptr;
    QLabel* m_statusText = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace KestraneMac
