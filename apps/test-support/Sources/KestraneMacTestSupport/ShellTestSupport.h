#pragma once

#include "APITestSupport.h"
#include "CapabilityTestSupport.h"

#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>

#include <KestranePlatform/ProcessActivity.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSettings>

#include <memory>

namespace ShellTestSupport {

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

    KestraneTestSupport::TemporaryFolder folder;
    KestraneTestSupport::PulseAudioNullSink microphoneSink;
    QString microphoneID;
    QSettings defaults;
    std::shared_ptr<CapabilityTestSupport::CapabilityStoreClient> capabilityClient;
    KestranePlatform::ProcessActivity activity;
    std::shared_ptr<KestraneMac::CredentialStore> credentials;
};

} // namespace ShellTestSupport
