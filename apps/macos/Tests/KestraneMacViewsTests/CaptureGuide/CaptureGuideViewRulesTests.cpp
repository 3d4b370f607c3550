// Tables of the live-notes views' pure rules: the status line, the content
// region, the banners and footer, an item row's parts, the answers options
// send, the spoken labels, the copied text, the add-note limit and the menu
// commands' enablement.
#include <KestraneMacTestSupport/CaptureGuideTestSupport.h>

#include <KestraneMac/Models/ArtifactMedia.h>
#include <KestraneMac/Models/CaptureGuideViewModel.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAddNoteSheet.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideCommandRegistry.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewRules.h>

#include <KestraneFoundation/Cancellation.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace CaptureGuideViewRulesTests {

using namespace KestraneMac;
namespace Rules = CaptureGuideViewRules;
using Connection = CaptureGuideViewModel::Connection;
using Access = CaptureGuideViewModel::Access;

// The model facts that the rules below read. The defaults are an owner's model that is connected,
// loaded and evaluated at revision 3, and a table row changes just what it is about.
struct ModelState {
    Access access = Access::owner;
    Connection connection = Connection::connected;
    // Kept apart from serverSnapshot because the two are separate flags on the model, and a row
    // can have one without the other.
    bool loaded = true;
    bool serverSnapshot = true;
    std::int64_t revision = 3;
    QString evaluation = QStringLiteral("evaluated");
    std::int64_t pendingMedia = 0;
    std::int64_t failedMedia = 0;
};

// Makes a real view model in the given state. What belongs to the projection is changed on a copy
// and set back as a whole; access, connection and the loaded flag have setters of their own.
// Anything the state does not name keeps the value a new model has.
std::unique_ptr<CaptureGuideViewModel> rulesModel(const ModelState& state)
{
    auto model = std::make_unique<CaptureGuideViewModel>(QStringLiteral("cap"));
    CaptureGuideProjection projection = model->projection();
    projection.snapshot.revision = state.revision;
    projection.snapshot.evaluation.status = state.evaluation;
    projection.snapshot.processing.pendingMediaCount = state.pendingMedia;
    projection.snapshot.processing.failedMediaCount = state.failedMedia;
    projection.hasServerSnapshot = state.serverSnapshot;
    model->setProjection(projection);
    model->setAccess(state.access);
    model->setConnection(state.connection);
    model->setHasLoadedFromServer(state.loaded);
    return model;
}

