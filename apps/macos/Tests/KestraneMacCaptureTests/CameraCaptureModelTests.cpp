/*
 * Tests a camera model from start through permission messages to the photo files it writes. Most
 * tests build a fixture holding a capability store with scripted answers and a model that drives a
 * session double; the double and the test share one state object, so a test can script failures
 * and count calls after the session itself is gone. A photo goes from the model to the session, is
 * encoded on its own thread, and comes back through the model's photo handler as a file path.
 * Checks that something did not happen first wait for the photo threads and the main thread's
 * queued events, since a late delivery would otherwise be missed.
 */
#include <KestraneMacTestSupport/CapabilityTestSupport.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capabilities/MacSystemCapabilityClient.h>
#include <KestraneMac/Capture/CameraCaptureModel.h>
#include <KestraneMac/Capture/CameraCaptureSession.h>

#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

namespace {

using KestraneMac::CameraCaptureModel;
using KestraneMac::CapturePermissionKind;
using KestraneMac::MacCapabilityRequestResult;
using KestraneMac::MacCapabilityState;
using KestraneTestSupport::runTask;

// A camera that works without hardware: photos are real JPEGs encoded on a
// thread of their own, like a camera's photo output.
struct CameraDoubleState {
    bool hasCamera = true;
    bool failPhotos = false;
    // Counted before the camera check in configure(), so a refused attempt counts too. Zero
    // therefore means the model did not even try.
    int configurations = 0;
    bool running = false;
    int photosAsked = 0;
    // Photos whose completion has returned, on the photo's own thread.
    std::atomic<int> photosDone{0};
};

// Records calls in the shared state instead of touching hardware. The state outlives this object
// when a photo thread is still running, because the thread holds its own reference to it.
class CameraDoubleSession final : public KestraneMac::CameraCaptureSession {
public:
    explicit CameraDoubleSession(std::shared_ptr<CameraDoubleState> state) : m_state(std::move(state)) {}
    void configure() override
    {
        ++m_state->configurations;
        if (!m_state->hasCamera)
            throw CameraCaptureModel::CameraError();
    }
    void startRunning() override { m_state->running = true; }
    void stopRunning() override { m_state->running = false; }
    bool isRunning() const override { return m_state->running; }
    void capturePhoto(PhotoCompletion completion) override
    {
        // Read now, on the calling thread, so a test that flips the flag afterwards does not
        // change a photo already asked for.
        const bool fail = m_state->failPhotos;
        ++m_state->photosAsked;
        // The lambda copies the completion and the state pointer, and does not capture this: the
        // model and its session may be destroyed before the encoding ends.
        QThread* thread = QThread::create([completion, fail, state = m_state] {
            if (fail) {
                completion(std::nullopt, QStringLiteral("sensor error"));
                // Raised after the completion returns. Whoever sees the new count knows that
                // anything the completion queued for the main thread is already in the queue.
                ++state->photosDone;
                return;
            }
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(QColor(200, 40, 40));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
            completion(bytes, {});
            ++state->photosDone;
        });
        // Nothing else owns the thread object, so it deletes itself once it has finished.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }
    QWidget* makePreview() override { return nullptr; }

private:
    std::shared_ptr<CameraDoubleState> m_state;
};

// The capability store with a system client whose camera state is scripted.
struct CameraModelFixture {
    std::shared_ptr<CameraDoubleState> camera = std::make_shared<CameraDoubleState>();
    bool cameraDevice = true;
    // Declared before the model, so the model is destroyed first and does not outlive the store it
    // was started with.
    std::unique_ptr<KestraneMac::MacCapabilityStore> store;
    std::unique_ptr<CameraCaptureModel> model;

