// The publication sheet against a real lifecycle controller and output
// document controller, and the delivery details sheet.
#include "DocumentSourceViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentSubmission/DocumentPublicationView.h>
#include <KestraneDocumentsViews/DocumentSubmission/DocumentSentRowView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>
#include <KestraneTestSupport/QueuedEvents.h>

using namespace KestraneDocumentsViews;
using namespace DocumentSourceViewsTestSupport;
using KestraneDocuments::ArtifactSubmissionResult;
using KestraneDocuments::CaptureLifecycleCommand;
using KestraneDocuments::DocumentPublicationStatus;
using KestraneDocuments::DocumentRowDelivery;

namespace {

using CommandKind = CaptureLifecycleCommand::Kind;

// The output document at revision 1 with its readiness read.
struct PublicationFixture {
    // Declared first, so it is destroyed after the lifecycle fixture, whose destructor runs the
    // controller's stop to its end.
    DocumentEvidenceViewsTestSupport::PhotoDocumentFixture output;
    LifecycleViewFixture lifecycle;

    PublicationFixture()
    {
        lifecycle.artifact = QStringLiteral("art-1");
        // Readiness arrives asynchronously; waiting here means that a view built from this fixture
        // starts with it known.
        EXPECT_TRUE(QTest::qWaitFor([&] { return output.controller->projection().readiness.has_value(); }, 30000));
    }

    int sent(CommandKind kind) const
    {
        // Counts over the fixture's whole life and across views: after a second view that submits
        // nothing, the count is still 1.
        const auto kinds = lifecycle.sentKinds();
        return int(std::count(kinds.begin(), kinds.end(), kind));
    }
};

ArtifactSubmissionResult publicationResult(const char* status, std::int64_t revision, bool canRetry = false,
                                           std::vector<std::pair<QUuid, const char*>> destinations = {})
{
    auto result = KestraneDocumentsTests::submissionResult(QStringLiteral("art-1"), status, revision, destinations);
    result.canRetry = canRetry;
    return result;
}

QString publicationText(const QWidget& view, const char* name)
{
    const auto* label = view.findChild<QLabel*>(QString::fromLatin1(name));
    // An absent label reads as an empty string, so a comparison with real wording fails for a
    // missing label too.
    return label ? label->text() : QString();
}

QAbstractButton* publicationButton(const QWidget& view, const char* name)
{
    // Null when the sheet does not show the button, which the tests use as their check for
    // presence.
    return view.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

} // namespace

TEST(DocumentPublicationView, OpeningSubmitsOnceThenFollowsTheSubmission)
{
    PublicationFixture f;
    const QUuid destination = QUuid::createUuid();
    // Once the submission is sent, the service lists it as submitting.
    f.lifecycle.api->onSend = [&](const CaptureLifecycleCommand& command) {
        // Other commands leave the answer alone. The inner lambda copies the destination id, so
        // later reads keep getting the same one.
        if (command.kind() == CommandKind::submitOutput)
            f.lifecycle.api->submissionsAnswer = [destination] {
                return std::vector{publicationResult("submitting", 1, false, {{destination, "submitting"}})};
            };
    };
    // Reads first, so the controller knows that nothing has been submitted for this revision when
    // the view opens. The view is then expected to start inside its constructor, with no event
    // loop in between.
    f.lifecycle.read();
    DocumentPublicationView view(DocumentEnvironment(), f.lifecycle.lifecycle, f.output.controller, {});
    EXPECT_TRUE(view.viewState().started);
    EXPECT_EQ(view.viewState().submittedRevision, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.status() == DocumentPublicationStatus::submitting; }, 30000));
    // Lets queued updates run, so the labels have caught up with the status before they are read.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(publicationText(view, "document.submission.progress.title"), QString::fromUtf8("Submitting…"));
    EXPECT_TRUE(publicationButton(view, "document.submission.back"));

    // The destination answers; the sheet shows it and offers no way back.
    f.lifecycle.api->submissionsAnswer = [destination] {
        auto done = publicationResult("submitted", 1, false, {{destination, "submitted"}});
        done.destinations[0].label = QStringLiteral("Procore daily log");
        done.destinations[0].message = QStringLiteral("Log 42 updated");
        return std::vector{done};
    };
    // Changing the scripted answer notifies nobody; a new pass has to fetch it before the view can
    // change.
    f.lifecycle.read();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publicationText(view, "document.submission.submitted.title") == "Submitted"; }, 30000));
    EXPECT_EQ(publicationText(view, "document.submission.destination"), "Procore daily log");
    EXPECT_EQ(publicationText(view, "document.submission.destination.message"), "Log 42 updated");
    EXPECT_FALSE(publicationButton(view, "document.submission.back"));
    EXPECT_EQ(f.sent(CommandKind::submitOutput), 1);

    // A second presentation of the same revision submits nothing.
    DocumentPublicationView again(DocumentEnvironment(), f.lifecycle.lifecycle, f.output.controller, {});
    EXPECT_FALSE(again.viewState().started);
    // Gives a late submission the chance to go out; without this the count could be checked too
    // early to notice one.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(f.sent(CommandKind::submitOutput), 1);
}

