/*
 * Exercises the stored form of a lifecycle journal, with its pending operations, receipts and
 * accepted commands, both as the journal encodes itself and as a long-lived writer encodes it. The
 * journal tests go from an operation through JSON text and back, then through load and
 * encodedForSaving, which both refuse broken invariants. The writer tests take the journal's own
 * encodedForSaving as the reference and compare bytes as the journal changes. A writer carries
 * state from one call to the next, so the order of changes and writes inside a test matters.
 */
#include "LifecycleOutboxSupport.h"

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleJournal.h>

#include <gtest/gtest.h>

using namespace KestraneDocumentsTests;
using KestraneFoundation::parseJSON;
using KestraneFoundation::serializeJSON;

namespace {

PendingCaptureLifecycleOperation operation(const CaptureLifecycleCommand& command)
{
    return PendingCaptureLifecycleOperation(command);
}

// True only for a DocumentContractError of the corrupt kind. A call that returns normally and one
// that throws this error with another kind both give false, so a failed expectation does not tell
// the two apart. An exception of another type passes through to the test.
bool isCorrupt(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DocumentContractError& e) {
        return e.kind() == DocumentContractError::Kind::corruptDurableWork;
    }
    return false;
}

// Block sizes of the writer's kept coding: the usual one, one entry a block
// (every added entry cuts a block), and a few entries a block.
constexpr std::size_t writerBlockSizes[] = {CaptureLifecycleJournalWriter::defaultBlockBytes, 1, 700};

// Leaves out acceptedCommands, so a test that loads this document also covers a journal stored
// without that map. Callers that need a damaged document change or erase members of the result.
Json storedJournal(Json pending, Json receipts = Json::object())
{
    return Json{{"schemaVersion", 1}, {"pending", std::move(pending)}, {"receipts", std::move(receipts)}};
}

} // namespace

TEST(CaptureLifecycleJournal, ANewOperationIsUndispatchedAndDueAndIsKeyedByTheOperationID)
{
    const QUuid op = QUuid::createUuid();
    const auto pending = operation(attachCommand("A", "S", op));
    EXPECT_FALSE(pending.dispatched);
    EXPECT_EQ(pending.attempts, 0);
    EXPECT_FALSE(pending.retryAt);
    EXPECT_FALSE(pending.failure);
    EXPECT_FALSE(pending.needsAttention);
    EXPECT_EQ(pending.id(), KestraneFoundation::lowerUUIDString(op));
}

TEST(CaptureLifecycleJournal, OptionalMembersAreWrittenOnlyWhenSetAndRoundTrip)
{
    auto plain = operation(attachCommand("A"));
    const Json written = plain.toJSON();
    EXPECT_FALSE(written.contains("retryAt"));
    EXPECT_FALSE(written.contains("failure"));
    EXPECT_TRUE(written.contains("dispatched"));
    EXPECT_TRUE(written.contains("needsAttention"));

    auto failed = operation(attachCommand("A"));
    failed.dispatched = true;
    failed.attempts = 3;
    // The 800 milliseconds show that the fraction survives: the 9131 days from 2001-01-01 to
    // 2026-01-01 make 788918400 seconds, twelve hours add 43200, and the fraction brings it to
    // 788961600.8.
    failed.retryAt = QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0, 800), Qt::UTC);
    failed.failure = DocumentFailure::notFound;
    failed.needsAttention = true;
    const Json json = failed.toJSON();
    // retryAt is a number of seconds since 2001-01-01, failure the raw value.
    ASSERT_TRUE(json["retryAt"].is_number());
    EXPECT_DOUBLE_EQ(json["retryAt"].get<double>(), 788961600.8);
    EXPECT_EQ(json["failure"], "notFound");
    EXPECT_EQ(PendingCaptureLifecycleOperation::fromJSON(parseJSON(serializeJSON(json))), failed);
}

