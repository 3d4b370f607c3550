// The submission sheet, the Files & sources sheet and the players against the
// built kestrane-local-service, with the controllers of the account's
// document domain: a submission followed from submitting to submitted, a
// retryable failure retried, a linked note unlinked through the lifecycle
// outbox, and the recording the client uploaded played by the real media
// engine into a PulseAudio null sink.
#include <KestraneMacTestSupport/DocumentEndToEndTestSupport.h>

#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentMediaPlayer.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceContents.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceSheet.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/DocumentSubmission/DocumentPublicationView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/UserSettingsResponse.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/DocumentEvidence/DocumentEvidencePresentation.h>
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace KestraneMacTests;
using namespace KestraneDocuments;
using namespace KestraneDocumentsViews;
using KestraneFoundation::Json;
using KestraneTestSupport::runTask;
namespace Sound = KestraneTestSupport::PulseAudioTestSound;

namespace {

// A living capture of the signed-in account and the domain that hands out its
// controllers, as the application's document screens get them.
class DocumentSourcesEndToEnd : public DocumentEndToEndTest {
protected:
    void SetUp() override
    {
        DocumentEndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        captureID = createLivingCapture(QStringLiteral("Site walk"));

        domain = std::make_unique<KestraneMac::ArtifactDocumentDomain>(
            client.get(), std::make_shared<DocumentVocabularyFiles>(choices.path()), documents.path());
        domain->setConnectivity(true, true);
        runTask(domain->activate(account));
        lifecycle = domain->lifecycleController(artifactID, captureID, account);
        output = domain->controller(artifactID, DocumentRole::output, account, false);
        ASSERT_TRUE(lifecycle && output);
        output->start();
        lifecycle->start();
    }
    void TearDown() override
    {
        // Taken first: a sheet deleted takes the windows it owns with it, which
        // the list of top-level windows still names.
        std::vector<QPointer<KestraneSheetFrame>> sheets;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<KestraneSheetFrame*>(widget))
                sheets.emplace_back(sheet);
        for (const QPointer<KestraneSheetFrame>& sheet : sheets)
            delete sheet.data();
        if (domain)
            runTask(domain->deactivate());
    }

    // How the artifact's next submissions end (see the service's submission script).
    void script(Json body)
    {
        body["userId"] = account.toStdString();
        local(QStringLiteral("/__local/artifacts/%1/submission-script").arg(artifactID), KestraneFoundation::serializeJSON(body));
    }

    // One destination bound to the capture, the lifecycle settled.
    void bindDestination()
    {
        BindDestinationRequest bind;
        bind.operationId = KestraneFoundation::makeUUID();
        bind.definitionBindingId = KestraneFoundation::makeUUID();
        bind.projectId = KestraneFoundation::makeUUID();
        bind.connectionId = KestraneFoundation::makeUUID();
        bind.projectExternalLinkId = KestraneFoundation::makeUUID();
        lifecycle->bind(bind);
        ASSERT_TRUE(eventually([&] { return lifecycle->destinations().size() == 1 && lifecycle->pending().empty(); }));
    }

    // How many requests of the artifact the service logged: POST to the
    // artifact's path followed by `tail` (a pattern; ids in either case).
    int posts(const QString& tail)
    {
        const QRegularExpression request(QStringLiteral("method=POST path=/api/v4/artifacts/") + QRegularExpression::escape(artifactID)
                                             + tail + QLatin1Char(' '),
                                         QRegularExpression::CaseInsensitiveOption);
        return static_cast<int>(QString::fromUtf8(service->log()).count(request));
    }
    int submissionPosts() { return posts(QStringLiteral("/submissions")); }

    // What the service lists for the artifact (GET, raw).
    Json serviceList(const QString& path)
    {
        return KestraneFoundation::parseJSON(
            runTask(client->requestData(path.arg(artifactID), "GET", std::nullopt, KestraneMac::APIRequestOptions())));
    }

    static QString labelText(QWidget* in, const QString& name)
    {
        auto* label = in->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }

