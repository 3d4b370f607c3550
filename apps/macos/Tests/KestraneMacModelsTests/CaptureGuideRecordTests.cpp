/*
 * Checks the capture guide's records from JSON text to what the user sees: decoding and encoding,
 * validation of whole snapshots, derived labels and icons, and the projection that lays queued
 * local changes over the server's snapshot. Many tests are tables whose rows change one thing in a
 * valid base, so a failing row points at a single rule. Decoding and validation are separate
 * steps: a snapshot can decode well and still be refused by validated(). The projection tests take
 * a snapshot and a list of queue entries and look at both the resulting items and the failure
 * records.
 */
#include <KestraneMacTestSupport/CaptureGuideTestSupport.h>
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/CaptureGuideMutation.h>
#include <KestraneMac/Models/CaptureGuideSnapshot.h>

#include <gtest/gtest.h>

namespace KestraneMacTests {

using namespace KestraneMac;

namespace {

// Leaves out the component, answer and evidence keys on purpose, so the defaults test can see what
// decoding fills in.
Json captureGuideRecordItemJSON(const std::string& id)
{
    return Json::parse(R"({"id":")" + id + R"(","stableKey":"k","kind":"risk","origin":"evaluator","title":"T",
        "position":0,"revision":0,"hidden":false})");
}

// A valid snapshot with one empty section, which tests alter before decoding. The capture id is in
// upper case so that validation can be tried with a lower-case one.
Json captureGuideRecordSnapshotJSON()
{
    return Json::parse(R"({"captureId":"CAP-1","artifactId":"a","schemaVersion":1,"revision":3,"artifactStatus":"recording",
        "evaluation":{"status":"waiting","trigger":"start","retryable":false,"transcriptCursor":0,"mediaCursor":0,
                      "availableTranscriptSequence":0,"availableMediaSequence":0},
        "processing":{"summaryReady":false,"audioResolved":false,"pendingMediaCount":0,"failedMediaCount":0},
        "sections":[{"id":"s","stableKey":"s","title":"S","semanticRole":"r","position":0,"revision":0,"items":[]}],
        "media":[]})");
}

CaptureGuideComponent captureGuideRecordComponent(const std::string& text)
{
    return decodeText<CaptureGuideComponent>(text);
}

// Turns the exception from validated() into a plain answer. A CaptureGuideError of another kind
// also fails the running test, and exceptions of other types are not caught, so a false result
// without a reported failure means the invalid-snapshot error.
bool captureGuideRecordIsValid(const CaptureGuideSnapshot& snapshot, const QString& captureID)
{
    try {
        (void)snapshot.validated(captureID);
        return true;
    } catch (const CaptureGuideError& error) {
        EXPECT_EQ(error, CaptureGuideError::invalidSnapshot());
        return false;
    }
}

} // namespace

TEST(CaptureGuideRecords, ItemDefaultsAndStrictFields)
{
    const auto item = decodeJSON<CaptureGuideItem>(captureGuideRecordItemJSON("i"));
    // These fields were absent from the JSON. The definition revision starts at 1 while the answer
    // revision starts at 0.
    EXPECT_EQ(item.component, CaptureGuideComponent::note());
    EXPECT_EQ(item.definitionRevision, 1);
    EXPECT_EQ(item.answerRevision, 0);
    EXPECT_FALSE(item.answered);
    EXPECT_TRUE(item.evidence.empty());
    EXPECT_EQ(item.kind, CaptureGuideItemKind::risk);

    struct Case {
        const char* name;
        const char* key;
        Json value;
        bool decodes;
    };
    // Null is treated like an absent key: it fails for the required title but falls back to the
    // default for definitionRevision. Values are not converted, so "1" is no integer and 1.5 is
    // not rounded.
    const std::vector<Case> cases{
        {"kind outside the seven", "kind", "summary", false},
        {"follow_up kind", "kind", "follow_up", true},
        {"text for an integer", "position", "1", false},
        {"fraction for an integer", "revision", 1.5, false},
        {"null required", "title", nullptr, false},
        {"null default", "definitionRevision", nullptr, true},
        {"text for a flag", "answered", "yes", false},
        {"component without type", "component", Json::object(), true},
        {"text under checked", "component", Json::parse(R"({"type":"checkbox","checked":"x"})"), false},
    };
    for (const auto& c : cases) {
        // A fresh item for each row keeps one row's change from leaking into the next.
        Json j = captureGuideRecordItemJSON("i");
        j[c.key] = c.value;
        EXPECT_EQ(decodes<CaptureGuideItem>(j.dump()), c.decodes) << c.name;
    }
    // One undecodable item fails the whole snapshot; it is not skipped.
    Json snapshot = captureGuideRecordSnapshotJSON();
    Json bad = captureGuideRecordItemJSON("i");
    bad["kind"] = "summary";
    snapshot["sections"][0]["items"].push_back(bad);
    EXPECT_FALSE(decodes<CaptureGuideSnapshot>(snapshot.dump()));
}