TEST(CaptureLifecycleJournal, NullOptionalsAndAMissingAcceptedCommandsMapReadAsAbsent)
{
    const auto command = attachCommand("A");
    Json pending = operation(command).toJSON();
    // A null optional has to read like a missing one, which the comparison with a fresh operation
    // below checks, and a member the reader does not know is dropped.
    pending["retryAt"] = nullptr;
    pending["failure"] = nullptr;
    pending["unknown"] = "ignored";
    const auto journal = CaptureLifecycleJournal::load(serializeJSON(storedJournal(Json::array({pending}))));
    ASSERT_EQ(journal.pending.size(), 1u);
    EXPECT_EQ(journal.pending[0], operation(command));
    EXPECT_TRUE(journal.acceptedCommands.empty());

    const Json rewritten = parseJSON(journal.encodedForSaving());
    EXPECT_EQ(rewritten["acceptedCommands"], Json::object());
    EXPECT_EQ(rewritten["receipts"], Json::object());
    EXPECT_FALSE(rewritten["pending"][0].contains("retryAt"));
}

TEST(CaptureLifecycleJournal, NothingStoredIsANewJournalButStoredBytesMustBeTrusted)
{
    // Absent storage and empty storage differ: nullopt gives a new journal, while a zero-length
    // byte array counts as damaged and is one of the cases below.
    EXPECT_EQ(CaptureLifecycleJournal::load(std::nullopt), CaptureLifecycleJournal());

    const Json good = operation(attachCommand("A")).toJSON();
    auto without = [&](const char* key) {
        Json op = good;
        op.erase(key);
        return serializeJSON(storedJournal(Json::array({op})));
    };
    Json version2 = storedJournal(Json::array());
    version2["schemaVersion"] = 2;
    Json noPending = storedJournal(Json::array());
    noPending.erase("pending");
    Json noReceipts = storedJournal(Json::array());
    noReceipts.erase("receipts");

    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"zero bytes", QByteArray()},
        {"not JSON", QByteArray("{\"schemaVersion\":1,")},
        {"no pending", serializeJSON(noPending)},
        {"no receipts", serializeJSON(noReceipts)},
        {"operation without dispatched", without("dispatched")},
        {"operation without attempts", without("attempts")},
        {"operation without command", without("command")},
        {"operation without needsAttention", without("needsAttention")},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(CaptureLifecycleJournal::decoded(bytes)) << name;
        EXPECT_TRUE(isCorrupt([&] { CaptureLifecycleJournal::load(bytes); })) << name;
    }

    // A later build's journal decodes but is not this build's to use.
    ASSERT_TRUE(CaptureLifecycleJournal::decoded(serializeJSON(version2)));
    try {
        CaptureLifecycleJournal::load(serializeJSON(version2));
        ADD_FAILURE() << "a newer journal loaded";
    } catch (const DocumentContractError& e) {
        EXPECT_TRUE(e.isInvalid("journal_newer_version")) << e.what();
    }
    // Version 2 gets a code of its own, but version 0 counts as corrupt, so a caller can tell a
    // journal that belongs to a later build from a damaged one.
    Json version0 = storedJournal(Json::array());
    version0["schemaVersion"] = 0;
    EXPECT_TRUE(isCorrupt([&] { CaptureLifecycleJournal::load(serializeJSON(version0)); }));
}

TEST(CaptureLifecycleJournal, BrokenInvariantsFailLoadingAndRefuseWriting)
{
    const auto command = attachCommand("A");
    const QString id = command.operationID();

    // Each of the three journals breaks one rule: two pending operations with one id, an attempt
    // count below zero, and an operation still pending although its id already has a receipt.
    CaptureLifecycleJournal duplicate;
    duplicate.pending = {operation(command), operation(command)};

    CaptureLifecycleJournal negative;
    negative.pending = {operation(command)};
    negative.pending[0].attempts = -1;

    CaptureLifecycleJournal receipted;
    receipted.pending = {operation(command)};
    receipted.receipts.emplace(id, receiptFor(command));

    for (const auto* journal : {&duplicate, &negative, &receipted}) {
        // Decoding alone lets these through unchanged, so the invariants are a separate step that
        // both load and encodedForSaving take. toJSON makes no such check either, which is what
        // lets the test produce the bad bytes.
        EXPECT_EQ(CaptureLifecycleJournal::decoded(serializeJSON(journal->toJSON())), *journal);
        EXPECT_TRUE(isCorrupt([&] { journal->encodedForSaving(); }));
        EXPECT_TRUE(isCorrupt([&] { CaptureLifecycleJournal::load(serializeJSON(journal->toJSON())); }));
    }
}