    CameraModelFixture()
    {
        KestraneMac::MacSystemCapabilityClient::Seams seams;
        seams.hasMicrophone = [] { return true; };
        // Holds the fixture's address, so a fixture must not be moved while its store is in use.
        seams.hasCamera = [this] { return cameraDevice; };
        seams.systemAudioPreflight = [] { return false; };
        seams.systemAudioProbe = []() -> QCoro::Task<bool> { co_return false; };
        // Returns at once, so waits that go through this seam take no real time.
        seams.wait = [](std::chrono::nanoseconds) -> QCoro::Task<void> { co_return; };
        seams.openSoundSettings = [] { return false; };
        store = std::make_unique<KestraneMac::MacCapabilityStore>(
            std::make_shared<KestraneMac::MacSystemCapabilityClient>(seams));
        model = std::make_unique<CameraCaptureModel>(std::make_unique<CameraDoubleSession>(camera));
    }
};

// Stopping must not throw the configuration away: two starts with a stop between them leave the
// count at 1, and the second start still reaches ready.
TEST(CameraCaptureModelTests, StartsOnceConfiguredAndOnlyRestartsAfterwards)
{
    CameraModelFixture f;
    runTask(f.model->start(*f.store));
    EXPECT_TRUE(f.model->isReady());
    EXPECT_EQ(f.model->errorMessage(), std::nullopt);
    f.model->stop();
    EXPECT_FALSE(f.model->isReady());
    runTask(f.model->start(*f.store));
    EXPECT_TRUE(f.model->isReady());
    EXPECT_EQ(f.camera->configurations, 1);
}

// Covers two failures at different depths. With no device the model stops before configuring, so
// the count stays 0; with a device whose session throws, the model ends unconfigured. The two
// messages differ, so the wording shows which path ran.
TEST(CameraCaptureModelTests, NoCameraAtAllAndACameraThatWillNotConfigure)
{
    CameraModelFixture noDevice;
    noDevice.cameraDevice = false;
    noDevice.store = std::make_unique<KestraneMac::MacCapabilityStore>(
        std::make_shared<KestraneMac::MacSystemCapabilityClient>(KestraneMac::MacSystemCapabilityClient::Seams{
            [] { return true; }, [] { return false; }, [] { return false; },
            []() -> QCoro::Task<bool> { co_return false; }, {}, [] { return false; }}));
    runTask(noDevice.model->start(*noDevice.store));
    EXPECT_FALSE(noDevice.model->isReady());
    EXPECT_EQ(noDevice.model->errorMessage(),
              QStringLiteral("No compatible camera is available. You can still import a photo."));
    EXPECT_EQ(noDevice.camera->configurations, 0);

    CameraModelFixture broken;
    broken.camera->hasCamera = false;
    runTask(broken.model->start(*broken.store));
    EXPECT_FALSE(broken.model->isReady());
    EXPECT_EQ(broken.model->errorMessage(), QStringLiteral("No compatible camera is available."));
    // The store had reported a camera before the start. The failed configuration has to get back
    // to it, or it would go on offering a camera that cannot be used.
    EXPECT_EQ(broken.store->state(CapturePermissionKind::camera), MacCapabilityState::unavailable);
    EXPECT_FALSE(broken.model->isConfigured());
}

TEST(CameraCaptureModelTests, TheSystemCameraOnAMachineWithoutOneFailsToConfigure)
{
    // This machine has no camera: the real session refuses to configure.
    CameraModelFixture f;
    // Without a session argument the model brings its own, in place of the double.
    f.model = std::make_unique<CameraCaptureModel>();
    // Declared after the fixture, so it is destroyed before the model whose session it was given.
    KestraneMac::CameraPreview preview(f.model->session());
    runTask(f.model->start(*f.store));
    EXPECT_FALSE(f.model->isReady());
    EXPECT_EQ(f.model->errorMessage(), QStringLiteral("No compatible camera is available."));
    EXPECT_EQ(f.store->state(CapturePermissionKind::camera), MacCapabilityState::unavailable);
    f.model->capturePhoto(); // not ready: nothing happens
}

// Feeds states straight into the running model. The first one, checking, already has to end
// readiness, and every later one must keep it ended while replacing the previous message.
TEST(CameraCaptureModelTests, PermissionStatesShowTheirMessagesAndStopTheCamera)
{
    CameraModelFixture f;
    runTask(f.model->start(*f.store));
    ASSERT_TRUE(f.model->isReady());
    const std::pair<MacCapabilityState, std::optional<QString>> cases[] = {
        {MacCapabilityState::checking, QString::fromUtf8("Checking camera access…")},
        {MacCapabilityState::needsRequest,
         QStringLiteral("Camera access is needed to take a photo. You can still import one.")},
        {MacCapabilityState::denied,
         QStringLiteral("Camera access is off. Enable Kestrane in System Settings, or import a photo instead.")},
        {MacCapabilityState::restricted,
         QStringLiteral("Camera access is restricted on this Mac. You can still import a photo.")},
        {MacCapabilityState::unavailable,
         QStringLiteral("No compatible camera is available. You can still import a photo.")},
        {MacCapabilityState::available, std::nullopt},
    };
    for (const auto& [state, message] : cases) {
        f.model->reconcileCapability(state);
        EXPECT_EQ(f.model->errorMessage(), message);
        EXPECT_FALSE(f.model->isReady());
    }
    EXPECT_FALSE(f.camera->running) << "available clears the message without starting the camera";
}

// Waits until `count` photos have finished on their threads, then until what
// they queued for the main thread has run.
bool cameraPhotosSettled(const CameraModelFixture& f, int count)
{
    // The count is the total since the fixture was made, not since the last call: a test with one
    // photo behind it waits for 2 after the next. The comparison is exact, so an extra photo makes
    // the wait time out and return false.
    return QTest::qWaitFor([&] { return f.camera->photosDone.load() == count; }, 10000)
           && KestraneTestSupport::waitForQueuedEvents();
}

TEST(CameraCaptureModelTests, PhotosArriveAsPrivateJpegFilesEachOnce)
{
    CameraModelFixture f;
    std::vector<QString> photos;
    f.model->setOnPhoto([&](const QString& path) { photos.push_back(path); });
    f.model->capturePhoto(); // not ready: nothing happens
    EXPECT_EQ(f.camera->photosAsked, 0);
    EXPECT_TRUE(photos.empty());

    runTask(f.model->start(*f.store));
    // Asked twice without waiting, so two photos can be in progress together and must not share a
    // file name.
    f.model->capturePhoto();
    f.model->capturePhoto();
    ASSERT_TRUE(QTest::qWaitFor([&] { return photos.size() == 2; }, 10000));
    // Both photos are done and what they handed over has been delivered: each came once.
    ASSERT_TRUE(cameraPhotosSettled(f, 2));
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_NE(photos[0], photos[1]);
    for (const QString& path : photos) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("Kestrane-Photo-")));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".jpg")));
        // The prefix has 15 characters, an identifier in UUID text form 36 and the extension 4,
        // which makes 55. The next check cuts out those 36 characters from position 15 and
        // requires upper-case letters.
        EXPECT_EQ(info.fileName().size(), QStringLiteral("Kestrane-Photo-").size() + 36 + 4);
        EXPECT_EQ(info.fileName().mid(15, 36), info.fileName().mid(15, 36).toUpper());
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        // Decoding to the 64 by 48 pixels the double drew shows that the whole picture reached the
        // file, not just its header.
        EXPECT_EQ(reader.read().size(), QSize(64, 48));
        struct stat fileStatus {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &fileStatus), 0);
        // The mode also carries the file type, which the mask removes: a regular file's 0100600
        // becomes 0600, readable and writable by its owner alone.
        EXPECT_EQ(fileStatus.st_mode & 0777, 0600u);
        struct stat folderStatus {};
        ASSERT_EQ(::stat(QFile::encodeName(info.absolutePath()).constData(), &folderStatus), 0);
        EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
        QFile::remove(path);
    }
}