TEST(DocumentPublicationView, RetryKeepsItsSubmissionAndSubmitCurrentOutputSupersedes)
{
    PublicationFixture f;
    auto retryable = publicationResult("failed", 1, true, {{QUuid::createUuid(), "failed"}});
    retryable.destinations[0].label = QStringLiteral("Fieldwire");
    f.lifecycle.api->submissionsAnswer = [&] { return std::vector{retryable}; };
    f.lifecycle.read();
    int setups = 0;
    DocumentPublicationView view(DocumentEnvironment(), f.lifecycle.lifecycle, f.output.controller, [&] { ++setups; });
    EXPECT_FALSE(view.viewState().started) << "the current revision was already submitted";
    EXPECT_EQ(publicationText(view, "document.submission.text"),
              "Your document is saved. Confirmed work will be preserved when you retry.");
    EXPECT_EQ(publicationText(view, "document.submission.failed-destination.message"), "This destination needs attention.");
    EXPECT_EQ(publicationText(view, "document.submission.support"), "Support reference: SUB-1");

    // Retry: the retried submission stays current while newer ones appear.
    QTest::mouseClick(publicationButton(view, "document.submission.retry"), Qt::LeftButton);
    // Checked straight after the click, without waiting for the command: this id ties the view to
    // the submission being retried.
    EXPECT_EQ(view.viewState().selectedSubmissionID, retryable.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.sent(CommandKind::retrySubmission) == 1; }, 30000));
    // Same revision, already submitted and listed first. A view that took the front entry would
    // turn to submitted, so the failed status below shows that the selected id wins.
    const auto newer = publicationResult("submitted", 1);
    f.lifecycle.api->submissionsAnswer = [&] { return std::vector{newer, retryable}; };
    f.lifecycle.read();
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(view.status(), DocumentPublicationStatus::failed);
    EXPECT_TRUE(publicationButton(view, "document.submission.retry"));
    EXPECT_EQ(f.sent(CommandKind::submitOutput), 0);

    // A failure that cannot be retried: "Submit current Output" replaces it.
    auto final = publicationResult("failed", 1, false, {{QUuid::createUuid(), "failed"}});
    f.lifecycle.api->submissionsAnswer = [&] { return std::vector{final}; };
    f.lifecycle.read();
    // The first view is still tied to the id it retried, so a new view is opened to meet this
    // failure with no selection made.
    DocumentPublicationView fresh(DocumentEnvironment(), f.lifecycle.lifecycle, f.output.controller, [&] { ++setups; });
    EXPECT_EQ(publicationText(fresh, "document.submission.text"), "Your document is saved. The destination could not be updated.");
    EXPECT_FALSE(publicationButton(fresh, "document.submission.retry"));
    QTest::mouseClick(publicationButton(fresh, "document.submission.setup"), Qt::LeftButton);
    EXPECT_EQ(setups, 1);
    auto* submit = publicationButton(fresh, "document.submission.submit-current");
    ASSERT_TRUE(submit);
    // A click on a disabled button does nothing, so the enabled state is checked first; otherwise
    // the wait below would just time out.
    ASSERT_TRUE(submit->isEnabled());
    QTest::mouseClick(submit, Qt::LeftButton);
    // The service still lists the failed submission, so the view remembers its id in order to
    // disregard it. With that one set aside nothing covers revision 1, and the status goes back to
    // starting.
    EXPECT_EQ(fresh.viewState().supersededSubmissionIDs, std::set<QUuid>{final.id});
    EXPECT_EQ(fresh.status(), DocumentPublicationStatus::starting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.sent(CommandKind::submitOutput) == 1; }, 30000));
    // The wait above guarantees that something was sent, so back() is valid; the assertion then
    // checks that the last command is the submit.
    const auto* command = f.lifecycle.api->sent.back().as<CaptureLifecycleCommand::SubmitOutput>();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->request.expectedDocumentRevision, 1);
    EXPECT_FALSE(command->request.publishCurrentOutput);
}

