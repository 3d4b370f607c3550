/*
 * Pins down which parts of a living artifact page are shown, and which of its actions are offered,
 * for given combinations of capture, review and document state. The rules objects are plain
 * values: a test fills in fields, calls the getters and compares the answers, with no window or
 * event loop. Page tests start from one healthy page and change a few fields per row, so a row
 * reads as a difference from that baseline. The action tests call static functions that take their
 * whole input as arguments. Most checks are table driven, and the row's name is attached to any
 * failure.
 */
#include "DocumentActivityTestSupport.h"

#include <KestraneDocuments/DocumentWorkspace/LivingArtifactPageRules.h>

#include <gtest/gtest.h>

using namespace KestraneDocuments;
using DocumentActivityTestSupport::activityDocument;

namespace {

// Short names keep the table rows below on one line; a row uses them both as input roles and as
// the expected visible role.
const auto L = DocumentRole::liveNotes;
const auto O = DocumentRole::output;

// A document whose live notes are written into the output itself. The role alone does not decide
// the page: the rows below expect actionOutput for policy 2 but not for policy 1, so the version
// has to be passed in by each row.
DocumentSnapshot liveIntoOutput(std::int64_t policy)
{
    DocumentSnapshot document = activityDocument();
    document.generation.capturePolicyVersion = policy;
    document.generation.liveDocumentRole = DocumentRole::output;
    return document;
}

// A page with live notes whose document exists and a settled output.
LivingArtifactPageRules withNotes()
{
    LivingArtifactPageRules rules;
    rules.output = activityDocument();
    // The controller flag and the notes document are separate inputs. A row that resets only
    // liveNotes still has a controller, yet the notes are hidden unless a capture is active.
    rules.hasLiveNotesController = true;
    rules.liveNotes = activityDocument();
    return rules;
}

// Rows fill this by position, and neighbouring fields are mostly bool, so reordering them would
// still compile while checking the wrong getter. Keep the order in step with the tables.
struct PageExpectation {
    bool showsNotes;
    bool liveNotesOnly;
    bool actionOutput;
    bool hasHistoricalNotes;
    DocumentRole visibleRole;
    bool isProcessing;
    // Index of the selected pane: 0 is the output and 1 the live notes. The placeholder for a
    // missing output comes after whatever is shown, so it is 1 on a page without notes and 2 on a
    // page with them.
    int pane;
    // This and the next two hold the answers for a page whose header does not own the status, that
    // is, for the argument false.
    bool tabs;
    bool notice;
    bool card;
};

} // namespace

