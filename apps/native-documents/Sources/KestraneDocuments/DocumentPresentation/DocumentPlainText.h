#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace KestraneDocuments {

struct DocumentSnapshot;

// A document as readable plain text: its title, one block per section that
// has something to say, and a to-do list. Pure; never fails.
class DocumentPlainText {
public:
    // One to-do line; the title is written unchanged.
    class Task {
    public:
        Task(QString title, bool completed) : m_title(std::move(title)), m_completed(completed) {}
        const QString& title() const { return m_title; }
        bool completed() const { return m_completed; }

    private:
        QString m_title;
        bool m_completed;
    };

    DocumentPlainText() = delete;

    static QString render(const QString& title, const DocumentSnapshot& snapshot, const std::vector<Task>& tasks,
                          bool tasksHeading);
};

} // namespace KestraneDocuments
