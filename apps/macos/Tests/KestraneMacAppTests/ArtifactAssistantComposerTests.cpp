// A note's composer card against the built local service: the stored draft,
// suggestions polled with an injected sleeper, the idempotent start and its
// key, voice without the microphone, and the hand-off.
#include <KestraneMacTestSupport/AssistantTestSupport.h>

#include <KestraneMac/App/ArtifactAssistantComposerModel.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

namespace ArtifactAssistantComposerTests {

using KestraneMac::ArtifactAssistantComposerModel;
using KestraneMacTests::eventually;
using KestraneTestSupport::runTask;
using Draft = ArtifactAssistantComposerModel::Draft;

// Gives each test a fresh note on the local service. Composers are made by the tests themselves,
// and several made for the same account and note share one defaults store, which is how a test
// plays a restart.
class ArtifactAssistantComposerTest : public KestraneMacTests::AssistantLocalServiceTest {
protected:
    void SetUp() override
    {
        AssistantLocalServiceTest::SetUp();
        // A fatal failure in the base set-up only returns from that function. Without this check
        // the note would be requested from a service that may not have started.
        if (HasFatalFailure())
            return;
        note = createNote(QStringLiteral("Budget review"));
    }
    std::unique_ptr<ArtifactAssistantComposerModel> makeComposer() { return makeComposerFor(account, note); }
    // The composer gets a sleeper that notes the requested duration and returns at once, so
    // polling that would take minutes runs without waiting. The sleeper captures the fixture, so a
    // composer must not outlive the test.
    std::unique_ptr<ArtifactAssistantComposerModel> makeComposerFor(const QString& accountID, const QString& artifactID)
    {
        return std::make_unique<ArtifactAssistantComposerModel>(*client, *capabilities, accountID, artifactID, defaults.get(),
                                                                [this](std::chrono::milliseconds duration, std::stop_token) -> QCoro::Task<void> {
                                                                    sleeps.push_back(duration);
                                                                    co_return;
                                                                });
    }
    QString key() const { return ArtifactAssistantComposerModel::storageKey(account, note); }
    // Decodes what is in the defaults, not what a composer holds in memory, so it shows what a
    // composer made later would find. It is for moments when a draft is stored, as a missing key
    // gives empty bytes.
    Draft stored() const { return KestraneFoundation::decodeJSONBytes<Draft>(defaults->value(key()).toByteArray()); }
    // How many suggestion requests the service saw with this method.
    int suggestionRequests(const char* method)
    {
        // The space after the path keeps longer paths from matching. The whole log is searched, so
        // counts add up over the test and do not start again with a new composer.
        return int(service->log().count("method=" + QByteArray(method) + " path=/api/v3/artifacts/" + note.toUtf8()
                                        + "/assistant-suggestions "));
    }
    // Waits for either outcome. A failed start ends with the composer no longer busy, but a
    // successful one stays busy until the hand-off, so waiting for idleness alone would time out.
    // True therefore does not mean success: callers look at the route or the error.
    bool startAndWait(ArtifactAssistantComposerModel& composer, bool voice)
    {
        composer.start(voice);
        return eventually([&] { return !composer.busy() || composer.route(); });
    }

    QString note;
    std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(ArtifactAssistantComposerTest, TheDraftReadsBackOrFallsBackToTheDefault)
{
    // Account and note are joined as they are, with the dot and the slash inside them left
    // unescaped.
    EXPECT_EQ(ArtifactAssistantComposerModel::storageKey(QStringLiteral("a.b"), QStringLiteral("n/1")),
              QStringLiteral("kestrane.artifact-chat.v1.a.b.n/1"));
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        Draft expected;
    };
    Draft versionTwo;
    versionTwo.version = 2;
    versionTwo.text = QStringLiteral("typed");
    versionTwo.attached = false;
    versionTwo.operationID = QStringLiteral("KEY");
    // Both optional strings of the request are empty here, while the JSON below has a null text
    // and no artifact member at all. The two spellings must read the same.
    versionTwo.request = KestraneMac::ArtifactAssistantStartDTO{std::nullopt, QStringLiteral("voice"), std::nullopt};
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, Draft{}},
        {"not JSON", QByteArray("not json"), Draft{}},
        {"without attached", QByteArray(R"({"version":1,"text":"x"})"), Draft{}},
        {"a later version, nulls as absent",
         QByteArray(R"({"version":2,"text":"typed","attached":false,"operationID":"KEY","request":{"mode":"voice","text":null}})"),
         versionTwo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left behind, so that "nothing stored" holds whatever the
        // order of the rows.
        defaults->remove(key());
        if (c.stored)
            defaults->setValue(key(), *c.stored);
        auto composer = makeComposer();
        EXPECT_EQ(composer->draft(), c.expected);
        if (c.stored) {
            // Reading must not write: even bytes that cannot be used stay as they were after a
            // composer has fallen back to the default.
            EXPECT_EQ(defaults->value(key()).toByteArray(), *c.stored) << "left until the next change";
        }
    }
    // The last row's draft is still in the defaults, so this composer starts from version 2 and
    // its first change writes that version back.
    auto composer = makeComposer();
    composer->setDraftText(QStringLiteral("typed again"));
    EXPECT_EQ(stored().version, 2) << "written back as read";
    EXPECT_FALSE(defaults->value(key()).toByteArray().contains("null")) << "absent members are left out";
}

