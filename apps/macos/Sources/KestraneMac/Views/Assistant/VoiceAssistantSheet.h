#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace KestraneMac {

class KestraneCircleButton;
class VoiceAssistantSessionModel;
class VoiceSheetArgumentsLabel;
struct VoiceAssistantState;

// The sheet of one voice conversation: its state with a symbol, the live
// transcript, the tool approval that waits for the user, and the microphone,
// end and retry controls. It starts the conversation once it is first shown
// and tells its owner, once, when the conversation is over.
class VoiceAssistantSheet final : public QWidget {
    Q_OBJECT

public:
    VoiceAssistantSheet(VoiceAssistantSessionModel& model, std::function<void()> onRetry, std::function<void()> onFinished,
                        std::function<void()> onDismiss, QWidget* parent = nullptr);

    // The status symbol and its colour for a state.
    static QString statusSymbol(const VoiceAssistantState& state);
    static QColor statusColor(const VoiceAssistantState& state);
    static constexpr int maximumArgumentLines = 5;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderTranscript();
    void endPressed();
    QCoro::Task<void> endThenDismiss();

    QPointer<VoiceAssistantSessionModel> m_model;
    std::function<void()> m_onRetry;
    std::function<void()> m_onFinished;
    std::function<void()> m_onDismiss;
    bool m_wasActive = false;
    bool m_started = false;
    QPushButton* m_close = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_note = nullptr;
    QScrollArea* m_transcriptScroll = nullptr;
    QVBoxLayout* m_lines = nullptr;
    // The widgets of the lines shown, in order; a line keeps its widget while
    // it grows, and only its text changes.
    struct ShownLine {
        QString id;
        QString role;
        QWidget* block = nullptr;
        QLabel* text = nullptr;
    };
    std::vector<ShownLine> m_shownLines;
    QWidget* m_emptyTranscript = nullptr;
    QWidget* m_approvalCard = nullptr;
    QLabel* m_approvalName = nullptr;
    VoiceSheetArgumentsLabel* m_approvalArguments = nullptr;
    QPushButton* m_deny = nullptr;
    QPushButton* m_approve = nullptr;
    KestraneCircleButton* m_microphone = nullptr;
    QPushButton* m_end = nullptr;
    KestraneCircleButton* m_retry = nullptr;
    QWidget* m_retryPlaceholder = nullptr;
};

} // namespace KestraneMac