// Many rows give the model two reasons for a line at once, so they fix which one wins. In the
// order the table shows, these are read-only, offline, saving, a failed update, reconnecting, then
// photos and evaluation. Moving a rule in the code breaks the rows that hold both reasons.
TEST(CaptureGuideViewRules, StatusLineFollowsItsRulesInOrder)
{
    const QString readOnly = QStringLiteral("Live notes can only be read and changed by the capture’s owner.");
    const QString offline = QStringLiteral("Offline · answers saved on this Mac");
    const QString failed = QStringLiteral("Live notes couldn’t update. Your capture is safe.");
    const QString catching = QStringLiteral("Catching up on your capture…");
    const QString photosFailed = QStringLiteral("Some photos couldn’t be reviewed. Your other notes are still here.");
    const QString updating = QStringLiteral("Updating live notes…");
    const QString waiting = QStringLiteral("Live notes appear as the capture is processed.");
    struct Case {
        const char* name;
        ModelState state;
        // These two are passed to make() next to the model: whether the capture is final and
        // whether a save is running.
        bool final;
        bool saving;
        // No text means that no line is made at all, and the symbol, progress and highlight of
        // such a row are then not compared.
        std::optional<QString> text;
        std::optional<QString> symbol;
        bool progress;
        bool highlighted;
    };
    // Applies a change to a fresh default state, so that no row can inherit anything from the one
    // before it.
    const auto with = [](auto change) {
        ModelState s;
        change(s);
        return s;
    };
    // Saving silences an unavailable connection but not read-only or offline. Reconnecting counts
    // once the model has been loaded, even with no server snapshot. A final capture ignores
    // pending photos and an evaluation still updating, but still reports failed photos. Otherwise
    // pending goes before failed, so 2 pending and 1 failed reads "2 photos are still being
    // reviewed." Status words are compared with their letter case, so "Updating" matches nothing.
    const std::vector<Case> cases{
        {"read-only wins over offline and saving", with([](ModelState& s) { s.access = Access::readOnly; s.connection = Connection::offline; }), false, true, readOnly, QStringLiteral("lock"), false, true},
        {"offline wins over saving", with([](ModelState& s) { s.connection = Connection::offline; }), false, true, offline, QStringLiteral("wifi.slash"), false, true},
        {"saving hides an unavailable connection", with([](ModelState& s) { s.connection = Connection::unavailable; }), false, true, std::nullopt, std::nullopt, false, false},
        {"unavailable connection", with([](ModelState& s) { s.connection = Connection::unavailable; }), false, false, failed, QStringLiteral("exclamationmark.circle"), false, true},
        {"evaluation unavailable while connected", with([](ModelState& s) { s.evaluation = QStringLiteral("unavailable"); }), false, false, failed, QStringLiteral("exclamationmark.circle"), false, true},
        {"reconnecting after a load", with([](ModelState& s) { s.connection = Connection::reconnecting; s.serverSnapshot = false; }), false, false, catching, std::nullopt, true, false},
        {"reconnecting before any snapshot falls through", with([](ModelState& s) { s.connection = Connection::reconnecting; s.loaded = false; s.serverSnapshot = false; s.revision = 0; s.evaluation = QStringLiteral("waiting"); }), false, false, std::nullopt, std::nullopt, false, false},
        {"final with failed photos", with([](ModelState& s) { s.failedMedia = 1; s.pendingMedia = 2; }), true, false, photosFailed, QStringLiteral("photo.badge.exclamationmark"), false, true},
        {"final with pending photos only", with([](ModelState& s) { s.pendingMedia = 2; s.evaluation = QStringLiteral("updating"); }), true, false, std::nullopt, std::nullopt, false, false},
        {"updating", with([](ModelState& s) { s.evaluation = QStringLiteral("updating"); s.pendingMedia = 1; }), false, false, updating, std::nullopt, true, false},
        {"queued", with([](ModelState& s) { s.evaluation = QStringLiteral("queued"); }), false, false, updating, std::nullopt, true, false},
        {"two photos pending, one failed", with([](ModelState& s) { s.pendingMedia = 2; s.failedMedia = 1; }), false, false, QStringLiteral("2 photos are still being reviewed."), std::nullopt, true, false},
        {"one photo pending", with([](ModelState& s) { s.pendingMedia = 1; }), false, false, QStringLiteral("1 photo is still being reviewed."), std::nullopt, true, false},
        {"failed photos, not final", with([](ModelState& s) { s.failedMedia = 3; s.revision = 0; }), false, false, photosFailed, QStringLiteral("photo.badge.exclamationmark"), false, true},
        {"waiting at revision 3", with([](ModelState& s) { s.evaluation = QStringLiteral("waiting"); }), false, false, waiting, QStringLiteral("sparkle"), false, false},
        {"the placeholder shows nothing", with([](ModelState& s) { s.evaluation = QStringLiteral("waiting"); s.revision = 0; s.loaded = false; s.serverSnapshot = false; }), false, false, std::nullopt, std::nullopt, false, false},
        {"letter case counts", with([](ModelState& s) { s.evaluation = QStringLiteral("Updating"); }), false, false, std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = rulesModel(c.state);
        const auto line = CaptureGuideStatusPresentation::make(*model, c.final, c.saving);
        // Ends the test on a mismatch, because the lines below dereference both optionals and need
        // them to agree.
        ASSERT_EQ(line.has_value(), c.text.has_value());
        if (!line)
            continue;
        EXPECT_EQ(line->text, *c.text);
        EXPECT_EQ(line->systemImage, c.symbol);
        EXPECT_EQ(line->showsProgress, c.progress);
        EXPECT_EQ(line->isHighlighted, c.highlighted);
    }
}

// Checks first which region the content shows and then, where that is the empty sentence, which
// sentence it is.
TEST(CaptureGuideViewRules, ContentRegionAndEmptySentences)
{
    struct Case {
        const char* name;
        ModelState state;
        std::optional<QString> artifactStatus;
        bool hasSections;
        CaptureGuideContent content;
        // Compared for the emptySentence rows alone; the other rows leave it empty.
        QString sentence;
    };
    const auto with = [](auto change) {
        ModelState s;
        change(s);
        return s;
    };
    // Sections win even for a reader. Without sections, a read-only or missing guide shows
    // nothing, and loading needs both that nothing was loaded and that no snapshot exists. Being
    // offline turns that loading into a sentence, since nothing is on its way. The sentence then
    // depends on the revision and the artifact status, whose letter case does not count:
    // "Recording" at revision 0 gives the line about speaking.
    const std::vector<Case> cases{
        {"sections first, whatever else", with([](ModelState& s) { s.access = Access::readOnly; }), std::nullopt, true, CaptureGuideContent::sections, {}},
        {"loading before anything arrived", with([](ModelState& s) { s.loaded = false; s.serverSnapshot = false; }), std::nullopt, false, CaptureGuideContent::loading, {}},
        {"offline is not loading", with([](ModelState& s) { s.loaded = false; s.serverSnapshot = false; s.connection = Connection::offline; s.revision = 0; }), QStringLiteral("ready"), false, CaptureGuideContent::emptySentence, QStringLiteral("Live notes for this capture haven’t been downloaded to this Mac yet.")},
        {"read-only shows nothing", with([](ModelState& s) { s.access = Access::readOnly; s.loaded = false; s.serverSnapshot = false; }), std::nullopt, false, CaptureGuideContent::nothing, {}},
        {"missing shows nothing", with([](ModelState& s) { s.access = Access::missing; }), std::nullopt, false, CaptureGuideContent::nothing, {}},
        {"revision 2, processing", {}, QStringLiteral("Processing"), false, CaptureGuideContent::emptySentence, QStringLiteral("Live notes appear here as the capture is processed.")},
        {"revision 2, no artifact", {}, std::nullopt, false, CaptureGuideContent::emptySentence, QStringLiteral("Live notes appear here as the capture is processed.")},
        {"revision 2, ready", {}, QStringLiteral("ready"), false, CaptureGuideContent::emptySentence, QStringLiteral("No Live notes were generated for this capture.")},
        {"revision 0, recording (any case), offline", with([](ModelState& s) { s.revision = 0; s.connection = Connection::offline; }), QStringLiteral("Recording"), false, CaptureGuideContent::emptySentence, QStringLiteral("Your live notes will appear here as you speak.")},
        {"revision 0, archived", with([](ModelState& s) { s.revision = 0; }), QStringLiteral("archived"), false, CaptureGuideContent::emptySentence, QStringLiteral("This capture has no Live notes.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = rulesModel(c.state);
        // The model from rulesModel() has no sections of its own, so these rows swap in a test
        // snapshot with the same revision. The access set before stays, which is what lets the row
        // show that sections go first.
        if (c.hasSections) {
            auto projection = model->projection();
            projection.snapshot = KestraneMacTests::captureGuideTestSnapshot(QStringLiteral("cap"), c.state.revision);
            model->setProjection(projection);
        }
        EXPECT_EQ(Rules::content(*model), c.content);
        if (c.content == CaptureGuideContent::emptySentence) {
            // Finality is worked out from the same status, so the two arguments cannot contradict
            // each other.
            EXPECT_EQ(Rules::emptySentence(*model, c.artifactStatus, Rules::isFinalArtifact(c.artifactStatus)), c.sentence);
        }
    }
    EXPECT_EQ(Rules::loadingText(false), QStringLiteral("Loading live notes…"));
    EXPECT_EQ(Rules::loadingText(true), QStringLiteral("Live notes will appear here when available."));
}

// Sections and the items in them are both sorted by position, equal positions keep their stored
// order, and a section with nothing but hidden items is dropped.
TEST(CaptureGuideViewRules, SectionsAreOrderedStablyAndEmptyOnesLeftOut)
{
    using KestraneMacTests::captureGuideTestItem;
    using KestraneMacTests::captureGuideTestSection;
    CaptureGuideSnapshot snapshot;
    auto hidden = captureGuideTestItem(QStringLiteral("h"));
    hidden.hidden = true;
    auto a = captureGuideTestItem(QStringLiteral("a"));
    auto b = captureGuideTestItem(QStringLiteral("b"));
    auto c = captureGuideTestItem(QStringLiteral("c"));
    // b and c share position 1 and a has 2, so the stored order a, b, c becomes b, c, a.
    a.position = 2;
    b.position = 1;
    c.position = 1;
    snapshot.sections = {captureGuideTestSection(QStringLiteral("late"), {a, b, c}), captureGuideTestSection(QStringLiteral("only-hidden"), {hidden}),
                         captureGuideTestSection(QStringLiteral("early"), {captureGuideTestItem(QStringLiteral("e"))}),
                         captureGuideTestSection(QStringLiteral("tie"), {captureGuideTestItem(QStringLiteral("t"))})};
    // "late" and "tie" both get 5 and "early" gets 1, so the result is early, late, tie. The
    // section at index 1 is the one with the hidden item; its position does not matter because it
    // is left out.
    snapshot.sections[0].position = 5;
    snapshot.sections[2].position = 1;
    snapshot.sections[3].position = 5;
    const auto visible = Rules::visibleSections(snapshot);
    // Each section id is followed by the ids of its items, so one comparison covers both orders
    // and what was left out.
    std::vector<QString> order;
    for (const auto& section : visible) {
        order.push_back(section.section.id);
        for (const auto& item : section.items)
            order.push_back(item.id);
    }
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("early"), QStringLiteral("e"), QStringLiteral("late"), QStringLiteral("b"),
                                           QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("tie"), QStringLiteral("t")}));
}

