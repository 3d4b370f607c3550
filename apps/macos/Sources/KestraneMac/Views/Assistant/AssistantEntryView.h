#pragma once

#include <KestraneMac/Models/AssistantThreadContext.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace KestraneMac {

class AssistantModel;

// One message of the open thread: the user's on the right, the assistant's
// answer on the left (selectable), or the notice of a paused run with its
// "Continue" button. Texts show exactly as stored. A tool call draws nothing.
class AssistantEntryView final : public QWidget {
    Q_OBJECT

public:
    AssistantEntryView(AssistantTimelineEntry entry, AssistantModel& model, QWidget* parent = nullptr);

    const AssistantTimelineEntry& entry() const { return m_entry; }
    // Shows a newer state of the same entry (streamed text, for one).
    void setEntry(AssistantTimelineEntry entry);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    // The card as wide as its text needs, within its limit and the row.
    void fitBody();
    void updateContinue();

    AssistantTimelineEntry m_entry;
    QPointer<AssistantModel> m_model;
    QWidget* m_body = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_continue = nullptr;
};

} // namespace KestraneMac
