/*
 * Supplies the live-notes views with what they need from outside: a clipboard, an image loader,
 * and ways into the engine and the app model. of() gathers these into one value. The engine's
 * objects and the model are held through QPointer, so a view that outlives them finds null instead
 * of a dangling pointer. Loads made through copies of one image loader share a network session and
 * a limited number of turns.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneMac/Capture/CaptureGuideEngine.h>
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>

#include <KestraneDocuments/DocumentEvidence/DocumentEvidenceImageLoader.h>

#include <KestraneFoundation/AsyncMutex.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestranePlatform/NetworkByteStream.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkAccessManager>

namespace KestraneMac {

namespace {

class CaptureGuideSystemClipboard final : public CaptureGuideClipboard {
public:
    void setText(const QString& text) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }
};

} // namespace

std::shared_ptr<CaptureGuideClipboard> CaptureGuideClipboard::system()
{
    static const auto shared = std::make_shared<CaptureGuideSystemClipboard>();
    return shared;
}

CaptureGuideViewEnvironment::ImageLoader CaptureGuideViewEnvironment::networkImages()
{
    // The session lives as long as any copy of the loader.
    auto session = std::make_shared<QNetworkAccessManager>();
    auto loader = std::make_shared<KestraneDocuments::DocumentEvidenceImageLoader>(
        KestranePlatform::networkByteStreamOpener(session.get(), KestranePlatform::NetworkByteStreamMode::ephemeralDownload));
    // A page of photos loads a few at a time: each whole file is held until
    // it is decoded, and forty camera files at once would hold them all.
    auto turns = std::make_shared<KestraneFoundation::AsyncMutex>(imagesLoadedAtOnce);
    // The captures belong to the returned function object, which may be destroyed while a load is
    // suspended; the copies below live in the coroutine's own frame.
    return [session, loader, turns](QUrl url, int maxPixelSize, std::stop_token stop) -> QCoro::Task<std::optional<QImage>> {
        // What the load uses after it waited, held by the load itself.
        auto keep = session;
        auto keepLoader = loader;
        auto keepTurns = turns;
        // The turn is a local, so it is held until the coroutine ends, through fetch and decode
        // alike. With four loads running, a fifth waits here.
        auto turn = co_await keepTurns->lock();
        // A load cancelled while it queued stops here, before the loader is asked for anything.
        KestraneFoundation::throwIfCancelled(stop);
        auto image = keepLoader->image(std::move(url), maxPixelSize, stop);
        co_return co_await std::move(image);
    };
}

CaptureGuideViewEnvironment CaptureGuideViewEnvironment::of(CaptureGuideEngine& engine, MacAppModel& model)
{
    CaptureGuideViewEnvironment environment;
    environment.coordinator = &engine.coordinator();
    environment.playback = &engine.playback();
    QPointer<MacAppModel> held(&model);
    environment.canPlayRecordings = [held] {
        // Without the model or its document store the answer is no.
        return held && held->collaborators().artifactDocuments
            && held->collaborators().artifactDocuments->recordingPlaybackPermission().allowed;
    };
    environment.openURL = [held](const QUrl& url) {
        if (held && held->collaborators().openURL)
            held->collaborators().openURL(url);
    };
    environment.loadImage = networkImages();
    return environment;
}

bool captureGuideOpensURL(const QUrl& url)
{
    return KestraneDocuments::DocumentEvidenceImageLoader::isAllowedURL(url);
}

} // namespace KestraneMac
