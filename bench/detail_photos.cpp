// A note's page with 40 photos of 12 megapixels from the local service: the
// time from building the page until every photo tile shows its picture, and
// how far the process's peak resident size grew meanwhile, beside decoding
// the same files scaled to the tiles' size with QImageReader alone, one after
// the other, in this run. Needs the test command's session (keyring).
// Usage: bench_detail_photos [photos]
#include "AppModelBenchSupport.h"
#include "BenchSummary.h"
#include "LocalServiceBenchSupport.h"

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPhotos.h>
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/HeapArenas.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace KestraneMac;

namespace {

// The tiles' decode size (their longer side).
constexpr int tilePixels = 640;

// Asks `done` before it looks at the clock, so a condition that already holds returns true without
// suspending, and one that came true during the last sleep still counts. The sleep is awaited, not
// blocking, so the event loop can go on loading meanwhile. The answer comes up to about 5 ms late,
// which the page's time includes.
QCoro::Task<bool> detailPhotosWait(std::function<bool()> done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            co_return false;
        co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(5));
    }
    co_return true;
}

// A 4000 x 3000 picture with detail in every block (a smooth picture
// compresses to almost nothing and decodes faster than any camera's).
QImage detailedPicture()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    // A fixed, nonzero seed: each run encodes the same picture, so runs can be compared. From zero
    // the shifts and XORs below would give zero forever.
    quint32 state = 2463534242u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The low five bits, 0 to 31, are added alike to all three channels, as grain over the
            // slow gradients.
            const int noise = int(state & 31);
            // The mask wraps a sum past 255 to keep each channel in range: at x = 3999 with noise
            // 31, red is 249 + 31 = 280, which becomes 24.
            line[x] = qRgb((x / 16 + noise) & 255, (y / 12 + noise) & 255, ((x + y) / 24 + noise) & 255);
        }
    }
    return image;
}

// The picture numbered, as one camera file.
QByteArray numberedJPEG(const QImage& picture, int index)
{
    // A deep copy, so that the caller's picture stays without a number for the next photo.
    QImage image = picture.copy();
    QPainter painter(&image);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(400);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(index + 1));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Returns 0 once both sides were measured and 1 where a step reports failure. Exceptions from the