    // A recording session of the capture whose audio the client uploaded:
    // one WAVE segment of a 440 Hz tone.
    QUuid recordedSession(double seconds)
    {
        lifecycle->continueRecording(QStringLiteral("2026-01-01T12:00:00Z"), QStringLiteral("macos"));
        EXPECT_TRUE(eventually([&] { return lifecycle->sessions().size() == 1 && lifecycle->pending().empty(); }));
        if (lifecycle->sessions().empty())
            return {};
        const QUuid session = lifecycle->sessions()[0].recordingSessionId;
        const QString path = documents.filePath(QStringLiteral("segment.wav"));
        const auto frames = std::int64_t(seconds * 48000);
        KestraneTestSupport::writeWAVFile(path, KestraneTestSupport::toneSamples(440, frames, 48000), 48000);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        CaptureSegmentManifest manifest;
        manifest.clientSegmentId = QStringLiteral("segment-0");
        manifest.sequence = 0;
        manifest.startMs = 0;
        manifest.endMs = std::int64_t(seconds * 1000);
        manifest.mimeType = QStringLiteral("audio/wav");
        manifest.byteLength = bytes.size();
        manifest.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        const auto registered = runTask(client->registerRecordingSegment(captureID, session, manifest));
        runTask(client->uploadRecordingSegment(captureID, session, registered.segmentId, bytes, true));
        recordedSegment = manifest;
        return session;
    }

    // The recorded session finished as a capture's end finishes it: the
    // service then holds it whole, and the sheet offers to play it.
    bool finishRecordedSession(const QUuid& session, double seconds)
    {
        FinishCaptureRequest finish;
        finish.operationId = KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID());
        finish.durationMs = std::int64_t(seconds * 1000);
        finish.segments = {recordedSegment};
        lifecycle->finish(session, finish);
        return eventually([&] { return !lifecycle->sessions().empty() && lifecycle->sessions()[0].assemblyComplete; }, 30000);
    }

    // The account turns on the playing of capture recordings on the service,
    // and its settings answer reaches the domain as the signed-in model
    // passes it on.
    void allowRecordingPlayback()
    {
        // The account's first read of its settings makes its record on the service.
        runTask(client->userSettings());
        const Json body{{"userId", account.toStdString()},
                        {"settings", {{"recording", {{"saveCaptureRecordings", true}, {"playbackCaptureRecordings", true}}}}}};
        runTask(client->requestData(QStringLiteral("/__local/users/settings"), "PUT", KestraneFoundation::serializeJSON(body),
                                    KestraneMac::APIRequestOptions().withoutAuthorization()));
        const auto mapping = KestraneMac::MacAppModel::recordingSettingsMapping(runTask(client->userSettings()));
        domain->updateRecordingPlayback(account, mapping.documentsSave, mapping.documentsShow);
        ASSERT_TRUE(lifecycle->recordingPlaybackPermission().allowed);
    }

    // A transcript source citing the session from start to end, resolved by the service.
    DocumentEvidence transcriptEvidence(const QUuid& session, std::int64_t startMs, std::int64_t endMs)
    {
        DocumentEvidence evidence;
        evidence.id = KestraneFoundation::makeUUID();
        evidence.locator.sourceKind = DocumentSourceKind::transcript;
        evidence.locator.sourceId = KestraneFoundation::makeUUID();
        evidence.locator.sourceRevision = 1;
        evidence.locator.recordingSessionId = session;
        evidence.locator.startMs = startMs;
        evidence.locator.endMs = endMs;
        return evidence;
    }
    // Links the note to the capture and opens the Files & sources sheet once
    // the note's row shows in it: the sheet's view and the link's id.
    std::pair<DocumentSourcesView*, QUuid> sheetWithLinkedNote(const QString& note)
    {
        lifecycle->attach(note);
        EXPECT_TRUE(eventually([&] { return lifecycle->inputs().size() == 1 && lifecycle->pending().empty(); }));
        if (lifecycle->inputs().empty())
            return {nullptr, QUuid()};
        const QUuid link = lifecycle->inputs()[0].id;
        DocumentSourcesView::Inputs inputs;
        inputs.lifecycle = lifecycle;
        inputs.document = output;
        inputs.canManageSources = true;
        inputs.linkSource = [] {};
        KestraneSheetFrame* sheet = DocumentSourcesView::present(DocumentEnvironment(), inputs, nullptr);
        auto* view = sheet->findChild<DocumentSourcesView*>();
        EXPECT_TRUE(eventually([&] { return view->linkedSources() && view->linkedSources()->row(link); }));
        return {view, link};
    }

    KestraneTestSupport::TemporaryFolder documents;
    KestraneTestSupport::TemporaryFolder choices;
    CaptureSegmentManifest recordedSegment;
    std::unique_ptr<KestraneMac::ArtifactDocumentDomain> domain;
    QUuid captureID;
    std::shared_ptr<CaptureLifecycleController> lifecycle;
    std::shared_ptr<ArtifactDocumentController> output;
};