TEST_F(ArtifactAssistantComposerTest, SuggestionsArePolledUntilReadyAndDetachingEmptiesThem)
{
    auto composer = makeComposer();
    runTask(composer->loadSuggestions());
    ASSERT_EQ(composer->suggestions().size(), 3u);
    EXPECT_EQ(composer->suggestions()[0], QStringLiteral("What are the key points of “Budget review”?"));
    EXPECT_EQ(suggestionRequests("POST"), 1);
    EXPECT_EQ(suggestionRequests("GET"), 2) << "two pending reads, then ready";
    // Three requests and two sleeps: a sleep follows each answer that was not ready, and none
    // follows the last one.
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(2)}));

    composer->setDraftAttached(false);
    EXPECT_TRUE(composer->suggestions().empty());
    // A second composer learns of the detaching only through the defaults. The request count below
    // stays at 2, which shows that it returned without asking the service.
    auto later = makeComposer();
    EXPECT_FALSE(later->draft().attached) << "the detached draft is kept";
    runTask(later->loadSuggestions());
    EXPECT_TRUE(later->suggestions().empty());
    EXPECT_EQ(suggestionRequests("GET"), 2) << "a detached draft asks for nothing";
}

TEST_F(ArtifactAssistantComposerTest, SuggestionsStillPendingStopAfterSixtyRequests)
{
    // More pending reads than the composer will ever make, so that only its own limit can end the
    // polling.
    control(QStringLiteral("/__local/agent/suggestions"), {{"pendingReads", 1000}});
    auto composer = makeComposer();
    runTask(composer->loadSuggestions());
    // 12 and 48 make the 60 requests, one POST to four GETs. There are 60 sleeps, so one follows
    // the last request too.
    EXPECT_EQ(suggestionRequests("POST"), 12);
    EXPECT_EQ(suggestionRequests("GET"), 48);
    EXPECT_EQ(sleeps.size(), 60u);
}

TEST_F(ArtifactAssistantComposerTest, AFailedStartKeepsItsKeyForTheNextAttemptAndAComposerMadeLater)
{
    auto composer = makeComposer();
    composer->setDraftText(QStringLiteral("  What changed?  "));
    // The failure applies to one request only, so it is set up again before each attempt.
    failNext("POST", QStringLiteral("/api/v4/agent/conversations/start"), 500);
    ASSERT_TRUE(startAndWait(*composer, false));
    EXPECT_EQ(composer->error(), QStringLiteral("Could not start the conversation. Your draft is saved; try again."));
    // The key is stored together with the request it belongs to. That pair lets a later attempt
    // tell whether it is asking the same question.
    const auto firstKey = stored().operationID;
    ASSERT_TRUE(firstKey);
    EXPECT_EQ(stored().request->text, QStringLiteral("What changed?"));
    EXPECT_EQ(stored().request->artifactId, note);

    auto later = makeComposer();
    // The first text had blanks on both sides and this one has a blank at the end. Both are sent
    // as "What changed?", so the request is equal and the key is kept.
    later->setDraftText(QStringLiteral("What changed? "));
    failNext("POST", QStringLiteral("/api/v4/agent/conversations/start"), 500);
    ASSERT_TRUE(startAndWait(*later, false));
    EXPECT_EQ(stored().operationID, firstKey) << "blanks at the ends do not change the question";

    later->setDraftText(QStringLiteral("Something else"));
    failNext("POST", QStringLiteral("/api/v4/agent/conversations/start"), 500);
    ASSERT_TRUE(startAndWait(*later, false));
    // A different question needs a new key. With the old one the service could answer with the
    // conversation of the earlier question.
    EXPECT_NE(stored().operationID, firstKey);
}

