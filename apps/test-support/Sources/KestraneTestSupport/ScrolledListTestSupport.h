#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QWidget>

#include <climits>

namespace KestraneTestSupport {

// The layout passes asked for so far, run now: rows' places are read from
// where the list put them.
inline void settleLayouts()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Scrolls a list down to `place` (or its foot, for INT_MAX), letting it make
// its rows on the way as a user's scrolling does.
inline bool scrollListTo(QScrollArea& list, int place)
{
    QScrollBar* bar = list.verticalScrollBar();
    for (int turn = 0; turn < 200 && bar->maximum() < place; ++turn) {
        settleLayouts();
        const int before = bar->maximum();
        bar->setValue(bar->maximum());
        settleLayouts();
        if (place == INT_MAX && bar->maximum() == before)
            break;
    }
    bar->setValue(place == INT_MAX ? bar->maximum() : place);
    return place == INT_MAX || bar->value() == place;
}

// A row of a list: a widget placed directly in the scrolled content.
struct RowInView {
    QString name;
    int offset = INT_MIN; // its top, measured from the top of the view
};

// The first row whose foot is in view, and where it is.
inline RowInView topRowInView(QScrollArea& list)
{
    settleLayouts();
    const int top = list.verticalScrollBar()->value();
    RowInView found;
    int best = INT_MAX;
    for (QObject* child : list.widget()->children()) {
        auto* row = qobject_cast<QWidget*>(child);
        if (!row || row->isHidden() || row->geometry().bottom() < top)
            continue;
        if (row->y() < best) {
            best = row->y();
            found = {row->objectName(), row->y() - top};
        }
    }
    return found;
}

// Where the named row is in the view; INT_MIN when it is not shown.
inline int rowPlaceInView(QScrollArea& list, const QString& name)
{
    settleLayouts();
    for (QObject* child : list.widget()->children()) {
        auto* row = qobject_cast<QWidget*>(child);
        if (row && !row->isHidden() && row->objectName() == name)
            return row->y() - list.verticalScrollBar()->value();
    }
    return INT_MIN;
}

} // namespace KestraneTestSupport
