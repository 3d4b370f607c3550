#pragma once

#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class QScrollArea;

namespace KestraneMac {

class MacAppModel;
class PhoneCoordinator;

// The Recents tab: every call of the account, newest first, each with a
// call-back button when it has a number. Drawn again when the artifacts or
// the contacts change. Rows are "phone.recents.row.<id>", their buttons
// "phone.recents.call.<id>".
class PhoneRecentsList final : public QWidget {
    Q_OBJECT

public:
    struct Calendar {
        std::function<QDateTime()> now;
        QLocale locale;
        QTimeZone timeZone;
    };

    PhoneRecentsList(MacAppModel& model, PhoneCoordinator& phone, Calendar calendar, QWidget* parent = nullptr);

private:
    void render();

    QPointer<MacAppModel> m_model;
    QPointer<PhoneCoordinator> m_phone;
    Calendar m_calendar;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_empty = nullptr;
};

} // namespace KestraneMac
