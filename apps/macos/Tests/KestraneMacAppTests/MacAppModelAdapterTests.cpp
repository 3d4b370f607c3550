// The application model over the real read cache, sync coordinator and
// document domain, against the built local service.
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Persistence/ArtifactReadCache.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

#include <QFile>

namespace {

using KestraneFoundation::Json;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::ModelHarness;

// Replaces the harness's model by one over the real adapters; the cache and
// the document files live under `base`.
void modelAdapterTestWire(ModelHarness& harness, const QString& base)
{
    using namespace MacAppModelTestSupport;
    harness.model.reset();
    KestraneMac::MacAppModel::Collaborators c;
    c.capture = std::make_unique<RecordingCaptureState>(harness.log);
    c.captureControl = std::make_unique<RecordingCaptureControl>(harness.log);
    c.meetingDetector = std::make_unique<RecordingMeetingDetection>(harness.log);
    c.calendar = std::make_unique<RecordingCalendar>(harness.log);
    c.phone = std::make_unique<RecordingPhone>(harness.log);
    c.assistant = std::make_unique<RecordingAssistant>(harness.log, QStringLiteral("assistant"));
    c.meetingAssistant = std::make_unique<RecordingAssistant>(harness.log, QStringLiteral("meetingAssistant"));
    c.captureGuides = std::make_unique<RecordingCaptureGuides>(harness.log);
    c.liveMeetingTranscription = std::make_unique<RecordingLiveTranscription>(harness.log);
    c.vocabularyFiles = std::make_shared<KestraneDocuments::DocumentVocabularyFiles>(harness.choiceLists());
    c.artifactDocuments = KestraneMac::documentDomainSessionOf(
        std::make_unique<KestraneMac::ArtifactDocumentDomain>(harness.api.get(), c.vocabularyFiles, base));
    c.artifactReadCache = KestraneMac::readCachingOf(std::make_shared<KestraneMac::ArtifactReadCache>(base));
    c.makeArtifactSync = KestraneMac::artifactSyncCoordinatorOver;
    c.openURL = [](const QUrl&) { return true; };
    harness.capture = nullptr;
    harness.phone = nullptr;
    harness.assistant = nullptr;
    harness.meetingAssistant = nullptr;
    harness.documents = nullptr;
    harness.guides = nullptr;
    harness.sync = nullptr;
    harness.model = std::make_unique<KestraneMac::MacAppModel>(*harness.api, *harness.queueStore,
                                                               *harness.capabilities, std::move(c));
}

// Runs the model's bootstrap; `done` turns true when it ends.
QCoro::Task<void> modelAdapterTestBoot(KestraneMac::MacAppModel& model, bool& done)
{
    auto booting = model.bootstrap();
    co_await std::move(booting);
    done = true;
}

} // namespace

TEST(MacAppModelAdapterTest, ANewLaunchShowsTheNotesListFromTheOnDiskReadCache)
{
    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder base;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    const QString username = QStringLiteral("local@kestrane.test");

    // An earlier run signed in, listed one note and cached the list on disk.
    // The note is there before the model signs in: every list the model
    // reads holds it, whichever of its passes is cached last.
    auto first = std::make_unique<ModelHarness>(service->url());
    modelAdapterTestWire(*first, base.path());
    runTask(first->api->login(username, service->initialPassword()));
    const Json body{{"type", "note"},          {"source", "desktop_capture"}, {"title", "Morning walk"},
                    {"content", "Site notes"}, {"tags", Json::array()},       {"shouldSaveRecording", true},
                    {"titleSource", "user"},   {"deferProcessing", true}};
    runTask(first->api->requestData(QStringLiteral("/api/v3/artifacts"), "POST", KestraneFoundation::serializeJSON(body),
                                    KestraneMac::APIRequestOptions()));
    runTask(first->model->login(username, service->initialPassword()));
    ASSERT_TRUE(first->model->isAuthenticated());
    runTask(first->model->refresh());
    ASSERT_EQ(first->model->artifacts().size(), 1u);
    const QString account = *first->model->artifactAccountID();
    const KestraneMac::ArtifactReadCache onDisk(base.path());
    const QString listFile = onDisk.file(QString::fromLatin1(KestraneMac::ArtifactReadCache::listKey), account);
    // The list is cached after every sync, written behind it: wait for it.
    ASSERT_TRUE(first->waitUntil([&] {
        QFile cached(listFile);
        return cached.open(QIODevice::ReadOnly) && cached.readAll().contains("Morning walk");
    }));
    first.reset();

    // A new launch over the same folder shows the cached list while the
    // service's answer is still on its way, then the service's.
    auto second = std::make_unique<ModelHarness>(service->url());
    modelAdapterTestWire(*second, base.path());
    runTask(second->api->login(username, service->initialPassword()));
    KestraneMac::APIRequestOptions control;
    control.requiresAuth = false;
    // The service's answer is held until the cached list has been checked.
    const auto listings = [&] {
        return QString::fromUtf8(service->log()).count(QStringLiteral("request method=GET path=/api/v3/artifacts status="));
    };
    const qsizetype listedBefore = listings();
    const Json hold{{"method", "GET"}, {"path", "/api/v3/artifacts"}, {"hold", true}};
    runTask(second->api->requestData(QStringLiteral("/__local/failures"), "POST", KestraneFoundation::serializeJSON(hold),
                                     control));
    bool booted = false;
    auto boot = modelAdapterTestBoot(*second->model, booted);
    ASSERT_TRUE(second->waitUntil([&] { return !second->model->isBootstrapping(); }));
    ASSERT_TRUE(second->waitUntil([&] { return !second->model->listItems().empty(); }));
    EXPECT_FALSE(booted);
    EXPECT_EQ(second->model->artifactAccountID(), account);
    ASSERT_EQ(second->model->artifacts().size(), 1u);
    EXPECT_EQ(second->model->artifacts().front().title, QStringLiteral("Morning walk"));
    // Released once the held request has reached the service.
    ASSERT_TRUE(second->waitUntil([&] { return listings() > listedBefore; }));
    runTask(second->api->requestData(QStringLiteral("/__local/failures/release"), "POST", QByteArrayLiteral("{}"), control));
    ASSERT_TRUE(second->waitUntil([&] { return booted; }));
    EXPECT_TRUE(second->model->isAuthenticated());
    EXPECT_EQ(second->model->artifacts().size(), 1u);
    runTask(second->model->logout());
    EXPECT_FALSE(second->model->isAuthenticated());
}