// Covers what the view says about changes that are not yet on the server: the banner, the syncing
// sign and the footer, and after the table the note about answers changed since the summary.
TEST(CaptureGuideViewRules, BannersSyncingAndFooter)
{
    struct Case {
        const char* name;
        bool pending;
        bool failedMutation;
        bool conflicted;
        bool failedResponse;
        Connection connection;
        Rules::ChangeBanner banner;
        bool syncing;
    };
    // A conflict wins over a failure when both are present, and either a failed answer or a failed
    // mutation is enough for the failed banner. Syncing shows when something is queued, the
    // connection is up and no banner has anything to report.
    const std::vector<Case> cases{
        {"queued online", true, false, false, false, Connection::connected, Rules::ChangeBanner::none, true},
        {"queued offline", true, false, false, false, Connection::offline, Rules::ChangeBanner::none, false},
        {"conflict before failure", true, true, true, true, Connection::connected, Rules::ChangeBanner::conflict, false},
        {"failed answer", true, false, false, true, Connection::connected, Rules::ChangeBanner::failed, false},
        {"failed mutation", true, true, false, false, Connection::reconnecting, Rules::ChangeBanner::failed, false},
        {"nothing queued", false, false, false, false, Connection::connected, Rules::ChangeBanner::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = rulesModel({});
        auto projection = model->projection();
        if (c.pending)
            projection.pendingOperationIDs.insert(QStringLiteral("op"));
        projection.hasFailedMutation = c.failedMutation;
        // The response maps go from an item id to the id of its operation. The items need not be
        // in the snapshot for the banner to count them.
        if (c.conflicted)
            projection.conflictedResponses[QStringLiteral("i1")] = QStringLiteral("op");
        if (c.failedResponse)
            projection.failedResponses[QStringLiteral("i2")] = QStringLiteral("op");
        model->setProjection(projection);
        model->setConnection(c.connection);
        EXPECT_EQ(Rules::changeBanner(model->projection()), c.banner);
        EXPECT_EQ(Rules::showsSyncing(*model), c.syncing);
        // These models have no hidden items, so a queued operation is the one reason for the
        // footer, and the expectation is simply `pending`.
        EXPECT_EQ(Rules::showsFooter(model->projection()), c.pending);
    }
    // The footer's other reason: nothing is queued here, and hiding a single item is enough to
    // bring it up.
    CaptureGuideProjection hiddenOnly;
    hiddenOnly.snapshot = KestraneMacTests::captureGuideTestSnapshot(QStringLiteral("cap"), 2);
    EXPECT_FALSE(Rules::showsFooter(hiddenOnly));
    hiddenOnly.snapshot.sections[0].items[1].hidden = true;
    EXPECT_TRUE(Rules::showsFooter(hiddenOnly));
    EXPECT_FALSE(Rules::showsSummaryNote(hiddenOnly.snapshot, true));
    hiddenOnly.snapshot.sections[0].items[1].answerChangedAfterSummary = true; // hidden items count too
    EXPECT_TRUE(Rules::showsSummaryNote(hiddenOnly.snapshot, true));
    // The same changed answer, but with the second argument false the note stays away.
    EXPECT_FALSE(Rules::showsSummaryNote(hiddenOnly.snapshot, false));
}

// Makes evidence with status "ready". The evidence id gets a suffix so that it differs from the
// source id, and code that mixed up the two would not match. Without a start there is no time to
// show.
CaptureGuideEvidence rulesEvidence(const QString& kind, const QString& id, std::optional<std::int64_t> start = std::nullopt,
                                   std::optional<QString> mediaType = std::nullopt)
{
    CaptureGuideEvidence e;
    e.id = id + QStringLiteral("-e");
    e.sourceKind = kind;
    e.sourceId = id;
    e.startMs = start;
    e.sourceStatus = QStringLiteral("ready");
    e.mediaType = std::move(mediaType);
    return e;
}

// Checks the parts of an item's row: what stands in front of it, where its answer came from, and
// the small labels below it.
TEST(CaptureGuideViewRules, RowLeadSlotAttributionChipsAndUpdated)
{
    using KestraneMacTests::captureGuideTestItem;
    using KestraneMacTests::captureGuideTestOptions;
    using M = Rules::MetaLabel;
    struct Case {
        const char* name;
        CaptureGuideItem item;
        bool canEdit;
        bool conflicted;
        bool syncFailed;
        bool final;
        Rules::LeadSlot lead;
        // Absent when the row names no origin for the answer.
        std::optional<QString> attribution;
        // nullopt stands for no label line at all, which is not the same as an empty list.
        // Otherwise the labels are compared in order.
        std::optional<std::vector<M>> meta;
    };
    // Marks the answer as the evaluator's. It takes its item by value, so the caller's item is not
    // changed.
    const auto evaluator = [](CaptureGuideItem item) {
        item.answerOrigin = QStringLiteral("evaluator");
        return item;
    };
    auto checked = evaluator(captureGuideTestItem(QStringLiteral("c"), CaptureGuideComponent::checkbox(true)));
    // 125400 ms are 125 whole seconds, which is 2 minutes and 5 seconds, so the attribution ends
    // in 2:05.
    checked.evidence = {rulesEvidence(QStringLiteral("transcript"), QStringLiteral("t1"), 125400)};
    auto negative = checked;
    negative.evidence = {rulesEvidence(QStringLiteral("transcript"), QStringLiteral("t1"), -500)};
    auto noStart = checked;
    noStart.evidence = {rulesEvidence(QStringLiteral("transcript"), QStringLiteral("t1"))};
    // The origin says evaluator, but an unticked box is no answer, so there is nothing to
    // attribute. The two empty selects below make the same point for the other kinds.
    auto unanswered = evaluator(captureGuideTestItem(QStringLiteral("u"), CaptureGuideComponent::checkbox(false)));
    auto emptySingle = evaluator(captureGuideTestItem(QStringLiteral("s"), CaptureGuideComponent::singleSelect(captureGuideTestOptions({"a", "b"}), std::nullopt)));
    auto emptyMulti = evaluator(captureGuideTestItem(QStringLiteral("m"), CaptureGuideComponent::multiSelect(captureGuideTestOptions({"a", "b"}), {})));
    // A choice whose origin is not set to the evaluator, so clearing is the one label left to
    // expect.
    auto chosen = captureGuideTestItem(QStringLiteral("s2"), CaptureGuideComponent::singleSelect(captureGuideTestOptions({"a", "b"}), QStringLiteral("a")));
    auto userNote = captureGuideTestItem(QStringLiteral("n"));
    userNote.origin = QStringLiteral("user");
    userNote.kind = CaptureGuideItemKind::userAdded;
    auto photos = captureGuideTestItem(QStringLiteral("p"));
    // Two photos and a video on one item give a single photo chip and not one for each source.
    photos.evidence = {rulesEvidence(QStringLiteral("media"), QStringLiteral("m1"), std::nullopt, QStringLiteral("photo")),
                       rulesEvidence(QStringLiteral("media"), QStringLiteral("m2"), std::nullopt, QStringLiteral("photo")),
                       rulesEvidence(QStringLiteral("media"), QStringLiteral("v1"), std::nullopt, QStringLiteral("video"))};
    auto changed = captureGuideTestItem(QStringLiteral("x"));
    changed.answerChangedAfterSummary = true;

    // Clearing an answer needs a user who may edit and an item without a conflict; in the
    // conflicted row the sync failure takes its place. The audio chip needs a start: below zero
    // counts as 0:00 and keeps the chip, while a missing start drops it and the time. The label
    // for a change after the summary appears only when the last flag, final, is set.
    const std::vector<Case> cases{
        {"evaluator answer with a start", checked, true, false, false, false, Rules::LeadSlot::checkbox, QStringLiteral("From capture · 2:05"), std::vector<M>{M::attribution, M::audioChip}},
        {"a start below zero", negative, true, false, false, false, Rules::LeadSlot::checkbox, QStringLiteral("From capture · 0:00"), std::vector<M>{M::attribution, M::audioChip}},
        {"no start: no chip", noStart, true, false, false, false, Rules::LeadSlot::checkbox, QStringLiteral("From capture"), std::vector<M>{M::attribution}},
        {"unanswered checkbox", unanswered, true, false, false, false, Rules::LeadSlot::checkbox, std::nullopt, std::nullopt},
        {"empty single select", emptySingle, true, false, false, false, Rules::LeadSlot::question, std::nullopt, std::nullopt},
        {"empty multiple select", emptyMulti, true, false, false, false, Rules::LeadSlot::question, std::nullopt, std::nullopt},
        {"a choice can be cleared", chosen, true, false, false, false, Rules::LeadSlot::question, std::nullopt, std::vector<M>{M::clearAnswer}},
        {"not by a reader", chosen, false, false, false, false, Rules::LeadSlot::question, std::nullopt, std::nullopt},
        {"nor while conflicted", chosen, true, true, true, false, Rules::LeadSlot::question, std::nullopt, std::vector<M>{M::syncFailure}},
        {"the user's note", userNote, true, false, false, false, Rules::LeadSlot::symbol, std::nullopt, std::vector<M>{M::addedByYou}},
        {"photos", photos, true, false, false, false, Rules::LeadSlot::symbol, std::nullopt, std::vector<M>{M::photoChip}},
        {"changed after the summary, final", changed, true, false, false, true, Rules::LeadSlot::symbol, std::nullopt, std::vector<M>{M::changedAfterSummary}},
        {"changed after the summary, not final", changed, true, false, false, false, Rules::LeadSlot::symbol, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rules::leadSlot(c.item), c.lead);
        EXPECT_EQ(Rules::attribution(c.item), c.attribution);
        EXPECT_EQ(Rules::metaLabels(c.item, c.canEdit, c.conflicted, c.syncFailed, c.final), c.meta);
    }
    EXPECT_EQ(Rules::photoCount(1), QStringLiteral("1 photo"));
    EXPECT_EQ(Rules::photoCount(3), QStringLiteral("3 photos"));

    // The updated mark needs three things together: an item from the evaluator, no answer yet, and
    // a recent change. The first row has all three and each other row lacks one.
    struct Updated {
        QString origin;
        bool answered;
        bool recent;
        bool shows;
    };
    for (const Updated& u : std::vector<Updated>{{QStringLiteral("evaluator"), false, true, true},
                                                 {QStringLiteral("evaluator"), true, true, false},
                                                 {QStringLiteral("user"), false, true, false},
                                                 {QStringLiteral("evaluator"), false, false, false}}) {
        auto item = captureGuideTestItem(QStringLiteral("i"));
        item.origin = u.origin;
        item.answered = u.answered;
        // These rows have no name, so the inputs are printed to tell which one failed.
        EXPECT_EQ(Rules::showsUpdated(item, u.recent), u.shows) << u.origin.toStdString() << u.answered << u.recent;
    }
}

TEST(CaptureGuideViewRules, OffsetTextMediaURLsAndFinality)
{
    // Milliseconds are cut down to whole seconds, not rounded: 61999 gives 61 seconds, so 1:01.
    // Negative offsets become 0:00. Minutes are not carried into hours, so 3600000 reads 60:00.
    const std::vector<std::pair<std::int64_t, QString>> offsets{{0, QStringLiteral("0:00")},   {-500, QStringLiteral("0:00")},
                                                                {999, QStringLiteral("0:00")}, {61999, QStringLiteral("1:01")},
                                                                {125400, QStringLiteral("2:05")}, {3600000, QStringLiteral("60:00")}};
    for (const auto& [ms, text] : offsets)
        EXPECT_EQ(Rules::offsetText(ms), text) << ms;
    // Ready and archived are final in any letter case. A missing status is not, so a capture that
    // is not known yet is treated as still running.
    for (const auto& [status, final] : std::vector<std::pair<std::optional<QString>, bool>>{
             {std::nullopt, false}, {QStringLiteral("READY"), true}, {QStringLiteral("archived"), true}, {QStringLiteral("processing"), false}})
        EXPECT_EQ(Rules::isFinalArtifact(status), final);

    // One entry with a usable address and three without: none at all, plain words, and a broken
    // host. The three are left out of the map rather than stored as invalid URLs, so a lookup by
    // media id finds either a usable address or nothing.
    std::vector<ArtifactMedia> media(4);
    media[0].mediaId = QStringLiteral("a");
    media[0].viewUrl = QStringLiteral("https://cdn.example/a.jpg");
    media[1].mediaId = QStringLiteral("b"); // no address
    media[2].mediaId = QStringLiteral("c");
    media[2].viewUrl = QStringLiteral("not a url at all");
    media[3].mediaId = QStringLiteral("d");
    media[3].viewUrl = QStringLiteral("http://[bad");
    const auto urls = Rules::mediaURLs(media);
    // Checked first because at() below throws if the entry is missing.
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls.at(QStringLiteral("a")), QUrl(QStringLiteral("https://cdn.example/a.jpg")));
}

