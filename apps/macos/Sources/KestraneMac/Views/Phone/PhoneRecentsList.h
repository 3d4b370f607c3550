#pragma once

#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <KestraneMac/Models/CallStateRecords.h>

#include <functional>
#include <vector>

namespace KestraneMac {

class KestraneLazyColumn;
class MacAppModel;
class PhoneCoordinator;

// The Recents tab: every call of the account, newest first, each with a
// call-back button when it has a number. Drawn again when the calls among
// the artifacts or the contacts change; rows are made as they scroll into
// view. Rows are "phone.recents.row.<id>", their buttons "phone.recents.call.<id>".
class PhoneRecentsList final : public QWidget {
    Q_OBJECT

public:
    struct Calendar {
        std::function<QDateTime()> now;
        QLocale locale;
        QTimeZone timeZone;
    };

    PhoneRecentsList(MacAppModel& model, PhoneCoordinator& phone, Calendar calendar, QWidget* parent = nullptr);

    // The list of rows; they are made as they come into view.
    KestraneLazyColumn* list() const { return m_list; }

private:
    void render();
    QWidget* makeRow(std::size_t index);

    QPointer<MacAppModel> m_model;
    QPointer<PhoneCoordinator> m_phone;
    Calendar m_calendar;
    KestraneLazyColumn* m_list = nullptr;
    // The calls listed, in order: an artifact change that leaves them equal
    // (a note saved, a poll with nothing new) leaves the rows alone.
    std::vector<RecentCall> m_listed;
    QWidget* m_empty = nullptr;
};

} // namespace KestraneMac
