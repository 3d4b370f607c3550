// The inspector pane and its source views over the engine's coordinator:
// its titles and fallbacks, the audio view's player and unavailable states,
// the photo loaded from a loopback server, which addresses "Open Original"
// opens, and Escape.
#include "CaptureGuideViewsTestSupport.h"

#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorPane.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuidePhotoThumbnail.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideSourceViews.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <memory>
#include <stop_token>

#include <gtest/gtest.h>

namespace CaptureGuideInspectorTests {

using namespace KestraneMac;
using CaptureGuideViewsTestSupport::CaptureGuideViewsFixture;
using CaptureGuideViewsTestSupport::evidence;
using Scripted = KestraneMacTests::CaptureGuideScriptedAPI;

// Builds the answer of the service for one piece of evidence of cap-1. Id, kind and start are
// copied from the evidence, so the answer fits the request it is scripted for. A url or text left
// out stays nullopt, which is how a test describes a source without an address or without words.
// The status is "ready" whatever the evidence says, so a test that needs a reason sets
// unavailableReason itself.
CaptureGuideSource inspectorSource(const CaptureGuideEvidence& e, std::optional<QString> url, std::optional<QString> text = std::nullopt)
{
    CaptureGuideSource s;
    s.captureId = QStringLiteral("cap-1");
    s.sourceId = e.sourceId;
    s.sourceKind = e.sourceKind;
    s.status = QStringLiteral("ready");
    s.url = std::move(url);
    s.text = std::move(text);
    s.startMs = e.startMs;
    return s;
}

// Wraps a source as an answer that completes without waiting. The coroutine reads the source out
// of the closure, which works because a QCoro::Task starts running as soon as it is called, so the
// body is over before the call returns.
Scripted::Answer<CaptureGuideSource> inspectorAnswer(CaptureGuideSource source)
{
    return [source]() -> QCoro::Task<CaptureGuideSource> { co_return source; };
}

// Encodes a small picture in memory, so the loopback server can hand out bytes that a real PNG
// decoder accepts and the thumbnail can reach its image state.
QByteArray inspectorPNG()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x7a, 0x5a));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The shared views fixture plus one inspector pane. The window is the pane's parent and deletes
// it, so `pane` is a plain pointer that tests must not delete, and it is null until show() has
// run.
struct InspectorFixture : CaptureGuideViewsFixture {
    // Counts close requests. The callback does nothing else, so the pane stays up after a close
    // and can be asked to close again.
    int closes = 0;
    CaptureGuideInspectorPane* pane = nullptr;
    // A copy of the snapshot's last item, so a test can change its title or evidence and inspect
    // it again without touching the coordinator's guide. The tests below use evidence[0] as the
    // photo m-1 and evidence[1] as the audio that starts at 0:10.
    CaptureGuideItem item = CaptureGuideViewsTestSupport::viewSnapshot(QStringLiteral("cap-1"), 2).items().back();

    // Builds the pane on the fixture's inspector state and puts it in the window. The urls are the
    // addresses already known for each source id. They are handed over before the pane is shown,
    // so a source inspected later finds them in place.
    CaptureGuideInspectorPane* show(std::map<QString, QUrl> urls = {})
    {
        pane = new CaptureGuideInspectorPane(environment(), QStringLiteral("cap-1"), &inspector, [this] { ++closes; }, 320,
                                             window.get());
        pane->setMediaURLs(urls);
        window->layout()->addWidget(pane);
        window->show();
        return pane;
    }
    // Sets the target on the shared state rather than on the pane. The item is passed as it is
    // now, so a change to `item` shows after the next call. Tests read the pane's title right
    // after this without a wait, so the pane has to follow the target synchronously.
    void inspect(const CaptureGuideEvidence& e) { inspector.setTarget(CaptureGuideInspectorTarget{item, e}); }
};

