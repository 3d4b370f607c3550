// The detail column's routing and rights, the pending capture's page (its
// texts, progress and recovery, "Try Again" while its retry runs) and the
// column inside the project workspace, driven by object name.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Persistence/ArtifactReadCache.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPhotos.h>
#include <KestraneMac/Views/ArtifactDetail/PendingCaptureDetail.h>
#include <KestraneMac/Views/ArtifactDetail/SpeakerAttributionRow.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>
#include <KestraneTestSupport/TestDesktop.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace ArtifactDetailViewTests {

using namespace KestraneMac;
using KestraneTestSupport::screenChild;
using KestraneTestSupport::screenShows;

// The common starting point: a ready audio recording. Tests that need another status or more
// fields change the copy they get.
Artifact artifact(const QString& id, const QString& title)
{
    Artifact a;
    a.artifactId = id;
    a.title = title;
    a.type = QStringLiteral("audio_recording");
    a.status = QStringLiteral("ready");
    a.timestamp = QStringLiteral("2026-03-04T10:00:00Z");
    return a;
}

// A detail that differs from its bare row in every respect remoteInputs looks at: one photo, one
// person and both rights. A page that falls back to the row is therefore easy to tell from one
// that uses the detail. The photo has no viewing address.
ArtifactDetailResponse detail(const QString& id, const QString& title)
{
    ArtifactDetailResponse d;
    d.artifact = artifact(id, title);
    ArtifactMedia media;
    media.mediaId = QStringLiteral("m1");
    media.type = QStringLiteral("photo");
    d.media = {media};
    ArtifactPerson person;
    person.personId = QStringLiteral("p1");
    person.name = QStringLiteral("Ana");
    d.people = {person};
    d.canEditPeople = true;
    d.canManagePeople = true;
    return d;
}

// A task of note "n1", assigned to the person with that id if one is given.
KestraneTask noteTask(const char* id, const char* title, const char* personID)
{
    KestraneTask task;
    task.taskId = QString::fromLatin1(id);
    task.title = QString::fromLatin1(title);
    task.artifactId = QStringLiteral("n1");
    // A null id leaves the assignee unset, which is how a test makes an unassigned task.
    if (personID)
        task.assigneePersonId = QString::fromLatin1(personID);
    return task;
}

// Each call makes a new id, so a test that wants to update a capture must change and pass on the
// same object instead of calling this again. Neither an audio file nor a note on the service is
// set, and both matter to what the page offers.
PendingCapture capture(const QString& title, PendingCaptureStatus status)
{
    PendingCapture c;
    c.id = QUuid::createUuid();
    c.title = title;
    c.status = status;
    return c;
}

// The selection works with the id of the list item, which is made from the capture, and not with
// the capture's own UUID.
QString listID(const PendingCapture& c)
{
    return ArtifactListItem::pending(c).id();
}

TEST(ArtifactDetailRules, RemoteInputsComeOnlyFromADetailOfExactlyTheRowsArtifact)
{
    const Artifact row = artifact(QStringLiteral("abc"), QStringLiteral("Row title"));
    struct Case {
        const char* name;
        std::optional<ArtifactDetailResponse> detail;
        bool fromDetail;
    };
    // The match is on the exact id. A detail left over from another note must not lend its people,
    // photos or rights to the row that is now selected.
    const std::vector<Case> cases{
        {"no detail", std::nullopt, false},
        {"the same artifact", detail(QStringLiteral("abc"), QStringLiteral("Newer title")), true},
        {"another artifact", detail(QStringLiteral("xyz"), QStringLiteral("Other")), false},
        {"an id differing in letter case", detail(QStringLiteral("ABC"), QStringLiteral("Shouted")), false},
    };
    for (const Case& c : cases) {
        const RemoteArtifactInputs inputs = ArtifactDetailView::remoteInputs(row, c.detail);
        if (c.fromDetail) {
            EXPECT_EQ(inputs.artifact, c.detail->artifact) << c.name;
            EXPECT_EQ(inputs.media.size(), 1u) << c.name;
            EXPECT_EQ(inputs.people.size(), 1u) << c.name;
            EXPECT_TRUE(inputs.canEditPeople && inputs.canManagePeople) << c.name;
        } else {
            // On a mismatch the result is built from the row alone, with empty lists and no
            // rights. Rights left standing would let the user edit a note whose detail has not
            // arrived.
            EXPECT_EQ(inputs.artifact, row) << c.name;
            EXPECT_TRUE(inputs.media.empty() && inputs.people.empty()) << c.name;
            EXPECT_FALSE(inputs.canEditPeople || inputs.canManagePeople) << c.name;
        }
    }
}

TEST(ArtifactDetailRules, NavigationTitleFollowsTheRow)
{
    // With nothing selected the title falls back to the application's name.
    EXPECT_EQ(ArtifactDetailView::navigationTitle(std::nullopt), QStringLiteral("Kestrane"));
    EXPECT_EQ(ArtifactDetailView::navigationTitle(ArtifactListItem::pending(capture(QStringLiteral("Site walk"),
                                                                                    PendingCaptureStatus::queued))),
              QStringLiteral("Site walk"));
    EXPECT_EQ(ArtifactDetailView::navigationTitle(ArtifactListItem::remote(artifact(QStringLiteral("a"), QStringLiteral("Standup")))),
              QStringLiteral("Standup"));
}

