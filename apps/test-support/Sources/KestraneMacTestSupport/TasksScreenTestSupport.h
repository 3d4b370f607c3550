#pragma once

#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneMac/Views/DesktopShell/TasksWorkspace.h>

#include <KestraneTestSupport/ScrolledListTestSupport.h>

#include <QApplication>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace TasksScreenTestSupport {

// A task row of the tasks screen and the section it is listed under
// ("today", "this-week", "completed").
struct ListedTask {
    QString section;
    QString taskID;
    KestraneMac::TaskRow* row = nullptr;
};

// The tasks the screen shows, top to bottom, each under the heading above
// it, as the user reads them. Rows not made yet are made first.
inline std::vector<ListedTask> listedTasks(QWidget& screen)
{
    if (auto* page = screen.findChild<KestraneMac::KestraneLazyColumn*>(QStringLiteral("tasks.scroll")))
        page->rowAt(page->rowCount() - 1);
    KestraneTestSupport::settleLayouts();
    const QString prefix = QStringLiteral("tasks.section.");
    // By their tops on the screen; a heading comes before the rows below it.
    std::vector<std::tuple<int, int, QString, KestraneMac::TaskRow*>> placed;
    for (QWidget* widget : screen.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&screen))
            continue;
        const int top = widget->mapTo(&screen, QPoint(0, 0)).y();
        if (auto* row = qobject_cast<KestraneMac::TaskRow*>(widget))
            placed.emplace_back(top, 1, row->task().taskId, row);
        else if (widget->objectName().startsWith(prefix) && widget->objectName() != prefix + QStringLiteral("title"))
            placed.emplace_back(top, 0, widget->objectName().mid(prefix.size()), nullptr);
    }
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    std::vector<ListedTask> listed;
    QString section;
    for (const auto& [top, kind, name, row] : placed) {
        if (!row)
            section = name;
        else
            listed.push_back({section, name, row});
    }
    return listed;
}

// The tasks listed under one section, top to bottom.
inline QStringList listedIn(QWidget& screen, const QString& section)
{
    QStringList ids;
    for (const ListedTask& task : listedTasks(screen)) {
        if (task.section == section)
            ids << task.taskID;
    }
    return ids;
}

// The listed task whose row holds the keyboard focus; none without one.
inline std::optional<ListedTask> focusedTask(QWidget& screen)
{
    QWidget* focused = QApplication::focusWidget();
    for (const ListedTask& task : listedTasks(screen)) {
        if (focused && task.row->isAncestorOf(focused))
            return task;
    }
    return std::nullopt;
}

} // namespace TasksScreenTestSupport
