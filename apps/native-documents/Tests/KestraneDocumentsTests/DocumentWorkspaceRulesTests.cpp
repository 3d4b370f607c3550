/*
 * Checks the rules that decide what a document workspace shows: scroll position, tab bar, spacing,
 * the listening state, locked items and the status line. Most tests are tables whose rows hold the
 * inputs and the expected result, and the row's name or inputs are printed on failure. The tab bar
 * policy keeps state between calls, so its rows are sequences of steps replayed in order on one
 * policy object. The status line tests start from a settled projection, and each variant is a
 * changed copy of it. Those projections are handed to Line::resolve by pointer together with
 * failures, role and workspace flags.
 */
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentWorkspace/DocumentScrollNavigation.h>
#include <KestraneDocuments/DocumentWorkspace/DocumentWorkspaceLayout.h>
#include <KestraneDocuments/DocumentWorkspace/DocumentWorkspaceStatusLine.h>

#include <gtest/gtest.h>

#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

using namespace KestraneDocuments;

namespace {

using Indicator = DocumentWorkspaceStatus::Indicator;
using Line = DocumentWorkspaceStatusLine;

// ---- Scroll navigation

DocumentScrollPosition at(double offset, double contentHeight = 1000, double containerHeight = 400)
{
    // Both insets are 0. With the default sizes the largest offset is 1000 minus 400, so 600.
    return DocumentScrollPosition{offset, contentHeight, containerHeight, 0, 0};
}

TEST(DocumentScrollPosition, ClampsAndTellsTheBottom)
{
    struct Case {
        DocumentScrollPosition position;
        double clamped;
        bool atBottom;
    };
    // An offset of 577 leaves 23 points below the view and counts as the bottom, while 575 leaves
    // 25 and does not. Values outside the range are pulled to 0 or 600. Content of 300 in a
    // container of 400 cannot scroll, so it sits at 0 and at the bottom together. NaN becomes 0
    // and is not the bottom.
    const std::vector<Case> cases = {
        {at(100), 100, false},
        {at(-30), 0, false},
        {at(900), 600, true},
        {at(577), 577, true},
        {at(575), 575, false},
        {at(50, 300, 400), 0, true},
        {at(std::nan("")), 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.position.clampedOffset(), c.clamped) << c.position.offset;
        EXPECT_EQ(c.position.isAtBottom(), c.atBottom) << c.position.offset;
    }
    // Two positions have the same layout when only the offset differs. A changed inset or content
    // height makes it another layout, which the tab bar policy answers by starting its travel
    // over.
    DocumentScrollPosition inset = at(10);
    inset.bottomInset = 4;
    EXPECT_TRUE(at(10).hasSameLayout(at(300)));
    EXPECT_FALSE(at(10).hasSameLayout(inset));
    EXPECT_FALSE(at(10).hasSameLayout(at(10, 1001)));
}

TEST(DocumentTabBarVisibilityPolicy, DragsTable)
{
    // One call on the policy and the hidden state expected right after it.
    struct Step {
        std::optional<bool> interacting; // begins or ends a drag; none: an update
        DocumentScrollPosition position;
        bool hidden;
    };
    struct Case {
        const char* name;
        // True runs a short drag first that hides the bar, because the steps then need a hidden
        // bar to start from.
        bool startHidden;
        std::vector<Step> steps;
    };
    // Travel adds up in one direction and acts at 12 points. In the turn case the bar has gone 10
    // down when the move to 107 reverses it. Counting then restarts from 107, so 118 is 11 points
    // and 119 is the twelfth. A drag may change the bar once, so after hiding at 120 the way back
    // to 60 does nothing. Only the next drag, from 60 to 40, shows the bar again.
    const std::vector<Case> cases = {
        {"twelve points down hides on the second update", false,
         {{true, at(100), false}, {{}, at(105), false}, {{}, at(112), true}}},
        {"a turn starts the travel over", false,
         {{true, at(100), false}, {{}, at(110), false}, {{}, at(107), false}, {{}, at(110), false}, {{}, at(118), false},
          {{}, at(119), true}}},
        {"twelve points up shows", true,
         {{true, at(300), true}, {{}, at(294), true}, {{}, at(288), false}}},
        {"near the top shows at once and ends the drag's change", true,
         {{true, at(30), true}, {{}, at(8), false}, {{}, at(100), false}, {{}, at(200), false}}},
        {"pulled past the top shows", true, {{true, at(100), true}, {{}, at(-5), false}}},
        {"one change per drag", false,
         {{true, at(100), false}, {{}, at(120), true}, {{}, at(60), true}, {false, at(60), true}, {true, at(60), true},
          {{}, at(40), false}}},
        {"a new layout resets the travel", false,
         {{true, at(100), false}, {{}, at(110, 1000), false}, {{}, at(115, 1200), false}, {{}, at(125, 1200), false},
          {{}, at(127, 1200), true}}},
        {"outside a drag nothing changes", false, {{{}, at(100), false}, {{}, at(300), false}}},
        {"short content always shows", true, {{true, at(0, 300), true}, {{}, at(40, 300), false}}},
        {"no movement keeps the travel", false,
         {{true, at(100), false}, {{}, at(106), false}, {{}, at(106), false}, {{}, at(112), true}}},
    };
    for (const Case& c : cases) {
        // Each case gets a new policy, so no travel or hidden state carries over from the case
        // before.
        DocumentTabBarVisibilityPolicy policy;
        if (c.startHidden) {
            // From 400 to 420 is more than 12 points down, so the bar hides and this drag has used
            // its one change. The drag is left open. Each case that starts hidden opens with a new
            // begin, which has to allow a change again without an end in between.
            policy.setInteracting(true, at(400));
            policy.update(at(401));
            policy.update(at(420));
            ASSERT_TRUE(policy.isHidden()) << c.name;
        }
        int index = 0;
        for (const Step& step : c.steps) {
            // This asks whether the optional holds a value, not whether the value is true. A step
            // with false must also get here, since it ends the drag.
            if (step.interacting)
                policy.setInteracting(*step.interacting, step.position);
            else
                policy.update(step.position);
            // The state is compared after each step, not just at the end, so a bar that hides too
            // early is caught. The index counts from 0.
            EXPECT_EQ(policy.isHidden(), step.hidden) << c.name << " step " << index;
            ++index;
        }
    }
}

// ---- Layout

TEST(DocumentWorkspaceLayout, BottomClearanceAndTopSpacingTables)
{
    struct Clearance {
        bool guidance, keyboard;
        double overlay, dock, expected;
    };
    // With guidance, an open keyboard brings the clearance down to 0 although the overlay and dock
    // have heights. Without guidance the overlay's 30 is returned as it is and the dock's 120 adds
    // nothing. Guidance alone still leaves 24 when both heights are 0.
    for (const Clearance& c : std::vector<Clearance>{{true, false, 30, 120, 204},
                                                    {true, true, 30, 120, 0},
                                                    {true, false, 0, 0, 24},
                                                    {false, false, 30, 120, 30},
                                                    {false, true, 0, 120, 0}})
        EXPECT_EQ(DocumentWorkspaceLayout::bottomClearance(c.guidance, c.keyboard, c.overlay, c.dock), c.expected)
            << c.guidance << c.keyboard << c.overlay << c.dock;

    struct Spacing {
        bool savedReview, heading, active;
        int expected;
    };
    // The first flag that is set decides, in the order saved review, heading, active. The first
    // row has all three set and gives 0, and the second has heading and active and gives 4, not 8.
    // With none set the spacing is 20.
    for (const Spacing& c : std::vector<Spacing>{{true, true, true, 0},
                                                {false, true, true, 4},
                                                {false, false, true, 8},
                                                {false, false, false, 20}})
        EXPECT_EQ(DocumentWorkspaceLayout::topSpacing(c.savedReview, c.heading, c.active), c.expected)
            << c.savedReview << c.heading << c.active;
    // The 16 points apply only when both flags are false. Either flag alone takes them away.
    EXPECT_EQ(DocumentWorkspaceLayout::firstSectionTopSpacing(false, false), 16);
    EXPECT_EQ(DocumentWorkspaceLayout::firstSectionTopSpacing(true, false), 0);
    EXPECT_EQ(DocumentWorkspaceLayout::firstSectionTopSpacing(false, true), 0);
    // The larger anchor of 0.35 needs both flags. One flag, whichever it is, gives 0.25.
    EXPECT_EQ(DocumentWorkspaceLayout::scrollAnchor(true, true), 0.35);
    EXPECT_EQ(DocumentWorkspaceLayout::scrollAnchor(true, false), 0.25);
    EXPECT_EQ(DocumentWorkspaceLayout::scrollAnchor(false, true), 0.25);
}

TEST(DocumentWorkspaceLayout, ListeningTable)
{
    struct Case {
        const char* name;
        bool headerOwns, guidance;
        // When it holds a value it replaces revealed completely, even if it is false. Without a
        // value, revealed counts.
        std::optional<bool> shared;
        bool revealed, content, expected;
    };
    // Every row that expects false differs from the first row in one input, so each input is shown
    // to be enough to end the listening state. The row with shared false and revealed true stays
    // true, because the shared flag wins.
    const std::vector<Case> cases = {
        {"empty capture document", false, true, std::nullopt, false, false, true},
        {"with content", false, true, std::nullopt, false, true, false},
        {"revealed here", false, true, std::nullopt, true, false, false},
        {"revealed on the shared flag", false, true, true, false, false, false},
        {"the shared flag decides over this one", false, true, false, true, false, true},
        {"header owns the status", true, true, std::nullopt, false, false, false},
        {"no guidance", false, false, std::nullopt, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentWorkspaceLayout::showsListening(c.headerOwns, c.guidance, c.shared, c.revealed, c.content),
                  c.expected)
            << c.name;
}

TEST(DocumentWorkspaceLayout, PendingItemsComeFromLockingMutations)
{
    // The ids are random and differ from each other, so the resulting set tells exactly which
    // items were picked.
    const QUuid valueItem = QUuid::createUuid();
    const QUuid renamedItem = QUuid::createUuid();
    const QUuid cellItem = QUuid::createUuid();
    const QUuid noteItem = QUuid::createUuid();
    DocumentMutationRequest request;
    request.operationId = QUuid::createUuid();
    // Four kinds of change in one request. The first SetValue has no row or cell and is for the
    // item itself, while the second names a row and a cell inside its item.
    request.changes = {
        DocumentChange::SetValue{valueItem, std::nullopt, std::nullopt, 1, DocumentValue{}, std::nullopt},
        DocumentChange::RenameItem{renamedItem, 1, QStringLiteral("New")},
        DocumentChange::SetValue{cellItem, QUuid::createUuid(), QUuid::createUuid(), 1, DocumentValue{}, std::nullopt},
        DocumentChange::DismissGuidance{noteItem, 1, QUuid::createUuid()},
    };
    DocumentMutationRequest note;
    note.operationId = QUuid::createUuid();
    note.changes = {DocumentChange::AddNote{noteItem, std::nullopt, QStringLiteral("Note"), QStringLiteral("x"),
                                            DocumentTextFormat::plainText}};
    ArtifactDocumentProjection projection;
    // The mutations are mixed with a refresh and an undo, so the projection holds operations of
    // several kinds at once.
    projection.pending = {PendingDocumentOperation::make(DocumentOperationPayload::mutation(request)),
                          PendingDocumentOperation::make(DocumentOperationPayload::refresh(QUuid::createUuid())),
                          PendingDocumentOperation::make(DocumentOperationPayload::undo(QUuid::createUuid(), valueItem)),
                          PendingDocumentOperation::make(DocumentOperationPayload::mutation(note))};
    // The renamed item and the item with only a cell change are not in the set, so neither kind of
    // change locks its item. noteItem is named by both DismissGuidance and AddNote, and a set
    // holds it once.
    EXPECT_EQ(DocumentWorkspaceLayout::pendingItems(projection), (std::set<QUuid>{valueItem, noteItem}));
}

// ---- Status line

DocumentSnapshot lineDocument(std::int64_t revision = 3)
{
    // One section with one active, required and answered note. The default revision 3 is the one
    // settled gives to its readiness, so the two belong together.
    DocumentSnapshot snapshot;
    snapshot.revision = revision;
    DocumentItem item;
    item.id = QUuid::createUuid();
    item.active = true;
    item.definition.type = DocumentComponentKind::note;
    item.definition.required = true;
    item.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(QStringLiteral("ok"))};
    DocumentSection section;
    section.items = {item};
    snapshot.sections = {section};
    return snapshot;
}

// The starting point for the status line: the accepted document equals the shown one, nothing is
// pending, and the readiness is current and has no issues. Resolved by itself it gives no title,
// so whatever title a variant shows comes from what was changed in it.
ArtifactDocumentProjection settled()
{
    ArtifactDocumentProjection projection;
    projection.document = lineDocument();
    projection.accepted = projection.document;
    // Must be false here, because a stale readiness gives no issues and the variants that add
    // issues would stay silent.
    projection.readinessStale = false;
    projection.readiness = OutputReadiness{};
    projection.readiness->documentRevision = 3;
    return projection;
}

// A settled projection with one pending undo, which is enough for the title about syncing changes.
ArtifactDocumentProjection workspaceRulesSyncing()
{
    ArtifactDocumentProjection projection = settled();
    projection.pending = {PendingDocumentOperation::make(DocumentOperationPayload::undo(QUuid::createUuid(), QUuid::createUuid()))};
    return projection;
}

// Each issue gets an item id of its own, so two unanswered issues stand for two different fields.
DocumentReadinessIssue lineIssue(DocumentReadinessIssueCode code)
{
    DocumentReadinessIssue issue;
    issue.code = code;
    issue.itemId = QUuid::createUuid();
    return issue;
}

TEST(DocumentWorkspaceStatusLine, RowTable)
{
    // The cases hold pointers to these projections, so they have to live until the loop at the end
    // is done.
    const ArtifactDocumentProjection saved = settled();
    const ArtifactDocumentProjection pending = workspaceRulesSyncing();
    ArtifactDocumentProjection missing = settled();
    missing.readiness->issues = {lineIssue(DocumentReadinessIssueCode::unanswered),
                                 lineIssue(DocumentReadinessIssueCode::unanswered)};
    // Holds three issues, two unanswered and one invalid. With guidance the unanswered ones are
    // left out, which gives one issue and the title about one field.
    ArtifactDocumentProjection attention = missing;
    attention.readiness->issues.push_back(lineIssue(DocumentReadinessIssueCode::invalid));
    // Has the same two issues as missing and differs only in the stale flag, so the flag alone
    // makes them disappear.
    ArtifactDocumentProjection staleMissing = missing;
    staleMissing.readinessStale = true;
    ArtifactDocumentProjection failedGeneration = settled();
    failedGeneration.document->generation.status = DocumentGenerationStatus::failed;
    // Being retryable is only one of the conditions. The cases below show a Retry for a failed
    // generation just when the document can be edited and a capture is active.
    failedGeneration.document->generation.retryable = true;

    // Inputs come first and the expected line after them. An empty title stands for a line without
    // a status.
    struct Case {
        const char* name;
        const ArtifactDocumentProjection* own;
        std::optional<DocumentFailure> ownFailure;
        DocumentRole role;
        const ArtifactDocumentProjection* output; // none: no output controller
        std::optional<DocumentFailure> outputFailure;
        bool canEdit, guidance, savedReview, processing, active;
        // Expected
        std::optional<QString> title;
        std::optional<Indicator> indicator;
        bool retry;
        // Names the document that Retry acts on. A failed generation gives target even when there
        // is no output, while a failed refresh names the document whose refresh failed.
        Line::RetryTarget retryTarget;
        // Counted apart from the title. In the case where own edits speak first, the title is
        // about syncing while the output's two issues are still listed, and the title does not
        // open them.
        std::size_t issues;
        bool titleOpensIssue;
        // Expected only for live notes that can be edited, outside a capture and outside a saved
        // review. A status title does not stand in its way.
        bool addNote;
    };
    using T = Line::RetryTarget;
    const auto L = DocumentRole::liveNotes;
    const auto O = DocumentRole::output;
    // The own document's pending edits win over the output, and once it is saved the output's
    // state shows. An active capture silences the syncing title but not the one about required
    // fields. Review processing silences the output's pending work but keeps the own edits. Retry
    // after a failed refresh works on a read-only document too, unlike Retry after a failed
    // generation.
    const std::vector<Case> cases = {
        {"all saved and complete", &saved, {}, O, nullptr, {}, true, false, false, false, false, std::nullopt,
         std::nullopt, false, T::own, 0, false, false},
        {"all saved on live notes offers Add note", &saved, {}, L, nullptr, {}, true, false, false, false, false,
         std::nullopt, std::nullopt, false, T::own, 0, false, true},
        {"no Add note on a read-only document", &saved, {}, L, nullptr, {}, false, false, false, false, false,
         std::nullopt, std::nullopt, false, T::own, 0, false, false},
        {"no Add note during a capture", &saved, {}, L, nullptr, {}, true, false, false, false, true, std::nullopt,
         std::nullopt, false, T::own, 0, false, false},
        {"no Add note in a saved review", &saved, {}, L, nullptr, {}, true, false, true, false, false, std::nullopt,
         std::nullopt, false, T::own, 0, false, false},
        {"own edits speak first", &pending, {}, L, &missing, {}, true, false, false, false, false,
         QStringLiteral("Syncing changes\u2026"), Indicator::working, false, T::own, 2, false, true},
        {"saved own document shows the output's state", &saved, {}, L, &pending, {}, true, false, false, false, false,
         QStringLiteral("Syncing changes\u2026"), Indicator::working, false, T::own, 0, false, true},
        {"offline output: Retry refreshes the output", &saved, {}, L, &saved, DocumentFailure::offline, true, false, false,
         false, false, QStringLiteral("Offline"), Indicator::waiting, true, T::target, 0, false, true},
        {"offline own document: Retry refreshes it", &saved, DocumentFailure::offline, O, nullptr, {}, false, false,
         false, false, false, QStringLiteral("Offline"), Indicator::waiting, true, T::own, 0, false, false},
        {"missing fields make the title a jump", &saved, {}, O, &missing, {}, true, false, false, false, false,
         QStringLiteral("2 required fields missing"), Indicator::saved, false, T::own, 2, true, false},
        {"guidance leaves unanswered out", &saved, {}, O, &attention, {}, true, true, false, false, false,
         QStringLiteral("1 field needs attention"), Indicator::saved, false, T::own, 1, true, false},
        {"guidance with only unanswered issues", &missing, {}, O, nullptr, {}, true, true, false, false, false,
         std::nullopt, std::nullopt, false, T::own, 0, false, false},
        {"stale readiness gives no issues", &saved, {}, O, &staleMissing, {}, true, false, false, false, false,
         std::nullopt, std::nullopt, false, T::own, 0, false, false},
        {"during a capture working is quiet", &pending, {}, O, nullptr, {}, true, false, false, false, true,
         std::nullopt, std::nullopt, false, T::own, 0, false, false},
        {"during a capture completeness shows", &missing, {}, O, nullptr, {}, true, false, false, false, true,
         QStringLiteral("2 required fields missing"), Indicator::saved, false, T::own, 2, true, false},
        {"review processing hides the output's work", &saved, {}, L, &pending, {}, true, false, false, true, false,
         std::nullopt, std::nullopt, false, T::own, 0, false, true},
        {"review processing keeps own pending edits", &pending, {}, L, nullptr, {}, true, false, false, true, false,
         QStringLiteral("Syncing changes\u2026"), Indicator::working, false, T::own, 0, false, true},
        {"generation retry during an editable capture", &failedGeneration, {}, O, nullptr, {}, true, false, false, false,
         true, QStringLiteral("Couldn\u2019t update"), Indicator::warning, true, T::target, 0, false, false},
        {"no generation retry outside a capture", &failedGeneration, {}, O, nullptr, {}, true, false, false, false, false,
         QStringLiteral("Couldn\u2019t update"), Indicator::warning, false, T::target, 0, false, false},
        {"no generation retry on a read-only document", &failedGeneration, {}, O, nullptr, {}, false, false, false, false,
         true, QStringLiteral("Couldn\u2019t update"), Indicator::warning, false, T::target, 0, false, false},
        {"refresh retry even read-only", &saved, DocumentFailure::notFound, O, nullptr, {}, false, false, false, false,
         true, QStringLiteral("Document unavailable"), Indicator::warning, true, T::own, 0, false, false},
    };
    for (const Case& c : cases) {
        Line::Inputs inputs;
        // The order is projection, failure and role, the same as for the output below.
        inputs.own = {c.own, c.ownFailure, c.role};
        // Without an output projection the target stays empty, which is a different input from an
        // output that has nothing to report. An output given here has the output role in each
        // case.
        if (c.output)
            inputs.target = Line::Document{c.output, c.outputFailure, O};
        inputs.canEdit = c.canEdit;
        inputs.captureGuidance = c.guidance;
        inputs.savedReview = c.savedReview;
        inputs.reviewIsProcessing = c.processing;
        inputs.activeCapture = c.active;
        const Line line = Line::resolve(inputs);
        // The status is wrapped in an optional, so a line without one compares equal to an empty
        // expected title instead of being dereferenced.
        EXPECT_EQ(line.status ? std::optional(line.status->title) : std::nullopt, c.title) << c.name;
        EXPECT_EQ(line.status ? std::optional(line.status->indicator) : std::nullopt, c.indicator) << c.name;
        EXPECT_EQ(line.showsRetry, c.retry) << c.name;
        // The target means something only together with a shown Retry. Rows without Retry fill the
        // column with a value that is not compared.
        if (c.retry) {
            EXPECT_EQ(line.retryTarget, c.retryTarget) << c.name;
        }
        EXPECT_EQ(line.issues.size(), c.issues) << c.name;
        EXPECT_EQ(line.titleOpensIssue(), c.titleOpensIssue) << c.name;
        EXPECT_EQ(line.showsAddNote, c.addNote) << c.name;
        // There is no column for this, since it follows from two others: the line is shown when it
        // has a title or offers Add note. An all saved live notes document is therefore shown
        // without any title.
        EXPECT_EQ(line.isShown(), c.title.has_value() || c.addNote) << c.name;
    }
}

} // namespace
