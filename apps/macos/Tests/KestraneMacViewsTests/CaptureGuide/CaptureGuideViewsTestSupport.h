/*
 * Test support for showing capture guide blocks in a real Qt window without the live service or
 * the system clipboard. A canned snapshot feeds a scripted engine, and the fixture wires that
 * engine's coordinator and playback into the environment each block receives. What a block does
 * outward is recorded in the fixture: copied texts in the clipboard, opened links in a list. A
 * test builds the fixture, calls block(), waits for a condition while events run, then finds
 * visible rows and labels and reads their text.
 */
#pragma once

#include <KestraneMacTestSupport/CaptureGuideCoordinatorTestSupport.h>

#include <KestraneMac/Views/CaptureGuide/CaptureGuideDocumentSection.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideRow.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <KestraneDesignSystem/KestraneTextLabel.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace CaptureGuideViewsTestSupport {

using namespace KestraneMac;

// Copied texts, kept instead of the system clipboard.
struct RecordingClipboard final : CaptureGuideClipboard {
    std::vector<QString> texts;
    void setText(const QString& text) override { texts.push_back(text); }
};

// The id is derived from the source, so "m-1" gives "m-1-evidence"; two entries for one source
// within a guide would share an id.
inline CaptureGuideEvidence evidence(const QString& kind, const QString& sourceID, std::optional<std::int64_t> start = std::nullopt,
                                     std::optional<QString> mediaType = std::nullopt, const QString& status = QStringLiteral("ready"))
{
    CaptureGuideEvidence e;
    e.id = sourceID + QStringLiteral("-evidence");
    e.sourceKind = kind;
    e.sourceId = sourceID;
    e.sourceRevision = 1;
    e.relationship = QStringLiteral("supports");
    e.startMs = start;
    e.sourceStatus = status;
    e.mediaType = std::move(mediaType);
    return e;
}

// The engine's test guide with sources: the checkbox heard at 1:05, a photo
// note with a photo and a transcript, and titles of their own.
inline CaptureGuideSnapshot viewSnapshot(const QString& captureID, std::int64_t revision)
{
    CaptureGuideSnapshot s = KestraneMacTests::captureGuideTestSnapshot(captureID, revision);
    s.evaluation.status = QStringLiteral("evaluated");
    s.sections[0].title = QStringLiteral("Site walk");
    // A reference, so the edits and the push_back below land in s. The indexing is unchecked: the
    // base guide must have a section with at least three items.
    auto& items = s.sections[0].items;
    items[0].title = QStringLiteral("Gate closed");
    items[0].evidence = {evidence(QStringLiteral("transcript"), QStringLiteral("transcript-65000-70000"), 65000)};
    items[1].title = QStringLiteral("Which crew?");
    items[2].title = QStringLiteral("Hazards seen");
    CaptureGuideItem photo = KestraneMacTests::captureGuideTestItem(QStringLiteral("photo"));
    photo.title = QStringLiteral("Crack in the north wall");
    photo.detail = QStringLiteral("About 40 cm long");
    photo.position = 3;
    // The photo at 12000 ms falls inside the span named by the transcript's id, 10000 to 15000, so
    // both point at the same moment.
    photo.evidence = {evidence(QStringLiteral("media"), QStringLiteral("m-1"), 12000, QStringLiteral("photo")),
                      evidence(QStringLiteral("transcript"), QStringLiteral("transcript-10000-15000"), 10000)};
    items.push_back(photo);
    return s;
}

// A coordinator over the scripted service that serves viewSnapshot, the
// views' environment over it, and a window to show blocks in.
struct CaptureGuideViewsFixture {
    KestraneMacTests::CaptureGuideCoordinatorFixture engine;
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::vector<QUrl> opened;
    bool canPlay = true;
    CaptureGuideInspectorState inspector;
    // Declared last, so destroyed first: the window deletes its blocks while the inspector and
    // engine they point to still exist.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    explicit CaptureGuideViewsFixture(bool activate = true)
        : engine(activate)
    {
        // Any capture id gets the same guide at revision 2.
        engine.api.guideFallback = [](const QString& id) { return viewSnapshot(id, 2); };
        engine.playback.setPermission([] { return KestraneDocuments::RecordingPlaybackPermission{true, 1}; });
        window->resize(760, 900);
        // Constructing the layout with the window installs it there, which block() relies on when
        // it calls window->layout().
        new QVBoxLayout(window.get());
    }

    // The callbacks capture this, so the fixture must outlive the blocks and stay at one address.
    // canPlay is read at each call, so a test can flip it after the block is made.
    CaptureGuideViewEnvironment environment()
    {
        CaptureGuideViewEnvironment e;
        e.coordinator = &engine.coordinator;
        e.playback = &engine.playback;
        e.canPlayRecordings = [this] { return canPlay; };
        e.openURL = [this](const QUrl& url) { opened.push_back(url); };
        e.loadImage = CaptureGuideViewEnvironment::networkImages();
        e.clipboard = clipboard;
        return e;
    }

    // A block in the window, shown.
    CaptureGuideDocumentSection* block(const QString& captureID)
    {
        // The window is the parent and owns the block; callers get a borrowed pointer. Blocks made
        // by one fixture share its inspector state.
        auto* made = new CaptureGuideDocumentSection(environment(), captureID, &inspector, window.get());
        window->layout()->addWidget(made);
        window->show();
        made->show();
        return made;
    }

    bool activate()
    {
        // Activation is asynchronous, hence the wait. Call block() first, since a window that was
        // never shown can't become active.
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    static bool waitFor(const std::function<bool()>& condition)
    {
        // Runs the event loop while polling, for up to 10 seconds, and returns false on timeout.
        return QTest::qWaitFor(condition, 10000);
    }

    static CaptureGuideRow* row(QWidget* block, const QString& itemID)
    {
        // isVisible() also needs every ancestor to be shown, so a matching row in a hidden parent
        // is passed over.
        for (auto* row : block->findChildren<CaptureGuideRow*>())
            if (row->itemID() == itemID && row->isVisible())
                return row;
        return nullptr;
    }

    // The text of a label of either kind.
    static QString text(QWidget* label)
    {
        // A null or other widget fails both casts and gives an empty string, the same as a blank
        // label.
        if (auto* plain = qobject_cast<QLabel*>(label))
            return plain->text();
        if (auto* wrapped = qobject_cast<KestraneTextLabel*>(label))
            return wrapped->text();
        return {};
    }

    // Searches all descendants by object name and type, skipping hidden matches; null if none is
    // visible.
    template <class T = QWidget>
    static T* child(QWidget* root, const QString& name)
    {
        for (T* widget : root->findChildren<T*>(name))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
};

} // namespace CaptureGuideViewsTestSupport