TEST(CaptureGuideInspector, TitlesFallbacksAndSourceCount)
{
    InspectorFixture f;
    f.engine.coordinator.setOnline(false); // nothing is fetched
    auto* pane = f.show();
    EXPECT_EQ(pane->title(), QStringLiteral("INSPECTOR"));
    EXPECT_EQ(pane->accessibleName(), QStringLiteral("Inspector"));
    // Without a target the pane shows its prompt, and the scrolling content is not there at all.
    EXPECT_TRUE(f.child(pane, QStringLiteral("captureGuideInspector.prompt")));
    EXPECT_FALSE(f.child(pane, QStringLiteral("captureGuideInspector.scroll")));
    // One inspected source and what the pane makes of it. An empty `view` leaves that check out,
    // while an empty `fallback` demands that no fallback is shown.
    struct Case {
        CaptureGuideEvidence evidence;
        QString title;
        QString view;
        QString fallback;
    };
    // The source kind decides before the media type does: a transcript marked "photo" still gets
    // the audio view, and a document marked "photo" gets the photo view. Media that is no photo
    // keeps the PHOTO title but has a fallback text instead of a view, "Video source" for a video
    // and plain "Source" when no media type is given.
    const std::vector<Case> cases{
        {evidence(QStringLiteral("transcript"), QStringLiteral("t"), 0, QStringLiteral("photo")), QStringLiteral("AUDIO SOURCE"), QStringLiteral("captureGuideAudioSource"), {}},
        {evidence(QStringLiteral("document"), QStringLiteral("d"), 0, QStringLiteral("photo")), QStringLiteral("PHOTO"), QStringLiteral("captureGuidePhotoSource"), {}},
        {evidence(QStringLiteral("media"), QStringLiteral("v"), 0, QStringLiteral("video")), QStringLiteral("PHOTO"), {}, QStringLiteral("Video source")},
        {evidence(QStringLiteral("media"), QStringLiteral("x")), QStringLiteral("PHOTO"), {}, QStringLiteral("Source")},
    };
    // One pane goes through all rows, so each target has to replace what the row before it put
    // there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " " + c.evidence.sourceId.toStdString());
        f.inspect(c.evidence);
        EXPECT_EQ(pane->title(), c.title);
        EXPECT_EQ(f.child<QLabel>(pane, QStringLiteral("captureGuideInspector.title"))->text(), c.title);
        if (!c.view.isEmpty()) {
            EXPECT_TRUE(f.child(pane, c.view));
        }
        if (!c.fallback.isEmpty()) {
            EXPECT_EQ(f.child<QLabel>(pane, QStringLiteral("captureGuideInspector.fallbackText"))->text(), c.fallback);
        } else {
            EXPECT_FALSE(f.child(pane, QStringLiteral("captureGuideInspector.fallback")));
        }
    }
    // The count is that of the item's own evidence, which is two. The sources inspected in the
    // loop are not in that list and do not add to it.
    EXPECT_EQ(f.child<QLabel>(pane, QStringLiteral("captureGuideInspector.sourceCount"))->text(),
              QStringLiteral("2 sources are linked to this note."));
    // With a single source left the count line goes away instead of reading "1 sources".
    f.item.evidence.resize(1);
    // The percent sign and the %1 would come out changed if the title were ever used as a format
    // string or passed through a later QString::arg, so the text must come back exactly as it went
    // in.
    f.item.title = QStringLiteral("100% done %1");
    f.inspect(f.item.evidence.front());
    EXPECT_FALSE(f.child(pane, QStringLiteral("captureGuideInspector.sourceCount")));
    EXPECT_EQ(f.text(pane->findChild<QWidget*>(QStringLiteral("captureGuideInspector.itemTitle"))),
              QStringLiteral("100% done %1"));
}

