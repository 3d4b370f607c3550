#pragma once

#include "APITestSupport.h"
#include "CapabilityTestSupport.h"

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>

#include <KestranePlatform/ProcessActivity.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSettings>
#include <QTest>

#include <memory>

namespace ShellTestSupport {

// Waits, with the event loop running, for what the application does in its
// own time; generous for a loaded machine.
template <class Condition>
bool eventually(Condition condition)
{
    return QTest::qWaitFor(condition, 15000);
}

// What the application as main() builds it needs in a test: its folders and
// user defaults, a microphone on a PulseAudio null sink chosen in them, every
// capability granted, a login manager of the test's own for keeping the
// machine awake, and a keychain store of its own (emptied at the end).
class ShellTestRig {
public:
    ShellTestRig(const QString& purpose, const QString& microphoneDescription)
        : microphoneSink(purpose)
        , defaults(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat)
        , capabilityClient(std::make_shared<CapabilityTestSupport::CapabilityStoreClient>())
        , activity(KestranePlatform::ProcessActivity::Endpoint{
              QDBusConnection::sessionBus(),
              QStringLiteral("com.kestrane.test.nologin.%1%2").arg(purpose).arg(QCoreApplication::applicationPid()),
              QStringLiteral("/org/freedesktop/login1")})
        , credentials(KestraneMacTests::makeTestCredentialStore())
    {
        if (microphoneSink.isLoaded()) {
            microphoneID = microphoneSink.addMicrophone(microphoneDescription);
            defaults.setValue(KestraneMac::MicrophoneRecorder::selectedDeviceIDKey, microphoneID);
        }
        for (auto kind : KestraneMac::allCapturePermissionKinds)
            capabilityClient->current[kind] = KestraneMac::MacCapabilityState::available;
    }
    ~ShellTestRig() { KestraneMacTests::clearTestKeychain(*credentials); }
    ShellTestRig(const ShellTestRig&) = delete;
    ShellTestRig& operator=(const ShellTestRig&) = delete;

    // The shell's options over the service, without a tray, updates or a
    // Chrome host manifest.
    KestraneMac::KestraneApplicationShell::Options options(const QUrl& serviceURL, const QString& bundleIdentifier)
    {
        KestraneMac::KestraneApplicationShell::Options options;
        options.graph.baseURL = serviceURL;
        options.graph.bundleIdentifier = bundleIdentifier;
        options.graph.applicationSupportRoot = folder.filePath(QStringLiteral("Support"));
        options.graph.choiceListRoot = folder.filePath(QStringLiteral("Choices"));
        options.graph.credentials = credentials;
        options.graph.capabilityClient = capabilityClient;
        options.graph.captureEnvironment.defaults = &defaults;
        options.graph.captureEnvironment.processActivity = &activity;
        options.graph.updateChannel = KestraneMac::KestraneUpdateChannel::disabled;
        options.graph.installNativeHost = [] {};
        options.defaults = &defaults;
        options.useTray = false;
        return options;
    }

    // Launches the shell, lets its start-up end and signs in with the local
    // service's account; quitting goes through without ending the process.
    static bool launchSignedIn(KestraneMac::KestraneApplicationShell& shell, const QString& password)
    {
        shell.delegate().terminate = [] {};
        shell.launch();
        if (!QTest::qWaitFor([&] { return !shell.model().isBootstrapping(); }, 15000))
            return false;
        KestraneTestSupport::runTask(shell.model().login(QStringLiteral("local@kestrane.test"), password));
        return shell.model().isAuthenticated();
    }

    KestraneTestSupport::TemporaryFolder folder;
    KestraneTestSupport::PulseAudioNullSink microphoneSink;
    QString microphoneID;
    QSettings defaults;
    std::shared_ptr<CapabilityTestSupport::CapabilityStoreClient> capabilityClient;
    KestranePlatform::ProcessActivity activity;
    std::shared_ptr<KestraneMac::CredentialStore> credentials;
};

} // namespace ShellTestSupport