// The sound server's default output is global: the player's tests hold the
// defaults lock, send it to a null sink of their own and put the previous
// default back.
class DocumentPlaybackEndToEnd : public DocumentSourcesEndToEnd {
protected:
    void SetUp() override
    {
        if (!Sound::serverAvailable())
            GTEST_SKIP() << "no sound server";
        lock = std::make_unique<KestraneTestSupport::PulseAudioDefaultsLock>();
        previousDefault = Sound::pactl({QStringLiteral("get-default-sink")}).trimmed();
        sink = std::make_unique<KestraneTestSupport::PulseAudioNullSink>(QStringLiteral("player"));
        ASSERT_TRUE(sink->isLoaded());
        Sound::pactl({QStringLiteral("set-default-sink"), sink->sinkName()});
        // The player's output opens the default device as the media layer
        // knows it. The media layer decides whether a sink is the default when
        // it reads the sink, and does not read it again when the default moves:
        // these tests run in a process of their own (see the build), whose
        // media layer first reads the sinks once the test's sink is the default.
        ASSERT_TRUE(eventually([&] { return QMediaDevices::defaultAudioOutput().id() == sink->sinkName().toUtf8(); }))
            << [&] {
            QString known;
            for (const QAudioDevice& device : QMediaDevices::audioOutputs())
                known += QString::fromUtf8(device.id()) + (device.isDefault() ? QStringLiteral(" (default) ") : QStringLiteral(" "));
            return (QStringLiteral("server default: ") + Sound::pactl({QStringLiteral("get-default-sink")}).trimmed()
                    + QStringLiteral("; media layer: ") + known)
                .toStdString();
        }();
        DocumentSourcesEndToEnd::SetUp();
    }
    void TearDown() override
    {
        DocumentSourcesEndToEnd::TearDown();
        if (!previousDefault.isEmpty())
            Sound::pactl({QStringLiteral("set-default-sink"), previousDefault});
    }

    // Whether a stream plays into the test's sink now.
    bool streamIntoSink() const
    {
        QString index;
        for (const QString& line : Sound::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}).split('\n')) {
            const QStringList fields = line.split('\t');
            if (fields.size() > 1 && fields[1] == sink->sinkName())
                index = fields[0];
        }
        for (const QString& line : Sound::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}).split('\n')) {
            const QStringList fields = line.split('\t');
            if (!index.isEmpty() && fields.size() > 1 && fields[1] == index)
                return true;
        }
        return false;
    }

    std::unique_ptr<KestraneTestSupport::PulseAudioDefaultsLock> lock;
    QString previousDefault;
    std::unique_ptr<KestraneTestSupport::PulseAudioNullSink> sink;
};

} // namespace

