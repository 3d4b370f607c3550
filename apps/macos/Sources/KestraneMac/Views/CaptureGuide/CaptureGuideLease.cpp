/*
 * Holds at most one coordinator lease, taken only once the capture's cache restore has finished or
 * failed. acquire() and release() both raise m_run, which stops the continuation of an earlier
 * acquire() from leasing. The coordinator can be destroyed first, so it is checked before each
 * use.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideLease.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>

#include <QCoroCore>

namespace KestraneMac {

namespace {

// The parameters are taken by value because the coroutine still needs them after its caller has
// moved on.
QCoro::Task<bool> leaseRestoreCached(QPointer<CaptureGuideCoordinator> coordinator, QString captureID)
{
    if (!coordinator)
        co_return false;
    try {
        auto restoring = coordinator->restoreCached(captureID);
        co_await std::move(restoring);
    } catch (...) {
        // The cache only speeds up the first drawing; the lease goes on.
    }
    co_return true;
}

} // namespace

CaptureGuideLease::CaptureGuideLease(QPointer<CaptureGuideCoordinator> coordinator, QObject* parent)
    : QObject(parent)
    , m_coordinator(std::move(coordinator))
{
}

CaptureGuideLease::~CaptureGuideLease()
{
    ++m_run;
    if (m_lease && m_coordinator)
        m_coordinator->release(*m_lease);
}

void CaptureGuideLease::acquire(const QString& captureID)
{
    // If acquire("A") gets run 1 and acquire("B") run 2, the end of A's restore finds 1 != 2 and
    // leases nothing.
    const std::uint64_t run = ++m_run;
    if (m_lease && m_coordinator)
        m_coordinator->release(*m_lease);
    m_lease.reset();
    m_captureID = captureID;
    QCoro::connect(leaseRestoreCached(m_coordinator, captureID), this, [this, run, captureID](bool) {
        if (run != m_run || !m_coordinator)
            return;
        m_lease = m_coordinator->lease(captureID);
        emit leaseChanged();
    });
}

void CaptureGuideLease::release()
{
    ++m_run;
    m_captureID.reset();
    if (!m_lease)
        return;
    if (m_coordinator)
        m_coordinator->release(*m_lease);
    m_lease.reset();
    emit leaseChanged();
}

} // namespace KestraneMac
