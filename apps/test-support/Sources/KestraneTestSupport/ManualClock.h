#pragma once

#include <KestraneFoundation/Injectables.h>

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <memory>

namespace KestraneTestSupport {

// A clock that moves only when told. Copies of clock() share its time.
class ManualClock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC))
        : m_now(std::make_shared<QDateTime>(start))
    {
    }
    QDateTime now() const { return *m_now; }
    void set(const QDateTime& t) { *m_now = t; }
    void advance(std::chrono::milliseconds d) { *m_now = m_now->addMSecs(d.count()); }
    KestraneFoundation::Clock clock() const
    {
        auto now = m_now;
        return [now] { return *now; };
    }

private:
    std::shared_ptr<QDateTime> m_now;
};

} // namespace KestraneTestSupport