// Covers how a question's options are listed and spoken, and which answer a tap on one of them
// sends.
TEST(CaptureGuideViewRules, OptionsAndTheAnswersTheySend)
{
    using KestraneMacTests::captureGuideTestItem;
    using KestraneMacTests::captureGuideTestOptions;
    auto single = captureGuideTestItem(QStringLiteral("s"), CaptureGuideComponent::singleSelect(captureGuideTestOptions({"a", "b", "c", "d"}), QStringLiteral("b")));
    // "b" is named as unavailable although it is still offered, and "z" is really gone. The list
    // is therefore a, b, c, d and then z: 4 offered plus 1 gone makes 5, and the spoken "of 5"
    // counts the gone one too.
    single.unavailableSelections = {{QStringLiteral("b"), QStringLiteral("Label b")}, {QStringLiteral("z"), QStringLiteral("Gone z")}};
    const auto entries = Rules::options(single, true, false);
    ASSERT_EQ(entries.size(), 5u); // the still-offered "b" is not listed twice
    EXPECT_EQ(Rules::optionAccessibleLabel(entries[1]), QStringLiteral("Label b, option 2 of 5"));
    EXPECT_TRUE(entries[1].on);
    EXPECT_TRUE(entries[4].gone);
    EXPECT_TRUE(entries[4].on);
    // A selection that is no longer offered is still shown as chosen, so the user sees the answer,
    // but it cannot be tapped.
    EXPECT_FALSE(entries[4].interactive);
    EXPECT_EQ(Rules::optionAccessibleLabel(entries[4]), QStringLiteral("Gone z, option 5 of 5, no longer offered"));
    EXPECT_EQ(Rules::optionResponse(single, entries[1]), CaptureGuideResponse::singleSelect(std::nullopt)); // tapping the choice clears it
    EXPECT_EQ(Rules::optionResponse(single, entries[2]), CaptureGuideResponse::singleSelect(QStringLiteral("c")));
    // With the third argument true, or in the loop below the second one false, no option can be
    // tapped, whether it is offered or gone.
    for (const auto& entry : Rules::options(single, true, true))
        EXPECT_FALSE(entry.interactive);
    for (const auto& entry : Rules::options(single, false, false))
        EXPECT_FALSE(entry.interactive);

    // The stored answer is c before a, unlike the order of the options, so the rows below can tell
    // which order is kept.
    auto multi = captureGuideTestItem(QStringLiteral("m"), CaptureGuideComponent::multiSelect(captureGuideTestOptions({"a", "b", "c"}), {QStringLiteral("c"), QStringLiteral("a")}));
    const auto multiEntries = Rules::options(multi, true, false);
    EXPECT_EQ(Rules::optionAccessibleLabel(multiEntries[0]), QStringLiteral("Label a, checkbox 1 of 3"));
    struct Toggle {
        std::size_t option;
        std::vector<QString> sent;
    };
    // The stored order is kept and a new pick goes to the end. From {c, a}, tapping a leaves {c},
    // tapping b sends {c, a, b}, and tapping c leaves {a}.
    for (const Toggle& t : std::vector<Toggle>{{0, {QStringLiteral("c")}}, {1, {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}},
                                               {2, {QStringLiteral("a")}}})
        EXPECT_EQ(Rules::optionResponse(multi, multiEntries[t.option]), CaptureGuideResponse::multiSelect(t.sent)) << t.option;
}