TEST_F(DocumentSourcesEndToEnd, TheSheetSubmitsOnceAndFollowsTheSubmissionToSubmitted)
{
    bindDestination();
    // The service keeps the submission submitting until the test releases it.
    script(Json{{"hold", true}, {"destinations", {{{"status", "submitted"}, {"message", "Filed to the daily log."}}}}});

    // Opening the sheet submits the current Output by itself.
    KestraneSheetFrame* sheet = DocumentPublicationView::present(DocumentEnvironment(), lifecycle, output, {}, nullptr);
    auto* view = sheet->findChild<DocumentPublicationView*>();
    ASSERT_TRUE(eventually([&] {
        return lifecycle->submissions().size() == 1 && lifecycle->pending().empty()
            && view->status() == DocumentPublicationStatus::submitting;
    }));
    EXPECT_EQ(lifecycle->submissions()[0].status, ArtifactSubmissionResult::Status::submitting);
    EXPECT_EQ(labelText(view, QStringLiteral("document.submission.progress.title")), QStringLiteral("Submitting…"));
    EXPECT_EQ(submissionPosts(), 1);

    // Pressing Submit again while it runs sends nothing: a second sheet
    // follows the running submission, and the controller declines.
    KestraneSheetFrame* again = DocumentPublicationView::present(DocumentEnvironment(), lifecycle, output, {}, nullptr);
    auto* second = again->findChild<DocumentPublicationView*>();
    EXPECT_EQ(second->status(), DocumentPublicationStatus::submitting);
    EXPECT_FALSE(second->viewState().started);
    EXPECT_FALSE(lifecycle->submitOutput(output->projection().document->revision, false));
    EXPECT_TRUE(lifecycle->pending().empty());

    // Released, the next poll finds it submitted with the destination's answer.
    script(Json{{"destinations", {{{"status", "submitted"}, {"message", "Filed to the daily log."}}}}});
    ASSERT_TRUE(eventually([&] { return view->status() == DocumentPublicationStatus::submitted; }, 30000));
    ASSERT_TRUE(eventually([&] { return view->findChild<QWidget*>(QStringLiteral("document.submission.submitted")) != nullptr; }));
    EXPECT_EQ(labelText(view, QStringLiteral("document.submission.destination")), QStringLiteral("Destination 1"));
    EXPECT_EQ(labelText(view, QStringLiteral("document.submission.destination.message")), QStringLiteral("Filed to the daily log."));
    // The page before goes by deleteLater, and with it its Back.
    EXPECT_TRUE(eventually([&] { return view->findChild<QWidget*>(QStringLiteral("document.submission.back")) == nullptr; }));
    EXPECT_EQ(second->status(), DocumentPublicationStatus::submitted);
    EXPECT_EQ(submissionPosts(), 1);
    const Json stored = serviceList(QStringLiteral("/api/v4/artifacts/%1/submissions"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["status"], "submitted");
}

TEST_F(DocumentSourcesEndToEnd, ARetryableFailureShowsAndRetrySubmits)
{
    bindDestination();
    script(Json{{"canRetry", true}, {"destinations", {{{"status", "failed"}, {"message", "The project is archived."}}}}});

    KestraneSheetFrame* sheet = DocumentPublicationView::present(DocumentEnvironment(), lifecycle, output, {}, nullptr);
    auto* view = sheet->findChild<DocumentPublicationView*>();
    ASSERT_TRUE(eventually([&] {
        auto* retry = view->findChild<QAbstractButton*>(QStringLiteral("document.submission.retry"));
        return view->status() == DocumentPublicationStatus::failed && retry && retry->isEnabled();
    }, 30000));
    EXPECT_EQ(labelText(view, QStringLiteral("document.submission.failed-destination.message")), QStringLiteral("The project is archived."));
    EXPECT_EQ(labelText(view, QStringLiteral("document.submission.text")),
              QStringLiteral("Your document is saved. Confirmed work will be preserved when you retry."));

    QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("document.submission.retry")), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return view->status() == DocumentPublicationStatus::submitted && lifecycle->pending().empty(); }, 30000));
    EXPECT_EQ(submissionPosts(), 1);
    EXPECT_EQ(posts(QStringLiteral("/submissions/") + KestraneFoundation::lowerUUIDString(lifecycle->submissions()[0].id)
                    + QStringLiteral("/retry")),
              1);
    const Json stored = serviceList(QStringLiteral("/api/v4/artifacts/%1/submissions"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["status"], "submitted");
}

TEST_F(DocumentSourcesEndToEnd, ALinkedNoteIsUnlinkedThroughTheOutbox)
{
    const auto shown = sheetWithLinkedNote(createNote(QStringLiteral("Morning walk")));
    DocumentSourcesView* view = shown.first;
    const QUuid link = shown.second;
    ASSERT_TRUE(view && view->linkedSources() && view->linkedSources()->row(link));

    std::unique_ptr<QMenu> menu(view->linkedSources()->contextMenu(link));
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions()[0]->trigger();
    ASSERT_TRUE(view->unlinkConfirmation());
    QTest::mouseClick(view->unlinkConfirmation()->findChild<QPushButton*>(QStringLiteral("document.sources.unlink")), Qt::LeftButton);

    // The exclusion goes through the outbox; the sheet and the service drop the note.
    ASSERT_TRUE(eventually([&] {
        return lifecycle->pending().empty() && !lifecycle->inputs().empty() && !lifecycle->inputs()[0].active
            && view->linkedSources() && !view->linkedSources()->row(link);
    }));
    EXPECT_EQ(lifecycle->failure(), std::nullopt);
    EXPECT_EQ(posts(QStringLiteral("/inputs/") + KestraneFoundation::lowerUUIDString(link) + QStringLiteral("/exclude")), 1);
    const Json listed = serviceList(QStringLiteral("/api/v4/artifacts/%1/inputs"))["inputs"];
    for (const Json& input : listed)
        EXPECT_FALSE(input.value("active", true)) << input.dump();
}