TEST(LivingArtifactPageRulesTests, RolesPanesAndParts)
{
    // Each call starts from a fresh withNotes(), so a change made for one row cannot leak into the
    // next. The parameter is auto because every row passes a lambda of its own type.
    const auto make = [](auto change) {
        LivingArtifactPageRules rules = withNotes();
        change(rules);
        return rules;
    };
    // Rows set conflicting inputs on purpose to fix which one wins. With role L, an active capture
    // and policy 2 output, the result is still role O, pane 0 and no notes: the action output
    // beats both the role state and the capture. Likewise activeRole O beats role L, giving pane 0
    // instead of 1.
    const struct {
        const char* name;
        LivingArtifactPageRules rules;
        PageExpectation expected;
    } cases[] = {
        {"outside review the role state decides", make([](auto& r) { r.role = L; }),
         {true, false, false, false, L, false, 1, true, false, false}},
        {"a host binding overrides the role state", make([](auto& r) { r.role = L; r.activeRole = O; }),
         {true, false, false, false, O, false, 0, true, false, false}},
        {"without a live-notes document nothing but the output", make([](auto& r) { r.liveNotes.reset(); r.role = L; }),
         {false, false, false, false, O, false, 0, false, false, false}},
        {"an active capture shows notes even before their document", make([](auto& r) { r.liveNotes.reset(); r.active = true; r.hasAction = true; }),
         {true, false, false, false, O, false, 0, true, false, false}},
        {"an active capture without action shows only live notes", make([](auto& r) { r.active = true; }),
         {true, true, false, false, L, false, 1, false, false, false}},
        {"policy 2 writing into the output hides the notes", make([](auto& r) { r.output = liveIntoOutput(2); r.role = L; r.active = true; }),
         {false, false, true, true, O, false, 0, false, false, false}},
        {"another policy writing into the output is no action output", make([](auto& r) { r.output = liveIntoOutput(1); r.active = true; }),
         {true, false, false, false, O, false, 0, true, false, false}},
        {"the prepared output stands in for a missing one", make([](auto& r) { r.output.reset(); r.preparedOutput = liveIntoOutput(2); }),
         {false, false, true, true, O, false, 0, false, false, false}},
        {"review waiting without output selects the placeholder",
         make([](auto& r) { r.inReview = true; r.output.reset(); r.hasLiveNotesController = false; r.liveNotes.reset(); r.reviewProcessing = DocumentReviewProcessing::processing(); }),
         {false, false, false, false, O, true, 1, false, false, true}},
        {"review waiting on live notes shows them",
         make([](auto& r) { r.inReview = true; r.output = activityDocument(DocumentGenerationStatus::caughtUp, QString()); r.reviewProcessing = DocumentReviewProcessing::processing(); }),
         {true, false, false, false, L, true, 1, false, false, true}},
        {"review waiting with a prepared output shows it",
         make([](auto& r) { r.inReview = true; r.output.reset(); r.hasLiveNotesController = false; r.preparedOutput = activityDocument(); r.reviewProcessing = DocumentReviewProcessing::processing(); }),
         {false, false, false, false, O, true, 0, false, false, true}},
        {"review waiting, output running, live notes",
         make([](auto& r) { r.inReview = true; r.hasAction = true; r.output = activityDocument(DocumentGenerationStatus::running, QString()); }),
         {true, false, false, true, O, true, 0, false, false, true}},
        {"review without output but with live notes: placeholder at 2",
         make([](auto& r) { r.inReview = true; r.hasAction = true; r.output.reset(); }),
         {true, false, false, true, O, true, 2, false, false, true}},
        {"review of a readable output", make([](auto& r) { r.inReview = true; r.reviewProcessing = DocumentReviewProcessing::finished(); }),
         {true, false, false, false, O, false, 0, false, false, false}},
        {"review choosing live notes shows the notice", make([](auto& r) { r.inReview = true; r.reviewSelection = L; }),
         {true, false, false, false, L, false, 1, false, true, false}},
        {"review warning on the output shows the notice",
         make([](auto& r) { r.inReview = true; r.reviewSelection = O; r.output = activityDocument(DocumentGenerationStatus::failed); }),
         {true, false, false, false, O, false, 0, false, true, false}},
    };
    for (const auto& c : cases) {
        // EXPECT checks carry on after a failure, so one run reports every getter that is wrong
        // for a row; the trace tells which row it was.
        SCOPED_TRACE(c.name);
        const LivingArtifactPageRules& r = c.rules;
        EXPECT_EQ(r.showsNotes(), c.expected.showsNotes);
        EXPECT_EQ(r.liveNotesOnly(), c.expected.liveNotesOnly);
        EXPECT_EQ(r.actionOutput(), c.expected.actionOutput);
        EXPECT_EQ(r.hasHistoricalNotes(), c.expected.hasHistoricalNotes);
        EXPECT_EQ(r.visibleRole(), c.expected.visibleRole);
        EXPECT_EQ(r.isProcessing(), c.expected.isProcessing);
        // Not implied by the visible role: role O goes with pane 0, 1 or 2 in the table, depending
        // on whether the output or its placeholder is selected and whether notes are shown.
        EXPECT_EQ(r.selectedPane(), c.expected.pane);
        EXPECT_EQ(r.showsTabs(false), c.expected.tabs);
        EXPECT_EQ(r.showsNotice(false), c.expected.notice);
        EXPECT_EQ(r.showsProcessingCard(false), c.expected.card);
        // A header that owns the status takes the tabs, notice and card, not the panes.
        EXPECT_FALSE(r.showsTabs(true));
        EXPECT_FALSE(r.showsNotice(true));
        EXPECT_FALSE(r.showsProcessingCard(true));
    }
}

TEST(LivingArtifactPageRulesTests, OutsideReviewNeverProcesses)
{
    LivingArtifactPageRules rules = withNotes();
    // A missing output with running review processing is what makes a page wait in the table above
    // once inReview is set. Here inReview is left alone, so the same inputs must have no effect.
    rules.output.reset();
    rules.reviewProcessing = DocumentReviewProcessing::processing();
    EXPECT_FALSE(rules.isProcessing());
    EXPECT_FALSE(rules.showsProcessingCard(false));
    EXPECT_FALSE(rules.showsNotice(false));
    // The review's own answer would wait; the page outside review ignores it.
    EXPECT_TRUE(rules.reviewPresentation().isProcessing);
}

