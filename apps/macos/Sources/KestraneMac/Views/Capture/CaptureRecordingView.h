#pragma once

#include <KestraneMac/Models/CaptureRecords.h>

#include <KestraneFoundation/Injectables.h>

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QVariantAnimation;

namespace KestraneMac {

class CaptureCoordinator;

// Three circles that swell with the microphone level around the waveform
// symbol; they keep their size under reduce motion.
class RecordingOrb final : public QWidget {
    Q_OBJECT

public:
    RecordingOrb(float level, bool reduceMotion, QWidget* parent = nullptr);

    float level() const { return m_level; }
    void setLevel(float level);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    // The scales of the outer and middle circle for a level.
    static qreal outerScale(float level, bool reduceMotion) { return reduceMotion ? 1.0 : 1.0 + 0.12 * level; }
    static qreal middleScale(float level, bool reduceMotion) { return reduceMotion ? 1.0 : 1.0 + 0.08 * level; }
    // "Voice detected" above 0.12, "Listening" otherwise.
    static QString accessibilityValue(float level);
    // The level drawn now (eases toward level()).
    float shownLevel() const { return m_shownLevel; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level;
    float m_shownLevel;
    bool m_reduceMotion;
    QVariantAnimation* m_animation;
};

// What the new-capture sheet shows while its capture records or is paused: the
// orb, the running duration, title and source, and Discard or Finish.
class CaptureRecordingView final : public QWidget {
    Q_OBJECT

public:
    CaptureRecordingView(CaptureCoordinator& capture, std::function<void()> finish, std::function<void()> discard,
                         KestraneFoundation::Clock clock = {}, QWidget* parent = nullptr);

    // The line under the title, from the mode and the microphone's name.
    static QString recordingSourceLabel(CaptureMode mode, const std::optional<QString>& deviceName);
    // The title as typed, or "Untitled capture" when blank.
    static QString displayedTitle(const QString& title);

    QPushButton* discardButton() const { return m_discard; }
    QPushButton* finishButton() const { return m_finish; }
    RecordingOrb* orb() const { return m_orb; }
    // Redraws the duration now (the timer does it every second).
    void updateDuration();

private:
    void updateTexts();

    CaptureCoordinator& m_capture;
    std::function<void()> m_finishAction;
    std::function<void()> m_discardAction;
    KestraneFoundation::Clock m_clock;
    RecordingOrb* m_orb = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_source = nullptr;
    QPushButton* m_discard = nullptr;
    QPushButton* m_finish = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace KestraneMac