TEST(CaptureGuideViewRules, SpokenLabelsAndCopiedText)
{
    using KestraneMacTests::captureGuideTestItem;
    using KestraneMacTests::captureGuideTestOptions;
    struct Case {
        CaptureGuideComponent component;
        QString label;
    };
    // The ending tells a listener how to answer. Notes and components of an unknown type have
    // nothing to answer, so they are read by their title alone.
    for (const Case& c : std::vector<Case>{
             {CaptureGuideComponent::checkbox(false), QStringLiteral("Gate closed, checkbox")},
             {CaptureGuideComponent::singleSelect(captureGuideTestOptions({"a", "b"}), std::nullopt), QStringLiteral("Gate closed, choose one")},
             {CaptureGuideComponent::multiSelect(captureGuideTestOptions({"a", "b"}), {}), QStringLiteral("Gate closed, choose any")},
             {CaptureGuideComponent::note(), QStringLiteral("Gate closed")},
             {CaptureGuideComponent::unsupported(QStringLiteral("slider")), QStringLiteral("Gate closed")}}) {
        auto item = captureGuideTestItem(QStringLiteral("g"), c.component);
        item.title = QStringLiteral("Gate closed");
        EXPECT_EQ(Rules::primaryLabel(item), c.label);
    }
    struct Copy {
        std::optional<QString> detail;
        QString text;
    };
    // The detail is added on a new line when it says something new. A missing, empty or identical
    // detail gives the title alone, so nothing is copied twice. The %1 and %s must come through
    // unchanged, which they would not if one text were used as a format for the other.
    for (const Copy& c : std::vector<Copy>{{std::nullopt, QStringLiteral("Title %1")},
                                           {QString(), QStringLiteral("Title %1")},
                                           {QStringLiteral("Title %1"), QStringLiteral("Title %1")},
                                           {QStringLiteral("More %s"), QStringLiteral("Title %1\nMore %s")}}) {
        auto item = captureGuideTestItem(QStringLiteral("c"));
        item.title = QStringLiteral("Title %1");
        item.detail = c.detail;
        EXPECT_EQ(Rules::copyText(item), c.text);
    }
}