// A linked note's row opens the note as a user opens it: the sheet builds the
// locator from the service's input, the document asks the service to resolve
// it, and what comes back is the note's title and text.
TEST_F(DocumentSourcesEndToEnd, ALinkedNotesRowOpensTheNotesTitleAndText)
{
    KestraneMac::CreateArtifactRequest request = KestraneMac::CreateArtifactRequest::documentUpload(QStringLiteral("Morning walk"), 1);
    request.type = QStringLiteral("note");
    request.deferProcessing = true;
    request.content = QStringLiteral("Gate 2 is clear; the pump sits by the east bay.");
    const QString note = runTask(client->createArtifact(request)).artifact.artifactId;
    const auto shown = sheetWithLinkedNote(note);
    DocumentSourcesView* view = shown.first;
    const QUuid link = shown.second;
    ASSERT_TRUE(view && view->linkedSources() && view->linkedSources()->row(link));
    QTest::mouseClick(view->linkedSources()->row(link), Qt::LeftButton);

    ASSERT_TRUE(eventually([&] { return output->source().has_value() || output->sourceFailure().has_value(); }));
    ASSERT_TRUE(output->source()) << "the service resolved the locator the sheet built";
    const auto& opened = *output->source();
    EXPECT_EQ(opened.status, KestraneDocuments::DocumentSourceResponse::Status::available);
    EXPECT_EQ(opened.title, QStringLiteral("Morning walk"));
    EXPECT_EQ(opened.sourceType, QStringLiteral("note"));
    EXPECT_EQ(opened.text, QStringLiteral("Gate 2 is clear; the pump sits by the east bay."));
    EXPECT_EQ(opened.locator.sourceKind, KestraneDocuments::DocumentSourceKind::artifactSnapshot);
    EXPECT_EQ(opened.locator.sourceId, KestraneFoundation::parseUUID(note));
}

TEST_F(DocumentPlaybackEndToEnd, ASourcesPlayButtonPlaysTheUploadedRecording)
{
    const QUuid session = recordedSession(4);
    ASSERT_FALSE(session.isNull());

    DocumentResolvedSourceRow row(DocumentEnvironment(), output, transcriptEvidence(session, 1000, 3000), std::nullopt, false);
    row.show();
    ASSERT_TRUE(eventually([&] { return row.state() == DocumentResolvedSourceRow::State::loaded; }));
    DocumentSourcePlaybackControl* control = row.contents()->playbackControl();
    ASSERT_TRUE(control);
    ASSERT_EQ(control->control(), DocumentSourcePlayback::Control::play);
    QTest::mouseClick(control->playButton(), Qt::LeftButton);
    ASSERT_TRUE(control->playerSheet());
    auto* player = control->playerSheet()->findChild<DocumentMediaPlayer*>();
    ASSERT_TRUE(player);
    ASSERT_TRUE(eventually([&] { return player->engine()->isPlaying() || player->failed(); }, 30000));
    EXPECT_FALSE(player->failed());
    EXPECT_TRUE(eventually([&] { return streamIntoSink(); }, 30000));
}

TEST_F(DocumentPlaybackEndToEnd, TheRealPlayerPlaysTheServicesRecordingFromStartToEnd)
{
    const QUuid session = recordedSession(4);
    ASSERT_FALSE(session.isNull());
    const QUrl url = service->url().resolved(QUrl(QStringLiteral("/media/recordings/%1.m4a").arg(KestraneFoundation::lowerUUIDString(session))));

    DocumentMediaPlayer player(DocumentEnvironment(), url, 1000, 2500, QStringLiteral("Recording"));
    std::vector<std::int64_t> positions;
    QObject::connect(player.engine(), &DocumentMediaEngine::positionChanged, &player,
                     [&](std::int64_t milliseconds) { positions.push_back(milliseconds); });
    player.show();
    ASSERT_TRUE(eventually([&] { return player.engine()->isPlaying() || player.failed(); }, 30000));
    ASSERT_FALSE(player.failed());
    EXPECT_TRUE(eventually([&] { return streamIntoSink(); }, 30000));
    // It played from the start onwards and paused at the end.
    ASSERT_TRUE(eventually([&] { return !positions.empty() && positions.back() >= 2500 && !player.engine()->isPlaying(); }, 30000));
    EXPECT_FALSE(player.failed());
    const auto heard = std::count_if(positions.begin(), positions.end(), [](std::int64_t p) { return p > 1000 && p < 2500; });
    EXPECT_GT(heard, 0);
    EXPECT_TRUE(std::none_of(positions.begin(), positions.end(), [](std::int64_t p) { return p > 0 && p < 1000; }));
}