TEST(DocumentPublicationView, BlockersShowInsteadOfSubmitting)
{
    PublicationFixture f;
    // Offline: nothing is submitted and the block says so.
    f.lifecycle.read();
    // Runs to its end before the view is built, so the view meets the offline state in its
    // constructor and must not begin.
    KestraneTestSupport::runTask(f.lifecycle.lifecycle->connectivity(false, true));
    DocumentPublicationView offline(DocumentEnvironment(), f.lifecycle.lifecycle, f.output.controller, {});
    EXPECT_FALSE(offline.viewState().started);
    EXPECT_EQ(offline.status(), DocumentPublicationStatus::offline);
    EXPECT_EQ(publicationText(offline, "document.submission.text"), "Reconnect to submit. Your document remains saved.");
    EXPECT_EQ(f.sent(CommandKind::submitOutput), 0);

    // Back online, submitting becomes possible and starts by itself, once.
    KestraneTestSupport::runTask(f.lifecycle.lifecycle->connectivity(true, true));
    // The same view reacts, with no click and no rebuild. Its started flag and the command
    // reaching the service are awaited separately because sending is asynchronous.
    ASSERT_TRUE(QTest::qWaitFor([&] { return offline.viewState().started; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.sent(CommandKind::submitOutput) == 1; }, 30000));
}

TEST(DocumentSentRowView, ShowsTheDestinationAndWhenItWasSent)
{
    struct Case {
        std::optional<QString> lastSentAt;
        bool hasTime;
    };
    // Covers whole seconds in UTC, fractions with an offset, and three values without a usable
    // time: empty, not a date, and absent.
    const std::vector<Case> cases{
        {QStringLiteral("2026-03-07T18:15:00Z"), true},
        {QStringLiteral("2026-03-07T18:15:00.250+01:00"), true},
        {QStringLiteral(""), false},
        {QStringLiteral("yesterday"), false},
        {std::nullopt, false},
    };
    DocumentEnvironment environment;
    environment.documentTimeZone = QTimeZone("America/New_York");
    for (const Case& c : cases) {
        DocumentSentRowView view(environment, DocumentRowDelivery{DocumentRowDelivery::State::sent, std::nullopt, c.lastSentAt,
                                                                  QStringLiteral("Procore daily log")});
        EXPECT_EQ(publicationText(view, "document.delivery.destination"), "Procore daily log");
        const auto* at = view.findChild<QLabel*>("document.delivery.sent-at");
        EXPECT_EQ(at != nullptr, c.hasTime) << c.lastSentAt.value_or("-").toStdString();
        EXPECT_EQ(view.findChild<QLabel*>("document.delivery.time-unavailable") != nullptr, !c.hasTime);
    }
    // Zone and locale are passed in, so the expected wording does not depend on the machine's
    // settings.
    const auto text = DocumentSentRowView::sentAtText(
        DocumentRowDelivery{DocumentRowDelivery::State::sent, std::nullopt, QStringLiteral("2026-03-07T18:15:00Z"), std::nullopt},
        QTimeZone("America/New_York"), QLocale(QLocale::English, QLocale::UnitedStates));
    // 18:15 UTC is 13:15 in New York, five hours behind because daylight saving starts on 8 March
    // in 2026. The space before PM is U+202F, a narrow no-break space, and a plain space would not
    // match.
    EXPECT_EQ(text, QStringLiteral("Mar 7, 2026, 1:15\u202FPM"));

    DocumentSentRowView bare(environment, DocumentRowDelivery{DocumentRowDelivery::State::sent, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_FALSE(bare.findChild<QLabel*>("document.delivery.destination"));

    QWidget host;
    KestraneSheetFrame* sheet = DocumentSentRowView::present(environment, DocumentRowDelivery{}, &host);
    EXPECT_EQ(sheet->closeButton()->objectName(), "document.delivery.close");
    EXPECT_EQ(sheet->windowTitle(), "Delivery details");
    // Becomes null when the sheet is destroyed, which is how the wait below sees that closing
    // deletes it.
    QPointer<KestraneSheetFrame> guard(sheet);
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // Read straight after the click, so the sheet must still exist here: closing asks for no
    // confirmation, and deletion comes later through the event loop.
    EXPECT_FALSE(sheet->discardConfirmation());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard; }, 30000));
}
