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

#include <gtest/gtest.h>

namespace CaptureGuideInspectorTests {

using namespace KestraneMac;
using CaptureGuideViewsTestSupport::CaptureGuideViewsFixture;
using CaptureGuideViewsTestSupport::evidence;
using Scripted = KestraneMacTests::CaptureGuideScriptedAPI;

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

Scripted::Answer<CaptureGuideSource> inspectorAnswer(CaptureGuideSource source)
{
    return [source]() -> QCoro::Task<CaptureGuideSource> { co_return source; };
}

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

struct InspectorFixture : CaptureGuideViewsFixture {
    int closes = 0;
    CaptureGuideInspectorPane* pane = nullptr;
    CaptureGuideItem item = CaptureGuideViewsTestSupport::viewSnapshot(QStringLiteral("cap-1"), 2).items().back();

    CaptureGuideInspectorPane* show(std::map<QString, QUrl> urls = {})
    {
        pane = new CaptureGuideInspectorPane(environment(), QStringLiteral("cap-1"), &inspector, [this] { ++closes; }, 320,
                                             window.get());
        pane->setMediaURLs(urls);
        window->layout()->addWidget(pane);
        window->show();
        return pane;
    }
    void inspect(const CaptureGuideEvidence& e) { inspector.setTarget(CaptureGuideInspectorTarget{item, e}); }
};

TEST(CaptureGuideInspector, TitlesFallbacksAndSourceCount)
{
    InspectorFixture f;
    f.engine.coordinator.setOnline(false); // nothing is fetched
    auto* pane = f.show();
    EXPECT_EQ(pane->title(), QStringLiteral("INSPECTOR"));
    EXPECT_EQ(pane->accessibleName(), QStringLiteral("Inspector"));
    EXPECT_TRUE(f.child(pane, QStringLiteral("captureGuideInspector.prompt")));
    EXPECT_FALSE(f.child(pane, QStringLiteral("captureGuideInspector.scroll")));
    struct Case {
        CaptureGuideEvidence evidence;
        QString title;
        QString view;
        QString fallback;
    };
    const std::vector<Case> cases{
        {evidence(QStringLiteral("transcript"), QStringLiteral("t"), 0, QStringLiteral("photo")), QStringLiteral("AUDIO SOURCE"), QStringLiteral("captureGuideAudioSource"), {}},
        {evidence(QStringLiteral("document"), QStringLiteral("d"), 0, QStringLiteral("photo")), QStringLiteral("PHOTO"), QStringLiteral("captureGuidePhotoSource"), {}},
        {evidence(QStringLiteral("media"), QStringLiteral("v"), 0, QStringLiteral("video")), QStringLiteral("PHOTO"), {}, QStringLiteral("Video source")},
        {evidence(QStringLiteral("media"), QStringLiteral("x")), QStringLiteral("PHOTO"), {}, QStringLiteral("Source")},
    };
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
    EXPECT_EQ(f.child<QLabel>(pane, QStringLiteral("captureGuideInspector.sourceCount"))->text(),
              QStringLiteral("2 sources are linked to this note."));
    f.item.evidence.resize(1);
    f.item.title = QStringLiteral("100% done %1");
    f.inspect(f.item.evidence.front());
    EXPECT_FALSE(f.child(pane, QStringLiteral("captureGuideInspector.sourceCount")));
    EXPECT_EQ(f.text(pane->findChild<QWidget*>(QStringLiteral("captureGuideInspector.itemTitle"))),
              QStringLiteral("100% done %1"));
}

TEST(CaptureGuideInspector, TheAudioViewPlaysThroughTheSharedPlayerOrSaysWhyNot)
{
    InspectorFixture f;
    const CaptureGuideEvidence heard = f.item.evidence[1];
    f.engine.api.sources.push_back(inspectorAnswer(
        inspectorSource(heard, QStringLiteral("http://127.0.0.1:9/a.wav"), QStringLiteral("The crack runs north"))));
    auto* pane = f.show();
    f.inspect(heard);
    CaptureGuideAudioSourceView* audio = pane->audioView();
    ASSERT_TRUE(audio);
    ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.transcript")) != nullptr; }));
    EXPECT_EQ(f.text(f.child(audio, QStringLiteral("captureGuideAudio.transcript"))),
              QStringLiteral("\u201CThe crack runs north\u201D"));
    auto* play = f.child<QPushButton>(audio, QStringLiteral("captureGuideAudio.play"));
    ASSERT_TRUE(play);
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Play from 0:10"));
    EXPECT_FALSE(f.child(audio, QStringLiteral("captureGuideAudio.position")));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(f.engine.playback.sourceID(), heard.sourceId);
    EXPECT_EQ(f.engine.playerLog.created, 1);
    EXPECT_TRUE(f.child(audio, QStringLiteral("captureGuideAudio.position")));
    f.engine.playerLog.completion(); // the seek is done: it plays
    ASSERT_TRUE(f.engine.playback.isPlaying());
    EXPECT_EQ(play->property("symbolName").toString(), QStringLiteral("pause.fill"));
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Pause source audio"));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(f.engine.playback.isPlaying());

    // Another source without an address: no playing, the reason instead.
    CaptureGuideEvidence other = evidence(QStringLiteral("transcript"), QStringLiteral("t-2"), -500);
    CaptureGuideSource notReady = inspectorSource(other, std::nullopt, QStringLiteral("Later words"));
    notReady.unavailableReason = QStringLiteral("not_ready");
    f.engine.api.sources.push_back(inspectorAnswer(notReady));
    f.inspect(other);
    EXPECT_EQ(pane->audioView(), audio); // the same view takes the new source
    ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.message")) != nullptr; }));
    EXPECT_EQ(f.text(f.child(audio, QStringLiteral("captureGuideAudio.message"))),
              QStringLiteral("This audio is still processing. You can read the transcript now."));
    EXPECT_FALSE(play->isEnabled());
    EXPECT_EQ(play->property("symbolName").toString(), QStringLiteral("play.fill"));
    EXPECT_EQ(f.child<QLabel>(audio, QStringLiteral("captureGuideAudio.playFrom"))->text(), QStringLiteral("Play from 0:00"));

    // A failed fetch of a source never fetched says so; without permission there is no player.
    f.canPlay = false;
    f.inspect(evidence(QStringLiteral("transcript"), QStringLiteral("t-3"), 0, std::nullopt, QStringLiteral("superseded")));
    ASSERT_TRUE(f.waitFor([&] { return f.child(audio, QStringLiteral("captureGuideAudio.unavailable")) != nullptr; }));
    EXPECT_FALSE(f.child(audio, QStringLiteral("captureGuideAudio.player")));
    EXPECT_TRUE(f.child(audio, QStringLiteral("captureGuideAudio.superseded")));
}

TEST(CaptureGuideInspector, ThePhotoLoadsAndOnlySafeAddressesOpen)
{
    InspectorFixture f;
    KestraneTestSupport::LoopbackHTTPServer server;
    server.on("GET", QStringLiteral("/m-1.png"), KestraneTestSupport::ScriptedResponse::text(200, inspectorPNG(), "image/png"));
    const QUrl known = server.baseURL().resolved(QUrl(QStringLiteral("/m-1.png")));
    const CaptureGuideEvidence photo = f.item.evidence[0];
    // The service hands out a file address: it counts as none, and the known address opens.
    f.engine.api.sources.push_back(inspectorAnswer(inspectorSource(photo, QStringLiteral("file:///etc/passwd"))));
    f.engine.api.sources.push_back(inspectorAnswer(inspectorSource(photo, QStringLiteral("file:///etc/passwd"))));
    auto* pane = f.show({{QStringLiteral("m-1"), known}});
    f.block(QStringLiteral("cap-1")); // the guide the linked notes come from
    f.inspect(photo);
    CaptureGuidePhotoSourceView* view = pane->photoView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(f.waitFor([&] { return view->thumbnail()->displayState() == QStringLiteral("image"); }));
    EXPECT_EQ(f.child<QLabel>(view, QStringLiteral("captureGuidePhoto.takenAt"))->text(), QStringLiteral("Taken at 0:12"));
    ASSERT_TRUE(f.waitFor([&] { return f.engine.api.sources.size() <= 1 && f.child(view, QStringLiteral("captureGuidePhoto.linkedNote")); }));
    EXPECT_EQ(view->originalURL(), known);
    QTest::mouseClick(f.child<QPushButton>(view, QStringLiteral("captureGuidePhoto.openOriginal")), Qt::LeftButton);
    EXPECT_EQ(f.opened, (std::vector<QUrl>{known}));

    // An unavailable photo without any usable address: the line says so, nothing opens.
    CaptureGuideEvidence gone = evidence(QStringLiteral("media"), QStringLiteral("m-9"), std::nullopt, QStringLiteral("photo"),
                                         QStringLiteral("unavailable"));
    f.engine.api.sources.clear();
    f.engine.api.sources.push_back(inspectorAnswer(inspectorSource(gone, QStringLiteral("smb://server/share/p.jpg"))));
    f.inspect(gone);
    ASSERT_TRUE(f.waitFor([&] { return f.child(view, QStringLiteral("captureGuidePhoto.availability")) != nullptr; }));
    EXPECT_EQ(f.text(f.child(view, QStringLiteral("captureGuidePhoto.availability"))),
              QStringLiteral("This photo isn’t available right now. Your note is still saved."));
    EXPECT_FALSE(f.child(view, QStringLiteral("captureGuidePhoto.openOriginal")));
    EXPECT_FALSE(f.child(view, QStringLiteral("captureGuidePhoto.takenAt")));
    EXPECT_FALSE(f.child(view, QStringLiteral("captureGuidePhoto.linkedHeading")));
}

TEST(CaptureGuideInspector, EscapeInsideThePaneCloses)
{
    InspectorFixture f;
    f.engine.coordinator.setOnline(false);
    auto* pane = f.show();
    ASSERT_TRUE(f.activate());
    auto* close = f.child<QPushButton>(pane, QStringLiteral("captureGuideInspector.close"));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close inspector (Esc)"));
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Escape);
    EXPECT_EQ(f.closes, 1);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(f.closes, 2);
}

} // namespace CaptureGuideInspectorTests
