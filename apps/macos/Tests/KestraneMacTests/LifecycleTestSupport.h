#pragma once

// The built kestrane-local-service with a signed-in API client, and the
// pieces of an account's lifecycle outbox over them, for end-to-end tests.

#include "APITestSupport.h"

#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactDocumentStorage.h>
#include <KestraneMac/Documents/DocumentTransport.h>
#include <KestraneMac/Networking/KestraneAPIError.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>

namespace KestraneMacTests {

// The service on a free loopback port with its own data folder.
class LocalServiceProcess {
public:
    explicit LocalServiceProcess(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}
    ~LocalServiceProcess() { stop(); }

    bool start()
    {
        m_process.setProgram(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE));
        m_process.setArguments({QStringLiteral("--data"), m_dataFolder, QStringLiteral("--port"), QStringLiteral("0")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray output;
        while (m_process.waitForReadyRead(10000)) {
            output += m_process.readAllStandardOutput();
            const qsizetype at = output.indexOf("listening on ");
            const qsizetype end = output.indexOf('\n', at);
            if (at >= 0 && end > at) {
                m_url = QUrl(QString::fromUtf8(output.mid(at + 13, end - at - 13)).trimmed());
                return m_url.isValid();
            }
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QUrl url() const { return m_url; }
    QString initialPassword() const
    {
        QFile file(m_dataFolder + QStringLiteral("/initial-password"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).trimmed();
    }

private:
    QString m_dataFolder;
    QProcess m_process;
    QUrl m_url;
};

// The lifecycle service of a signed-in API client.
inline std::shared_ptr<KestraneDocuments::CaptureLifecycleClient> lifecycleClient(KestraneMac::KestraneAPIClient* client)
{
    return std::make_shared<KestraneDocuments::CaptureLifecycleClient>(KestraneMac::DocumentTransport::requestOperation(client));
}

// Runs the event loop until the condition holds or the time is up.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace KestraneMacTests