TEST(PendingCaptureRules, FailureDescription)
{
    const QString saved = QStringLiteral("Your recording is saved on this Mac.");
    struct Case {
        QString error;
        bool recoverable;
        QString shown;
    };
    // The error is trimmed first. For a recoverable capture it gets a full stop unless it already
    // ends in one, or in an exclamation or question mark, and then the sentence about the saved
    // recording: "  Upload failed \n" becomes "Upload failed. Your recording is saved on this
    // Mac." A blank error leaves that sentence alone, or nothing at all if the capture cannot be
    // recovered.
    const std::vector<Case> cases{
        {QStringLiteral("  Upload failed \n"), true, QStringLiteral("Upload failed. ") + saved},
        {QStringLiteral("Upload failed!"), true, QStringLiteral("Upload failed! ") + saved},
        {QStringLiteral("Is the disk full?"), true, QStringLiteral("Is the disk full? ") + saved},
        {QStringLiteral("Stopped."), true, QStringLiteral("Stopped. ") + saved},
        {QStringLiteral("   "), true, saved},
        {QStringLiteral("  Upload failed \n"), false, QStringLiteral("Upload failed")},
        {QStringLiteral(" \n\t"), false, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PendingCapturePresentation::failureDescription(c.error, c.recoverable), c.shown)
            << c.error.toStdString() << c.recoverable;
}

TEST(PendingCaptureRules, StatusTitlesProgressAndLine)
{
    using S = PendingCaptureStatus;
    struct Case {
        S status;
        const char* title;
        std::optional<double> progress;
    };
    // The fractions rise in the order in which a capture moves through its stages. A failed
    // capture has no fraction at all, which is not the same as zero: its page shows no bar.
    const std::vector<Case> cases{{S::finalizing, "Saving capture", 0.05},  {S::queued, "Queued", 0.10},
                                  {S::creatingArtifact, "Creating note", 0.25}, {S::uploading, "Uploading", 0.50},
                                  {S::processing, "Generating notes", 0.78}, {S::failed, "Needs attention", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(PendingCaptureDetail::statusTitle(c.status), QString::fromLatin1(c.title));
        EXPECT_EQ(PendingCaptureDetail::progress(c.status), c.progress) << c.title;
    }

    const QString uploadingLine = QStringLiteral("Kestrane is securely uploading this capture and generating your notes.");
    EXPECT_EQ(PendingCaptureDetail::statusDescription(capture(QStringLiteral("t"), S::finalizing)),
              QStringLiteral("Your capture is already in All notes while Kestrane finishes saving the audio."));
    // Without an error to show, a failed capture falls back to the same line as an uploading one;
    // its status title is what tells the two apart.
    EXPECT_EQ(PendingCaptureDetail::statusDescription(capture(QStringLiteral("t"), S::failed)), uploadingLine)
        << "a failed capture without an error";
    // The same status gave the line about saving the audio just above, so the changed result is
    // due to the error alone. With no local file the sentence about the saved recording is not
    // added.
    PendingCapture erring = capture(QStringLiteral("t"), S::finalizing);
    erring.lastError = QStringLiteral("Disk full");
    EXPECT_EQ(PendingCaptureDetail::statusDescription(erring), QStringLiteral("Disk full"))
        << "the error wins whatever the status; no audio on disk";
}

class ArtifactDetailViewTest : public ::testing::Test {
protected:
    MacAppModel& model() { return *harness.model; }
    ArtifactDetailView& show()
    {
        // The view is made here and not in the fixture's constructor, so a test can first put the
        // model in the state the view should open on. Later changes to the model then test how an
        // open view follows it.
        view = std::make_unique<ArtifactDetailView>(model());
        view->resize(900, 700);
        view->show();
        // Lets Qt deliver the show and layout events, so that sizes and visibility are settled
        // before they are checked.
        QApplication::processEvents();
        return *view;
    }
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return screenChild<T>(*view, name);
    }
    bool shown(const QString& name) const { return screenShows(*view, name); }
    QString textOf(const QString& name) const { return find<QLabel>(name)->text(); }
    // A file with content, so that the capture has audio to retry.
    QString audioFile()
    {
        const QString path = harness.folder.filePath(QStringLiteral("capture.m4a"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed and flushed when it leaves scope on return, so its content is on disk
        // by the time the path is used.
        file.write("audio");
        return path;
    }

    // The harness owns the model that the view refers to. Being declared first, it is destroyed
    // after the view.
    MacAppModelTestSupport::ModelHarness harness;
    std::unique_ptr<ArtifactDetailView> view;
};

TEST_F(ArtifactDetailViewTest, RoutesOnTheSelectionAndTheLoad)
{
    const Artifact listed = artifact(QStringLiteral("n1"), QStringLiteral("Listed title"));
    PendingCapture pending = capture(QStringLiteral("Walkthrough"), PendingCaptureStatus::uploading);
    // Notes of the open project: selectable though not in the notes list.
    model().setProjectArtifacts({listed, artifact(QStringLiteral("n2"), QStringLiteral("Second"))});
    model().setPendingCaptures({pending});
    show();
    // The spy is attached after the view is shown, so it records the changes of title that follow
    // and not those made while the view was built.
    QSignalSpy titles(view.get(), &ArtifactDetailView::navigationTitleChanged);

    // Nothing selected.
    EXPECT_EQ(view->route(), ArtifactDetailView::Route::empty);
    EXPECT_TRUE(shown("artifactDetail.empty"));
    EXPECT_EQ(textOf("artifactDetail.empty.title"), "Select a note");
    EXPECT_EQ(view->navigationTitle(), "Kestrane");
    EXPECT_EQ(view->windowTitle(), "Kestrane");
    KestraneTestSupport::saveScreenImage(*view, "artifact-detail-empty.png");

    // A pending capture shows its page even while a detail loads.
    model().setIsLoadingDetail(true);
    // The loading flag was set first on purpose. It concerns a note's detail, so a selected
    // capture has to win over it.
    model().setSelectedItemID(listID(pending));
    EXPECT_EQ(view->route(), ArtifactDetailView::Route::pending);
    EXPECT_TRUE(shown("pendingCapture"));
    EXPECT_EQ(view->navigationTitle(), "Walkthrough");
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_EQ(titles.last().at(0).toString(), "Walkthrough");

    // A note whose detail loads: "Opening", even when the detail already holds it.
    model().setSelectedDetail(detail(QStringLiteral("n1"), QStringLiteral("Detail title")));
    // The detail for this note is already in place, yet the loading flag decides. The two titles
    // differ on purpose, so the text shown reveals that it comes from the row.
    model().setSelectedItemID(QStringLiteral("n1"));
    EXPECT_EQ(view->route(), ArtifactDetailView::Route::loading);
    EXPECT_EQ(textOf("artifactDetail.loading.text"), QStringLiteral("Opening Listed title\u2026"));
    EXPECT_FALSE(view->pendingDetail()) << "the replaced page goes with its state";
    KestraneTestSupport::saveScreenImage(*view, "artifact-detail-loading.png");

    // Loaded: the detail's inputs, while the title stays the row's.
    model().setIsLoadingDetail(false);
    // No events are processed in between: the view changes its route within the model's setter.
    EXPECT_EQ(view->route(), ArtifactDetailView::Route::remote);
    ASSERT_TRUE(view->remoteDetail());
    // The page's content takes the detail's title while the window keeps the row's. Both are
    // checked, since each has its own source.
    EXPECT_EQ(view->remoteDetail()->inputs().artifact.title, "Detail title");
    EXPECT_TRUE(view->remoteDetail()->inputs().canEditPeople);
    EXPECT_EQ(view->navigationTitle(), "Listed title");

    // Another note selected with no load between: the same page, the row's
    // artifact, no media, no people and no rights.
    RemoteArtifactDetail* page = view->remoteDetail();
    // The model still holds the detail of "n1" at this point. The view must notice that the ids
    // differ and fall back to the row, as remoteInputs does in the rules test above.
    model().setSelectedItemID(QStringLiteral("n2"));
    // The page object is reused between notes, so whatever it keeps of its own has to be brought
    // up to date from the new inputs.
    EXPECT_EQ(view->remoteDetail(), page);
    EXPECT_EQ(page->inputs().artifact.artifactId, "n2");
    EXPECT_TRUE(page->inputs().media.empty() && page->inputs().people.empty());
    EXPECT_FALSE(page->inputs().canEditPeople || page->inputs().canManagePeople);
    EXPECT_EQ(view->navigationTitle(), "Second");

    model().setSelectedItemID(std::nullopt);
    EXPECT_EQ(view->route(), ArtifactDetailView::Route::empty);
    EXPECT_FALSE(view->remoteDetail());
}

TEST_F(ArtifactDetailViewTest, APendingCapturesPageFollowsItsRecord)
{
    PendingCapture pending = capture(QStringLiteral("Site walk"), PendingCaptureStatus::uploading);
    // The blank lines and spaces around the note check that the page trims it before showing it.
    pending.note = QStringLiteral("\n\n  Check the north wall  \n");
    pending.lastError = QStringLiteral("Network lost");
    model().setPendingCaptures({pending});
    model().setSelectedItemID(listID(pending));
    show();
    EXPECT_EQ(textOf("pendingCapture.status"), "Uploading");
    EXPECT_EQ(textOf("pendingCapture.title"), "Site walk");
    EXPECT_EQ(find<KestraneTextLabel>("pendingCapture.description")->text(), "Network lost")
        << "an uploading capture with an error shows the error";
    EXPECT_TRUE(shown("pendingCapture.progress"));
    // The stage's fraction of 0.50 appears on the bar as 50.
    EXPECT_EQ(find<QProgressBar>("pendingCapture.progress")->value(), 50);
    EXPECT_TRUE(shown("pendingCapture.note"));
    EXPECT_EQ(textOf("pendingCapture.note"), "Check the north wall");
    EXPECT_FALSE(shown("pendingCapture.retry"));
    EXPECT_FALSE(find("pendingCapture.liveNotes")) << "no note on the service yet";
    KestraneTestSupport::saveScreenImage(*view, "artifact-detail-pending-uploading.png");

    // Each status in turn, for the gallery.
    for (PendingCaptureStatus status : {PendingCaptureStatus::finalizing, PendingCaptureStatus::queued,
                                        PendingCaptureStatus::creatingArtifact, PendingCaptureStatus::processing}) {
        // The record keeps its id, so the list item and the selection stay valid and the open page
        // has to follow the change in place.
        pending.status = status;
        // The error is removed as well; left in place, it would be shown in the description
        // instead of the status's own line.
        pending.lastError.reset();
        model().setPendingCaptures({pending});
        EXPECT_EQ(textOf("pendingCapture.status"), PendingCaptureDetail::statusTitle(status));
        KestraneTestSupport::saveScreenImage(
            *view, QStringLiteral("artifact-detail-pending-%1.png").arg(int(status)));
    }

    // Its note on the service: the live notes, saving until it fails.
    pending.serverArtifactID = QStringLiteral("srv-1");
    // A note made of white space is empty once trimmed, so its box has to disappear although the
    // field is set.
    pending.note = QStringLiteral("  \n ");
    model().setPendingCaptures({pending});
    EXPECT_FALSE(shown("pendingCapture.note")) << "a blank note shows no box";
    ASSERT_TRUE(shown("pendingCapture.liveNotes"));

    // Failed without audio: no retry, the explanation instead.
    pending.status = PendingCaptureStatus::failed;
    // No audio file was given, so the capture cannot be recovered: the error appears trimmed,
    // without the sentence about the saved recording, and no retry is offered.
    pending.lastError = QStringLiteral("  Upload failed ");
    model().setPendingCaptures({pending});
    EXPECT_EQ(textOf("pendingCapture.status"), "Needs attention");
    // The symbol is read from a property, because a drawn icon could not be compared by name.
    EXPECT_EQ(find<QWidget>("pendingCapture.badge")->property("symbolName").toString(), "exclamationmark.triangle.fill");
    EXPECT_FALSE(shown("pendingCapture.progress"));
    EXPECT_FALSE(shown("pendingCapture.retry"));
    EXPECT_TRUE(shown("pendingCapture.noRetry"));
    EXPECT_EQ(find<KestraneTextLabel>("pendingCapture.description")->text(), "Upload failed");
    KestraneTestSupport::saveScreenImage(*view, "artifact-detail-pending-failed.png");
}

// With living captures a saving capture's live notes are its living
// document, not the capture guide: its page shows the status card alone,
// never the guide's card from the service's template, whatever its status.
TEST_F(ArtifactDetailViewTest, ALivingCapturesPageShowsNoCaptureGuideCardWhileItIsSaved)
{
    model().setLivingCapturesEnabled(true);
    PendingCapture pending = capture(QStringLiteral("Site walk"), PendingCaptureStatus::finalizing);
    // Without a note on the service the live notes would be missing for that reason alone. Setting
    // the id makes sure that the living captures setting is what hides them.
    pending.serverArtifactID = QStringLiteral("srv-1");
    model().setPendingCaptures({pending});
    model().setSelectedItemID(listID(pending));
    show();
    // The failed status is included: a failure must not bring the guide's card back.
    for (PendingCaptureStatus status : {PendingCaptureStatus::finalizing, PendingCaptureStatus::uploading,
                                        PendingCaptureStatus::processing, PendingCaptureStatus::failed}) {
        pending.status = status;
        model().setPendingCaptures({pending});
        EXPECT_EQ(textOf("pendingCapture.status"), PendingCaptureDetail::statusTitle(status));
        EXPECT_FALSE(find("pendingCapture.liveNotes")) << int(status);
        EXPECT_FALSE(find("captureGuide.card")) << int(status);
    }
    pending.status = PendingCaptureStatus::finalizing;
    model().setPendingCaptures({pending});
    KestraneTestSupport::saveScreenImage(*view, "artifact-detail-pending-living-saving.png");

    // Living captures off: the capture guide's card is its live notes again.
    model().setLivingCapturesEnabled(false);
    // The open page reacts to the setting itself; nothing is selected again and the record is not
    // touched.
    EXPECT_TRUE(shown("pendingCapture.liveNotes"));
    model().setLivingCapturesEnabled(true);
    EXPECT_FALSE(find("pendingCapture.liveNotes"));
}

// Every text of the status card is drawn whole, at the widths a detail column
// has: the status title on one line, the capture's title and the status line
// wrapped onto as many lines as they need, the note in its box; the card
// stands centred.
TEST_F(ArtifactDetailViewTest, ThePendingCapturesCardShowsEveryLineOfItsTexts)
{
    // Title and note are long enough to need wrapping at the narrower widths; with short texts the
    // height checks would prove nothing.
    PendingCapture pending = capture(QStringLiteral("Walkthrough of the north yard with the site team"),
                                     PendingCaptureStatus::finalizing);
    pending.note = QStringLiteral("Check the north wall before the pour, and the east formwork bracing.");
    model().setPendingCaptures({pending});
    model().setSelectedItemID(listID(pending));
    show();
    for (const int width : {900, 620, 420}) {
        view->resize(width, 700);
        // The new width reaches the labels through layout events, so they must be handled before
        // anything is measured.
        QApplication::processEvents();
        SCOPED_TRACE(width);
        auto* status = find<QLabel>(QStringLiteral("pendingCapture.status"));
        // The size hint is the width the title needs on one line, so a narrower label would cut
        // it.
        EXPECT_GE(status->width(), status->sizeHint().width()) << "the status title is cut";
        for (const char* name : {"pendingCapture.title", "pendingCapture.note"}) {
            auto* label = find<QLabel>(QString::fromLatin1(name));
            // heightForWidth gives the height the wrapped text needs at the width the label really
            // got. A smaller height means that the last lines are not drawn.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << " loses lines";
        }
        auto* line = find<KestraneTextLabel>(QStringLiteral("pendingCapture.description"));
        EXPECT_EQ(line->text(), QStringLiteral("Your capture is already in All notes while Kestrane finishes saving the audio."));
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the status line loses its last lines";
        // The height check alone would pass for a very narrow and tall label. Limiting the number
        // of lines makes sure that the text also gets a reasonable width.
        EXPECT_LE(line->lines(line->width()).size(), 3) << "the status line is squeezed to a sliver";
        EXPECT_LE(line->width(), 420);
        // The card stands in the middle of its page.
        auto* card = find<QWidget>(QStringLiteral("pendingCapture.card"));
        // The card's parent is a container inside the page, so the page is two levels up. The
        // card's centre is mapped to the page's coordinates before the two are compared.
        QWidget* page = card->parentWidget()->parentWidget();
        // Halving whole pixels loses up to one, both here and in the layout, so a difference of
        // two is allowed.
        EXPECT_NEAR(card->mapTo(page, card->rect().center()).x(), page->width() / 2, 2);
    }
    view->resize(900, 700);
    KestraneTestSupport::saveScreenImage(*view, "artifact-detail-pending-saving.png");
}

TEST_F(ArtifactDetailViewTest, TryAgainIsDisabledWhileItsRetryRuns)
{
    PendingCapture failed = capture(QStringLiteral("Interview"), PendingCaptureStatus::failed);
    // The file makes the capture recoverable. It brings both the retry button and the sentence
    // that the recording is saved.
    failed.localFilePath = audioFile();
    failed.lastError = QStringLiteral("Upload failed");
    model().setPendingCaptures({failed});
    model().setSelectedItemID(listID(failed));
    show();
    EXPECT_EQ(find<KestraneTextLabel>("pendingCapture.description")->text(),
              QStringLiteral("Upload failed. Your recording is saved on this Mac."));
    auto* retry = find<QPushButton>("pendingCapture.retry");
    ASSERT_TRUE(retry && retry->isVisibleTo(view.get()));
    ASSERT_TRUE(retry->isEnabled());
    KestraneTestSupport::saveScreenImage(*view, "artifact-detail-pending-retry.png");

    // The signal fires once when a retry starts and once when it ends, so the count shows how many
    // retries ran: 1 while the first is under way, 2 after its end.
    QSignalSpy retrying(&model(), &MacAppModel::retryingCapturesChanged);
    QTest::mouseClick(retry, Qt::LeftButton);
    // The save runs on the queue's worker: nothing has ended yet.
    EXPECT_TRUE(model().isRetrying(failed.id));
    // The button is disabled within the click itself, which leaves no moment in which a second
    // click could start another retry.
    EXPECT_FALSE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    model().retry(failed); // a second start from elsewhere is refused too
    EXPECT_EQ(retrying.count(), 1);

    // The retry's outcome is not checked, just that it ends and the model gives up its mark on the
    // capture.
    ASSERT_TRUE(harness.waitUntil([&] { return !model().isRetrying(failed.id); }));
    EXPECT_EQ(retrying.count(), 2) << "one retry started and ended";
    // What the page offers afterwards depends on the status the capture has reached: the button is
    // either usable again or gone. A button that stays visible and disabled would be the failure.
    EXPECT_TRUE(retry->isEnabled() || !retry->isVisibleTo(view.get()));
}

TEST_F(ArtifactDetailViewTest, SwitchingCapturesClosesTheInspector)
{
    PendingCapture first = capture(QStringLiteral("First"), PendingCaptureStatus::processing);
    first.serverArtifactID = QStringLiteral("srv-1");
    PendingCapture second = capture(QStringLiteral("Second"), PendingCaptureStatus::processing);
    second.serverArtifactID = QStringLiteral("srv-2");
    model().setPendingCaptures({first, second});
    model().setSelectedItemID(listID(first));
    show();
    PendingCaptureDetail* page = view->pendingDetail();
    ASSERT_TRUE(page);
    // An id for the item and one for the source are enough for the inspector to have something to
    // show.
    CaptureGuideInspectorTarget target;
    target.item.id = QStringLiteral("item");
    target.evidence.sourceId = QStringLiteral("src");
    page->inspector()->setTarget(target);
    page->inspector()->setPresented(true);
    ASSERT_TRUE(page->inspectorSheet());
    EXPECT_EQ(page->inspectorSheet()->objectName(), "pendingCapture.inspector");
    EXPECT_EQ(page->inspectorSheet()->windowTitle(), "Inspector") << "an untitled window shows the application's id";

    // Closing keeps the target.
    page->inspector()->setPresented(false);
    // The window goes after a turn of the event loop, so its end is waited for; the target is read
    // once it is gone.
    EXPECT_TRUE(harness.waitUntil([&] { return !page->inspectorSheet(); }));
    EXPECT_TRUE(page->inspector()->target());
    // The inspector is opened again so that the switch below takes place with it on screen, which
    // is the case that matters.
    page->inspector()->setPresented(true);

    model().setSelectedItemID(listID(second));
    ASSERT_TRUE(view->pendingDetail());
    EXPECT_NE(view->pendingDetail()->pending().id, first.id);
    // The target is checked as well as the visibility. Closing alone keeps the target, so a
    // leftover one would tie the second capture's inspector to an item of the first.
    EXPECT_FALSE(view->pendingDetail()->inspector()->isPresented());
    EXPECT_FALSE(view->pendingDetail()->inspector()->target());
}

// A background update of the open note (its status, its text, a speaker
// named elsewhere) keeps a speaker being named and a task's open Reassign
// menu; the dialog goes only with its speaker.
TEST_F(ArtifactDetailViewTest, ANoteUpdatedInTheBackgroundKeepsWhatTheUserHasOpen)
{
    // Both speakers are unidentified, which leaves their rows on the page with the action for
    // entering a name.
    const auto speaker = [](const char* id, const char* label) {
        ArtifactSpeakerAttribution s;
        s.speakerId = QString::fromLatin1(id);
        s.speakerLabel = QString::fromLatin1(label);
        s.source = QStringLiteral("system_audio");
        s.method = QStringLiteral("unidentified");
        return s;
    };
    ArtifactDetailResponse loaded = detail(QStringLiteral("n1"), QStringLiteral("Site walk"));
    loaded.artifact.status = QStringLiteral("processing");
    loaded.artifact.source = QStringLiteral("desktop_capture");
    loaded.artifact.processing = ArtifactProcessing{};
    // The positions matter further down: "s1" is the speaker being named in the dialog, and "s2",
    // at index 1, is the one named elsewhere.
    loaded.artifact.processing->speakerAttributions = std::vector{speaker("s1", "A"), speaker("s2", "B")};
    KestraneTask task;
    task.taskId = QStringLiteral("t1");
    task.title = QStringLiteral("Fix the roof");
    task.artifactId = QStringLiteral("n1");
    model().setProjectArtifacts({loaded.artifact});
    model().setSelectedDetailTasks({task});
    model().setSelectedDetail(loaded);
    model().setSelectedItemID(QStringLiteral("n1"));
    show();
    ASSERT_EQ(view->route(), ArtifactDetailView::Route::remote);

    auto* row = find<SpeakerAttributionRow>(QStringLiteral("speakerRow.s1"));
    ASSERT_TRUE(row);
    // The action is triggered directly, so no menu of the row has to be opened and closed before
    // the dialog appears.
    row->findChild<QAction*>(QStringLiteral("speakerRow.enterName"))->trigger();
    // A QPointer turns null when its widget is deleted. The later checks on the dialog and the
    // menu therefore test that these very objects survived, not that similar ones exist.
    const QPointer<QDialog> naming = row->namingDialog();
    ASSERT_TRUE(naming);
    const QPointer<QLineEdit> field = naming->findChild<QLineEdit*>(QStringLiteral("speakerRow.naming.field"));
    field->setText(QStringLiteral("Bea"));
    auto* reassign = find<QToolButton>(QStringLiteral("assignedTasks.task.t1.reassign"));
    ASSERT_TRUE(reassign);
    const QPointer<QMenu> menu = reassign->menu();
    // popup returns at once, unlike exec, so the menu can stay open while the test changes the
    // model behind it.
    menu->popup(reassign->mapToGlobal(QPoint(0, reassign->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.data()));
    // Each update builds on the ones before, as the same detail is changed and set again.
    const auto update = [&](const std::function<void(ArtifactDetailResponse&)>& change) {
        change(loaded);
        model().setSelectedDetail(loaded);
        // Widgets that the view discards with deleteLater live until this event is handled.
        // Sending it here makes a wrongly replaced dialog or menu vanish at once, so that its
        // QPointer tells the truth.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    // The service finishes the note (which may now be linked to a meeting)
    // and rewrites its text.
    update([](ArtifactDetailResponse& d) {
        d.artifact.status = QStringLiteral("ready");
        d.artifact.description = QStringLiteral("Walk with the owner.");
        d.artifact.updatedAt = QStringLiteral("2026-03-04T11:00:00Z");
    });
    ASSERT_TRUE(naming && menu);
    EXPECT_TRUE(naming->isVisible());
    // The name has been typed but not confirmed, so it exists nowhere except in this field.
    // Rebuilding the dialog would lose it.
    EXPECT_EQ(field->text(), "Bea");
    EXPECT_TRUE(menu->isVisible());
    // The pointer is compared, not just the name: a new row under the same object name would have
    // lost its dialog.
    EXPECT_EQ(find<QWidget>(QStringLiteral("speakerRow.s1")), row);
    EXPECT_TRUE(shown(QStringLiteral("peopleBlock.linkCalendar")));

    // Another speaker is named elsewhere: its row says so, this one stays.
    update([](ArtifactDetailResponse& d) { d.artifact.processing->speakerAttributions->at(1).name = QStringLiteral("Cy"); });
    ASSERT_TRUE(naming && menu);
    EXPECT_EQ(field->text(), "Bea");
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("speakerRow.s2.name"))->text(), "Cy");

    // A new person on the note: the list shows them, the dialog stays, and
    // the open menu offers them.
    update([](ArtifactDetailResponse& d) {
        ArtifactPerson bo;
        bo.personId = QStringLiteral("p2");
        bo.name = QStringLiteral("Bo");
        d.people.push_back(bo);
    });
    ASSERT_TRUE(naming && menu);
    EXPECT_TRUE(shown(QStringLiteral("peopleSection.person.p2")));
    EXPECT_TRUE(menu->isVisible());
    // The entry is looked for in the menu that is already open, which shows that its actions were
    // added to in place.
    ASSERT_TRUE(menu->findChild<QAction*>(QStringLiteral("assignedTasks.assign.p2")));
    EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("assignedTasks.assign.p2"))->text(), "Bo");
    // The menu has served its purpose; the last step concerns the dialog and its row.
    menu->hide();

    // Once a person claims the speaker, its row and the dialog go.
    update([](ArtifactDetailResponse& d) { d.people[1].speakerId = QStringLiteral("s1"); });
    // The second person is Bo, added in the step before. Giving him the id of "s1" leaves that
    // speaker nobody to name, and the null pointer shows that the dialog was really deleted.
    EXPECT_FALSE(naming);
    EXPECT_FALSE(find<QWidget>(QStringLiteral("speakerRow.s1")));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("speakerRow.s2")));
}