// requests pass through to detailPhotosBenchmark.
QCoro::Task<int> detailPhotosRun(int count)
{
    // Declared before the service so that it is destroyed after it: on an early return QProcess
    // first kills the process, then the folder with its data is removed.
    QTemporaryDir folder;
    QProcess service;
    const auto started = LocalServiceBench::startServiceWithAccount(
        service, QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), folder.filePath(QStringLiteral("service")));
    if (!started)
        co_return 1;

    QNetworkAccessManager network;
    // A new UUID in the name gives each run its own credentials entry, apart from those of earlier
    // runs.
    auto credentials = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.bench.detail-photos.")
                                                         + KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()));
    KestraneAPIClient api(started->root, credentials, &network, APIClientMetadata{});
    CaptureQueueStore queueStore(folder.filePath(QStringLiteral("queue")), QStringLiteral("Kestrane"));
    MacCapabilityStore capabilities(std::make_shared<AppModelBenchSupport::NoCapabilities>());
    MacAppModel model(api, queueStore, capabilities, AppModelBenchSupport::collaborators());
    // Signed in on the client only: the page needs the model, not its session.
    co_await api.login(QStringLiteral("local@kestrane.test"), started->password);

    // A note holding the photos, each uploaded as a camera's file.
    const KestraneFoundation::Json note{{"type", "note"},       {"source", "desktop_capture"}, {"title", "Roof survey"},
                                        {"content", "Photos"},  {"tags", KestraneFoundation::Json::array()},
                                        {"titleSource", "user"}, {"deferProcessing", true}, {"shouldSaveRecording", false}};
    const KestraneFoundation::Json created = KestraneFoundation::parseJSON(co_await api.requestData(
        QStringLiteral("/api/v3/artifacts"), "POST", KestraneFoundation::serializeJSON(note), APIRequestOptions()));
    // A reply without this id throws here, which ends the run as a printed failure.
    const QString artifactID = QString::fromStdString(created.at("artifact").at("artifactId").get<std::string>());
    QStringList files;
    qint64 totalBytes = 0;
    {
        // The picture is large: it goes before the page is measured.
        const QImage picture = detailedPicture();
        for (int index = 0; index < count; ++index) {
            const QString path = folder.filePath(QStringLiteral("photo-%1.jpg").arg(index + 1));
            const QByteArray bytes = numberedJPEG(picture, index);
            totalBytes += bytes.size();
            QFile file(path);
            // A short write counts as a failure too, since a cut-off JPEG would change what both
            // sides decode.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                std::printf("could not write %s\n", qPrintable(path));
                co_return 1;
            }
            // Closing flushes QFile's buffer, so the upload that follows finds the complete file
            // at the path.
            file.close();
            files << path;
            co_await api.uploadArtifactMedia(artifactID, path, QStringLiteral("image/jpeg"), QStringLiteral("photo"), 0,
                                             std::nullopt);
        }
    }
    const ArtifactDetailResponse detail = co_await api.artifactDetail(artifactID);
    RemoteArtifactInputs inputs{detail.artifact, detail.media, detail.people, false, false};
    // Checked before timing: with fewer or more photos listed, the page and the reference would do
    // different amounts of work.
    if (RemoteArtifactDetail::photos(inputs.media).size() != std::size_t(count)) {
        std::printf("the note lists %zu photos, not %d\n", RemoteArtifactDetail::photos(inputs.media).size(), count);
        co_return 1;
    }
    std::printf("%d photos of 4000 x 3000, %.1f MB of JPEG\n", count, double(totalBytes) / 1e6);

    // The reference: the same files decoded scaled, one after the other.
    LocalServiceBench::resetPeakMemory();
    // Read after the peak is reset, so that the growth counts from here. Otherwise the peak of
    // making the photos, with 48 MB for each uncompressed 4000 x 3000 picture, would hide it.
    const qint64 referenceBase = LocalServiceBench::statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    qint64 decodedPixels = 0;
    for (const QString& path : files) {
        QImageReader reader(path);
        const QSize full = reader.size();
        // Set before read() so that the decoder can scale while it decodes. 4000 x 3000 fitted
        // into 640 x 640 gives 640 x 480.
        reader.setScaledSize(full.scaled(tilePixels, tilePixels, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        // A failed read gives a null image and adds nothing, so the printed total shows it: 40
        // photos decoded make 40 x 307,200 = 12,288,000 pixels.
        decodedPixels += qint64(image.width()) * image.height();
    }
    const double referenceMs = double(clock.nsecsElapsed()) / 1e6;
    // KiB divided by 1024, so these are binary megabytes, unlike the JPEG total above, which is
    // divided by a million.
    const double referenceGrowthMB = double(LocalServiceBench::statusKiB("VmHWM:") - referenceBase) / 1024.0;
    std::printf("QImageReader alone: %.0f ms, peak growth %.1f MB (%lld pixels decoded)\n", referenceMs,
                referenceGrowthMB, static_cast<long long>(decodedPixels));

    // The page, from building it until every tile shows its picture.
    LocalServiceBench::resetPeakMemory();
    const qint64 pageBase = LocalServiceBench::statusKiB("VmRSS:");
    // Restarted before the page is constructed, so that building, laying out and showing it count
    // as well.
    clock.restart();
    RemoteArtifactDetailSeams seams;
    auto page = std::make_unique<RemoteArtifactDetail>(model, std::move(seams), inputs);
    page->resize(1100, 900);
    page->show();
    // Taken once, right after showing the page. The pointers belong to the page and are not used
    // after it is reset.
    const auto tiles = page->findChildren<ArtifactPhotoTile*>();
    const bool loaded = co_await detailPhotosWait(
        [&] {
            for (ArtifactPhotoTile* tile : tiles) {
                // A failed tile ends its wait as a loaded one does, so one bad photo does not hold
                // the run for the full five minutes. Failures are counted after the timing.
                if (tile->image()->phase() == ArtifactPhotoImage::Phase::loading)
                    return false;
            }
            return true;
        },
        300000);
    const double pageMs = double(clock.nsecsElapsed()) / 1e6;
    const double pageGrowthMB = double(LocalServiceBench::statusKiB("VmHWM:") - pageBase) / 1024.0;
    int failed = 0;
    for (ArtifactPhotoTile* tile : tiles)
        failed += tile->image()->phase() == ArtifactPhotoImage::Phase::failed;
    // With no tiles at all the wait succeeds at once, so the count is compared here too before a
    // time is reported.
    if (!loaded || failed > 0 || tiles.size() != count) {
        std::printf("the page showed %lld tiles, %d failed, all ended: %s\n", static_cast<long long>(tiles.size()), failed,
                    loaded ? "yes" : "no");
        co_return 1;
    }
    std::printf("the page: %.0f ms, peak growth %.1f MB\n", pageMs, pageGrowthMB);
    // The page goes while the service it loads from is still running.
    page.reset();
    service.terminate();
    service.waitForFinished(10000);

    BenchSummary::ratio("detail_photos.time", pageMs, referenceMs, "ms", 2.0);
    BenchSummary::print("detail_photos.memory", pageGrowthMB, referenceGrowthMB, "MB", BenchSummary::Goal::Figure, 64);
    co_return 0;
}

// The run, its failure printed.
QCoro::Task<int> detailPhotosBenchmark(int count)
{
    try {
        // Awaited inside the try: the task's exception is rethrown at this point. Turning it into
        // a result of 1 lets main's callback run and quit the application.
        co_return co_await detailPhotosRun(count);
    } catch (const std::exception& error) {
        std::printf("failed: %s\n", error.what());
    } catch (...) {
        std::printf("failed\n");
    }
    co_return 1;
}

} // namespace

int main(int argc, char** argv)
{
    KestraneFoundation::HeapArenas::limit();
    QApplication app(argc, argv);
    // toInt gives 0 for text that is no number, so "abc", 0 and -3 all end up as 40 photos below.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 40;
    int code = 1;
    // Deferred until exec() runs the event loop, because a quit() called before that would have no
    // effect.
    QTimer::singleShot(0, &app, [&] {
        auto task = detailPhotosBenchmark(count > 0 ? count : 40);
        // The callback refers to `code` and `app` in main, which both outlive the loop. Until it
        // runs, `code` stays 1, so a loop that ends early reports failure.
        QCoro::connect(std::move(task), &app, [&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
