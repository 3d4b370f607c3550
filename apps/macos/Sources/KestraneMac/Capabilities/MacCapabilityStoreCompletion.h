#pragma once

#include <KestraneMac/Capabilities/MacCapabilityState.h>

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace KestraneMac {

// The end of one request or refresh pass of the capability store, which any
// number of callers may await.
class MacCapabilityStoreCompletion final : public QObject {
    Q_OBJECT

public:
    bool isDone() const { return m_done; }
    MacCapabilityRequestResult result() const { return m_result; }

    void complete(MacCapabilityRequestResult result = MacCapabilityRequestResult::available)
    {
        m_result = result;
        m_done = true;
        emit finished();
    }

    QCoro::Task<MacCapabilityRequestResult> wait()
    {
        if (!m_done)
            co_await qCoro(this, &MacCapabilityStoreCompletion::finished);
        co_return m_result;
    }

signals:
    void finished();

private:
    bool m_done = false;
    MacCapabilityRequestResult m_result = MacCapabilityRequestResult::unavailable;
};

} // namespace KestraneMac