// Covers the sheet for a new note: when it can be saved, what it says when saving fails, and which
// sections it offers.
TEST(CaptureGuideViewRules, AddNoteLimitErrorsAndOfferedSections)
{
    // One character short of the limit, so whatever a row adds decides the result.
    const QString letters3999(3999, QLatin1Char('a'));
    // Three emoji joined by two zero-width joiners: 8 UTF-16 units in a QString, but one character
    // to the reader.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char* name;
        QString text;
        bool saving;
        bool enabled;
    };
    // The limit counts characters as a reader sees them. 3999 letters plus the family emoji make
    // 4000 and pass, although the QString is 4007 units long; a letter with a combining accent
    // counts as one in the same way. Line breaks at the end are not trimmed before counting, so
    // 3999 plus two is 4001 and too long, yet a note of nothing but white space is still blank.
    const std::vector<Case> cases{
        {"blank", QStringLiteral("  \n\t "), false, false},
        {"exactly 4,000", QString(4000, QLatin1Char('a')), false, true},
        {"4,001", QString(4001, QLatin1Char('a')), false, false},
        {"line breaks at the end count", letters3999 + QStringLiteral("\n\n"), false, false},
        {"an emoji sequence is one character", QString(3999, QLatin1Char('a')) + family, false, true},
        {"combining marks join their letter", QString(3999, QLatin1Char('a')) + QStringLiteral("e\u0301"), false, true},
        {"while saving", QStringLiteral("note"), true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureGuideAddNoteSheet::canSave(c.text, c.saving), c.enabled) << c.name;

    // Exception pointers let one table hold errors of unrelated types, in the form in which a
    // catch block would pass them on.
    struct Failure {
        std::exception_ptr error;
        QString text;
    };
    // The guide's own errors have a sentence each. Anything else, a cancellation included, gets
    // the general one, so a technical text such as "disk full" never reaches the user.
    for (const Failure& f : std::vector<Failure>{
             {std::make_exception_ptr(CaptureGuideError::invalidNote()), QStringLiteral("Add a note of up to 4,000 characters.")},
             {std::make_exception_ptr(CaptureGuideError::readOnly()), QStringLiteral("You can read these notes, but only the capture’s owner can change them.")},
             {std::make_exception_ptr(CaptureGuideError::inactive()), QStringLiteral("Sign in to change Live notes.")},
             {std::make_exception_ptr(CaptureGuideError::unsupported()), QStringLiteral("Live notes aren’t available right now. Your capture is safe.")},
             {std::make_exception_ptr(KestraneFoundation::CancellationError()), QStringLiteral("Couldn’t save this note. Try again.")},
             {std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("Couldn’t save this note. Try again.")}})
        EXPECT_EQ(CaptureGuideAddNoteSheet::errorText(f.error), f.text);

    CaptureGuideViewModel model(QStringLiteral("cap"));
    auto projection = model.projection();
    const QString uuid = QStringLiteral("0b6b7c1e-6a51-4f0e-9d8e-3c2f1a9b8c7d");
    // Just the section whose id is a UUID is offered, in upper case here. "notes" is not one, and
    // the third id, a UUID in braces with an x after it, shows that containing a UUID is not
    // enough.
    projection.snapshot.sections = {KestraneMacTests::captureGuideTestSection(QStringLiteral("notes"), {}),
                                    KestraneMacTests::captureGuideTestSection(uuid.toUpper(), {}),
                                    KestraneMacTests::captureGuideTestSection(QStringLiteral("{") + uuid + QStringLiteral("}x"), {})};
    model.setProjection(projection);
    const auto offered = CaptureGuideAddNoteSheet::offeredSections(model);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].first, uuid.toUpper()); // sent exactly as the snapshot holds it
}