// Takes one audio view through three sources in turn: one that plays, one with words but no
// address, and one whose fetch fails while playing is not permitted. The same view pointer is used
// throughout, so each step also shows that the state of the source before it is gone.
TEST(CaptureGuideInspector, TheAudioViewPlaysThroughTheSharedPlayerOrSaysWhyNot)
{
    InspectorFixture f;
    const CaptureGuideEvidence heard = f.item.evidence[1];
    // The answer is scripted before the source is inspected, because the pane is online here and
    // inspecting is what sets off the fetch.
    f.engine.api.sources.push_back(inspectorAnswer(
        inspectorSource(heard, QStringLiteral("http://127.0.0.1:9/a.wav"), QStringLiteral("The crack runs north"))));
    auto* pane = f.show();
    f.inspect(heard);
    CaptureGuideAudioSourceView* audio = pane->audioView();
    ASSERT_TRUE(audio);
    // The view exists as soon as the target is set, but its words come with the service's answer,
    // so the transcript has to be waited for.
    ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.transcript")) != nullptr; }));
    // The scripted text has no quotation marks; the view puts the curly ones around it.
    EXPECT_EQ(f.text(f.child(audio, QStringLiteral("captureGuideAudio.transcript"))),
              QStringLiteral("\u201CThe crack runs north\u201D"));
    auto* play = f.child<QPushButton>(audio, QStringLiteral("captureGuideAudio.play"));
    ASSERT_TRUE(play);
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Play from 0:10"));
    // The position line belongs to a source that has been loaded into the player, so it is missing
    // before the first click and present after it.
    EXPECT_FALSE(f.child(audio, QStringLiteral("captureGuideAudio.position")));
    // The click hands the source to the shared playback and creates one player. Playing is checked
    // further down, after the completion has been called, because the start waits for the seek to
    // the source's offset.
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(f.engine.playback.sourceID(), heard.sourceId);
    EXPECT_EQ(f.engine.playerLog.created, 1);
    EXPECT_TRUE(f.child(audio, QStringLiteral("captureGuideAudio.position")));
    f.engine.playerLog.completion(); // the seek is done: it plays
    ASSERT_TRUE(f.engine.playback.isPlaying());
    // The same button now pauses. Its symbol and its spoken label have to change together, or a
    // screen reader would announce the wrong action.
    EXPECT_EQ(play->property("symbolName").toString(), QStringLiteral("pause.fill"));
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Pause source audio"));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(f.engine.playback.isPlaying());

    // Another source without an address: no playing, the reason instead.
    CaptureGuideEvidence other = evidence(QStringLiteral("transcript"), QStringLiteral("t-2"), -500);
    // No address but a text, together with the reason "not_ready", selects the message that the
    // audio is still processing while the transcript can be read. The start of -500 ms is shown as
    // 0:00 in the label checked below.
    CaptureGuideSource notReady = inspectorSource(other, std::nullopt, QStringLiteral("Later words"));
    notReady.unavailableReason = QStringLiteral("not_ready");
    f.engine.api.sources.push_back(inspectorAnswer(notReady));
    f.inspect(other);
    EXPECT_EQ(pane->audioView(), audio); // the same view takes the new source
    ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.message")) != nullptr; }));
    EXPECT_EQ(f.text(f.child(audio, QStringLiteral("captureGuideAudio.message"))),
              QStringLiteral("This audio is still processing. You can read the transcript now."));
    EXPECT_FALSE(play->isEnabled());
    // The button was last used for the source before, so it has to be back at the play symbol even
    // though it is disabled now.
    EXPECT_EQ(play->property("symbolName").toString(), QStringLiteral("play.fill"));
    EXPECT_EQ(f.child<QLabel>(audio, QStringLiteral("captureGuideAudio.playFrom"))->text(), QStringLiteral("Play from 0:00"));

    // A failed fetch of a source never fetched says so; without permission there is no player.
    f.canPlay = false;
    // Nothing is scripted for t-3, which is what makes its fetch fail. The "superseded" status
    // comes with the evidence and not with the answer, so its line appears even though no source
    // arrived.
    f.inspect(evidence(QStringLiteral("transcript"), QStringLiteral("t-3"), 0, std::nullopt, QStringLiteral("superseded")));
    ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.unavailable")) != nullptr; }));
    EXPECT_FALSE(f.child(audio, QStringLiteral("captureGuideAudio.player")));
    EXPECT_TRUE(f.child(audio, QStringLiteral("captureGuideAudio.superseded")));
}