TEST_F(DocumentPlaybackEndToEnd, ARecordingThatIsNotThereShowsTheFailureText)
{
    // A session without uploaded audio answers 404.
    const QUrl url = service->url().resolved(
        QUrl(QStringLiteral("/media/recordings/%1.m4a").arg(KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()))));
    DocumentMediaPlayer player(DocumentEnvironment(), url, std::nullopt, std::nullopt, QStringLiteral("Recording"));
    player.show();
    ASSERT_TRUE(eventually([&] { return player.failed(); }, 30000));
    auto* failure = player.findChild<QLabel*>(QStringLiteral("document.media.failure"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), QStringLiteral("Couldn't play this recording. Close and try Play again."));
    EXPECT_FALSE(player.engine()->isPlaying());
}

namespace {

// A mouse event on a widget with the left button held as `held` says.
void documentPlaybackMouse(QWidget* widget, QEvent::Type type, QPoint at, bool held)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Where on the slider's groove a position lies, and where its handle is.
QPoint documentPlaybackSliderPoint(QSlider* slider, int value)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const int span = groove.width() - handle.width();
    const int x = groove.x() + handle.width() / 2
                  + QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span);
    return {x, handle.center().y()};
}
QPoint documentPlaybackHandle(QSlider* slider) { return documentPlaybackSliderPoint(slider, slider->value()); }

} // namespace