// A task's Reassign menu stays open while the rest of the note changes
// elsewhere: the note renamed, a person renamed or added, another task
// ticked. Only the row whose own task changes is made again; the others are
// the same rows, their menus following the people.
TEST_F(ArtifactDetailViewTest, ATasksReassignMenuStaysOpenThroughChangesElsewhereInTheNote)
{
    ArtifactDetailResponse loaded = detail(QStringLiteral("n1"), QStringLiteral("Site walk"));
    // The first two tasks belong to Ana and the third to nobody, so later steps can change a
    // neighbour in the same group and a task outside it while the menu of "t1" is open.
    std::vector<KestraneTask> tasks{noteTask("t1", "Fix the roof", "p1"), noteTask("t2", "Order the tiles", "p1"),
                                    noteTask("t3", "Call the owner", nullptr)};
    model().setProjectArtifacts({loaded.artifact});
    model().setSelectedDetailTasks(tasks);
    model().setSelectedDetail(loaded);
    model().setSelectedItemID(QStringLiteral("n1"));
    show();
    ASSERT_EQ(view->route(), ArtifactDetailView::Route::remote);
    auto* reassign = find<QToolButton>(QStringLiteral("assignedTasks.task.t1.reassign"));
    ASSERT_TRUE(reassign);
    const QPointer<QMenu> menu = reassign->menu();
    // The row is watched together with its menu, since the menu hangs on a button inside it and
    // would not outlive a rebuilt row.
    const QPointer<QWidget> row = find<QWidget>(QStringLiteral("assignedTasks.task.t1"));
    menu->popup(reassign->mapToGlobal(QPoint(0, reassign->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.data()));
    // Carries out pending deletions, so that a row or menu replaced by a step is gone before the
    // pointers to it are checked.
    const auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
    const auto menuNames = [&] {
        QStringList names;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                names << action->text();
        }
        return names;
    };
    ASSERT_EQ(menuNames(), QStringList({"Unassigned", "Ana"}));
    // Ana's item highlighted from the keyboard: the highlight stays on it.
    QTest::keyClick(menu.data(), Qt::Key_Down);
    // The first press of Down lands on "Unassigned" and this second one on Ana, whose entry the
    // following steps add to and rename around.
    QTest::keyClick(menu.data(), Qt::Key_Down);
    const QPointer<QAction> highlighted = menu->activeAction();
    ASSERT_TRUE(highlighted);
    ASSERT_EQ(highlighted->objectName(), QStringLiteral("assignedTasks.assign.p1"));

    struct Step {
        const char* name;
        std::function<void()> change;
        QStringList menuAfter;
    };
    // The steps run in order and share the same detail and tasks, so each expected menu includes
    // the people added or renamed before it. The last two steps change tasks alone, so the menu
    // must come out the same.
    const std::vector<Step> steps = {
        {"the note renamed elsewhere", [&] {
             loaded.artifact.title = QStringLiteral("Site walk, east side");
             model().setSelectedDetail(loaded);
         }, {"Unassigned", "Ana"}},
        {"a person added", [&] {
             ArtifactPerson bo;
             bo.personId = QStringLiteral("p2");
             bo.name = QStringLiteral("Bo");
             loaded.people.push_back(bo);
             model().setSelectedDetail(loaded);
         }, {"Unassigned", "Ana", "Bo"}},
        {"a person renamed", [&] {
             loaded.people[0].name = QStringLiteral("Ana Lima");
             model().setSelectedDetail(loaded);
         }, {"Unassigned", "Ana Lima", "Bo"}},
        {"another task ticked elsewhere", [&] {
             tasks[1].completed = true;
             model().setSelectedDetailTasks(tasks);
         }, {"Unassigned", "Ana Lima", "Bo"}},
        {"another task assigned elsewhere", [&] {
             tasks[2].assigneePersonId = QStringLiteral("p2");
             model().setSelectedDetailTasks(tasks);
         }, {"Unassigned", "Ana Lima", "Bo"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The neighbour's row is noted before the change, so that the ticking step can tell a row
        // that was kept from one made again.
        const QPointer<QWidget> other = find<QWidget>(QStringLiteral("assignedTasks.task.t2"));
        step.change();
        settle();
        ASSERT_TRUE(menu && row);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(find<QWidget>(QStringLiteral("assignedTasks.task.t1")), row.data()) << "the row is kept";
        EXPECT_EQ(menuNames(), step.menuAfter);
        // The highlighted action must be the same object even after Ana becomes "Ana Lima", so the
        // menu has to rename its entry in place. Clearing and refilling it would lose the
        // highlight.
        EXPECT_TRUE(highlighted && menu->activeAction() == highlighted.data()) << "the keyboard's place in the menu";
        if (std::string(step.name) == "another task ticked elsewhere") {
            EXPECT_TRUE(other && find<QWidget>(QStringLiteral("assignedTasks.task.t2")) == other.data())
                << "the ticked task's own row is kept: only its tick changes";
            EXPECT_EQ(find<QPushButton>(QStringLiteral("assignedTasks.task.t2.toggle"))->property("symbol").toString(),
                      "checkmark.circle.fill");
        }
    }
    // Both changes have reached the cards around the open menu: the group's heading follows the
    // renamed person, and Bo's group counts the third task, which the last step gave him.
    EXPECT_EQ(textOf(QStringLiteral("assignedTasks.group.p1.name")), "Ana Lima");
    EXPECT_EQ(textOf(QStringLiteral("assignedTasks.group.p2.count")), "1");
    KestraneTestSupport::saveScreenImage(*view, "artifact-detail-tasks-reassign-open.png");

    menu->hide();
}

// A row kept through a tick acts on its task as it is now: Reassign, then
// Unassigned, after a tick writes the ticked task, so the tick does not come
// undone while the service answers.
TEST(ArtifactDetailTasksCard, AReassignAfterATickKeepsTheTick)
{
    KestraneTestSupport::LoopbackHTTPServer server;
    // The answer is held so that the tick is still unconfirmed when the assignee changes. Both
    // edits then rest on the model's own copy of the task, with nothing from the service to
    // correct it.
    server.on("PATCH", QStringLiteral("/api/v3/tasks/t1"),
              KestraneTestSupport::ScriptedResponse::json(500, R"({"error":"held"})").heldUntilReleased());
    MacAppModelTestSupport::ModelHarness harness(server.baseURL());
    harness.storeSession(QStringLiteral("user"));
    MacAppModel& model = *harness.model;
    const ArtifactDetailResponse loaded = detail(QStringLiteral("n1"), QStringLiteral("Site walk"));
    model.setProjectArtifacts({loaded.artifact});
    model.setSelectedDetailTasks({noteTask("t1", "Fix the roof", "p1")});
    model.setSelectedDetail(loaded);
    model.setSelectedItemID(QStringLiteral("n1"));
    ArtifactDetailView view(model);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    const QPointer<QWidget> row = screenChild<QWidget>(view, QStringLiteral("assignedTasks.task.t1"));
    ASSERT_TRUE(row);

    QTest::mouseClick(screenChild<QPushButton>(view, QStringLiteral("assignedTasks.task.t1.toggle")), Qt::LeftButton);
    // The model takes the tick at once, before the service has answered.
    ASSERT_TRUE(model.selectedDetailTasks().front().completed);
    ASSERT_EQ(screenChild<QWidget>(view, QStringLiteral("assignedTasks.task.t1")), row.data()) << "the row is kept";
    // This is the menu of the row that was kept through the tick. If its action still held the
    // task as it was when the row was made, it would write completed as false again.
    QMenu* menu = screenChild<QToolButton>(view, QStringLiteral("assignedTasks.task.t1.reassign"))->menu();
    auto* unassigned = menu->findChild<QAction*>(QStringLiteral("assignedTasks.assign.unassigned"));
    ASSERT_TRUE(unassigned);
    unassigned->trigger();
    // The assertions cover both edits together: the assignee is gone and the tick is still there.
    const KestraneTask written = model.selectedDetailTasks().front();
    EXPECT_TRUE(written.completed) << "the tick stays";
    EXPECT_FALSE(written.assigneePersonId);
    EXPECT_EQ(screenChild<QPushButton>(view, QStringLiteral("assignedTasks.task.t1.toggle"))->property("symbol").toString(),
              "checkmark.circle.fill");

    // There is one request for the tick and one for the assignee. The second goes out although the
    // first has no answer yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("PATCH", QStringLiteral("/api/v3/tasks/t1")).size() == 2; },
                                10000));
    server.releaseHeld();
    // The released answers are failures. Waiting for the alert lets the model finish handling them
    // before the view, the model and the server are destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.alerts.isEmpty(); }, 10000));
}