// Follows a photo from its evidence to a decoded picture and to the address that "Open Original"
// opens, then does the same for a photo with no address that may be opened.
TEST(CaptureGuideInspector, ThePhotoLoadsAndOnlySafeAddressesOpen)
{
    InspectorFixture f;
    KestraneTestSupport::LoopbackHTTPServer server;
    server.on("GET", QStringLiteral("/m-1.png"), KestraneTestSupport::ScriptedResponse::text(200, inspectorPNG(), "image/png"));
    // The server's port is known only at run time, so the address is resolved against its base
    // URL.
    const QUrl known = server.baseURL().resolved(QUrl(QStringLiteral("/m-1.png")));
    const CaptureGuideEvidence photo = f.item.evidence[0];
    // The service hands out a file address: it counts as none, and the known address opens.
    f.engine.api.sources.push_back(inspectorAnswer(inspectorSource(photo, QStringLiteral("file:///etc/passwd"))));
    // The same answer a second time: the photo view and its thumbnail each ask for the source on
    // their own.
    f.engine.api.sources.push_back(inspectorAnswer(inspectorSource(photo, QStringLiteral("file:///etc/passwd"))));
    // The map's key is the source id of the evidence, m-1, which is how the pane finds the known
    // address when the service's own one does not count.
    auto* pane = f.show({{QStringLiteral("m-1"), known}});
    f.block(QStringLiteral("cap-1")); // the guide the linked notes come from
    f.inspect(photo);
    CaptureGuidePhotoSourceView* view = pane->photoView();
    ASSERT_TRUE(view);
    // The image state is reached after the bytes have come over HTTP and been decoded, so it also
    // shows that the thumbnail used the known address and not the file one.
    ASSERT_TRUE(f.waitFor([&] { return view->thumbnail()->displayState() == QStringLiteral("image"); }));
    EXPECT_EQ(f.child<QLabel>(view, QStringLiteral("captureGuidePhoto.takenAt"))->text(), QStringLiteral("Taken at 0:12"));
    // At least one of the two scripted answers must be used up before the address is checked.
    // Otherwise the known address could be there simply because the service's file address had not
    // arrived yet.
    ASSERT_TRUE(f.waitFor([&] { return f.engine.api.sources.size() <= 1 && f.child(view, QStringLiteral("captureGuidePhoto.linkedNote")); }));
    EXPECT_EQ(view->originalURL(), known);
    QTest::mouseClick(f.child<QPushButton>(view, QStringLiteral("captureGuidePhoto.openOriginal")), Qt::LeftButton);
    // The whole list is compared, so an additional opening, or one of the file address, fails too.
    EXPECT_EQ(f.opened, (std::vector<QUrl>{known}));

    // An unavailable photo without any usable address: the line says so, nothing opens.
    CaptureGuideEvidence gone = evidence(QStringLiteral("media"), QStringLiteral("m-9"), std::nullopt, QStringLiteral("photo"),
                                         QStringLiteral("unavailable"));
    // An answer for m-1 may still be queued. It has to go first, or the new photo would be given
    // the old photo's source.
    f.engine.api.sources.clear();
    // The smb address does not count, and m-9 has no entry in the map given to show(), so nothing
    // is left to fall back on.
    f.engine.api.sources.push_back(inspectorAnswer(inspectorSource(gone, QStringLiteral("smb://server/share/p.jpg"))));
    f.inspect(gone);
    ASSERT_TRUE(f.waitFor([&] { return f.child(view, QStringLiteral("captureGuidePhoto.availability")) != nullptr; }));
    EXPECT_EQ(f.text(f.child(view, QStringLiteral("captureGuidePhoto.availability"))),
              QStringLiteral("This photo isn’t available right now. Your note is still saved."));
    EXPECT_FALSE(f.child(view, QStringLiteral("captureGuidePhoto.openOriginal")));
    // This evidence has no start, so there is no time to state and the line is left out rather
    // than shown as 0:00.
    EXPECT_FALSE(f.child(view, QStringLiteral("captureGuidePhoto.takenAt")));
    EXPECT_FALSE(f.child(view, QStringLiteral("captureGuidePhoto.linkedHeading")));
}

// Answers each source call with the source it asks for, held back while the
// gate of that source id is shut (no gate: at once).
struct InspectorHeldSources {
    // Has to hold each id that will be asked for, since the answer looks it up with at(), which
    // throws for an unknown id.
    std::map<QString, CaptureGuideSource> sources;
    // A stop source serves as a gate that opens once: it is shut until a stop is requested. An id
    // without an entry here is answered at once.
    std::map<QString, std::shared_ptr<std::stop_source>> gates;

    // Queues the given number of identical answers. Each decides what it returns when it is
    // called, not when it is queued, so the test need not know in which order a view and its
    // thumbnail ask.
    void script(Scripted& api, int calls)
    {
        for (int call = 0; call < calls; ++call)
            api.sources.push_back([this, &api] {
                // The last part of the latest recorded call is the source id, so a call ending in
                // "/t-a" gives t-a. This relies on the call being recorded before its answer is
                // run.
                const QString id = api.sourceCalls.back().section(QLatin1Char('/'), -1);
                const auto gate = gates.find(id);
                return Scripted::held(gate == gates.end() ? nullptr : gate->second, sources.at(id));
            });
    }
    // Opens the gate of one source. A requested stop cannot be taken back, so later calls for that
    // id are not held either. An id that was given no gate makes at() throw.
    void release(const QString& id) { gates.at(id)->request_stop(); }
};

// Every answer of the source's earlier fetches has landed once the disk cache
// has served a read queued behind their writes (a released answer first
// resumes through the queue, then writes).
void inspectorAwaitCacheOf(InspectorFixture& f, const QString& sourceID)
{
    // Lets a released answer resume and queue its write before the read below is queued. Without
    // it the read could get ahead of the write and find nothing.
    ASSERT_TRUE(f.engine.settle());
    // The capture id is fixed to cap-1, the one that inspectorSource() puts into each source.
    // Finding the source proves that the fetch really finished and was stored.
    const auto cached = KestraneTestSupport::runTask(f.engine.repository->cachedSource(QStringLiteral("cap-1"), sourceID));
    ASSERT_TRUE(cached);
    // Gives the views the chance to react to the landed answer, since callers go on to check that
    // nothing changed.
    ASSERT_TRUE(f.engine.settle());
}

