// Writes the live-notes views as PNGs beside the test program, for review:
// the block loading, empty, with sections, with a conflict, with a failed
// change, read-only and offline; the inspector on audio, a photo and an
// unavailable source; the add-note sheet and the hidden-items popover.
#include "CaptureGuideViewsTestSupport.h"

#include <KestraneMac/Models/ArtifactMedia.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAddNoteSheet.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideHiddenPopover.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorPane.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuidePhotoThumbnail.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideSourceViews.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QBuffer>
#include <QPainter>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace CaptureGuideGalleryTests {

using namespace KestraneMac;
using CaptureGuideViewsTestSupport::CaptureGuideViewsFixture;
using CaptureGuideViewsTestSupport::evidence;
using Access = CaptureGuideViewModel::Access;
using Connection = CaptureGuideViewModel::Connection;

// Runs the event loop a few times before saving, so that layout and repaints queued by the last
// model change are in the picture.
void galleryShot(QWidget& widget, const QString& name)
{
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    KestraneTestSupport::saveScreenImage(widget, name);
}

// Draws a small picture in memory, a grey wall with a darker band and a slanting line, and returns
// it as PNG bytes. The gallery therefore needs no image file on disk.
QByteArray galleryPhoto()
{
    QImage image(480, 320, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0x8a, 0x95, 0x9c));
    painter.fillRect(QRect(0, 200, 480, 120), QColor(0x5b, 0x63, 0x68));
    painter.setPen(QPen(QColor(0x22, 0x22, 0x22), 4));
    painter.drawLine(120, 40, 190, 260);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(CaptureGuideGallery, WritesTheBlockInspectorSheetAndPopover)
{
    // Declared before the fixtures so that it outlives every view that may still be loading the
    // photo from it.
    KestraneTestSupport::LoopbackHTTPServer server;
    server.on("GET", QStringLiteral("/m-1.png"), KestraneTestSupport::ScriptedResponse::text(200, galleryPhoto(), "image/png"));
    const QUrl photoURL = server.baseURL().resolved(QUrl(QStringLiteral("/m-1.png")));

    {
        // Before anything arrived, then a guide with nothing in it.
        CaptureGuideViewsFixture f(false);
        // Without an account nothing is loaded, so the first picture shows the block as it starts.
        auto* block = f.block(QStringLiteral("cap-loading"));
        galleryShot(*f.window, QStringLiteral("capture-guide-block-loading.png"));
        CaptureGuideViewModel* model = block->model();
        auto projection = model->projection();
        // A revision and the server flag, with no sections, are what separate an empty guide from
        // one that has not arrived.
        projection.snapshot.revision = 2;
        projection.hasServerSnapshot = true;
        model->setProjection(projection);
        model->setAccess(Access::owner);
        model->setConnection(Connection::connected);
        galleryShot(*f.window, QStringLiteral("capture-guide-block-empty.png"));
    }

    CaptureGuideViewsFixture f;
    auto* block = f.block(QStringLiteral("cap-1"));
    ASSERT_TRUE(f.waitFor([&] { return f.row(block, QStringLiteral("check")) != nullptr; }));
    // The states below are put on the model by hand, so the coordinator is taken offline once the
    // guide has loaded. The model is then told it is connected, otherwise the pictures would show
    // the offline state.
    f.engine.coordinator.setOnline(false);
    CaptureGuideViewModel* model = block->model();
    model->setConnection(Connection::connected);
    std::vector<ArtifactMedia> media(1);
    media[0].mediaId = QStringLiteral("m-1");
    media[0].viewUrl = photoURL.toString();
    block->setMedia(media);
    // This edited copy is the base for the later pictures. The conflict and the failure are each
    // added to a fresh copy of it, so neither shows up in the other's picture.
    auto projection = model->projection();
    auto& items = projection.snapshot.sections[0].items;
    items[0].component = CaptureGuideComponent::checkbox(true);
    items[0].answerOrigin = QStringLiteral("evaluator");
    items[0].answered = true;
    items[1].component.selectedOptionId = QStringLiteral("b");
    items[1].answered = true;
    // The item hidden here is also what the popover lists in the last picture.
    items[2].hidden = true;
    projection.snapshot.evaluation.status = QStringLiteral("updating");
    model->setProjection(projection);
    model->setRecentlyUpdatedItemIDs({QStringLiteral("photo")});
    // The photo comes over HTTP and arrives later. Without the wait the picture could show a
    // thumbnail that is still loading.
    ASSERT_TRUE(f.waitFor([&] {
        auto* row = f.row(block, QStringLiteral("photo"));
        auto* thumbnail = row ? row->findChild<CaptureGuidePhotoThumbnail*>() : nullptr;
        return thumbnail && thumbnail->displayState() == QStringLiteral("image");
    }));
    galleryShot(*f.window, QStringLiteral("capture-guide-block-sections.png"));

    auto conflicted = projection;
    conflicted.conflictedResponses[QStringLiteral("single")] = QStringLiteral("op-1");
    model->setProjection(conflicted);
    galleryShot(*f.window, QStringLiteral("capture-guide-block-conflict.png"));
    auto failed = projection;
    failed.failedResponses[QStringLiteral("check")] = QStringLiteral("op-2");
    model->setProjection(failed);
    galleryShot(*f.window, QStringLiteral("capture-guide-block-failed.png"));
    model->setProjection(projection);
    model->setAccess(Access::readOnly);
    galleryShot(*f.window, QStringLiteral("capture-guide-block-read-only.png"));
    // Owner access is put back first, so that the offline picture does not show the read-only
    // state too.
    model->setAccess(Access::owner);
    model->setConnection(Connection::offline);
    galleryShot(*f.window, QStringLiteral("capture-guide-block-offline.png"));

    // The inspector beside nothing else: audio, the photo, an unavailable photo.
    QWidget inspectorWindow;
    inspectorWindow.resize(340, 560);
    // The pane is a child of the window and both are locals. Declared second, it is destroyed
    // first and detaches itself. In the other order the window would try to delete an object on
    // the stack.
    CaptureGuideInspectorPane pane(f.environment(), QStringLiteral("cap-1"), &f.inspector, [] {}, 340, &inspectorWindow);
    pane.resize(340, 560);
    pane.setMediaURLs(block->mediaURLs());
    inspectorWindow.show();
    // The last item of the test guide is the photo note. Its evidence[0] is the photo and
    // evidence[1] the transcript, and the inspector pictures use them in turn.
    const CaptureGuideItem photo = CaptureGuideViewsTestSupport::viewSnapshot(QStringLiteral("cap-1"), 2).items().back();
    CaptureGuideSource heard;
    heard.sourceId = photo.evidence[1].sourceId;
    heard.sourceKind = QStringLiteral("transcript");
    heard.status = QStringLiteral("ready");
    heard.text = QStringLiteral("There is a crack in the north wall, about forty centimetres long.");
    heard.url = QStringLiteral("http://127.0.0.1:9/a.wav");
    // The detail carries the same source id as the evidence and is stored before the target is
    // set, so the pane can show the transcript text when it opens.
    model->updateSourceDetail(heard.sourceId, heard);
    f.inspector.setTarget(CaptureGuideInspectorTarget{photo, photo.evidence[1]});
    galleryShot(inspectorWindow, QStringLiteral("capture-guide-inspector-audio.png"));
    f.inspector.setTarget(CaptureGuideInspectorTarget{photo, photo.evidence[0]});
    // The photo view is checked for null because the pane was showing audio until now.
    ASSERT_TRUE(f.waitFor([&] { return pane.photoView() && pane.photoView()->thumbnail()->displayState() == QStringLiteral("image"); }));
    galleryShot(inspectorWindow, QStringLiteral("capture-guide-inspector-photo.png"));
    f.inspector.setTarget(CaptureGuideInspectorTarget{
        photo, evidence(QStringLiteral("media"), QStringLiteral("m-9"), std::nullopt, QStringLiteral("photo"), QStringLiteral("unavailable"))});
    // "m-9" is not in the block's media and is marked unavailable. Waiting for the placeholder
    // makes sure the previous photo has gone before the picture is taken.
    ASSERT_TRUE(f.waitFor([&] { return pane.photoView()->thumbnail()->displayState() == QStringLiteral("placeholder"); }));
    galleryShot(inspectorWindow, QStringLiteral("capture-guide-inspector-unavailable.png"));

    block->setAddingNote(true);
    CaptureGuideAddNoteSheet* sheet = block->addNoteSheet();
    sheet->findChild<QPlainTextEdit*>(QStringLiteral("captureGuideAddNote.text"))->setPlainText(QStringLiteral("Bring the long ladder tomorrow."));
    galleryShot(*sheet, QStringLiteral("capture-guide-add-note.png"));
    // Closed before the hidden list opens, so the sheet and the popover are not up together.
    block->setAddingNote(false);

    block->setShowsHiddenList(true);
    galleryShot(*block->hiddenPopover(), QStringLiteral("capture-guide-hidden-items.png"));
}

} // namespace CaptureGuideGalleryTests
