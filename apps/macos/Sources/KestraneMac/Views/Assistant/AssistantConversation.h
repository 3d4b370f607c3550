#pragma once

#include <KestraneMac/Views/Assistant/AssistantConversationComposer.h>

#include <QPointer>
#include <QWidget>

#include <map>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace KestraneMac {

class AssistantModel;

// The open conversation: its title, the timeline (messages, tool groups, the
// loading or empty state, a mark while a turn runs and the model's error)
// and the composer. The timeline follows the newest entry when the number
// of entries changes.
class AssistantConversation final : public QWidget {
    Q_OBJECT

public:
    AssistantConversation(MacAppModel* app, AssistantModel& model,
                          KestraneAssistantSkillsViews::SkillComposerBinding& composer, QStringList suggestions,
                          std::function<void()> onStartVoice,
                          AssistantConversationComposer::FilePicker pickFiles = {}, QWidget* parent = nullptr);

    AssistantConversationComposer* composer() const { return m_composer; }
    QScrollArea* timeline() const { return m_scroll; }
    // The id the timeline last scrolled to.
    const QString& followedEntryID() const { return m_followedEntryID; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void renderHeader();
    void renderTimeline();
    void follow();

    QPointer<AssistantModel> m_model;
    QLabel* m_title = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_items = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_streaming = nullptr;
    QLabel* m_error = nullptr;
    std::map<QString, QWidget*> m_itemViews;
    std::size_t m_entryCount = 0;
    QString m_followedEntryID;
    AssistantConversationComposer* m_composer = nullptr;
};

} // namespace KestraneMac