// Source A is replaced by B while A's fetch is still open, and A's result then comes in late. It
// must not mark B as failed, end B's loading or put A's words or address back. Most checks here
// are that nothing happened, so each block first makes sure that A's result has landed.
TEST(CaptureGuideInspector, AFetchOvertakenByANewSourceLeavesTheNewOneAlone)
{
    const CaptureGuideEvidence heardA = evidence(QStringLiteral("transcript"), QStringLiteral("t-a"), 1000);
    const CaptureGuideEvidence heardB = evidence(QStringLiteral("transcript"), QStringLiteral("t-b"), 2000);

    {
        SCOPED_TRACE("online: A answers while B still loads");
        InspectorFixture f;
        InspectorHeldSources held;
        held.sources = {{heardA.sourceId, inspectorSource(heardA, QStringLiteral("http://127.0.0.1:9/a.wav"), QStringLiteral("Words of A"))},
                        {heardB.sourceId, inspectorSource(heardB, QStringLiteral("http://127.0.0.1:9/b.wav"), QStringLiteral("Words of B"))}};
        held.gates = {{heardA.sourceId, std::make_shared<std::stop_source>()}, {heardB.sourceId, std::make_shared<std::stop_source>()}};
        // Two answers, one for each audio source.
        held.script(f.engine.api, 2);
        auto* pane = f.show();
        f.inspect(heardA);
        CaptureGuideAudioSourceView* audio = pane->audioView();
        ASSERT_TRUE(audio);
        f.inspect(heardB);
        ASSERT_EQ(pane->audioView(), audio);
        // Both requests are out, so the two fetches really overlap before A is let through.
        ASSERT_TRUE(f.waitFor([&] { return f.engine.api.sourceCalls.size() == 2; }));

        held.release(heardA.sourceId);
        // Without this wait the checks below would pass merely because A's answer was still on its
        // way.
        inspectorAwaitCacheOf(f, heardA.sourceId);
        EXPECT_FALSE(audio->hasFailed());
        EXPECT_FALSE(f.child(audio, QStringLiteral("captureGuideAudio.unavailable"))) << "B is still loading";
        // A's answer must not end the loading state either, because the words awaited now are
        // those of B.
        EXPECT_TRUE(f.child(audio, QStringLiteral("captureGuideAudio.transcriptLoading")));

        held.release(heardB.sourceId);
        ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.transcript")) != nullptr; }));
        EXPECT_EQ(f.text(f.child(audio, QStringLiteral("captureGuideAudio.transcript"))), QStringLiteral("\u201CWords of B\u201D"));
        EXPECT_FALSE(audio->hasFailed());
        ASSERT_TRUE(audio->source());
        EXPECT_EQ(audio->source()->sourceId, heardB.sourceId);
    }
    {
        SCOPED_TRACE("offline: A read from disk lands after B from memory");
        InspectorFixture f;
        // A is put on disk and B, below, straight into the model's memory. Offline, B is therefore
        // there at once while A needs an asynchronous read, and so the result asked for first
        // arrives last.
        KestraneTestSupport::runTask(f.engine.repository->cacheSource(inspectorSource(heardA, std::nullopt, QStringLiteral("Words of A"))));
        f.engine.coordinator.model(QStringLiteral("cap-1"))
            ->updateSourceDetail(heardB.sourceId, inspectorSource(heardB, QStringLiteral("http://127.0.0.1:9/b.wav"), QStringLiteral("Words of B")));
        f.engine.coordinator.setOnline(false);
        auto* pane = f.show();
        f.inspect(heardA);
        f.inspect(heardB);
        CaptureGuideAudioSourceView* audio = pane->audioView();
        ASSERT_TRUE(audio);
        inspectorAwaitCacheOf(f, heardA.sourceId);
        ASSERT_TRUE(audio->source());
        EXPECT_EQ(audio->source()->sourceId, heardB.sourceId);
        ASSERT_TRUE(f.child(audio, QStringLiteral("captureGuideAudio.transcript")));
        EXPECT_EQ(f.text(f.child(audio, QStringLiteral("captureGuideAudio.transcript"))), QStringLiteral("\u201CWords of B\u201D"));
        // Shows that the play button has B as well, not just the label and the words.
        QTest::mouseClick(f.child<QPushButton>(audio, QStringLiteral("captureGuideAudio.play")), Qt::LeftButton);
        EXPECT_EQ(f.engine.playback.sourceID(), heardB.sourceId);
    }
    {
        SCOPED_TRACE("a photo and its thumbnail keep the new photo's address");
        InspectorFixture f;
        const CaptureGuideEvidence photoA = evidence(QStringLiteral("media"), QStringLiteral("m-a"), 1000, QStringLiteral("photo"));
        const CaptureGuideEvidence photoB = evidence(QStringLiteral("media"), QStringLiteral("m-b"), 2000, QStringLiteral("photo"));
        const QUrl addressB(QStringLiteral("http://127.0.0.1:9/b.png"));
        InspectorHeldSources held;
        held.sources = {{photoA.sourceId, inspectorSource(photoA, QStringLiteral("http://127.0.0.1:9/a.png"))},
                        {photoB.sourceId, inspectorSource(photoB, addressB.toString())}};
        // B has no gate, so it answers while A is still held back.
        held.gates = {{photoA.sourceId, std::make_shared<std::stop_source>()}};
        // Four answers: the view and its thumbnail each ask, for each of the two photos.
        held.script(f.engine.api, 4);
        auto* pane = f.show();
        f.inspect(photoA);
        CaptureGuidePhotoSourceView* photo = pane->photoView();
        ASSERT_TRUE(photo);
        ASSERT_TRUE(f.waitFor([&] { return photo->thumbnail()->isVisible(); }));
        f.inspect(photoB);
        ASSERT_EQ(pane->photoView(), photo);
        // The view and the thumbnail get their addresses from separate fetches, so both must have
        // reached B before A is released.
        ASSERT_TRUE(f.waitFor([&] { return photo->originalURL() == addressB && photo->thumbnail()->imageURL() == addressB; }));

        held.release(photoA.sourceId);
        inspectorAwaitCacheOf(f, photoA.sourceId);
        EXPECT_EQ(photo->originalURL(), addressB);
        EXPECT_EQ(photo->thumbnail()->imageURL(), addressB);
        auto* open = f.child<QPushButton>(photo, QStringLiteral("captureGuidePhoto.openOriginal"));
        ASSERT_TRUE(open);
        QTest::mouseClick(open, Qt::LeftButton);
        EXPECT_EQ(f.opened, (std::vector<QUrl>{addressB}));
    }
}