TEST(CaptureLifecycleJournal, AnInvalidPendingCommandIsRefusedWithItsOwnCodeButLoadsAsCorrupt)
{
    BeginRecordingSessionRequest request;
    request.operationId = QStringLiteral("not-a-uuid");
    request.clientSessionId = QStringLiteral("c");
    request.recordedAt = QStringLiteral("2026-01-01T12:00:00Z");
    CaptureLifecycleJournal journal;
    // The UUID passed beside the request is well formed and the request's own operationId text is
    // not, so the refusal shows that the content of the request is checked too.
    journal.pending = {operation(CaptureLifecycleCommand::Begin{QUuid::createUuid(), request})};
    try {
        journal.encodedForSaving();
        FAIL() << "expected invalid(operation_id)";
    } catch (const DocumentContractError& e) {
        EXPECT_TRUE(e.isInvalid("operation_id")) << e.what();
    }
    EXPECT_TRUE(isCorrupt([&] { CaptureLifecycleJournal::load(serializeJSON(journal.toJSON())); }));
}

TEST(CaptureLifecycleJournal, ThousandsOfSettledCommandsWithNothingPendingAreValidAndRoundTrip)
{
    CaptureLifecycleJournal journal;
    for (int i = 0; i < 2000; ++i) {
        const auto command = attachCommand(QStringLiteral("artifact-%1").arg(i % 7));
        journal.receipts.emplace(command.operationID(), receiptFor(command));
        journal.acceptedCommands.emplace(command.operationID(), command);
    }
    // A receipt without its command passes too.
    const auto orphan = attachCommand("B");
    journal.receipts.emplace(orphan.operationID(), receiptFor(orphan));
    EXPECT_EQ(CaptureLifecycleJournal::load(journal.encodedForSaving()), journal);
}

