#pragma once

#include <KestraneMac/Models/AssistantThreadContext.h>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace KestraneMac {

class AssistantModel;

// The one-line summary of a group's calls: a check or a cross, the summary
// and a chevron that points up while the list is open, on a green or red capsule.
class AssistantToolSummaryPill final : public QAbstractButton {
    Q_OBJECT

public:
    explicit AssistantToolSummaryPill(QWidget* parent = nullptr);
    void present(const QString& label, bool failed, bool expanded);

    bool isFailed() const { return m_failed; }
    bool isExpanded() const { return m_expanded; }
    QColor fillColor() const;
    QString symbolName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_failed = false;
    bool m_expanded = false;
};

// A run of consecutive tool calls: calls that ran on their own fold into the
// summary pill, which opens into their list; calls that wait for the user
// stand in the approval card with the calls already decided, answered one by
// one or all at once. Decisions go to the model, whose rebuilt timeline then
// redraws the group.
class AssistantToolGroupView final : public QWidget {
    Q_OBJECT

public:
    AssistantToolGroupView(std::vector<AssistantTimelineEntry> tools, AssistantModel& model, QWidget* parent = nullptr);

    const std::vector<AssistantTimelineEntry>& tools() const { return m_tools; }
    // A newer state of the group; whether its list is open stays.
    void setTools(std::vector<AssistantTimelineEntry> tools);
    bool isExpanded() const { return m_expanded; }

    // One call's decision, sent under its own run and turn.
    void decide(const AssistantTimelineEntry& entry, bool approve);
    // The same decision for every waiting call: one request per run and
    // turn, each sent once the one before was taken.
    void decideAll(bool approve);

private:
    void render();
    QWidget* makeBackgroundList(const std::vector<AssistantTimelineEntry>& background);
    QWidget* makeApprovalCard();
    QWidget* makeApprovalRow(const AssistantTimelineEntry& entry, QWidget* parent);

    std::vector<AssistantTimelineEntry> m_tools;
    QPointer<AssistantModel> m_model;
    bool m_expanded = false;
    QVBoxLayout* m_column = nullptr;
    AssistantToolSummaryPill* m_pill = nullptr;
};

} // namespace KestraneMac
