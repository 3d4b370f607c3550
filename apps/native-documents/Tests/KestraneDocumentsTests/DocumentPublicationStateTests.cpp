/*
 * Checks the rules that turn the inputs of publishing a document into a decision to submit, a list
 * of issues, the submission to show and one status. The tests begin with readyInputs, which meets
 * every condition for submitting, and alter what a case is about. The functions are static and
 * take the inputs together with a small view state, which remembers the chosen, started and
 * superseded submissions. start and supersede write to that state, and result, status and
 * wantsAutomaticStart read it, so the order of calls matters within a test.
 */
#include <KestraneDocuments/DocumentSubmission/DocumentPublicationState.h>

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>

#include <gtest/gtest.h>

using KestraneDocuments::ArtifactSubmissionResult;
using KestraneDocuments::CaptureLifecycleCommand;
using KestraneDocuments::DocumentFailure;
using KestraneDocuments::DocumentPublicationInputs;
using KestraneDocuments::DocumentPublicationState;
using KestraneDocuments::DocumentPublicationStatus;
using KestraneDocuments::DocumentPublicationViewState;
using KestraneDocuments::DocumentReadinessIssue;
using KestraneDocuments::OutputReadiness;
using KestraneDocuments::PendingCaptureLifecycleOperation;

namespace {

using SubmissionStatus = ArtifactSubmissionResult::Status;
using DestinationStatus = ArtifactSubmissionResult::Destination::Status;
using IssueCode = DocumentReadinessIssue::Code;

// Pads n with zeros to twelve decimal digits, so 3 gives 0b000000-0000-4000-8000-000000000003. The
// same n yields the same id, which lets a test select or supersede a submission by number.
QUuid publicationID(int n)
{
    return QUuid(QStringLiteral("0b000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Builds a submission with one destination for each status given. Destination ids are random
// because the tests look at the statuses, not at which destination has them.
ArtifactSubmissionResult publicationSubmission(int n, std::int64_t revision, SubmissionStatus status,
                                               std::vector<DestinationStatus> destinations = {}, bool canRetry = false)
{
    ArtifactSubmissionResult s;
    s.id = publicationID(n);
    s.documentRevision = revision;
    s.status = status;
    s.canRetry = canRetry;
    for (DestinationStatus d : destinations) {
        ArtifactSubmissionResult::Destination destination;
        destination.destinationId = QUuid::createUuid();
        destination.status = d;
        s.destinations.push_back(destination);
    }
    return s;
}

// Everything submitting needs, at document revision 7.
DocumentPublicationInputs readyInputs()
{
    // The online and canEdit flags are not set here, so readiness to submit relies on both being
    // true by default.
    DocumentPublicationInputs inputs;
    inputs.hasLoadedSubmissions = true;
    inputs.projection.document = KestraneDocuments::DocumentSnapshot{};
    // Revision 7 is the point of comparison for the submissions in these tests: 7 means this
    // document, a lower number an earlier state of it.
    inputs.projection.document->revision = 7;
    // A default readiness counts as present with no issues, inputs or uploads outstanding, which
    // is different from having no readiness at all.
    inputs.projection.readiness = OutputReadiness{};
    return inputs;
}

// The flag separates two outcomes in the status test: true leads to attention, false to starting.
// Either way the operation is pending, and one with the flag false is already enough to block
// submitting.
PendingCaptureLifecycleOperation publicationPending(bool needsAttention)
{
    PendingCaptureLifecycleOperation operation(
        CaptureLifecycleCommand::RetrySubmission{QStringLiteral("a"), QUuid::createUuid(), {QUuid::createUuid()}});
    operation.needsAttention = needsAttention;
    return operation;
}

// Whether an item is given matters, because it helps decide if the issue is listed with the fields
// or with the setup.
DocumentReadinessIssue publicationIssue(IssueCode code, std::optional<QUuid> item, const QString& message)
{
    DocumentReadinessIssue issue;
    issue.code = code;
    issue.itemId = item;
    issue.message = message;
    return issue;
}

} // namespace

// Each case breaks one condition and leaves the others met, so every condition has to block by
// itself. The submitting case uses revision 3 while the document is at 7, which shows that a
// submission still under way blocks whatever its revision.
TEST(DocumentPublicationState, CanSubmitNeedsEveryCondition)
{
    struct Case {
        const char* name;
        std::function<void(DocumentPublicationInputs&)> change;
    };
    const std::vector<Case> blockers{
        {"lifecycle failure", [](auto& i) { i.failure = DocumentFailure::retryable; }},
        {"submissions unread", [](auto& i) { i.hasLoadedSubmissions = false; }},
        {"offline", [](auto& i) { i.online = false; }},
        {"read only", [](auto& i) { i.canEdit = false; }},
        {"lifecycle pending", [](auto& i) { i.pending.push_back(publicationPending(false)); }},
        {"document pending",
         [](auto& i) { i.projection.pending.push_back(KestraneDocuments::PendingDocumentOperation{}); }},
        {"no document", [](auto& i) { i.projection.document.reset(); }},
        {"no readiness", [](auto& i) { i.projection.readiness.reset(); }},
        {"blocked", [](auto& i) { i.submissionBlockedReason = QStringLiteral("Finish the capture"); }},
        {"issues",
         [](auto& i) { i.projection.readiness->issues.push_back(publicationIssue(IssueCode::invalid, {}, QStringLiteral("x"))); }},
        {"inputs processing", [](auto& i) { i.projection.readiness->pendingInputs = true; }},
        {"uploads outstanding", [](auto& i) { i.projection.readiness->pendingUploads = 1; }},
        // The controller declines while a submission is submitting.
        {"submitting", [](auto& i) { i.submissions.push_back(publicationSubmission(1, 3, SubmissionStatus::submitting)); }},
    };
    // Has to hold first: if the starting inputs could not be submitted, every case below would
    // pass without testing its own condition.
    EXPECT_TRUE(DocumentPublicationState::canSubmit(readyInputs()));
    for (const Case& c : blockers) {
        auto inputs = readyInputs();
        c.change(inputs);
        EXPECT_FALSE(DocumentPublicationState::canSubmit(inputs)) << c.name;
    }
}

TEST(DocumentPublicationState, IssuesAreMergedOnceAndSplitIntoFieldAndSetup)
{
    auto inputs = readyInputs();
    const QUuid item = QUuid::createUuid();
    const auto field = publicationIssue(IssueCode::unanswered, item, QStringLiteral("Date is missing"));
    const auto stale = publicationIssue(IssueCode::configurationStale, {}, QStringLiteral("Reconnect the destination"));
    const auto unsupportedOnItem = publicationIssue(IssueCode::unsupported, item, QStringLiteral("Cannot send"));
    const auto invalidWhole = publicationIssue(IssueCode::invalid, {}, QStringLiteral("Bad"));
    const auto denied = publicationIssue(IssueCode::permissionDenied, {}, QStringLiteral("No access"));
    // The readiness lists two issues and the destination repeats both of them among three new
    // ones, so seven entries have to merge into five.
    inputs.projection.readiness->issues = {field, stale};
    KestraneDocuments::DocumentDestinationReadiness destination;
    destination.issues = {stale, unsupportedOnItem, invalidWhole, denied, field};
    inputs.projection.readiness->destinations = {destination};

    const auto issues = DocumentPublicationState::issues(inputs.projection);
    // The order is that of first appearance: the readiness's own issues, then whatever the
    // destination adds. The repeated ones keep their earlier place.
    EXPECT_EQ(issues, (std::vector{field, stale, unsupportedOnItem, invalidWhole, denied}));
    // An issue tied to an item belongs to the fields, even an unsupported one, and so does an
    // invalid one without an item. A stale configuration and a denied permission, both without an
    // item, go to setup, so the two lists share out all five and keep their order.
    EXPECT_EQ(DocumentPublicationState::fieldIssues(issues), (std::vector{field, unsupportedOnItem, invalidWhole}));
    EXPECT_EQ(DocumentPublicationState::setupIssues(issues), (std::vector{stale, denied}));
    // A default projection has to be accepted and give an empty list.
    EXPECT_TRUE(DocumentPublicationState::issues({}).empty());
}

TEST(DocumentPublicationState, CurrentSubmissionSkipsSupersededAndKeepsTheRetriedOne)
{
    auto inputs = readyInputs();
    inputs.submissions = {publicationSubmission(3, 7, SubmissionStatus::submitted),
                          publicationSubmission(2, 6, SubmissionStatus::failed, {}, true),
                          publicationSubmission(1, 5, SubmissionStatus::failed)};
    DocumentPublicationViewState state;
    // Without a selection the first submission in the list is used, so the order of the list
    // matters.
    EXPECT_EQ(DocumentPublicationState::result(inputs, state)->id, publicationID(3));
    state.selectedSubmissionID = publicationID(2);
    // The selected submission wins over an earlier one in the list, which keeps a retried
    // submission on show.
    EXPECT_EQ(DocumentPublicationState::result(inputs, state)->id, publicationID(2));
    state.selectedSubmissionID = publicationID(9); // gone: the first remaining
    state.supersededSubmissionIDs = {publicationID(3)};
    // Id 9 is not in the list, so the choice falls back to the first submission that is not
    // superseded: 3 is skipped and 2 remains.
    EXPECT_EQ(DocumentPublicationState::result(inputs, state)->id, publicationID(2));

    // Retires everything there is, not just the submission on show. Otherwise id 1 would be picked
    // next and the result would not be empty. The selection is cleared as well, so it cannot point
    // at a retired one.
    DocumentPublicationState::supersede(inputs, state);
    EXPECT_FALSE(DocumentPublicationState::result(inputs, state));
    EXPECT_FALSE(state.selectedSubmissionID);
}

TEST(DocumentPublicationState, AutomaticStartFollowsRatherThanRepeats)
{
    struct Case {
        const char* name;
        std::vector<ArtifactSubmissionResult> submissions;
        std::optional<QUuid> selected;
        bool expected;
    };
    // The document is at revision 7. A submission of 7 prevents an automatic start even if it
    // failed, because this revision has had its attempt. One of revision 6 prevents it only while
    // it is submitting, has an unconfirmed destination or is selected; once it has ended normally,
    // a new start is wanted.
    const std::vector<Case> cases{
        {"nothing yet", {}, std::nullopt, true},
        {"older revision ended", {publicationSubmission(1, 6, SubmissionStatus::submitted)}, std::nullopt, true},
        {"this revision, whatever its status", {publicationSubmission(1, 7, SubmissionStatus::failed)}, std::nullopt, false},
        {"still submitting", {publicationSubmission(1, 6, SubmissionStatus::submitting)}, std::nullopt, false},
        {"unconfirmed destination",
         {publicationSubmission(1, 6, SubmissionStatus::failed, {DestinationStatus::submitted, DestinationStatus::unconfirmed})},
         std::nullopt,
         false},
        {"a retry selected", {publicationSubmission(1, 6, SubmissionStatus::failed)}, publicationID(1), false},
    };
    for (const Case& c : cases) {
        auto inputs = readyInputs();
        inputs.submissions = c.submissions;
        DocumentPublicationViewState state;
        state.selectedSubmissionID = c.selected;
        EXPECT_EQ(DocumentPublicationState::wantsAutomaticStart(inputs, state), c.expected) << c.name;
    }

    // start() submits the document's revision once.
    auto inputs = readyInputs();
    DocumentPublicationViewState state;
    // Returns the revision to submit and records it in the state, where status later uses it to
    // recognise this submission.
    EXPECT_EQ(DocumentPublicationState::start(inputs, state), 7);
    EXPECT_TRUE(state.started);
    EXPECT_EQ(state.submittedRevision, 7);
    // The inputs have not changed, so it is the state left by the first call that makes the second
    // return nothing.
    EXPECT_FALSE(DocumentPublicationState::start(inputs, state));
    inputs.online = false;
    DocumentPublicationViewState offline;
    EXPECT_FALSE(DocumentPublicationState::start(inputs, offline));
    // A refused start leaves the state unmarked, so the same state can still start once the
    // connection is back.
    EXPECT_FALSE(offline.started);
}

// Several cases set two conditions at once to fix which one wins: attention beats starting, issues
// beat finishing, and finishing beats being offline once readiness is known. When nothing else
// applies the status is checking.
TEST(DocumentPublicationState, StatusBlockCases)
{
    using S = DocumentPublicationStatus;
    struct Case {
        const char* name;
        std::function<void(DocumentPublicationInputs&, DocumentPublicationViewState&)> setup;
        S expected;
        // True by default, so only the cases with a successful submission spell out false.
        bool backToDocument = true;
    };
    const std::vector<Case> cases{
        {"checking without readiness", [](auto& i, auto&) { i.projection.readiness.reset(); }, S::checking},
        {"offline without readiness",
         [](auto& i, auto&) {
             // Being offline is reported only because readiness is gone too; the finishing case
             // below is also offline but has readiness.
             i.projection.readiness.reset();
             i.online = false;
         },
         S::offline},
        {"submitting", [](auto& i, auto&) { i.submissions = {publicationSubmission(1, 7, SubmissionStatus::submitting)}; },
         S::submitting},
        {"old but submitting is shown", [](auto& i, auto&) { i.submissions = {publicationSubmission(1, 2, SubmissionStatus::submitting)}; },
         S::submitting},
        {"submitted", [](auto& i, auto&) { i.submissions = {publicationSubmission(1, 7, SubmissionStatus::submitted)}; },
         S::submitted, false},
        // An old success is not shown, yet still hides "Back to document".
        {"old success hidden", [](auto& i, auto&) { i.submissions = {publicationSubmission(1, 6, SubmissionStatus::submitted)}; },
         S::checking, false},
        {"old but unconfirmed shown",
         [](auto& i, auto&) { i.submissions = {publicationSubmission(1, 6, SubmissionStatus::failed, {DestinationStatus::unconfirmed})}; },
         S::failed},
        {"retried old one shown",
         [](auto& i, auto& s) {
             // Revision 4 is behind the document's 7 and has ended, so it would stay hidden if it
             // were not selected.
             i.submissions = {publicationSubmission(1, 4, SubmissionStatus::failed)};
             s.selectedSubmissionID = publicationID(1);
         },
         S::failed},
        {"the revision this sheet submitted",
         [](auto& i, auto& s) {
             i.submissions = {publicationSubmission(1, 5, SubmissionStatus::failed)};
             // Shown without a selection, because the state remembers that revision 5 was
             // submitted from here even though the document has moved on to 7.
             s.submittedRevision = 5;
         },
         S::failed},
        {"attention by operation", [](auto& i, auto& s) {
             i.pending = {publicationPending(true)};
             // Started alone would give starting, so this shows that an operation needing
             // attention takes precedence.
             s.started = true;
         },
         S::attention},
        {"attention by failure", [](auto& i, auto&) { i.failure = DocumentFailure::unauthorized; }, S::attention},
        {"started", [](auto&, auto& s) { s.started = true; }, S::starting},
        {"pending work", [](auto& i, auto&) { i.pending = {publicationPending(false)}; }, S::starting},
        {"issues",
         [](auto& i, auto&) {
             i.projection.readiness->issues = {publicationIssue(IssueCode::unanswered, QUuid::createUuid(), QStringLiteral("x"))};
             // Pending inputs alone would point to finishing; the issue has to come first.
             i.projection.readiness->pendingInputs = true;
         },
         S::issues},
        {"finishing",
         [](auto& i, auto&) {
             i.projection.readiness->pendingUploads = 2;
             i.online = false;
         },
         S::finishing},
    };
    for (const Case& c : cases) {
        auto inputs = readyInputs();
        DocumentPublicationViewState state;
        c.setup(inputs, state);
        EXPECT_EQ(DocumentPublicationState::status(inputs, state), c.expected) << c.name;
        // Checked on the same inputs because it does not follow from the status: the old success
        // and the cases without readiness both report checking, yet only the old success hides the
        // way back.
        EXPECT_EQ(DocumentPublicationState::showsBackToDocument(inputs, state), c.backToDocument) << c.name;
    }
}
