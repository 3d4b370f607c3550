/*
 * Lets tests run capture screens against a real coordinator without the application around them.
 * CaptureScreenHarness sets up the coordinator first and then places a RecordingCaptureScreenModel
 * on top. Commands from a screen end up in that model as recorded calls, while tests push values
 * the other way through setters that emit the matching change signal. The free functions at the
 * end find widgets by object name and save pictures of them.
 */
#pragma once

#include <KestraneMacTestSupport/CaptureCoordinatorTestSupport.h>

#include <KestraneMac/Views/Capture/CaptureScreenModel.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <iostream>
#include <vector>

namespace CaptureScreenTestSupport {

// The model side of the capture screens: records every verb it is asked for
// and holds the values the screens read; the capture and the capability
// store are the real ones of a coordinator harness.
class RecordingCaptureScreenModel final : public KestraneMac::CaptureScreenModel {
public:
    // Keeps plain references, so the coordinator and the capability store must outlive this model.
    RecordingCaptureScreenModel(KestraneMac::CaptureCoordinator& capture, KestraneMac::MacCapabilityStore& capabilities)
        : m_capture(capture), m_capabilities(capabilities)
    {
    }

    // Holds method names in call order. The commands do nothing beyond this, so a test that needs
    // the capture to really start or stop must drive the coordinator itself.
    QStringList calls;
    // Holds only the latest message and stays empty until a screen raises one.
    std::optional<QString> alert;
    // Owns the tasks that screens hand to keep; nothing in this class waits for them.
    std::vector<QCoro::Task<void>> kept;

    KestraneMac::CaptureCoordinator& capture() const override { return m_capture; }
    KestraneMac::MacCapabilityStore& capabilities() const override { return m_capabilities; }
    bool isCapturePresented() const override { return m_presented; }
    void setIsCapturePresented(bool value) override
    {
        // An unchanged value emits nothing, unlike the test setters below, which signal on every
        // call.
        if (m_presented == value)
            return;
        m_presented = value;
        emit isCapturePresentedChanged();
    }
    bool livingCapturesEnabled() const override { return m_living; }
    std::optional<IdleCreationStatus> idleCreation() const override { return m_idleCreation; }
    std::optional<KestraneMac::UserProfile> profile() const override { return m_profile; }
    std::vector<KestraneMac::OrgDirectoryUser> directoryUsers() const override { return m_directory; }
    bool isLoadingDirectory() const override { return m_loadingDirectory; }
    std::vector<KestraneMac::CalendarEvent> calendarEvents() const override { return m_events; }
    void setAlertMessage(const QString& message) override { alert = message; }

    void startConfiguredCapture() override { calls << QStringLiteral("startConfiguredCapture"); }
    void openConfiguredCapture() override { calls << QStringLiteral("openConfiguredCapture"); }
    void finishCapture() override { calls << QStringLiteral("finishCapture"); }
    void cancelCapture() override { calls << QStringLiteral("cancelCapture"); }
    void toggleCapturePause() override { calls << QStringLiteral("toggleCapturePause"); }
    // Counted apart: the people card asks for it whenever it appears.
    int directoryLoads = 0;
    void loadOrganizationDirectory() override { ++directoryLoads; }
    QCoro::Task<void> uploadLiveCaptureAttachments() override
    {
        // There is no suspension point, so the call is recorded and the task finished by the time
        // the caller gets it.
        calls << QStringLiteral("uploadLiveCaptureAttachments");
        co_return;
    }
    void keep(QCoro::Task<void> task) override { kept.push_back(std::move(task)); }
    void requestQuit() override { calls << QStringLiteral("requestQuit"); }

    void setLiving(bool value)
    {
        // The value is stored before the signal goes out, because a connected screen may read the
        // getter straight from its slot. The other setters keep the same order.
        m_living = value;
        emit livingCapturesEnabledChanged();
    }
    void setIdleCreation(std::optional<IdleCreationStatus> value)
    {
        m_idleCreation = std::move(value);
        emit idleCreationChanged();
    }
    void setProfile(std::optional<KestraneMac::UserProfile> value)
    {
        m_profile = std::move(value);
        emit profileChanged();
    }
    void setDirectory(std::vector<KestraneMac::OrgDirectoryUser> value)
    {
        m_directory = std::move(value);
        emit directoryUsersChanged();
    }
    void setLoadingDirectory(bool value)
    {
        // Independent of the directory contents, so a test can show a reload while users are
        // already present.
        m_loadingDirectory = value;
        emit isLoadingDirectoryChanged();
    }
    void setEvents(std::vector<KestraneMac::CalendarEvent> value)
    {
        m_events = std::move(value);
        emit calendarEventsChanged();
    }

private:
    KestraneMac::CaptureCoordinator& m_capture;
    KestraneMac::MacCapabilityStore& m_capabilities;
    bool m_presented = false;
    bool m_living = false;
    std::optional<IdleCreationStatus> m_idleCreation;
    std::optional<KestraneMac::UserProfile> m_profile;
    std::vector<KestraneMac::OrgDirectoryUser> m_directory;
    bool m_loadingDirectory = false;
    std::vector<KestraneMac::CalendarEvent> m_events;
};

// A coordinator on the test sound server with the recording model beside it.
struct CaptureScreenHarness {
    // Declared before the model so that it is destroyed after it; the model refers to objects held
    // here.
    CaptureCoordinatorTestSupport::CoordinatorHarness coordinator;
    std::unique_ptr<RecordingCaptureScreenModel> model;

    // Must return true before any other member is used. Until then the model is null, and the
    // accessors below dereference pointers that the coordinator setup provides.
    bool setUp()
    {
        if (!coordinator.setUp())
            return false;
        model = std::make_unique<RecordingCaptureScreenModel>(*coordinator.coordinator, *coordinator.capabilities);
        return true;
    }
    KestraneMac::CaptureCoordinator& capture() { return *coordinator.coordinator; }
    CapabilityTestSupport::CapabilityStoreClient& client() { return *coordinator.client; }

    // Starts a real recording on the test microphone.
    bool record(KestraneMac::CaptureMode mode)
    {
        // The mode is chosen before starting, as the recording is meant to run in it.
        capture().setMode(mode);
        auto start = capture().start();
        // Waiting this way keeps the event loop running, which the asynchronous start may need to
        // finish, for at most 15 seconds.
        const bool started = QTest::qWaitFor([&] { return start.isReady(); }, 15000);
        // A finished start isn't enough: the phase must also be Recording, so a start that ended
        // in another phase gives false.
        return started && capture().phase().is<KestraneMac::CapturePhase::Recording>();
    }
    // Ends a running capture so its files and recorders go away.
    void discard()
    {
        // The task stays in a local variable during the wait, which ends after 15 seconds at the
        // latest.
        auto cancel = capture().cancel();
        (void)QTest::qWaitFor([&] { return cancel.isReady(); }, 15000);
    }
};

template <class W>
W* captureScreenChild(QWidget& root, const char* name)
{
    // Searches all descendants and needs both the name and the type to match; otherwise the result
    // is null. The root itself is not considered.
    return root.findChild<W*>(QString::fromLatin1(name));
}

inline void captureScreenSave(QWidget& widget, const QString& name)
{
    // The picture lands beside the test executable, and using the same name again replaces the
    // earlier one.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    // grab renders the widget and its children into a pixmap, so other windows on the screen don't
    // show up in it.
    widget.grab().save(path);
    std::cout << "Capture screen written to " << path.toStdString() << std::endl;
}

} // namespace CaptureScreenTestSupport