// Menu commands are enabled from a record of what the window can do at the moment. The table gives
// the full set for each record, so it shows what must stay disabled as well.
TEST(CaptureGuideViewRules, CommandsEnableFromTheRecord)
{
    using C = CaptureGuideCommand;
    // Listed by hand, so a command added to the enum is not covered until it is added here too.
    const std::vector<C> all{C::copyText, C::hideItem, C::restoreHidden, C::showSource, C::toggleInspector, C::addNote, C::retrySync};
    // Without a record no command is enabled, not even the inspector toggle, which the barest
    // record below does enable.
    for (C command : all)
        EXPECT_FALSE(CaptureGuideCommandRegistry::isEnabled(command, std::nullopt));
    struct Case {
        const char* name;
        CaptureGuideCommandActions record;
        std::vector<C> enabled;
    };
    // Five flags in a fixed order: may edit, has a focused item, that item has a source, there are
    // hidden items, there are failed changes. The rows below depend on that order.
    const auto record = [](bool canEdit, bool focused, bool source, bool hidden, bool failed) {
        CaptureGuideCommandActions a;
        a.canEdit = canEdit;
        a.hasFocusedItem = focused;
        a.focusedItemHasSource = source;
        a.hasHiddenItems = hidden;
        a.hasFailedChanges = failed;
        return a;
    };
    // Copying needs a focused item, and hiding needs the right to edit as well. Restoring needs
    // that right and hidden items, so the reader in the second row does not get it although hidden
    // items exist. Retrying needs only failed changes, and the reader does get that.
    const std::vector<Case> cases{
        {"a bare record", record(false, false, false, false, false), {C::toggleInspector}},
        {"reader with a focused item and sources", record(false, true, true, true, true), {C::copyText, C::showSource, C::toggleInspector, C::retrySync}},
        {"owner, hidden items, no focus", record(true, false, false, true, false), {C::restoreHidden, C::toggleInspector, C::addNote}},
        {"owner, focused item without evidence", record(true, true, false, false, false), {C::copyText, C::hideItem, C::toggleInspector, C::addNote}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (C command : all) {
            // Each command is checked against the row, so one that is enabled but not listed fails
            // just like one that is listed but disabled.
            const bool expected = std::find(c.enabled.begin(), c.enabled.end(), command) != c.enabled.end();
            EXPECT_EQ(CaptureGuideCommandRegistry::isEnabled(command, c.record), expected) << static_cast<int>(command);
        }
    }
}

// An https address opens. Plain http opens for this machine alone, by number or by name and with
// or without a port, and not for another host. File, share and custom schemes do not open.
TEST(CaptureGuideViewRules, OnlyImageAddressesOpen)
{
    const std::vector<std::pair<QString, bool>> cases{{QStringLiteral("https://cdn.example/p.jpg"), true},
                                                      {QStringLiteral("http://127.0.0.1:8080/p.jpg"), true},
                                                      {QStringLiteral("http://localhost/p.jpg"), true},
                                                      {QStringLiteral("http://cdn.example/p.jpg"), false},
                                                      {QStringLiteral("file:///etc/passwd"), false},
                                                      {QStringLiteral("smb://server/share/p.jpg"), false},
                                                      {QStringLiteral("kestrane-custom://open"), false}};
    for (const auto& [url, opens] : cases)
        EXPECT_EQ(captureGuideOpensURL(QUrl(url)), opens) << url.toStdString();
}

} // namespace CaptureGuideViewRulesTests