TEST(CameraCaptureModelTests, FailedPhotosAndPhotosAfterTheModelAreLeftNowhere)
{
    CameraModelFixture f;
    std::vector<QString> photos;
    f.model->setOnPhoto([&](const QString& path) { photos.push_back(path); });
    runTask(f.model->start(*f.store));
    f.camera->failPhotos = true;
    f.model->capturePhoto();
    // Waiting for the handler would prove nothing here, since a failed photo must not call it. The
    // wait is on the double's own count instead.
    ASSERT_TRUE(cameraPhotosSettled(f, 1));
    EXPECT_TRUE(photos.empty());

    // Taken after the failed photo has settled, so files left by earlier runs do not matter and
    // the later comparison sees just what the second photo adds.
    const auto before = QDir(CameraCaptureModel::photoFolder()).entryList(QDir::Files).size();
    f.camera->failPhotos = false;
    f.model->capturePhoto();
    f.model.reset(); // the photo finishes after its model is gone
    ASSERT_TRUE(cameraPhotosSettled(f, 2));
    EXPECT_TRUE(photos.empty());
    EXPECT_EQ(QDir(CameraCaptureModel::photoFolder()).entryList(QDir::Files).size(), before);
}

// Uses a gated client in place of the fixture's seams, to hold the permission prompt open while
// the model goes away.
TEST(CameraCaptureModelTests, AModelDestroyedWhileAccessIsAskedForStartsNoCamera)
{
    auto client = std::make_shared<CapabilityTestSupport::CapabilityStoreClient>();
    auto gate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
    client->promptGates[CapturePermissionKind::camera] = gate;
    KestraneMac::MacCapabilityStore store(client);
    auto camera = std::make_shared<CameraDoubleState>();
    auto model = std::make_unique<CameraCaptureModel>(std::make_unique<CameraDoubleSession>(camera));
    // The task begins running right away and stops at the prompt. It is kept in a variable so that
    // the model can be destroyed while it is suspended.
    auto starting = model->start(store);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client->prompts.empty(); }, 5000));
    model.reset(); // the camera sheet closes while the system asks
    gate->release();
    // The suspended start must run to its end without its model. The store is a local of the test
    // and is still alive when the answer reaches it.
    runTask(std::move(starting));
    EXPECT_EQ(camera->configurations, 0);
    EXPECT_FALSE(camera->running);
    // The answer itself is not lost: the store learns that access was granted although no camera
    // was configured.
    EXPECT_EQ(store.state(CapturePermissionKind::camera), MacCapabilityState::available);
}

} // namespace