// Two sources of one kind, A answering at once and B held until released.
struct HeldSourcePair {
    // The source whose answer is not held, so tests show it first.
    CaptureGuideEvidence a;
    CaptureGuideEvidence b;
    QUrl addressA;
    QUrl addressB;
    // Holds the gate of B; tests open it with release() when B's answer may come.
    InspectorHeldSources held;
};

// Scripts two audio sources that can be told apart on screen by their words and by their starts:
// 1000 ms reads 0:01 and 62000 ms, which is 62 seconds, reads 1:02.
HeldSourcePair heldAudioPair(InspectorFixture& f)
{
    HeldSourcePair pair;
    pair.a = evidence(QStringLiteral("transcript"), QStringLiteral("t-a"), 1000);
    pair.b = evidence(QStringLiteral("transcript"), QStringLiteral("t-b"), 62000);
    pair.addressA = QUrl(QStringLiteral("http://127.0.0.1:9/a.wav"));
    pair.addressB = QUrl(QStringLiteral("http://127.0.0.1:9/b.wav"));
    pair.held.sources = {{pair.a.sourceId, inspectorSource(pair.a, pair.addressA.toString(), QStringLiteral("Words of A"))},
                         {pair.b.sourceId, inspectorSource(pair.b, pair.addressB.toString(), QStringLiteral("Words of B"))}};
    pair.held.gates = {{pair.b.sourceId, std::make_shared<std::stop_source>()}};
    pair.held.script(f.engine.api, 2);
    return pair;
}

// Scripts two photos with starts of 0:01 and 0:02. The status of B goes into its evidence, while
// the source that answers stays "ready", so an availability line for B comes from the evidence.
HeldSourcePair heldPhotoPair(InspectorFixture& f, const QString& statusOfB)
{
    HeldSourcePair pair;
    pair.a = evidence(QStringLiteral("media"), QStringLiteral("m-a"), 1000, QStringLiteral("photo"));
    pair.b = evidence(QStringLiteral("media"), QStringLiteral("m-b"), 2000, QStringLiteral("photo"), statusOfB);
    pair.addressA = QUrl(QStringLiteral("http://127.0.0.1:9/a.png"));
    pair.addressB = QUrl(QStringLiteral("http://127.0.0.1:9/b.png"));
    pair.held.sources = {{pair.a.sourceId, inspectorSource(pair.a, pair.addressA.toString())},
                         {pair.b.sourceId, inspectorSource(pair.b, pair.addressB.toString())}};
    pair.held.gates = {{pair.b.sourceId, std::make_shared<std::stop_source>()}};
    // A view and its thumbnail ask separately, so going from A to B and back to A can take up to
    // six answers.
    pair.held.script(f.engine.api, 6);
    return pair;
}