// The service starts the conversation but its answer is lost. The start asked
// again, here by a composer made later as after a restart, sends the same
// "Idempotency-Key": the service answers with the conversation it started and
// starts no second one.
TEST_F(ArtifactAssistantComposerTest, AStartAskedAgainAfterALostAnswerIsAnsweredWithTheFirstConversation)
{
    auto composer = makeComposer();
    composer->setDraftText(QStringLiteral("What changed?"));
    // With "handled" the service does the work before it answers 502. To the composer this looks
    // like a start that never happened, so it shows the same error.
    control(QStringLiteral("/__local/failures"), {{"method", "POST"},
                                                  {"path", "/api/v4/agent/conversations/start"},
                                                  {"status", 502},
                                                  {"handled", true}});
    ASSERT_TRUE(startAndWait(*composer, false));
    EXPECT_EQ(composer->error(), QStringLiteral("Could not start the conversation. Your draft is saved; try again."));
    const auto started = runTask(client->agentListThreads()).threads;
    ASSERT_EQ(started.size(), 1u) << "the service did start it";

    auto later = makeComposer();
    // No text is set here: the question, the key and the request all come from the defaults the
    // first composer left.
    ASSERT_TRUE(startAndWait(*later, false));
    ASSERT_TRUE(later->route()) << later->error().value_or(QString()).toStdString();
    EXPECT_EQ(later->route()->id, started[0].id);
    EXPECT_EQ(runTask(client->agentListThreads()).threads.size(), 1u);
}

TEST_F(ArtifactAssistantComposerTest, AStartedConversationIsHandedOverOnce)
{
    auto composer = makeComposer();
    composer->setDraftText(QStringLiteral("search the note"));
    ASSERT_TRUE(startAndWait(*composer, false));
    ASSERT_TRUE(composer->route()) << composer->error().value_or(QString()).toStdString();
    EXPECT_TRUE(composer->busy()) << "busy until the hand-off ends";
    EXPECT_FALSE(composer->route()->voice);
    EXPECT_TRUE(composer->route()->turnID);
    EXPECT_TRUE(composer->draft().text.isEmpty());
    EXPECT_FALSE(defaults->contains(key())) << "key and request are gone with the draft";

    composer->start(false);
    EXPECT_EQ(runTask(client->agentListThreads()).threads.size(), 1u) << "a started composer starts nothing more";

    // The route is given out once per hand-off, so a view that asks twice does not open the
    // conversation twice. The route itself stays in the composer, ready for a retry.
    EXPECT_EQ(composer->beginHandoff(), composer->route());
    EXPECT_FALSE(composer->beginHandoff());
    composer->retryHandoff();
    EXPECT_FALSE(composer->beginHandoff()) << "retry does nothing while busy";
    // Clearing the busy flag ends the hand-off. Only then does a retry make the route available
    // again.
    composer->setBusy(false);
    composer->retryHandoff();
    EXPECT_TRUE(composer->busy());
    EXPECT_EQ(composer->beginHandoff(), composer->route());

    // The main assistant opens it and follows its run.
    auto& assistant = makeModel();
    // Empty until the callback runs, so the wait can tell "not called yet" from "called with
    // false".
    std::optional<bool> opened;
    assistant.openArtifactConversation(*composer->route(), [&](bool ok) { opened = ok; });
    ASSERT_TRUE(eventually([&] { return opened.has_value() && !assistant.isStreaming(); }));
    EXPECT_TRUE(*opened);
    EXPECT_EQ(assistant.entries().back().text, QStringLiteral("You said: search the note"));
}

TEST_F(ArtifactAssistantComposerTest, VoiceNeedsTheMicrophoneAndKeepsTheQuestion)
{
    auto composer = makeComposer();
    composer->setDraftText(QStringLiteral("kept"));
    // The refusal is decided before any request is made, so no key is stored for this attempt.
    capabilityClient->answers[KestraneMac::CapturePermissionKind::microphone] = KestraneMac::MacCapabilityRequestResult::denied;
    ASSERT_TRUE(startAndWait(*composer, true));
    EXPECT_EQ(composer->error(), QStringLiteral("Allow microphone access in Settings to start voice chat."));
    EXPECT_FALSE(stored().operationID) << "nothing sent, the draft unchanged";

    // Without a scripted answer the client falls back to its default, with which the voice start
    // goes through.
    capabilityClient->answers.clear();
    ASSERT_TRUE(startAndWait(*composer, true));
    ASSERT_TRUE(composer->route());
    EXPECT_TRUE(composer->route()->voice);
    EXPECT_FALSE(composer->route()->turnID) << "voice starts no run";
    EXPECT_EQ(composer->draft().text, QStringLiteral("kept"));
}