// The Files & sources sheet's recording, as the user opens it once the
// account lets capture recordings play: the player has its controls; play and
// pause, the elapsed and total time, and a drag of the position that seeks
// where it is let go; at the end, play starts over.
TEST_F(DocumentPlaybackEndToEnd, TheRecordingSheetsControlsPlayPauseAndSeek)
{
    const QUuid session = recordedSession(6);
    ASSERT_FALSE(session.isNull());
    ASSERT_TRUE(finishRecordedSession(session, 6));
    ASSERT_NO_FATAL_FAILURE(allowRecordingPlayback());

    DocumentSourcesView::Inputs inputs;
    inputs.lifecycle = lifecycle;
    inputs.document = output;
    KestraneSheetFrame* sources = DocumentSourcesView::present(DocumentEnvironment(), inputs, nullptr);
    auto* view = sources->findChild<DocumentSourcesView*>();
    QAbstractButton* open = nullptr;
    ASSERT_TRUE(eventually([&] { return (open = view->findChild<QAbstractButton*>(QStringLiteral("document.recording.play"))); }, 30000));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return view->playerSheet() != nullptr; }, 30000));
    KestraneSheetFrame* sheet = view->playerSheet();
    EXPECT_EQ(sheet->windowTitle(), "Recording");
    auto* player = sheet->findChild<DocumentMediaPlayer*>();
    ASSERT_TRUE(player);
    auto* toggle = player->findChild<DocumentSourcePlayButton*>(QStringLiteral("document.media.toggle"));
    auto* position = player->findChild<QSlider*>(QStringLiteral("document.media.position"));
    auto* elapsed = player->findChild<QLabel*>(QStringLiteral("document.media.elapsed"));
    auto* total = player->findChild<QLabel*>(QStringLiteral("document.media.total"));
    ASSERT_TRUE(toggle && position && elapsed && total);

    // It plays at once, with its length.
    ASSERT_TRUE(eventually([&] { return (player->engine()->isPlaying() && player->duration() > 0) || player->failed(); }, 30000));
    ASSERT_FALSE(player->failed());
    EXPECT_TRUE(toggle->isVisible() && position->isVisible() && elapsed->isVisible() && total->isVisible());
    EXPECT_TRUE(eventually([&] { return toggle->playing(); }));
    EXPECT_EQ(toggle->accessibleName(), "Pause");
    EXPECT_EQ(total->text(), "0:06");
    EXPECT_EQ(position->maximum(), player->duration());
    EXPECT_TRUE(eventually([&] { return streamIntoSink(); }, 30000));
    KestraneTestSupport::saveScreenImage(*sheet, "document-recording-player.png");

    // Pause.
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !player->engine()->isPlaying() && !toggle->playing(); }));
    EXPECT_EQ(toggle->accessibleName(), "Play");

    // Drag the position to 4 s: the time follows the drag, the player seeks
    // only when it is let go.
    std::vector<std::int64_t> positions;
    QObject::connect(player->engine(), &DocumentMediaEngine::positionChanged, player,
                     [&](std::int64_t milliseconds) { positions.push_back(milliseconds); });
    const QPoint from = documentPlaybackHandle(position);
    const QPoint to = documentPlaybackSliderPoint(position, 4000);
    documentPlaybackMouse(position, QEvent::MouseButtonPress, from, true);
    ASSERT_TRUE(position->isSliderDown());
    documentPlaybackMouse(position, QEvent::MouseMove, (from + to) / 2, true);
    documentPlaybackMouse(position, QEvent::MouseMove, to, true);
    const int dragged = position->sliderPosition();
    EXPECT_NEAR(dragged, 4000, 250);
    EXPECT_EQ(elapsed->text(), KestraneDocuments::DocumentEvidencePresentation::timestamp(dragged));
    EXPECT_TRUE(std::none_of(positions.begin(), positions.end(), [](std::int64_t p) { return p >= 3500; }))
        << "the player seeked during the drag";
    documentPlaybackMouse(position, QEvent::MouseButtonRelease, to, false);
    ASSERT_TRUE(eventually([&] { return !positions.empty() && std::abs(positions.back() - dragged) < 250; }, 30000));
    EXPECT_EQ(elapsed->text(), KestraneDocuments::DocumentEvidencePresentation::timestamp(dragged));
    EXPECT_FALSE(player->engine()->isPlaying());

    // Play from there to the end, where the button offers play again.
    positions.clear();
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return player->engine()->isPlaying(); }));
    ASSERT_TRUE(eventually([&] { return !positions.empty() && !player->engine()->isPlaying() && !toggle->playing(); }, 30000));
    EXPECT_TRUE(std::none_of(positions.begin(), positions.end(), [&](std::int64_t p) { return p > 0 && p < dragged - 250; }))
        << "it did not play on from where it was let go";
    EXPECT_GE(positions.back(), 5500);
    EXPECT_EQ(elapsed->text(), "0:06");

    // Play again starts over.
    positions.clear();
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return player->engine()->isPlaying() && !positions.empty() && positions.back() < 3000; }, 30000));
    EXPECT_TRUE(toggle->playing());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return !player->engine()->isPlaying(); }));
}