// "Email…" of a person's tasks and of a note's text, through the model's own
// opener on a desktop of the test's: without a mail program the text is
// copied and the user is told so; with one, the program gets the text as the
// message's body and nothing else shows.
TEST(ArtifactDetailShareByMail, EmailCopiesAndSaysSoWithoutAMailProgramAndOpensOneWhereThereIs)
{
    KestraneTestSupport::TestDesktop desktop;
    // The folders have to be redirected before GLib first reads them. If that came too late, the
    // test would act on the real desktop's mail program, so it stops here.
    ASSERT_TRUE(desktop.isValid()) << "GLib read another desktop's folders before the test's";
    // The harness's replacement for opening addresses is removed, which leaves the model with its
    // own opener, the one this test is about. The notes are set by hand, so nothing here waits for
    // an answer from the service.
    MacAppModelTestSupport::ModelHarness harness(QUrl(QStringLiteral("http://127.0.0.1:9")),
                                                 [](MacAppModel::Collaborators& c, auto&) { c.openURL = nullptr; });
    MacAppModel& model = *harness.model;
    ArtifactDetailResponse loaded = detail(QStringLiteral("n1"), QStringLiteral("Site walk"));
    // A note that is not ready shares its text from the heading.
    loaded.artifact.status = QStringLiteral("processing");
    model.setProjectArtifacts({loaded.artifact});
    model.setSelectedDetailTasks({noteTask("t1", "Fix the roof", "p1")});
    model.setSelectedDetail(loaded);
    model.setSelectedItemID(QStringLiteral("n1"));
    ArtifactDetailView view(model);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();

    // The prefix names the parts that belong to one menu: its ".email" action, the ".noMail" alert
    // and that alert's ".noMail.ok" button. This lets both menus go through the same steps.
    struct Menu {
        const char* name;
        QString button;
        QString prefix;
    };
    const std::vector<Menu> menus{
        {"the task card's", QStringLiteral("assignedTasks.group.p1.share"), QStringLiteral("assignedTasks.share")},
        {"the heading's", QStringLiteral("hero.shareText"), QStringLiteral("hero.share")},
    };
    const auto email = [&](const Menu& menu) {
        auto* button = screenChild<QToolButton>(view, menu.button);
        EXPECT_TRUE(button && button->menu());
        // A missing button or menu is reported as a failure above and then passed over here, so
        // the test does not crash on a null pointer.
        QAction* action = button && button->menu() ? button->menu()->findChild<QAction*>(menu.prefix + QStringLiteral(".email")) : nullptr;
        EXPECT_TRUE(action);
        if (action)
            action->trigger();
    };
    // The alert is searched for from the window down and by the menu's own prefix, so the alert of
    // one menu cannot be taken for that of the other.
    const auto told = [&](const Menu& menu) { return view.window()->findChild<KestraneAlert*>(menu.prefix + QStringLiteral(".noMail")); };

    std::vector<QString> copied;
    for (const Menu& menu : menus) {
        SCOPED_TRACE(menu.name);
        // Emptying the clipboard first makes sure that the text read below was put there by this
        // menu and not by the one before.
        QGuiApplication::clipboard()->clear();
        email(menu);
        KestraneAlert* alert = told(menu);
        ASSERT_TRUE(alert) << "nothing visible happened";
        EXPECT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->text(), QStringLiteral("No mail app could be opened"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Kestrane copied the text instead, so you can paste it into a message."));
        // The text is kept as the measure for the second half, where the mail program must receive
        // exactly the same words.
        copied.push_back(QGuiApplication::clipboard()->text());
        EXPECT_FALSE(copied.back().isEmpty());
        QTest::mouseClick(screenChild<QPushButton>(*alert, menu.prefix + QStringLiteral(".noMail.ok")), Qt::LeftButton);
        // The alert has to be gone before the next menu is tried, and before the second half
        // checks that none appears.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !told(menu); }));
    }
    EXPECT_TRUE(copied[0].contains(QStringLiteral("Fix the roof"))) << copied[0].toStdString();
    EXPECT_TRUE(copied[1].startsWith(QStringLiteral("Site walk"))) << copied[1].toStdString();
    // With no handler registered nothing may have been started, so the copy is the sole effect
    // besides the alert.
    EXPECT_TRUE(desktop.opened().empty());

    // The user sets up a mail program.
    ASSERT_TRUE(desktop.registerHandler(QStringLiteral("mailto")));
    for (std::size_t i = 0; i < menus.size(); ++i) {
        SCOPED_TRACE(menus[i].name);
        QGuiApplication::clipboard()->clear();
        email(menus[i]);
        // The desktop's list of opened addresses grows over the loop, so the menu at index i is
        // answered by entry i, and i + 1 entries must be present.
        ASSERT_TRUE(desktop.waitUntilOpened(i + 1)) << "the mail program was not started";
        const QUrl mail(desktop.opened()[i]);
        EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
        // In the address the body is percent-encoded. Decoding it fully, line breaks included,
        // allows a direct comparison with the copied text.
        EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), copied[i]);
        EXPECT_FALSE(told(menus[i])) << "an opened mail program is not reported as missing";
        // The clipboard was emptied just before, so any text in it now would mean that the copying
        // had run in addition to the mail program.
        EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "nothing is copied";
    }
}

