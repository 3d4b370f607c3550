#pragma once

#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace KestraneMac {

class CaptureGuideAudioSourceView;
class CaptureGuideInspectorState;
class CaptureGuidePhotoSourceView;
class KestraneTextLabel;

// The side pane beside a live-notes block that shows the source behind one
// item: the item's title, the picked audio or photo evidence and how many
// sources the item has. It shows its host's target and never changes it;
// the close button and Escape call the host's close action.
class CaptureGuideInspectorPane final : public QWidget {
    Q_OBJECT
public:
    CaptureGuideInspectorPane(CaptureGuideViewEnvironment environment, QString captureID, CaptureGuideInspectorState* state,
                              std::function<void()> onClose, std::optional<int> width = std::nullopt, QWidget* parent = nullptr);

    void setCaptureID(const QString& captureID);
    void setMediaURLs(const std::map<QString, QUrl>& urls);
    // "INSPECTOR", "AUDIO SOURCE" or "PHOTO".
    QString title() const;
    CaptureGuideAudioSourceView* audioView() const { return m_audio; }
    CaptureGuidePhotoSourceView* photoView() const { return m_photo; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    CaptureGuideViewEnvironment m_environment;
    QString m_captureID;
    QPointer<CaptureGuideInspectorState> m_state;
    std::function<void()> m_onClose;
    std::map<QString, QUrl> m_mediaURLs;
    QLabel* m_title;
    KestraneTextLabel* m_prompt;
    QWidget* m_promptSpace;
    QScrollArea* m_scroll;
    KestraneTextLabel* m_itemTitle;
    QVBoxLayout* m_evidenceSlot;
    QWidget* m_fallback;
    QLabel* m_fallbackText;
    QLabel* m_sourceCount;
    CaptureGuideAudioSourceView* m_audio = nullptr;
    CaptureGuidePhotoSourceView* m_photo = nullptr;
};

} // namespace KestraneMac