TEST(CaptureLifecycleJournal, TheWriterKeepsTheStoredFormByteForByteAsTheJournalChanges)
{
    for (const std::size_t blockBytes : writerBlockSizes) {
        // One writer serves the whole run for a block size, so later calls work from the coding
        // kept by earlier ones. A new writer for each comparison would test nothing but first
        // writes.
        CaptureLifecycleJournalWriter writer(blockBytes);
        CaptureLifecycleJournal journal;
        EXPECT_EQ(writer.encodedForSaving(journal), journal.encodedForSaving()) << blockBytes;
        for (int i = 0; i < 30; ++i) {
            const auto command = attachCommand(QStringLiteral("artifact-%1").arg(i % 4));
            journal.pending.push_back(operation(command));
            EXPECT_EQ(writer.encodedForSaving(journal), journal.encodedForSaving()) << blockBytes;
            journal.pending.back().dispatched = true;
            journal.pending.back().attempts = 1;
            EXPECT_EQ(writer.encodedForSaving(journal), journal.encodedForSaving()) << blockBytes;
            // The operation has to be out of pending by the next write, because a journal with the
            // same id in pending and in receipts is refused when it is encoded.
            journal.pending.pop_back();
            journal.receipts.emplace(command.operationID(), receiptFor(command));
            journal.acceptedCommands.emplace(command.operationID(), command);
            EXPECT_EQ(writer.encodedForSaving(journal), journal.encodedForSaving()) << blockBytes;
        }
        // An entry replaced under its id is written anew; entries gone are gone.
        const QString first = journal.receipts.begin()->first;
        journal.receipts.insert_or_assign(first, receiptFor(attachCommand("other")));
        EXPECT_EQ(writer.encodedForSaving(journal), journal.encodedForSaving()) << blockBytes;
        // Many changes at once, among entries that stay as they were.
        int n = 0;
        // Replaces the 3rd, 6th and so on up to the 30th of the 30 receipts in place. Neither the
        // keys nor the count change and no ids are passed to the writer, so it has to notice the
        // new values by itself.
        for (auto& [id, receipt] : journal.receipts) {
            if (++n % 3 == 0)
                receipt = receiptFor(attachCommand(QStringLiteral("changed-%1").arg(n)));
        }
        journal.acceptedCommands.erase(journal.acceptedCommands.begin());
        journal.acceptedCommands.erase(std::prev(journal.acceptedCommands.end()));
        EXPECT_EQ(writer.encodedForSaving(journal), journal.encodedForSaving()) << blockBytes;
        journal.receipts.erase(first);
        journal.acceptedCommands.clear();
        EXPECT_EQ(writer.encodedForSaving(journal), journal.encodedForSaving()) << blockBytes;
        EXPECT_EQ(CaptureLifecycleJournal::load(writer.encodedForSaving(journal)), journal);

        // It checks what it writes, as the journal does.
        CaptureLifecycleJournal negative;
        negative.pending = {operation(attachCommand("A"))};
        negative.pending[0].attempts = -1;
        EXPECT_TRUE(isCorrupt([&] { writer.encodedForSaving(negative); }));
    }
}

// A named change is spliced into the kept coding of its map: at the front, in
// the middle and at the end, into an empty map and out of a map of one, and
// in one map while the other keeps the entry.
TEST(CaptureLifecycleJournal, TheWriterSplicesNamedChangesAnywhereInAMap)
{
    // The number is padded with zeros to twelve digits, so the text order of the ids follows the
    // numbers: id(4) ends in 000000000004 and sorts before id(5). The positions named in the steps
    // rest on this.
    const auto id = [](int n) { return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); };
    std::map<int, CaptureLifecycleCommand> commands;
    // Returns the same command for the same number across all steps and block sizes: try_emplace
    // keeps the first one stored, and a reference into a std::map stays valid as more are added.
    const auto command = [&](int n) -> const CaptureLifecycleCommand& {
        return commands.try_emplace(n, attachCommand(QStringLiteral("artifact-%1").arg(n), "source", id(n))).first->second;
    };
    CaptureLifecycleJournal journal;
    enum class Change { add, replace, remove, removeReceipt, addReceipt };
    struct Step {
        const char* name;
        Change change;
        int n;
    };
    // Each step acts on what the ones before it left, so they cannot be reordered freely. The
    // additions build up 1, 2, 4, 5, 6 and 9. After the replacements and the steps on receipts
    // alone, the removals take 5, 9, 1, 2, 4 and 6, which leaves both maps empty. When 1 is
    // removed its receipt is already gone, so that named id is found in one map only.
    const Step steps[] = {
        {"first into empty maps", Change::add, 4},
        {"the only entry out", Change::remove, 4},
        {"into empty maps again", Change::add, 4},
        {"after the last", Change::add, 6},
        {"before the first", Change::add, 2},
        {"in the middle", Change::add, 5},
        {"at the very front", Change::add, 1},
        {"at the very end", Change::add, 9},
        {"the first replaced", Change::replace, 1},
        {"one in the middle replaced", Change::replace, 5},
        {"the last replaced", Change::replace, 9},
        {"a receipt alone out, first", Change::removeReceipt, 1},
        {"a receipt alone out, last", Change::removeReceipt, 9},
        {"a receipt alone back", Change::addReceipt, 9},
        {"one in the middle out", Change::remove, 5},
        {"the last out", Change::remove, 9},
        {"the first out", Change::remove, 1},
        {"out down to one", Change::remove, 2},
        {"out down to one more", Change::remove, 4},
        {"the only one left out", Change::remove, 6},
    };
    for (const std::size_t blockBytes : writerBlockSizes) {
        journal = CaptureLifecycleJournal();
        CaptureLifecycleJournalWriter writer(blockBytes);
        EXPECT_EQ(writer.encodedForSaving(journal, {}), journal.encodedForSaving());
        for (const Step& step : steps) {
            const QString key = command(step.n).operationID();
            switch (step.change) {
            case Change::add:
                journal.receipts.insert_or_assign(key, receiptFor(command(step.n)));
                journal.acceptedCommands.insert_or_assign(key, command(step.n));
                break;
            case Change::replace:
                journal.receipts.insert_or_assign(key, receiptFor(attachCommand(QStringLiteral("replaced"), "x", id(step.n))));
                journal.acceptedCommands.insert_or_assign(
                    key, attachCommand(QStringLiteral("replaced-%1").arg(step.n), "longer source", id(step.n)));
                break;
            case Change::remove:
                journal.receipts.erase(key);
                journal.acceptedCommands.erase(key);
                break;
            case Change::removeReceipt:
                journal.receipts.erase(key);
                break;
            case Change::addReceipt:
                journal.receipts.insert_or_assign(key, receiptFor(command(step.n)));
                break;
            }
            EXPECT_EQ(writer.encodedForSaving(journal, {key}), journal.encodedForSaving()) << step.name << " in blocks of " << blockBytes;
        }
        EXPECT_TRUE(journal.receipts.empty() && journal.acceptedCommands.empty());
    }
}