// A component whose type is unknown, or whose options or selection break the rules, decodes as
// unsupported, so the item around it can still be shown. That differs from a wrongly typed value
// such as text under "checked", which fails decoding in the test above.
TEST(CaptureGuideRecords, ComponentDecodingTable)
{
    struct Case {
        const char* name;
        const char* json;
        CaptureGuideComponent::Kind kind;
    };
    using K = CaptureGuideComponent::Kind;
    // A select needs at least two options, non-empty labels, distinct ids and a selection drawn
    // from the options without repeats. A label of one space passes because it is not trimmed. A
    // missing type means a note, and keys that do not belong to the type, such as "checked" on a
    // note, are ignored.
    const std::vector<Case> cases{
        {"no type", R"({})", K::note},
        {"null type", R"({"type":null})", K::note},
        {"note", R"({"type":"note","checked":true})", K::note},
        {"checkbox without checked", R"({"type":"checkbox"})", K::checkbox},
        {"single, two options, null selection",
         R"({"type":"single_select","options":[{"id":"a","label":"A"},{"id":"b","label":"B"}],"selectedOptionId":null})",
         K::singleSelect},
        {"single, one option", R"({"type":"single_select","options":[{"id":"a","label":"A"}]})", K::unsupported},
        {"single, empty label", R"({"type":"single_select","options":[{"id":"a","label":""},{"id":"b","label":"B"}]})",
         K::unsupported},
        {"single, blank label counts", R"({"type":"single_select","options":[{"id":"a","label":" "},{"id":"b","label":"B"}]})",
         K::singleSelect},
        {"single, duplicate ids", R"({"type":"single_select","options":[{"id":"a","label":"A"},{"id":"a","label":"B"}]})",
         K::unsupported},
        {"single, selection not offered",
         R"({"type":"single_select","options":[{"id":"a","label":"A"},{"id":"b","label":"B"}],"selectedOptionId":"z"})",
         K::unsupported},
        {"multi, missing selection", R"({"type":"multi_select","options":[{"id":"a","label":"A"},{"id":"b","label":"B"}]})",
         K::multiSelect},
        {"multi, repeated id",
         R"({"type":"multi_select","options":[{"id":"a","label":"A"},{"id":"b","label":"B"}],"selectedOptionIds":["a","a"]})",
         K::unsupported},
        {"multi, no options", R"({"type":"multi_select"})", K::unsupported},
        {"slider", R"({"type":"slider","min":0})", K::unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captureGuideRecordComponent(c.json).kind, c.kind) << c.name;

    // The thirteen options have distinct ids and filled labels, so their number is the one thing
    // that can be at fault.
    std::string thirteen = R"({"type":"single_select","options":[)";
    for (int i = 0; i < 13; ++i)
        thirteen += (i ? "," : "") + std::string(R"({"id":"o)") + std::to_string(i) + R"(","label":"L"})";
    thirteen += "]}";
    EXPECT_EQ(captureGuideRecordComponent(thirteen).kind, K::unsupported);

    // An unsupported component keeps its type and nothing else: "min" is gone once it is written
    // back.
    const auto slider = captureGuideRecordComponent(R"({"type":"slider","min":0})");
    EXPECT_EQ(encodeText(slider), R"({"type":"slider"})");
    // The type name is kept even when it is a known one and the options were the problem.
    EXPECT_EQ(captureGuideRecordComponent(R"({"type":"single_select","options":[{"id":"a","label":"A"}]})").unsupportedType,
              QStringLiteral("single_select"));
    // The absent selection is the one value written as null.
    EXPECT_EQ(encodeText(CaptureGuideComponent::singleSelect(captureGuideTestOptions({"a", "b"}), std::nullopt)),
              R"({"type":"single_select","options":[{"id":"a","label":"Label a"},{"id":"b","label":"Label b"}],"selectedOptionId":null})");
}

TEST(CaptureGuideRecords, ResponseCoding)
{
    // Clearing a choice is an answer of its own, so the null is written out and the key is not
    // dropped.
    EXPECT_EQ(encodeText(CaptureGuideResponse::singleSelect(std::nullopt)), R"({"type":"single_select","selectedOptionId":null})");
    EXPECT_EQ(decodeText<CaptureGuideResponse>(R"({"type":"multi_select"})"), CaptureGuideResponse::multiSelect({}));
    // Missing ids in a multi select read as an empty list, but a checkbox response has no default
    // for "checked" and is refused.
    EXPECT_FALSE(decodes<CaptureGuideResponse>(R"({"type":"checkbox"})"));
    // Unlike a component, a response of unknown type is an error, and the error names the key that
    // caused it.
    try {
        (void)decodeText<CaptureGuideResponse>(R"({"type":"slider"})");
        // Reached only when decoding did not throw, which would otherwise let the test pass
        // without checking anything.
        FAIL();
    } catch (const KestraneFoundation::JSONDecodingError& error) {
        EXPECT_EQ(error.reason(), "Unknown response type");
        EXPECT_EQ(error.path(), "type");
    }
}

TEST(CaptureGuideRecords, SnapshotRoundTripKeepsAbsentAndEmptyApart)
{
    // An empty list and a missing one must stay different after decoding, and the two snapshots
    // must compare unequal because of it.
    Json j = captureGuideRecordSnapshotJSON();
    j["processing"]["unavailableAudioRanges"] = Json::array();
    const auto withEmpty = decodeJSON<CaptureGuideSnapshot>(j);
    ASSERT_TRUE(withEmpty.processing.unavailableAudioRanges.has_value());
    const auto absent = decodeJSON<CaptureGuideSnapshot>(captureGuideRecordSnapshotJSON());
    EXPECT_FALSE(absent.processing.unavailableAudioRanges.has_value());
    EXPECT_NE(withEmpty, absent);
    const auto full = captureGuideTestSnapshot(QStringLiteral("c"), 4);
    EXPECT_EQ(decodeText<CaptureGuideSnapshot>(encodeText(full)), full);
    // An unset optional leaves no key behind, not even a null.
    EXPECT_EQ(encodeValue(full)["evaluation"].contains("evaluatedAt"), false);
}

TEST(CaptureGuideRecords, ValidatedTable)
{
    const auto base = decodeJSON<CaptureGuideSnapshot>(captureGuideRecordSnapshotJSON());
    // The capture id is compared without regard to case, and the returned snapshot keeps its own
    // spelling. Spaces are not trimmed, so " cap-1" does not match.
    EXPECT_TRUE(captureGuideRecordIsValid(base, QStringLiteral("cap-1")));
    EXPECT_EQ(base.validated(QStringLiteral("cap-1")).captureId, QStringLiteral("CAP-1"));
    EXPECT_FALSE(captureGuideRecordIsValid(base, QStringLiteral(" cap-1")));

    // Builds a snapshot of a given size. The item counter runs on across sections, so five
    // sections of 100 get ids 0 to 499; restarting it per section would repeat ids and make the
    // size rows fail for the wrong reason.
    const auto sectionsOf = [](int sections, int itemsEach) {
        CaptureGuideSnapshot s = CaptureGuideSnapshot::placeholder(QStringLiteral("c"));
        int n = 0;
        for (int i = 0; i < sections; ++i) {
            std::vector<CaptureGuideItem> items;
            for (int k = 0; k < itemsEach; ++k)
                items.push_back(captureGuideTestItem(QString::number(n++)));
            s.sections.push_back(captureGuideTestSection(QStringLiteral("s") + QString::number(i), std::move(items)));
        }
        return s;
    };
    struct Case {
        const char* name;
        std::function<void(CaptureGuideSnapshot&)> change;
        bool valid;
    };
    // Limits are tested on both sides: 50 sections pass and 51 fail, 500 items pass and 501 fail,
    // revision 0 passes and -1 fails.
    const std::vector<Case> cases{
        {"schema 2", [](auto& s) { s.schemaVersion = 2; }, false},
        {"revision 0", [](auto& s) { s.revision = 0; }, true},
        {"revision -1", [](auto& s) { s.revision = -1; }, false},
        {"50 sections", [&](auto& s) { s = sectionsOf(50, 0); }, true},
        {"51 sections", [&](auto& s) { s = sectionsOf(51, 0); }, false},
        {"500 items", [&](auto& s) { s = sectionsOf(5, 100); }, true},
        {"501 items, none over 100 a section", [&](auto& s) {
             // Five sections of 100 plus a sixth holding one item make 501, so it is the total
             // that is refused here.
             s = sectionsOf(5, 100);
             s.sections.push_back(captureGuideTestSection(QStringLiteral("x"), {captureGuideTestItem(QStringLiteral("extra"))}));
         }, false},
        {"item ids repeat across sections", [](auto& s) {
             // Item ids must be unique in the whole snapshot, not just inside their section.
             s.sections = {captureGuideTestSection(QStringLiteral("a"), {captureGuideTestItem(QStringLiteral("i"))}),
                           captureGuideTestSection(QStringLiteral("b"), {captureGuideTestItem(QStringLiteral("i"))})};
         }, false},
        {"section ids repeat", [](auto& s) {
             s.sections = {captureGuideTestSection(QStringLiteral("a"), {}), captureGuideTestSection(QStringLiteral("a"), {})};
         }, false},
        {"stable keys repeat", [](auto& s) {
             // Only ids have to be unique; two sections may share a stable key.
             s.sections = {captureGuideTestSection(QStringLiteral("a"), {}, QStringLiteral("k")),
                           captureGuideTestSection(QStringLiteral("b"), {}, QStringLiteral("k"))};
         }, true},
        {"negative section position", [](auto& s) {
             s.sections = {captureGuideTestSection(QStringLiteral("a"), {})};
             s.sections[0].position = -1;
         }, false},
        {"negative item revision", [](auto& s) {
             s.sections = {captureGuideTestSection(QStringLiteral("a"), {captureGuideTestItem(QStringLiteral("i"))})};
             s.sections[0].items[0].revision = -1;
         }, false},
        {"100 evidence", [](auto& s) {
             s.sections = {captureGuideTestSection(QStringLiteral("a"), {captureGuideTestItem(QStringLiteral("i"))})};
             // Resizing adds identical default-made entries. The row is expected to pass, so
             // evidence is limited in number but not checked for repeated ids.
             s.sections[0].items[0].evidence.resize(100);
         }, true},
        {"101 evidence", [](auto& s) {
             s.sections = {captureGuideTestSection(QStringLiteral("a"), {captureGuideTestItem(QStringLiteral("i"))})};
             s.sections[0].items[0].evidence.resize(101);
         }, false},
    };
    for (const auto& c : cases) {
        // Each row starts from a new placeholder. Its id is "c" and validation asks for "C", so
        // the valid rows also depend on the comparison ignoring case.
        CaptureGuideSnapshot s = CaptureGuideSnapshot::placeholder(QStringLiteral("c"));
        c.change(s);
        EXPECT_EQ(captureGuideRecordIsValid(s, QStringLiteral("C")), c.valid) << c.name;
    }
}

TEST(CaptureGuideRecords, DerivedValues)
{
    // One item is changed step by step through this test, so values set earlier, the answer origin
    // above all, still hold further down.
    auto item = captureGuideTestItem(QStringLiteral("i"), CaptureGuideComponent::checkbox(true));
    item.answerOrigin = QStringLiteral("evaluator");
    EXPECT_EQ(item.accessibilityAnswerValue(), QStringLiteral("Checked, from capture"));
    // The origin is still the evaluator, yet an unchecked box does not mention the capture.
    item.component = CaptureGuideComponent::checkbox(false);
    EXPECT_EQ(item.accessibilityAnswerValue(), QStringLiteral("Not checked"));

    item.component = CaptureGuideComponent::singleSelect(captureGuideTestOptions({"a", "b"}), std::nullopt);
    // With nothing selected, the answered flag tells a cleared choice from one never made. Once an
    // option is selected the flag no longer matters: below, it is false and the text still says
    // "Answered".
    item.answered = true;
    EXPECT_EQ(item.accessibilityAnswerValue(), QStringLiteral("Answer cleared"));
    item.answered = false;
    EXPECT_EQ(item.accessibilityAnswerValue(), QStringLiteral("Not answered"));
    item.component.selectedOptionId = QStringLiteral("b");
    EXPECT_EQ(item.accessibilityAnswerValue(), QStringLiteral("Answered: Label b"));
    EXPECT_TRUE(item.answeredByEvaluator());

    // Labels follow the order of the options, not of the selection: c, a is read out as "Label a,
    // Label c".
    item.component = CaptureGuideComponent::multiSelect(captureGuideTestOptions({"a", "b", "c"}),
                                                        {QStringLiteral("c"), QStringLiteral("a")});
    EXPECT_EQ(item.accessibilityAnswerValue(), QStringLiteral("Answered: Label a, Label c"));
    item.component = CaptureGuideComponent::note();
    EXPECT_EQ(item.accessibilityAnswerValue(), QString());
    // A note is not counted as answered by the evaluator, although the origin still says so.
    EXPECT_FALSE(item.answeredByEvaluator());

    CaptureGuideEvidence audio{QStringLiteral("e1"), QStringLiteral("transcript"), QStringLiteral("s1"), 1, QStringLiteral("support"),
                               0, 10, QStringLiteral("ready"), std::nullopt};
    CaptureGuideEvidence photo = audio;
    photo.sourceKind = QStringLiteral("media");
    photo.mediaType = QStringLiteral("photo");
    CaptureGuideEvidence video = photo;
    video.mediaType = QStringLiteral("video");
    // Transcript evidence counts as audio and media of type photo as a photo; the video appears in
    // neither list.
    item.evidence = {audio, photo, video};
    EXPECT_EQ(item.audioEvidence(), std::vector<CaptureGuideEvidence>{audio});
    EXPECT_EQ(item.photoEvidence(), std::vector<CaptureGuideEvidence>{photo});

    // A recognised icon name wins over the item's kind. An unknown name such as "star" is treated
    // like a missing one, and the kind picks the symbol.
    EXPECT_EQ(CaptureGuideIcon::symbol(QStringLiteral("photo"), CaptureGuideItemKind::risk), QStringLiteral("camera"));
    EXPECT_EQ(CaptureGuideIcon::symbol(QStringLiteral("star"), CaptureGuideItemKind::risk), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(CaptureGuideIcon::symbol(std::nullopt, CaptureGuideItemKind::observed), QStringLiteral("circle.fill"));
    EXPECT_EQ(CaptureGuideIcon::symbol(QStringLiteral("question"), CaptureGuideItemKind::risk), QStringLiteral("questionmark.circle"));

    // With no reason set the wording leaves room for the audio to return; "expired" and
    // "not_ready" have their own messages.
    CaptureGuideSource source;
    EXPECT_EQ(source.unavailableAudioMessage(),
              QStringLiteral("Audio for this moment isn\u2019t available right now. You can still read the transcript."));
    source.unavailableReason = QStringLiteral("expired");
    EXPECT_EQ(source.unavailableAudioMessage(), QStringLiteral("The original audio isn\u2019t available. You can still read the transcript."));
    source.unavailableReason = QStringLiteral("not_ready");
    EXPECT_EQ(source.unavailableAudioMessage(), QStringLiteral("This audio is still processing. You can read the transcript now."));
    EXPECT_EQ(CaptureGuideError::readOnly().errorDescription(),
              QStringLiteral("You can read these notes, but only the capture\u2019s owner can change them."));
    // Errors compare by what they stand for, so two built separately are equal. The validation
    // helper above depends on this.
    EXPECT_EQ(CaptureGuideError::invalidSnapshot(), CaptureGuideError::invalidSnapshot());
    EXPECT_FALSE(CaptureGuideError::invalidSnapshot() == CaptureGuideError::unsupported());
}

TEST(CaptureGuideRecords, ApplyingAnswersToComponents)
{
    const auto options = captureGuideTestOptions({"A", "B"});
    // The expected value is empty when the response does not fit the component. Otherwise it holds
    // the changed component and the chosen ids that are not among its options.
    struct Case {
        const char* name;
        CaptureGuideComponent component;
        CaptureGuideResponse response;
        std::optional<std::pair<CaptureGuideComponent, std::vector<QString>>> expected;
    };
    // An id that is no longer offered is never stored as a selection: choosing X while A was
    // selected clears A and reports X. In the multi select, A, X, A is split into the selection A,
    // A and the leftover X, so repeats are kept.
    const std::vector<Case> cases{
        {"checkbox", CaptureGuideComponent::checkbox(false), CaptureGuideResponse::checkbox(true),
         std::pair{CaptureGuideComponent::checkbox(true), std::vector<QString>{}}},
        {"single cleared", CaptureGuideComponent::singleSelect(options, QStringLiteral("A")), CaptureGuideResponse::singleSelect(std::nullopt),
         std::pair{CaptureGuideComponent::singleSelect(options, std::nullopt), std::vector<QString>{}}},
        {"single offered", CaptureGuideComponent::singleSelect(options, std::nullopt), CaptureGuideResponse::singleSelect(QStringLiteral("B")),
         std::pair{CaptureGuideComponent::singleSelect(options, QStringLiteral("B")), std::vector<QString>{}}},
        {"single not offered", CaptureGuideComponent::singleSelect(options, QStringLiteral("A")), CaptureGuideResponse::singleSelect(QStringLiteral("X")),
         std::pair{CaptureGuideComponent::singleSelect(options, std::nullopt), std::vector<QString>{QStringLiteral("X")}}},
        {"multi A X A", CaptureGuideComponent::multiSelect(options, {}),
         CaptureGuideResponse::multiSelect({QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("A")}),
         std::pair{CaptureGuideComponent::multiSelect(options, {QStringLiteral("A"), QStringLiteral("A")}), std::vector<QString>{QStringLiteral("X")}}},
        {"checkbox on a single", CaptureGuideComponent::singleSelect(options, std::nullopt), CaptureGuideResponse::checkbox(true), std::nullopt},
        {"on a note", CaptureGuideComponent::note(), CaptureGuideResponse::checkbox(true), std::nullopt},
        {"on unsupported", CaptureGuideComponent::unsupported(QStringLiteral("slider")), CaptureGuideResponse::multiSelect({}), std::nullopt},
    };
    // The comparison covers the empty result too, so a response that wrongly fits a component
    // fails its row.
    for (const auto& c : cases)
        EXPECT_EQ(applyingResponse(c.component, c.response), c.expected) << c.name;
}

// Walks through the projection from no data to a full queue. Pending changes show at once on top
// of the server's snapshot, including those that failed, and the failures are reported beside it
// so that the interface can offer them again or explain them.
TEST(CaptureGuideRecords, ProjectionTable)
{
    using A = CaptureGuideMutationAction;
    using St = CaptureGuidePendingState;
    using F = CaptureGuideFailureClass;
    const QString cap = QStringLiteral("cap");

    // Nothing at all: the placeholder.
    const auto empty = CaptureGuideProjection::make(std::nullopt, cap, {}, {});
    // The placeholder is a usable snapshot, but this flag stays false so that callers can tell it
    // from real server data.
    EXPECT_FALSE(empty.hasServerSnapshot);
    EXPECT_TRUE(empty.snapshot.sections.empty());
    EXPECT_EQ(empty.snapshot.artifactStatus, QStringLiteral("recording"));
    EXPECT_EQ(empty.snapshot.evaluation.status, QStringLiteral("waiting"));
    EXPECT_EQ(empty.snapshot.evaluation.trigger, QStringLiteral("start"));
    EXPECT_TRUE(empty.pendingOperationIDs.empty());

    // Two notes without a snapshot: one local section, positions 0 and 1.
    std::vector<CaptureGuidePendingMutation> notes{
        captureGuideTestEntry(captureGuideTestNote(QStringLiteral("o1"), cap, QStringLiteral("n1"), QStringLiteral("first"))),
        captureGuideTestEntry(captureGuideTestNote(QStringLiteral("o2"), cap, QStringLiteral("n2"), QStringLiteral("second")))};
    // Gives the second note one attached media id, to check the evidence made for it below.
    notes[1].mutation.mediaIds = std::vector<QString>{QStringLiteral("m1")};
    const auto withNotes = CaptureGuideProjection::make(std::nullopt, cap, {}, notes);
    // Stops the test here if the section is missing, since the lines below index into it.
    ASSERT_EQ(withNotes.snapshot.sections.size(), 1u);
    const auto& local = withNotes.snapshot.sections[0];
    EXPECT_EQ(local.id, QStringLiteral("local-notes-cap"));
    EXPECT_EQ(local.title, QStringLiteral("Notes"));
    ASSERT_EQ(local.items.size(), 2u);
    EXPECT_EQ(local.items[1].position, 1);
    EXPECT_EQ(local.items[1].kind, CaptureGuideItemKind::userAdded);
    ASSERT_EQ(local.items[1].evidence.size(), 1u);
    // The id is put together from the note's item id and the media id: n2 and m1 give
    // "local-n2-m1".
    EXPECT_EQ(local.items[1].evidence[0].id, QStringLiteral("local-n2-m1"));
    EXPECT_EQ(local.items[1].evidence[0].sourceStatus, QStringLiteral("processing"));
    // Local notes create a section, but that does not count as having heard from the server.
    EXPECT_FALSE(withNotes.hasServerSnapshot);

    const auto server = captureGuideTestSnapshot(cap, 2);
    // A note naming an unknown section goes to "user-notes"; one whose id exists adds nothing.
    auto elsewhere = captureGuideTestNote(QStringLiteral("o3"), cap, QStringLiteral("n3"), QStringLiteral("x"));
    elsewhere.sectionId = QStringLiteral("nope");
    // Its item id is "check", which the server snapshot already has.
    auto duplicate = captureGuideTestNote(QStringLiteral("o4"), cap, QStringLiteral("check"), QStringLiteral("y"));
    const auto placed = CaptureGuideProjection::make(server, cap, {}, {captureGuideTestEntry(elsewhere), captureGuideTestEntry(duplicate)});
    EXPECT_EQ(placed.snapshot.sections[1].items.size(), 1u);
    // The server's three items plus n3 make four. The repeated "check" adds none, yet its
    // operation is still listed as pending.
    EXPECT_EQ(placed.snapshot.items().size(), 4u);
    EXPECT_EQ(placed.pendingOperationIDs, (std::set<QString>{QStringLiteral("o3"), QStringLiteral("o4")}));

    // A hide that failed for good still shows, and is a failed mutation.
    const auto hidden = CaptureGuideProjection::make(
        server, cap, {}, {captureGuideTestEntry(captureGuideTestMutation(QStringLiteral("h"), cap, A::hide, QStringLiteral("check")),
                                                St::permanentlyFailed, F::terminal)});
    EXPECT_TRUE(hidden.snapshot.sections[0].items[0].hidden);
    EXPECT_TRUE(hidden.hasFailedMutation);
    EXPECT_TRUE(hidden.conflictedResponses.empty());
    EXPECT_TRUE(hidden.failedResponses.empty());

    // Answers that failed: conflicts (the later wins) and other failures.
    auto answer = [&](const QString& op, const QString& item, CaptureGuideResponse response) {
        // Makes an answer to one item. Whether it failed, and how, is set on the queue entry
        // around it, not on the mutation.
        auto m = captureGuideTestMutation(op, cap, A::respond, item);
        m.response = std::move(response);
        return m;
    };
    auto labelled = answer(QStringLiteral("r3"), QStringLiteral("single"), CaptureGuideResponse::singleSelect(QStringLiteral("gone")));
    // The option is no longer among those offered, so the label stored with the answer is what
    // keeps the choice readable.
    labelled.selectedOptionLabels = std::map<QString, QString>{{QStringLiteral("gone"), QStringLiteral("Gone option")}};
    const auto answered = CaptureGuideProjection::make(
        server, cap, {},
        {captureGuideTestEntry(answer(QStringLiteral("r1"), QStringLiteral("check"), CaptureGuideResponse::checkbox(true)),
                               St::permanentlyFailed, F::conflict),
         captureGuideTestEntry(answer(QStringLiteral("r2"), QStringLiteral("check"), CaptureGuideResponse::checkbox(true)),
                               St::permanentlyFailed, F::conflict),
         captureGuideTestEntry(labelled, St::permanentlyFailed, std::nullopt),
         captureGuideTestEntry(answer(QStringLiteral("r4"), QStringLiteral("multi"), CaptureGuideResponse::checkbox(true))),
         captureGuideTestEntry(answer(QStringLiteral("r5"), QStringLiteral("absent"), CaptureGuideResponse::checkbox(true)))});
    // Failed answers are recorded per item and do not raise this flag, whereas the failed hide
    // above did.
    EXPECT_FALSE(answered.hasFailedMutation);
    // r1 and r2 both conflict on "check"; the map holds one operation per item, and the later
    // entry replaces the earlier.
    EXPECT_EQ(answered.conflictedResponses, (std::map<QString, QString>{{QStringLiteral("check"), QStringLiteral("r2")}}));
    // r3 failed without a failure class and so counts as a plain failure, not as a conflict.
    EXPECT_EQ(answered.failedResponses, (std::map<QString, QString>{{QStringLiteral("single"), QStringLiteral("r3")}}));
    const auto items = answered.snapshot.items();
    // An answer in conflict still shows on the item, and its origin becomes the user.
    EXPECT_EQ(items[0].component, CaptureGuideComponent::checkbox(true));
    EXPECT_EQ(items[0].answerOrigin, QStringLiteral("user"));
    // The item counts as answered although nothing is selected: the vanished option moves to the
    // unavailable selections under its remembered label.
    EXPECT_TRUE(items[1].answered);
    EXPECT_FALSE(items[1].component.selectedOptionId.has_value());
    EXPECT_EQ(items[1].unavailableSelections,
              (std::vector<CaptureGuideSelectOption>{{QStringLiteral("gone"), QStringLiteral("Gone option")}}));
    EXPECT_EQ(items[2], server.items()[2]); // a checkbox answer does not fit a multi select
    // All five operations stay listed, including r4, which does not fit its component, and r5,
    // whose item does not exist.
    EXPECT_EQ(answered.pendingOperationIDs.size(), 5u);
    EXPECT_TRUE(answered.hasServerSnapshot);

    // Without a remembered label the id names the selection.
    auto unlabelled = labelled;
    // Changes a copy, and applies it directly to the server snapshot, so the label rule is checked
    // without a queue around it.
    unlabelled.selectedOptionLabels.reset();
    EXPECT_EQ(unlabelled.applying(server).items()[1].unavailableSelections[0].label, QStringLiteral("gone"));
}

TEST(CaptureGuideRecords, QueueEntriesRoundTripWithISODates)
{
    // The entry is a failed one, so that the state and failure class take part in the round trip
    // too.
    auto entry = captureGuideTestEntry(captureGuideTestNote(QStringLiteral("o"), QStringLiteral("c"), QStringLiteral("n"), QStringLiteral("t")),
                                       CaptureGuidePendingState::permanentlyFailed, CaptureGuideFailureClass::conflict);
    // Fills the optional attempt time, which makes the round trip cover two dates: 22:13:20 and,
    // five seconds later, 22:13:25.
    entry.lastAttemptAt = entry.createdAt.addSecs(5);
    const Json j = encodeValue(entry);
    // Dates are written as UTC text ending in Z, and the state by its name.
    EXPECT_EQ(j["createdAt"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(j["state"], "permanentlyFailed");
    // The note has no itemId set, so the key is absent.
    EXPECT_FALSE(j["mutation"].contains("itemId"));
    EXPECT_EQ(decodeJSON<CaptureGuidePendingMutation>(j), entry);
    CaptureGuidePresentation p;
    p.collapsedSectionIDs = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_EQ(decodeText<CaptureGuidePresentation>(encodeText(p)), p);
    // An empty object is refused; it is not read as a presentation with nothing collapsed.
    EXPECT_FALSE(decodes<CaptureGuidePresentation>("{}"));
}

} // namespace KestraneMacTests