// The service has been asked for the source.
bool inspectorAsked(InspectorFixture& f, const QString& id)
{
    return f.waitFor([&] {
        return std::any_of(f.engine.api.sourceCalls.begin(), f.engine.api.sourceCalls.end(),
                           [&](const QString& call) { return call.section(QLatin1Char('/'), -1) == id; });
    });
}

// While the next source loads, a view still shows the source before whole:
// its words and play label, or its picture, taken-at line, availability and
// link; the new one shows whole once it answers.
TEST(CaptureGuideInspector, ASourceShowsWholeUntilTheNextOneAnswers)
{
    {
        SCOPED_TRACE("audio");
        InspectorFixture f;
        HeldSourcePair pair = heldAudioPair(f);
        auto* pane = f.show();
        f.inspect(pair.a);
        CaptureGuideAudioSourceView* audio = pane->audioView();
        ASSERT_TRUE(audio);
        ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.transcript")) != nullptr; }));

        f.inspect(pair.b);
        // The request for B is out and pending work has run, so A's words still being there is the
        // view's decision and not just a late reaction.
        ASSERT_TRUE(inspectorAsked(f, pair.b.sourceId));
        ASSERT_TRUE(f.engine.settle());
        EXPECT_EQ(f.text(f.child(audio, QStringLiteral("captureGuideAudio.transcript"))), QStringLiteral("\u201CWords of A\u201D"));
        EXPECT_EQ(f.child<QLabel>(audio, QStringLiteral("captureGuideAudio.playFrom"))->text(), QStringLiteral("Play from 0:01"));
        // source() stays with what is shown, so it still names A although the pane's target is
        // already B.
        ASSERT_TRUE(audio->source());
        EXPECT_EQ(audio->source()->sourceId, pair.a.sourceId);

        pair.held.release(pair.b.sourceId);
        // Waits for the words themselves. The transcript label is already there with A's words, so
        // waiting for it to exist would end at once.
        ASSERT_TRUE(f.waitFor([&] {
            return f.text(f.child(audio, QStringLiteral("captureGuideAudio.transcript"))) == QStringLiteral("\u201CWords of B\u201D");
        }));
        EXPECT_EQ(f.child<QLabel>(audio, QStringLiteral("captureGuideAudio.playFrom"))->text(), QStringLiteral("Play from 1:02"));
    }
    {
        SCOPED_TRACE("photo");
        InspectorFixture f;
        // "processing" gives B an availability line that A does not have, so the line shows which
        // photo's details are on screen.
        HeldSourcePair pair = heldPhotoPair(f, QStringLiteral("processing"));
        auto* pane = f.show();
        f.inspect(pair.a);
        CaptureGuidePhotoSourceView* photo = pane->photoView();
        ASSERT_TRUE(photo);
        // The thumbnail fetches its address on its own, so the view having A's address does not
        // mean that the picture has it too.
        ASSERT_TRUE(f.waitFor([&] { return photo->originalURL() == pair.addressA && photo->thumbnail()->imageURL() == pair.addressA; }));
        const auto takenAt = [&] { return f.child<QLabel>(photo, QStringLiteral("captureGuidePhoto.takenAt"))->text(); };
        EXPECT_EQ(takenAt(), QStringLiteral("Taken at 0:01"));
        EXPECT_FALSE(f.child(photo, QStringLiteral("captureGuidePhoto.availability")));

        f.inspect(pair.b);
        ASSERT_EQ(pane->photoView(), photo);
        ASSERT_TRUE(inspectorAsked(f, pair.b.sourceId));
        ASSERT_TRUE(f.engine.settle());
        EXPECT_EQ(photo->thumbnail()->imageURL(), pair.addressA);
        EXPECT_EQ(takenAt(), QStringLiteral("Taken at 0:01"));
        EXPECT_FALSE(f.child(photo, QStringLiteral("captureGuidePhoto.availability")));
        EXPECT_EQ(photo->originalURL(), pair.addressA);

        pair.held.release(pair.b.sourceId);
        ASSERT_TRUE(f.waitFor([&] { return photo->originalURL() == pair.addressB; }));
        // Read without another wait: once the link is B's, the picture, the taken-at line and the
        // availability have to be B's as well, so that no mixture of two photos is ever shown.
        EXPECT_EQ(photo->thumbnail()->imageURL(), pair.addressB);
        EXPECT_EQ(takenAt(), QStringLiteral("Taken at 0:02"));
        ASSERT_TRUE(f.child(photo, QStringLiteral("captureGuidePhoto.availability")));
        EXPECT_EQ(f.text(f.child(photo, QStringLiteral("captureGuidePhoto.availability"))),
                  QStringLiteral("This photo is still being processed."));
        EXPECT_EQ(photo->originalURL(), pair.addressB);
    }
}