// The writer's results share the blocks it keeps; a block it changes later
// must leave every earlier result that is still held, whether by the caller,
// the storage or the held journal, with its bytes.
TEST(CaptureLifecycleJournal, TheWritersEarlierResultsKeepTheirBytesWhileTheyAreHeld)
{
    struct Case {
        const char* name;
        int held; // how many of the latest results the caller keeps (-1: all)
    };
    for (const std::size_t blockBytes : writerBlockSizes) {
        // The counts vary who else refers to a block when the writer next changes it. Qt's byte
        // arrays share their data until one is modified, so a block nobody else holds can be
        // changed in place, while a held one needs a copy first.
        for (const Case& c : {Case{"none held", 0}, Case{"the last held", 1}, Case{"the last two held", 2},
                              Case{"all held", -1}}) {
            CaptureLifecycleJournalWriter writer(blockBytes);
            CaptureLifecycleJournal journal;
            std::vector<std::pair<QByteArrayList, QByteArray>> results; // written, expected
            const auto write = [&](const std::vector<QString>& changed) {
                const QByteArray expected = journal.encodedForSaving();
                // Writes 0, 3, 6 and so on pass no list of changes and the others do, so both ways
                // into the writer take turns on the same kept blocks.
                const QByteArrayList written = (results.size() % 3 == 0) ? writer.piecesForSaving(journal)
                                                                         : writer.piecesForSaving(journal, changed);
                EXPECT_EQ(written.join(), expected) << c.name << " at write " << results.size();
                results.emplace_back(written, expected);
                // Lets go of the result that has just become too old. With held at 1 and three
                // results, index 3 - 1 - 1 = 1 is cleared and only index 2 remains. With held at 0
                // the newest is cleared at once, and -1 skips this step.
                if (c.held >= 0 && results.size() > static_cast<std::size_t>(c.held))
                    results[results.size() - 1 - static_cast<std::size_t>(c.held)].first.clear();
            };
            for (int i = 0; i < 40; ++i) {
                // The source grows by 40 characters a round, from empty to 1560, so later entries
                // outgrow the 700-byte block size: from i = 18 the source alone has 720
                // characters.
                const auto command =
                    attachCommand(QStringLiteral("artifact-%1").arg(i % 5), QString(i * 40, QLatin1Char('s')));
                journal.pending.push_back(operation(command));
                write({});
                journal.pending.back().dispatched = true;
                journal.pending.back().attempts = 1;
                write({});
                journal.pending.pop_back();
                journal.receipts.emplace(command.operationID(), receiptFor(command));
                journal.acceptedCommands.emplace(command.operationID(), command);
                write({command.operationID()});
                // Replaced and removed entries change kept blocks too.
                if (i % 7 == 6) {
                    const QString replaced = journal.receipts.begin()->first;
                    journal.receipts.insert_or_assign(replaced, receiptFor(attachCommand("replaced")));
                    const QString removed = std::prev(journal.acceptedCommands.end())->first;
                    journal.acceptedCommands.erase(removed);
                    write({replaced, removed});
                }
            }
            // By now there have been 40 * 3 + 5 = 125 writes, and 125 % 3 is 2, so this write
            // takes the call with a list, and the list is empty. The writer has to find out from
            // the number of entries that everything has gone.
            journal.receipts.clear();
            journal.acceptedCommands.clear();
            write({});
            for (std::size_t i = 0; i < results.size(); ++i) {
                // Skips results that were let go; a real write has bytes, so an empty list can
                // only mean that. With none held this loop compares nothing, and the check made at
                // write time is the one that counts.
                if (!results[i].first.isEmpty()) {
                    EXPECT_EQ(results[i].first.join(), results[i].second)
                        << c.name << " in blocks of " << blockBytes << ": write " << i << " changed later";
                }
            }
        }
    }
}