// A recording without a picture, as the real player reports it: the sheet
// shows its controls alone, with no picture's area above them; played to its
// end, the time reads the recording's length and the position stands at the
// end of the track.
TEST_F(DocumentPlaybackEndToEnd, ARecordingWithoutAPictureShowsItsControlsAloneAndEndsAtItsLength)
{
    const QString file = documents.filePath(QStringLiteral("walk.m4a"));
    KestraneTestSupport::writeAACFile(file, KestraneTestSupport::toneSamples(440, 48000 * 2, 48000));
    KestraneSheetFrame* sheet = DocumentMediaPlayer::present(DocumentEnvironment(), QUrl::fromLocalFile(file), std::nullopt,
                                                             std::nullopt, QStringLiteral("Recording"), {}, nullptr);
    auto* player = sheet->findChild<DocumentMediaPlayer*>();
    ASSERT_TRUE(player);
    std::vector<std::int64_t> positions;
    QObject::connect(player->engine(), &DocumentMediaEngine::positionChanged, player,
                     [&](std::int64_t milliseconds) { positions.push_back(milliseconds); });
    bool ended = false;
    ASSERT_TRUE(eventually([&] { return (player->engine()->isPlaying() && player->duration() > 0) || player->failed(); }, 30000));
    ASSERT_FALSE(player->failed());
    auto* video = player->findChild<QWidget*>(QStringLiteral("document.media.video"));
    auto* controls = player->findChild<QWidget*>(QStringLiteral("document.media.controls"));
    auto* position = player->findChild<QSlider*>(QStringLiteral("document.media.position"));
    auto* elapsed = player->findChild<QLabel*>(QStringLiteral("document.media.elapsed"));
    auto* total = player->findChild<QLabel*>(QStringLiteral("document.media.total"));
    ASSERT_TRUE(controls && position && elapsed && total);
    QApplication::processEvents();
    EXPECT_FALSE(video && video->isVisible()) << "a picture's area for a recording without a picture";
    EXPECT_EQ(controls->geometry().top(), 0) << "something stands above the controls";
    EXPECT_EQ(player->height(), controls->height());
    KestraneTestSupport::saveScreenImage(*sheet, "document-recording-player-audio.png");

    // Played to its end, the time reads the length and the position stands at
    // the end of the track.
    QObject::connect(player->engine(), &DocumentMediaEngine::ended, player, [&] { ended = true; });
    ASSERT_TRUE(eventually([&] { return ended; }, 30000));
    const std::size_t atEnd = positions.size();
    EXPECT_EQ(elapsed->text().toStdString(), total->text().toStdString());
    EXPECT_EQ(position->value(), position->maximum()) << "the position stops short of the end of the track";
    // The player then reports where its clock stopped, short of the length;
    // that report moves neither back.
    const auto stoppedClockReported = [&] {
        return std::any_of(positions.begin() + std::ptrdiff_t(atEnd), positions.end(),
                           [&](std::int64_t p) { return p < player->duration(); });
    };
    if (eventually(stoppedClockReported, 5000)) {
        EXPECT_EQ(elapsed->text().toStdString(), total->text().toStdString());
        EXPECT_EQ(position->value(), position->maximum());
    }
    EXPECT_FALSE(player->engine()->isPlaying());
}

// A video in the same sheet: the picture above, the same controls below it.
TEST_F(DocumentPlaybackEndToEnd, AVideoPlaysWithTheSameControlsUnderThePicture)
{
    const QString file = documents.filePath(QStringLiteral("walk.mp4"));
    ASSERT_TRUE(KestraneTestSupport::writeVideoFile(file, 3));
    KestraneSheetFrame* sheet = DocumentMediaPlayer::present(DocumentEnvironment(), QUrl::fromLocalFile(file), std::nullopt,
                                                             std::nullopt, QStringLiteral("Original video"), {}, nullptr);
    auto* player = sheet->findChild<DocumentMediaPlayer*>();
    ASSERT_TRUE(player);
    ASSERT_TRUE(eventually([&] { return (player->engine()->isPlaying() && player->duration() > 0) || player->failed(); }, 30000));
    ASSERT_FALSE(player->failed());
    auto* video = player->findChild<QWidget*>(QStringLiteral("document.media.video"));
    auto* controls = player->findChild<QWidget*>(QStringLiteral("document.media.controls"));
    auto* toggle = player->findChild<DocumentSourcePlayButton*>(QStringLiteral("document.media.toggle"));
    auto* position = player->findChild<QSlider*>(QStringLiteral("document.media.position"));
    ASSERT_TRUE(video && controls && toggle && position);
    EXPECT_TRUE(video->isVisible() && controls->isVisible());
    EXPECT_GT(video->height(), controls->height());
    EXPECT_LE(video->geometry().bottom(), controls->geometry().top()) << "the controls cover the picture";
    EXPECT_EQ(player->findChild<QLabel*>(QStringLiteral("document.media.total"))->text(), "0:03");
    EXPECT_TRUE(eventually([&] { return streamIntoSink(); }, 30000));

    // Pause, then a click on the track near its end seeks there at once.
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !player->engine()->isPlaying() && !toggle->playing(); }));
    std::int64_t last = -1;
    QObject::connect(player->engine(), &DocumentMediaEngine::positionChanged, player, [&](std::int64_t milliseconds) { last = milliseconds; });
    QTest::keyClick(position, Qt::Key_End);
    ASSERT_TRUE(eventually([&] { return last >= player->duration() - 250; }, 30000));
    EXPECT_EQ(player->findChild<QLabel*>(QStringLiteral("document.media.elapsed"))->text(), "0:03");
    KestraneTestSupport::saveScreenImage(*sheet, "document-video-player.png");
}