// Covers the three decisions of the action row in turn: whether destinations are offered, what the
// submit button says, and whether export is possible.
TEST(LivingArtifactPageRulesTests, ActionRow)
{
    // Builds a readiness answer with exactly one issue, so a row's result can be traced to that
    // issue's code and to whether it names an item.
    const auto issue = [](DocumentReadinessIssueCode code, bool aboutItem) {
        DocumentReadinessIssue result;
        result.code = code;
        // The id is random because its presence alone matters: an issue about one item does not
        // speak for the whole document.
        if (aboutItem)
            result.itemId = QUuid::createUuid();
        OutputReadiness readiness;
        readiness.issues = {result};
        return std::optional(readiness);
    };
    using Code = DocumentReadinessIssueCode;
    // There are two independent ways to true: a lifecycle that reports destinations, or a
    // document-wide issue with one of four codes. The second needs no lifecycle, so unsupported
    // gives true with both flags false, while destinations set without a lifecycle gives false.
    const struct {
        const char* name;
        bool hasLifecycle;
        bool destinations;
        std::optional<OutputReadiness> readiness;
        bool expected;
    } destinationCases[] = {
        {"lifecycle with destinations", true, true, std::nullopt, true},
        {"lifecycle without destinations, no readiness", true, false, std::nullopt, false},
        {"destinations are not read without a lifecycle", false, true, std::nullopt, false},
        {"document-wide configuration stale", true, false, issue(Code::configurationStale, false), true},
        {"document-wide unsupported", false, false, issue(Code::unsupported, false), true},
        {"document-wide unresolved", false, false, issue(Code::unresolved, false), true},
        {"document-wide permission denied", false, false, issue(Code::permissionDenied, false), true},
        {"configuration stale about an item", true, false, issue(Code::configurationStale, true), false},
        {"document-wide unanswered", true, false, issue(Code::unanswered, false), false},
        {"document-wide not applicable", true, false, issue(Code::notApplicable, false), false},
    };
    for (const auto& c : destinationCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LivingArtifactActionRules::hasDestinations(c.hasLifecycle, c.destinations, c.readiness), c.expected);
    }

    // Logs each question put to the lifecycle, in row order. Five rows run but three entries are
    // expected, which shows that the blocked row and the row without a lifecycle return before
    // asking.
    std::vector<std::optional<std::int64_t>> asked;
    const auto submittedAt4 = [&asked](std::optional<std::int64_t> revision) {
        asked.push_back(revision);
        // An empty optional does not equal 4, so a page without a document gets false here without
        // a separate check.
        return revision == 4;
    };
    const QString saving = QStringLiteral("Saving changes…");
    const struct {
        const char* name;
        std::optional<QString> blocked;
        bool hasLifecycle;
        std::optional<std::int64_t> revision;
        bool submitted;
        QString title;
    } submissionCases[] = {
        {"current revision submitted", std::nullopt, true, 4, true, QStringLiteral("Submitted")},
        {"an older revision was submitted", std::nullopt, true, 5, false, QStringLiteral("Submit")},
        {"no document", std::nullopt, true, std::nullopt, false, QStringLiteral("Submit")},
        {"blocked never counts as submitted", saving, true, 4, false, QStringLiteral("Submit \u00B7 Saving changes…")},
        {"no lifecycle", std::nullopt, false, 4, false, QStringLiteral("Submit")},
    };
    for (const auto& c : submissionCases) {
        SCOPED_TRACE(c.name);
        // An empty function stands for a missing lifecycle. The explicit conversion is needed
        // because a capturing lambda and nullptr have no common type for the conditional operator.
        const std::function<bool(std::optional<std::int64_t>)> question =
            c.hasLifecycle ? std::function<bool(std::optional<std::int64_t>)>(submittedAt4) : nullptr;
        // The result feeds the title check below, so both functions are tested as a chain. The
        // blocked row uses revision 4, which would count as submitted if asked; it must yield
        // false and a title that appends the reason after "Submit".
        const bool submitted = LivingArtifactActionRules::isSubmitted(c.blocked, question, c.revision);
        EXPECT_EQ(submitted, c.submitted);
        EXPECT_EQ(LivingArtifactActionRules::submissionTitle(submitted, c.blocked), c.title);
    }
    // Only unblocked pages with a lifecycle ask, with the document's revision.
    EXPECT_EQ(asked, (std::vector<std::optional<std::int64_t>>{4, 5, std::nullopt}));

    // The visible role picks whose acceptance counts. With O visible, accepted notes do not help
    // an output that is not accepted; with L visible, an accepted output does not help, and the
    // notes need both a controller and acceptance. A running capture or a missing export action
    // gives false even when everything is accepted.
    const struct {
        const char* name;
        bool active;
        bool hasExport;
        DocumentRole visible;
        bool outputAccepted;
        bool hasNotes;
        bool notesAccepted;
        bool expected;
    } exportCases[] = {
        {"accepted output", false, true, O, true, false, false, true},
        {"while the capture runs", true, true, O, true, true, true, false},
        {"without an export action", false, false, O, true, true, true, false},
        {"output not accepted yet", false, true, O, false, true, true, false},
        {"live notes without a controller", false, true, L, true, false, false, false},
        {"accepted live notes", false, true, L, false, true, true, true},
        {"live notes not accepted", false, true, L, true, true, false, false},
    };
    for (const auto& c : exportCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LivingArtifactActionRules::canExport(c.active, c.hasExport, c.visible, c.outputAccepted, c.hasNotes, c.notesAccepted),
                  c.expected);
    }
}
