#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace KestraneMac {

class VoiceAssistantSession;

// The sheet of one voice conversation: what the conversation is doing, a
// way to retry once it failed, and a close control that ends a live
// conversation for the user and, once it is over, dismisses the sheet.
class VoiceAssistantSheet final : public QWidget {
    Q_OBJECT

public:
    VoiceAssistantSheet(VoiceAssistantSession& model, std::function<void()> onRetry, std::function<void()> onFinished,
                        std::function<void()> onDismiss, QWidget* parent = nullptr);

    // The line that names the conversation's state.
    static QString stateText(const VoiceAssistantSession& model);

private:
    void render();
    void closePressed();

    QPointer<VoiceAssistantSession> m_model;
    std::function<void()> m_onRetry;
    std::function<void()> m_onFinished;
    std::function<void()> m_onDismiss;
    bool m_wasLive = false;
    QLabel* m_state = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace KestraneMac