// Back to the source shown before the next one answered: the fetch of the
// next one is let go, and its cancelled, empty answer is not the shown
// one's. The audio view keeps the words it fetched, the photo its address.
TEST(CaptureGuideInspector, BackToTheShownSourceBeforeTheNextAnswersKeepsWhatItFetched)
{
    {
        SCOPED_TRACE("audio");
        InspectorFixture f;
        HeldSourcePair pair = heldAudioPair(f);
        auto* pane = f.show();
        f.inspect(pair.a);
        CaptureGuideAudioSourceView* audio = pane->audioView();
        ASSERT_TRUE(audio);
        ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.transcript")) != nullptr; }));

        f.inspect(pair.b);
        ASSERT_TRUE(inspectorAsked(f, pair.b.sourceId));
        // Goes back while B is still held, so A is at once the source on screen and the target
        // again.
        f.inspect(pair.a);
        // Lets the abandoned fetch of B wind up before its gate is opened, so the release below
        // tests a late answer on top of the cancelled one.
        ASSERT_TRUE(f.engine.settle());
        pair.held.release(pair.b.sourceId);
        ASSERT_TRUE(f.engine.settle());
        ASSERT_EQ(pane->audioView(), audio);
        ASSERT_TRUE(audio->source());
        EXPECT_EQ(audio->source()->sourceId, pair.a.sourceId);
        EXPECT_EQ(f.text(f.child(audio, QStringLiteral("captureGuideAudio.transcript"))), QStringLiteral("\u201CWords of A\u201D"));
        EXPECT_EQ(f.child<QLabel>(audio, QStringLiteral("captureGuideAudio.playFrom"))->text(), QStringLiteral("Play from 0:01"));
        auto* unavailable = audio->findChild<QLabel*>(QStringLiteral("captureGuideAudio.unavailable"));
        // findChild also finds hidden widgets, so a label that was made but is not visible is
        // accepted.
        EXPECT_TRUE(!unavailable || !unavailable->isVisible());
    }
    {
        SCOPED_TRACE("photo");
        InspectorFixture f;
        // Both photos are ready here, since this block is about the address and the taken-at line
        // and not about availability.
        HeldSourcePair pair = heldPhotoPair(f, QStringLiteral("ready"));
        auto* pane = f.show();
        f.inspect(pair.a);
        CaptureGuidePhotoSourceView* photo = pane->photoView();
        ASSERT_TRUE(photo);
        // The thumbnail fetches the photo's address on its own, after the
        // view: both have answered before the next photo is asked for.
        ASSERT_TRUE(f.waitFor([&] { return photo->originalURL() == pair.addressA && photo->thumbnail()->imageURL() == pair.addressA; }));

        f.inspect(pair.b);
        ASSERT_TRUE(inspectorAsked(f, pair.b.sourceId));
        f.inspect(pair.a);
        ASSERT_TRUE(f.engine.settle());
        pair.held.release(pair.b.sourceId);
        ASSERT_TRUE(f.engine.settle());
        // The pane must not have built a new view on the way back, or the checks below would read
        // a pointer to the old one.
        ASSERT_EQ(pane->photoView(), photo);
        EXPECT_EQ(photo->originalURL(), pair.addressA);
        EXPECT_EQ(photo->thumbnail()->imageURL(), pair.addressA);
        EXPECT_EQ(f.child<QLabel>(photo, QStringLiteral("captureGuidePhoto.takenAt"))->text(), QStringLiteral("Taken at 0:01"));
    }
}

TEST(CaptureGuideInspector, EscapeInsideThePaneCloses)
{
    InspectorFixture f;
    f.engine.coordinator.setOnline(false);
    auto* pane = f.show();
    // Keyboard focus needs an active window, so this comes before the button is given focus.
    ASSERT_TRUE(f.activate());
    auto* close = f.child<QPushButton>(pane, QStringLiteral("captureGuideInspector.close"));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close inspector (Esc)"));
    // The key goes to a button inside the pane and not to the pane itself, so the test shows that
    // Escape works from wherever the focus is within it.
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Escape);
    EXPECT_EQ(f.closes, 1);
    QTest::mouseClick(close, Qt::LeftButton);
    // The callback merely counts, so the pane is still up and the button can ask a second time.
    EXPECT_EQ(f.closes, 2);
}

} // namespace CaptureGuideInspectorTests
