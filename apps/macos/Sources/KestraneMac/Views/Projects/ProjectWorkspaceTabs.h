#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/TaskRecords.h>

#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace KestraneMac {

class MacAppModel;

// The project workspace's tasks, documents and people: one list of the open
// project each, in the model's order, or its empty state. They keep nothing
// of their own and redraw when the model's list changes.
class ProjectTabBody : public QWidget {
    Q_OBJECT

public:
    ProjectTabBody(MacAppModel& model, const QLocale& locale, const QTimeZone& timeZone, QWidget* parent = nullptr);

protected:
    // Fills the column with the rows, each followed by a divider, or the
    // empty state.
    virtual void fill(QVBoxLayout* column) = 0;
    void rebuild();
    void addRow(QVBoxLayout* column, QWidget* row);

    QPointer<MacAppModel> m_model;
    QLocale m_locale;
    QTimeZone m_timeZone;

private:
    QWidget* m_column = nullptr;
    // The rows' names in the order shown.
    QStringList m_rowNames;
};

// The open project's tasks, each with the toggle that completes or reopens it.
class ProjectTasksTab final : public ProjectTabBody {
    Q_OBJECT

public:
    ProjectTasksTab(MacAppModel& model, const QLocale& locale, const QTimeZone& timeZone, QWidget* parent = nullptr);

    // The abbreviated date of a readable due date, without a time.
    static std::optional<QString> dueDateText(const KestraneTask& task, const QLocale& locale, const QTimeZone& timeZone);

protected:
    void fill(QVBoxLayout* column) override;
};

// The open project's documents with their dates.
class ProjectDocumentsTab final : public ProjectTabBody {
    Q_OBJECT

public:
    ProjectDocumentsTab(MacAppModel& model, const QLocale& locale, const QTimeZone& timeZone, QWidget* parent = nullptr);

    // The project's artifacts of type "document", in the model's order.
    static std::vector<Artifact> documents(const std::vector<Artifact>& projectArtifacts);

protected:
    void fill(QVBoxLayout* column) override;
};

// The open project's people with their roles.
class ProjectPeopleTab final : public ProjectTabBody {
    Q_OBJECT

public:
    ProjectPeopleTab(MacAppModel& model, QWidget* parent = nullptr);

protected:
    void fill(QVBoxLayout* column) override;
};

} // namespace KestraneMac