TEST(CaptureLifecycleJournal, TheWriterToldWhichEntriesChangedWritesTheSameBytes)
{
    CaptureLifecycleJournalWriter writer;
    CaptureLifecycleJournal journal;
    for (int i = 0; i < 20; ++i) {
        const auto command = attachCommand(QStringLiteral("artifact-%1").arg(i % 3));
        journal.receipts.emplace(command.operationID(), receiptFor(command));
        journal.acceptedCommands.emplace(command.operationID(), command);
    }
    EXPECT_EQ(writer.encodedForSaving(journal, {}), journal.encodedForSaving()) << "a first write codes everything";

    // Pending changes alone name no entry.
    journal.pending.push_back(operation(attachCommand("P")));
    EXPECT_EQ(writer.encodedForSaving(journal, {}), journal.encodedForSaving());

    // Added, replaced and removed entries, each named.
    const auto added = attachCommand("added");
    journal.receipts.emplace(added.operationID(), receiptFor(added));
    journal.acceptedCommands.emplace(added.operationID(), added);
    EXPECT_EQ(writer.encodedForSaving(journal, {added.operationID()}), journal.encodedForSaving());
    const QString replaced = journal.receipts.begin()->first;
    // A replacement leaves the number of entries as it was, so the named id is what tells the
    // writer about it. A caller that replaces an entry has to name it or pass no list at all.
    journal.receipts.insert_or_assign(replaced, receiptFor(attachCommand("other")));
    EXPECT_EQ(writer.encodedForSaving(journal, {replaced}), journal.encodedForSaving());
    const QString removed = std::prev(journal.acceptedCommands.end())->first;
    journal.acceptedCommands.erase(removed);
    EXPECT_EQ(writer.encodedForSaving(journal, {removed}), journal.encodedForSaving());

    // An entry added or removed without being named shows in the count: the
    // writer then compares every entry.
    const auto unnamed = attachCommand("unnamed");
    // Receipts go from 21 to 22 here, and the accepted commands then go from 20 to none, with an
    // empty list both times.
    journal.receipts.emplace(unnamed.operationID(), receiptFor(unnamed));
    EXPECT_EQ(writer.encodedForSaving(journal, {}), journal.encodedForSaving());
    journal.acceptedCommands.clear();
    EXPECT_EQ(writer.encodedForSaving(journal, {}), journal.encodedForSaving());
    EXPECT_EQ(CaptureLifecycleJournal::load(writer.encodedForSaving(journal, {})), journal);
}
