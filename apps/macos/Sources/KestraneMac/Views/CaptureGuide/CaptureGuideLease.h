#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace KestraneMac {

class CaptureGuideCoordinator;

// The one lease a live-notes block holds on its capture while it is on
// screen. Taking a lease releases the one held, restores the capture's cached
// guide, then leases; a run overtaken meanwhile (another capture, a release,
// the block going away) takes no lease when the restore returns, so the
// capture's connection ends with its last block.
class CaptureGuideLease final : public QObject {
    Q_OBJECT
public:
    explicit CaptureGuideLease(QPointer<CaptureGuideCoordinator> coordinator, QObject* parent = nullptr);
    ~CaptureGuideLease() override;

    void acquire(const QString& captureID);
    void release();
    const std::optional<QUuid>& leaseID() const { return m_lease; }
    // The capture of the lease held or being taken.
    const std::optional<QString>& captureID() const { return m_captureID; }

signals:
    void leaseChanged();

private:
    QPointer<CaptureGuideCoordinator> m_coordinator;
    std::optional<QUuid> m_lease;
    std::optional<QString> m_captureID;
    std::uint64_t m_run = 0;
};

} // namespace KestraneMac