TEST_F(ArtifactAssistantComposerTest, ACancelledStartShowsNothingAndKeepsItsKey)
{
    auto composer = makeComposer();
    composer->setDraftText(QStringLiteral("held"));
    holdNext("POST", QStringLiteral("/api/v4/agent/conversations/start"));
    composer->start(false);
    // Waits until the service has logged the request, so that the cancel meets a start already
    // under way and not one still to be sent.
    ASSERT_TRUE(eventually([&] { return service->log().contains("/api/v4/agent/conversations/start"); }));
    const auto key = stored().operationID;
    composer->cancelSubmission();
    ASSERT_TRUE(eventually([&] { return !composer->busy(); }));
    EXPECT_FALSE(composer->route());
    EXPECT_EQ(stored().operationID, key);
    // The held answer is let go only after the cancel, and queued events run before the last
    // check, so the check also covers the time after the release.
    releaseHeld();
    QCoreApplication::processEvents();
    EXPECT_FALSE(composer->error()) << "a cancelled start shows nothing";
}

// A draft back at its default, as a started conversation leaves it, is no
// longer stored; a typed or detached one is.
TEST_F(ArtifactAssistantComposerTest, ADraftIsStoredOnlyWhileItHoldsSomething)
{
    auto composer = makeComposer();
    composer->setDraftText(QStringLiteral("search the note"));
    EXPECT_TRUE(defaults->contains(key()));
    ASSERT_TRUE(startAndWait(*composer, false));
    ASSERT_TRUE(composer->route()) << composer->error().value_or(QString()).toStdString();
    EXPECT_EQ(composer->draft(), Draft{});
    EXPECT_FALSE(defaults->contains(key())) << "the conversation started: nothing left to keep";

    // Detaching alone makes the draft differ from the default, even with no text, so it is stored.
    // Attaching it again brings back the default and removes the entry.
    composer->setDraftAttached(false);
    EXPECT_TRUE(defaults->contains(key()));
    EXPECT_FALSE(makeComposer()->draft().attached);
    composer->setDraftAttached(true);
    EXPECT_FALSE(defaults->contains(key()));

    // Voice keeps the typed question, so its draft stays.
    auto voiced = makeComposer();
    voiced->setDraftText(QStringLiteral("kept"));
    ASSERT_TRUE(startAndWait(*voiced, true));
    ASSERT_TRUE(voiced->route());
    EXPECT_EQ(stored().text, QStringLiteral("kept"));
    // The key went with the finished start while the text stayed, so a later start from this draft
    // is a new operation.
    EXPECT_FALSE(stored().operationID);
}

// Each account keeps the drafts of its most recently written notes only.
TEST_F(ArtifactAssistantComposerTest, AnAccountKeepsOnlyItsMostRecentDrafts)
{
    const int limit = ArtifactAssistantComposerModel::storedDraftLimit;
    const auto noteID = [](int index) { return QStringLiteral("note-%1").arg(index); };
    // Written before all the others, this draft is the oldest in the store. If the limit were
    // counted across accounts, it would be the first to go.
    auto other = makeComposerFor(QStringLiteral("other-account"), noteID(0));
    other->setDraftText(QStringLiteral("another account's draft"));
    for (int index = 0; index < limit; ++index)
        makeComposerFor(account, noteID(index))->setDraftText(QStringLiteral("draft %1").arg(index));
    // Writing the first again makes it the newest.
    makeComposerFor(account, noteID(0))->setDraftText(QStringLiteral("draft 0, again"));
    // From oldest to newest the account now holds 1, 2 and so on up to limit - 1, then 0. One more
    // note exceeds the limit, so note 1 is dropped and note 0 survives thanks to its second write.
    makeComposerFor(account, noteID(limit))->setDraftText(QStringLiteral("one more"));

    const auto storedFor = [&](const QString& accountID, int index) {
        return defaults->contains(ArtifactAssistantComposerModel::storageKey(accountID, noteID(index)));
    };
    EXPECT_FALSE(storedFor(account, 1)) << "the least recently written goes";
    EXPECT_TRUE(storedFor(account, 0));
    EXPECT_TRUE(storedFor(account, 2));
    EXPECT_TRUE(storedFor(account, limit));
    EXPECT_EQ(makeComposerFor(account, noteID(0))->draft().text, QStringLiteral("draft 0, again"));
    EXPECT_TRUE(makeComposerFor(account, noteID(1))->draft().text.isEmpty());
    EXPECT_TRUE(storedFor(QStringLiteral("other-account"), 0)) << "another account's drafts are its own";
    int kept = 0;
    // Goes through limit + 1 notes, from 0 to limit, of which exactly one must be missing.
    for (int index = 0; index <= limit; ++index)
        kept += storedFor(account, index) ? 1 : 0;
    EXPECT_EQ(kept, limit);
}

} // namespace ArtifactAssistantComposerTests