// A note's page shown from the read cache, as at a start before the service
// answers: the cache keeps no viewing addresses, so no photo shows, and none
// as unavailable; the live detail brings the addresses and the photos load.
TEST(ArtifactDetailPhotos, APageFromTheCacheShowsNoPhotoUnavailableAndTheLiveDetailLoadsThem)
{
    // The picture is encoded as a real PNG in memory, because the tile reaches its loaded phase
    // only if the bytes can be decoded.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(70, 110, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    KestraneTestSupport::LoopbackHTTPServer server;
    server.on("GET", QStringLiteral("/photos/p1.png"), KestraneTestSupport::ScriptedResponse::text(200, png, "image/png"));

    ArtifactDetailResponse live = detail(QStringLiteral("n1"), QStringLiteral("Site walk"));
    live.media.front().mediaId = QStringLiteral("p1");
    live.media.front().fileName = QStringLiteral("p1.png");
    // The address points at the test's own server, where the picture was scripted above. It is the
    // field that the cached copy will lack.
    live.media.front().viewUrl = server.baseURL().resolved(QUrl(QStringLiteral("/photos/p1.png"))).toString();
    KestraneTestSupport::TemporaryFolder folder;
    ArtifactReadCache cache(folder.path());
    // Saving and reading back through a real cache gives the page just what a cold start would
    // have, instead of a detail with its addresses stripped by hand. Note and account have to
    // match in both calls for the entry to be found.
    KestraneTestSupport::runTask(cache.saveDetail({live, {}}, QStringLiteral("account")));
    const std::optional<ArtifactReadCache::Detail> cached =
        KestraneTestSupport::runTask(cache.detail(QStringLiteral("n1"), QStringLiteral("account")));
    ASSERT_TRUE(cached);

    MacAppModelTestSupport::ModelHarness harness(server.baseURL());
    MacAppModel& model = *harness.model;
    model.setProjectArtifacts({live.artifact});
    // The cached detail has the same note id as the row, so the page uses it in full; the photo is
    // missing for want of an address, not because of a mismatch.
    model.setSelectedDetail(cached->response);
    model.setSelectedItemID(QStringLiteral("n1"));
    ArtifactDetailView view(model);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    // Both checks are needed: no tile for a photo that cannot be fetched yet, and no message that
    // calls it unavailable either.
    EXPECT_FALSE(screenChild<ArtifactPhotoTile>(view, QStringLiteral("photoTile.p1")));
    EXPECT_FALSE(screenShows(view, QStringLiteral("photo.unavailable")));

    // The live detail replaces the cached one on the open page, without a new selection, as when
    // the service answers after the start.
    model.setSelectedDetail(live);
    QApplication::processEvents();
    auto* tile = screenChild<ArtifactPhotoTile>(view, QStringLiteral("photoTile.p1"));
    ASSERT_TRUE(tile);
    // The tile may still be loading at this point, so the check rules out failure alone; the wait
    // that follows gives the download time to finish.
    EXPECT_NE(tile->image()->phase(), ArtifactPhotoImage::Phase::failed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->image()->phase() == ArtifactPhotoImage::Phase::loaded; }, 10000));
    EXPECT_FALSE(screenShows(view, QStringLiteral("photo.unavailable")));
}

} // namespace ArtifactDetailViewTests
