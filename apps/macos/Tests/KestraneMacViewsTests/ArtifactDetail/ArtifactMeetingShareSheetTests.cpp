// The meeting link share sheet: its naming and text rules as tables, and the
// sheet driven by object name over operations that hold each answer until
// the test gives it.
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareRules.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareSheet.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace ArtifactMeetingShareSheetTests {

using namespace KestraneMac;
namespace S = ArtifactMeetingShareRules;

// Name and email have no default, so a case states them. Passing {} gives an optional without a
// value, which the rules tell apart from a text made of spaces; the tables below use both forms.
ArtifactPerson person(const QString& id, std::optional<QString> name, std::optional<QString> email, bool self = false,
                      std::optional<QString> speaker = std::nullopt, std::optional<QString> phone = std::nullopt)
{
    ArtifactPerson p;
    p.personId = id;
    p.name = std::move(name);
    p.email = std::move(email);
    p.isSelf = self;
    p.speakerId = std::move(speaker);
    p.phoneNumber = std::move(phone);
    return p;
}

// Gives one attribution a padded name and the other a name of spaces. Speaker s1 therefore
// resolves to the trimmed "Ana", while s2 has to fall back on its label and reads "Speaker 2".
Artifact meetingWithAttributions()
{
    Artifact artifact;
    artifact.artifactId = QStringLiteral("a1");
    ArtifactProcessing processing;
    ArtifactSpeakerAttribution named;
    named.speakerId = QStringLiteral("s1");
    named.speakerLabel = QStringLiteral("1");
    named.name = QStringLiteral(" Ana ");
    ArtifactSpeakerAttribution unnamed;
    unnamed.speakerId = QStringLiteral("s2");
    unnamed.speakerLabel = QStringLiteral("2");
    unnamed.name = QStringLiteral("  ");
    processing.speakerAttributions = std::vector<ArtifactSpeakerAttribution>{named, unnamed};
    artifact.processing = processing;
    return artifact;
}

TEST(ArtifactMeetingShareRules, PersonDisplayName)
{
    const Artifact artifact = meetingWithAttributions();
    struct Case {
        const char* name;
        ArtifactPerson person;
        QString expected;
    };
    // The cases fix the order of the fallbacks: own name, attributed name or speaker label, "You",
    // e-mail, phone, then "Unknown person". Several rows also fill a field of lower rank, so the
    // expected text shows which one wins. The first row, for instance, has an e-mail and speaker
    // s1, yet gives "Bo", trimmed.
    const std::vector<Case> cases{
        {"own name", person("p", QStringLiteral(" Bo "), QStringLiteral("x@y.z"), false, QStringLiteral("s1")), "Bo"},
        {"attributed name", person("p", QStringLiteral(" "), {}, true, QStringLiteral("s1")), "Ana"},
        {"attribution without a name", person("p", {}, QStringLiteral("x@y.z"), true, QStringLiteral("s2")), "Speaker 2"},
        {"speaker ids compare exactly", person("p", {}, {}, true, QStringLiteral("S1")), "You"},
        {"self", person("p", {}, QStringLiteral("x@y.z"), true), "You"},
        {"e-mail", person("p", {}, QStringLiteral(" x@y.z "), false), "x@y.z"},
        {"phone", person("p", {}, QStringLiteral(" "), false, {}, QStringLiteral(" +1 555 ")), "+1 555"},
        {"nothing", person("p", {}, {}, false), "Unknown person"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(artifactPersonDisplayName(c.person, artifact), c.expected) << c.name;
    // An artifact without processing skips attributions.
    EXPECT_EQ(artifactPersonDisplayName(person("p", {}, {}, false, QStringLiteral("s1")), Artifact{}),
              QStringLiteral("Unknown person"));
}

TEST(ArtifactMeetingShareRules, RecipientsAndTexts)
{
    // Each entry meets a different rule. "me" is the user, b repeats a's address once spaces and
    // letter case are ignored, c has an address of spaces, e has none, and d is an ordinary
    // recipient.
    const std::vector<ArtifactPerson> people{
        person("me", QStringLiteral("Me"), QStringLiteral("me@x.test"), true),
        person("a", QStringLiteral("Ana"), QStringLiteral("Ana@X.test")),
        person("b", QStringLiteral("Bo"), QStringLiteral("  ana@x.test ")),
        person("c", QStringLiteral("Cy"), QStringLiteral("   ")),
        person("d", QStringLiteral("Di"), QStringLiteral("di@x.test")),
        person("e", QStringLiteral("Ed"), std::nullopt),
    };
    const auto participants = S::participants(people);
    QStringList ids;
    for (const auto& p : participants)
        ids << p.personId;
    // Leaving out the user is the one filter here: c and e stay in the list although they cannot
    // be mailed, and the order is that of the input.
    EXPECT_EQ(ids, (QStringList{"a", "b", "c", "d", "e"}));
    ids.clear();
    for (const auto& p : S::emailRecipients(participants))
        ids << p.personId;
    EXPECT_EQ(ids, (QStringList{"a", "d"}));

    // The arguments are the people with an address and the participants in total. Without any
    // address the total makes no difference to the text.
    EXPECT_EQ(S::recipientsHint(0, 0), QStringLiteral("Add participant emails in People before emailing everyone."));
    EXPECT_EQ(S::recipientsHint(0, 3), QStringLiteral("Add participant emails in People before emailing everyone."));
    EXPECT_EQ(S::recipientsHint(2, 5),
              QStringLiteral("Email everyone will send to 2 of 5 participants with email addresses."));
    // When everyone can be reached there is nothing to explain, so the hint has no value instead
    // of an empty text.
    EXPECT_EQ(S::recipientsHint(3, 3), std::nullopt);

    // The first flag says whether there is a link, the second whether it was just copied. Without
    // a link the second flag is ignored: (false, true) still gives the retry button.
    EXPECT_EQ(S::copyButton(true, false), (S::CopyButton{"link", "Copy link", "Copy meeting link"}));
    EXPECT_EQ(S::copyButton(true, true), (S::CopyButton{"checkmark", "Link copied", "Meeting link copied"}));
    EXPECT_EQ(S::copyButton(false, true), (S::CopyButton{"arrow.clockwise", "Retry creating link", "Retry creating meeting link"}));
    EXPECT_EQ(S::missingLinkText(true), QStringLiteral("Creating link…"));
    EXPECT_EQ(S::missingLinkText(false), QStringLiteral("Link unavailable"));

    const Artifact artifact;
    // The address goes into the status as it was stored, spaces included, hence the two spaces
    // before it and the one before the full stop. rowDetail below trims the same kind of value.
    EXPECT_EQ(S::singleSendStatus(true, person("a", QStringLiteral("Ana"), QStringLiteral(" ana@x.test ")), artifact),
              QStringLiteral("Link sent to  ana@x.test ."));
    EXPECT_EQ(S::singleSendStatus(true, person("a", QStringLiteral("Ana"), std::nullopt), artifact),
              QStringLiteral("Link sent to Ana."));
    // A send that was not delivered gives this text even though the person has an address to name.
    EXPECT_EQ(S::singleSendStatus(false, person("a", QStringLiteral("Ana"), QStringLiteral("a@x")), artifact),
              QStringLiteral("Email delivery is unavailable. You can still copy the link."));
    // Equal counts choose the "all" wording, for a single participant too; 0 of 3 shows that no
    // delivery at all still gets the counted form.
    EXPECT_EQ(S::everyoneStatus(1, 1), QStringLiteral("Link sent to all 1 participants."));
    EXPECT_EQ(S::everyoneStatus(0, 3), QStringLiteral("Link sent to 0 of 3 participants."));
    EXPECT_EQ(S::rowDetail(person("c", {}, QStringLiteral("  "))), QStringLiteral("Add an email in People to send"));
    EXPECT_EQ(S::rowDetail(person("c", {}, QStringLiteral(" c@x "))), QStringLiteral("c@x"));
}

// Operations whose answers wait until the test hands them out.
struct HeldOperations {
    // While this is empty createLink keeps waiting. An answer serves one request, so a retry or a
    // second sheet needs a new one.
    std::optional<ArtifactShareResult> linkAnswer;
    std::deque<std::optional<bool>> emailAnswers; // sent flag, or none for a thrown failure
    // Written when a request starts, before it waits for its answer, so the size counts started
    // requests and not finished ones.
    QStringList emailed;
    QStringList alerts;
    QStringList copied;
    // Read afresh by the session checks handed out below, so setting it in the middle of a run
    // takes effect at the run's next check.
    bool sessionEnded = false;
    // Stands in for the sheet's delays. A test ends a wait by setting its released flag instead of
    // letting real time pass.
    KestraneTestSupport::ControllableSleeper sleeps;

    // Writes into the list of the HeldOperations that made it through a plain pointer, so that
    // object has to outlive the clipboard.
    struct Clipboard final : CaptureGuideClipboard {
        QStringList* copied;
        void setText(const QString& text) override { *copied << text; }
    };

    // The callbacks capture this object, so it must outlive the sheets and the requests still
    // running. The tests declare it before the sheet, which makes it the later of the two to be
    // destroyed.
    ArtifactMeetingShareSheet::Operations operations()
    {
        ArtifactMeetingShareSheet::Operations o;
        // A coroutine lambda reads its captures through the lambda object even after it has been
        // suspended. Whoever stores this callable has to keep it alive until the task ends.
        o.createLink = [this](Artifact) -> QCoro::Task<ArtifactShareResult> {
            // The answer is polled a millisecond apart. A test therefore has to wait after setting
            // one and cannot expect its effect in the next statement.
            while (!linkAnswer)
                co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
            // The exchange takes the answer and empties the slot in one step, so the next request
            // waits again instead of reusing it.
            co_return *std::exchange(linkAnswer, std::nullopt);
        };
        o.emailPerson = [this](QString, QString personID, QString token) -> QCoro::Task<ArtifactPersonMeetingShareResponse> {
            // Person and token are joined into one entry, such as "a@" followed by the token, so a
            // comparison of the list checks recipient, link and order together.
            emailed << personID + QLatin1Char('@') + token;
            while (emailAnswers.empty())
                co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
            // The answer is copied before pop_front, which destroys the element in the queue.
            const auto answer = emailAnswers.front();
            emailAnswers.pop_front();
            // The exception reaches the caller when it awaits the task. This is a different
            // outcome from emailSent being false: there the service answered, but delivered
            // nothing.
            if (!answer)
                throw std::runtime_error("mail server down");
            ArtifactPersonMeetingShareResponse response;
            response.emailSent = *answer;
            co_return response;
        };
        o.showAlert = [this](const QString& text) { alerts << text; };
        auto clipboard = std::make_shared<Clipboard>();
        clipboard->copied = &copied;
        o.clipboard = clipboard;
        o.sleeper = sleeps.sleeper();
        // Two steps: the outer call, made for a run, returns a check that the run can repeat
        // later. The check here looks at the current value of sessionEnded.
        o.session = [this]() -> std::function<bool()> { return [this] { return !sessionEnded; }; };
        return o;
    }
};

// The search goes through the whole widget tree and gives null when no child has both the name and
// the type. The tests use that null to show that a row or button does not exist.
template <class W = QWidget>
W* child(QWidget& root, const QString& name)
{
    return root.findChild<W*>(name);
}

TEST(ArtifactMeetingShareSheet, LinkCopyFeedbackAndRetry)
{
    HeldOperations held;
    ArtifactMeetingShareSheet sheet(meetingWithAttributions(), {person("a", QStringLiteral("Ana"), QStringLiteral("a@x.test"))},
                                    held.operations());
    sheet.show();
    auto* copy = child<QPushButton>(sheet, "meetingShare.copy");
    auto* link = child<QLabel>(sheet, "meetingShare.link");
    // No button was pressed yet: the sheet asks for its link by itself, and the held answer keeps
    // it in this state.
    EXPECT_EQ(link->text(), QStringLiteral("Creating link…"));
    EXPECT_FALSE(copy->isEnabled());
    held.linkAnswer = ArtifactShareResult::failure(QStringLiteral("boom"));
    // After a failure the copy button becomes usable again because it now serves as the retry
    // button; being enabled does not mean there is a link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return copy->isEnabled(); }, 5000));
    EXPECT_EQ(link->text(), QStringLiteral("Link unavailable"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Retry creating link"));
    EXPECT_FALSE(child<QPushButton>(sheet, "meetingShare.emailEveryone")->isEnabled());
    // The failure is told by the link label and the button, not by the status line.
    EXPECT_FALSE(sheet.statusMessage());

    // In the failed state the click asks for a link again, and the button is disabled at once, so
    // a second click cannot start a parallel request.
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_FALSE(copy->isEnabled());
    held.linkAnswer = ArtifactShareResult::link(QUrl(QStringLiteral("https://kestrane.test/m/abcdefghijklmnopqrstuvwxyz0123456789")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return copy->isEnabled(); }, 5000));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy meeting link"));

    // Two copies: the check mark stays until the second copy's wait runs out.
    QTest::mouseClick(copy, Qt::LeftButton);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The click during the check mark is accepted too: both clicks reach the clipboard.
    EXPECT_EQ(held.copied.size(), 2);
    EXPECT_EQ(held.copied.first(), QStringLiteral("https://kestrane.test/m/abcdefghijklmnopqrstuvwxyz0123456789"));
    EXPECT_EQ(sheet.statusMessage(), QStringLiteral("Meeting link copied."));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Meeting link copied"));
    // Each copy started a wait of its own, 2.5 seconds long.
    ASSERT_EQ(held.sleeps.waits.size(), 2u);
    EXPECT_EQ(held.sleeps.waits[0]->duration, std::chrono::milliseconds(2500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.sleeps.waits[0]->ended; }, 5000)); // cut short by the second copy
    // The end of the first wait must not take away the check mark, which by now belongs to the
    // second copy.
    EXPECT_TRUE(sheet.didCopyLink());
    held.sleeps.waits[1]->released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.didCopyLink(); }, 5000));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy meeting link"));
    // Only the button's look goes back; the status line keeps its message.
    EXPECT_EQ(sheet.statusMessage(), QStringLiteral("Meeting link copied."));
}

TEST(ArtifactMeetingShareSheet, EmailsOneAndEveryoneInOrder)
{
    HeldOperations held;
    // Four participants remain without the user, and three of them have an address. That is the "3
    // of 4" in the hint below.
    const std::vector<ArtifactPerson> people{
        person("me", QStringLiteral("Me"), QStringLiteral("me@x.test"), true),
        person("a", QStringLiteral("Ana"), QStringLiteral("ana@x.test")),
        person("b", QStringLiteral("Bo"), QStringLiteral("bo@x.test")),
        person("c", QStringLiteral("Cy"), QStringLiteral("cy@x.test")),
        person("d", QStringLiteral("Di"), std::nullopt),
    };
    ArtifactMeetingShareSheet sheet(meetingWithAttributions(), people, held.operations());
    sheet.show();
    // The link's last path segment is the token emailPerson is expected to receive, so the test
    // builds the address from it.
    const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    held.linkAnswer = ArtifactShareResult::link(QUrl(QStringLiteral("https://kestrane.test/m/") + token));
    auto* everyone = child<QPushButton>(sheet, "meetingShare.emailEveryone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return everyone->isEnabled(); }, 5000));
    EXPECT_EQ(child<QLabel>(sheet, "meetingShare.hint")->text(),
              QStringLiteral("Email everyone will send to 3 of 4 participants with email addresses."));
    EXPECT_FALSE(child<QWidget>(sheet, "meetingShare.person.me"));
    // A person without an address keeps a row, but the row explains what to do instead of offering
    // a button.
    EXPECT_FALSE(child<QPushButton>(sheet, "meetingShare.person.d.email"));
    EXPECT_EQ(child<QLabel>(sheet, "meetingShare.person.d.detail")->text(), QStringLiteral("Add an email in People to send"));

    // One person first: the service sends it.
    QTest::mouseClick(child<QPushButton>(sheet, "meetingShare.person.a.email"), Qt::LeftButton);
    // The request is still held here, so the button has to be disabled for as long as the request
    // runs.
    EXPECT_FALSE(child<QPushButton>(sheet, "meetingShare.person.a.email")->isEnabled());
    held.emailAnswers.push_back(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.statusMessage().has_value(); }, 5000));
    EXPECT_EQ(sheet.statusMessage(), QStringLiteral("Link sent to ana@x.test."));
    EXPECT_EQ(child<QPushButton>(sheet, "meetingShare.person.a.email")->text(), QStringLiteral("Sent"));

    // Everyone: one request at a time, in order; a failure alerts and is not counted.
    QTest::mouseClick(everyone, Qt::LeftButton);
    EXPECT_FALSE(everyone->isEnabled());
    // Requests start as soon as they may, so a second one started now would already show.
    EXPECT_EQ(held.emailed.size(), 2);
    held.emailAnswers.push_back(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.emailed.size() == 3; }, 5000));
    EXPECT_EQ(held.emailed.size(), 3);
    // An empty answer makes the request for Bo throw. The run must go on to Cy all the same.
    held.emailAnswers.push_back(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.emailed.size() == 4; }, 5000));
    // Cy's request is answered but not delivered. It is left out of the count like Bo's, yet
    // raises no alert, so the alerts stay at one and the status reads 1 of 3.
    held.emailAnswers.push_back(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return everyone->isEnabled(); }, 5000));
    EXPECT_EQ(held.emailed, (QStringList{"a@" + token, "a@" + token, "b@" + token, "c@" + token}));
    EXPECT_EQ(held.alerts.size(), 1);
    EXPECT_EQ(sheet.statusMessage(), QStringLiteral("Link sent to 1 of 3 participants."));

    // A single send the service did not deliver says so.
    QTest::mouseClick(child<QPushButton>(sheet, "meetingShare.person.c.email"), Qt::LeftButton);
    held.emailAnswers.push_back(false);
    // The wait needs the click to have cleared the previous status. Otherwise it would end at once
    // with the old "1 of 3" text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.statusMessage().has_value(); }, 5000));
    EXPECT_EQ(sheet.statusMessage(), QStringLiteral("Email delivery is unavailable. You can still copy the link."));
}

// Closing the sheet ends only its look: an "Email everyone" run goes on to
// the last recipient, one request at a time, without the sheet.
TEST(ArtifactMeetingShareSheet, ClosingDuringEmailEveryoneStillReachesEveryone)
{
    HeldOperations held;
    const std::vector<ArtifactPerson> people{
        person("a", QStringLiteral("Ana"), QStringLiteral("ana@x.test")),
        person("b", QStringLiteral("Bo"), QStringLiteral("bo@x.test")),
        person("c", QStringLiteral("Cy"), QStringLiteral("cy@x.test")),
    };
    // As the note's page presents it: gone once closed.
    QPointer<ArtifactMeetingShareSheet> sheet = new ArtifactMeetingShareSheet(meetingWithAttributions(), people, held.operations());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the test can go on driving the sheet.
    sheet->open();
    const QString token = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    held.linkAnswer = ArtifactShareResult::link(QUrl(QStringLiteral("https://kestrane.test/m/") + token));
    auto* everyone = child<QPushButton>(*sheet, "meetingShare.emailEveryone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return everyone->isEnabled(); }, 5000));
    QTest::mouseClick(everyone, Qt::LeftButton);
    held.emailAnswers.push_back(true);
    // Ana is answered and the request for Bo is waiting, so the sheet is closed in the middle of
    // the run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.emailed.size() == 2; }, 5000));

    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet; }, 5000));
    // Answers for Bo and Cy are queued together. With the sheet gone, the lists in held are what
    // still shows the run's progress.
    held.emailAnswers.push_back(true);
    held.emailAnswers.push_back(true);
    // Both conditions are needed: the third request counts as soon as it starts, and the empty
    // queue shows that its answer was taken as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.emailed.size() == 3 && held.emailAnswers.empty(); }, 5000));
    EXPECT_EQ(held.emailed, (QStringList{"a@" + token, "b@" + token, "c@" + token}));
    EXPECT_TRUE(held.alerts.isEmpty());

    // A sign-out ends such a run: nobody more is sent the link.
    sheet = new ArtifactMeetingShareSheet(meetingWithAttributions(), people, held.operations());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    // The first sheet used up its link answer, so the second one needs its own.
    held.linkAnswer = ArtifactShareResult::link(QUrl(QStringLiteral("https://kestrane.test/m/") + token));
    everyone = child<QPushButton>(*sheet, "meetingShare.emailEveryone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return everyone->isEnabled(); }, 5000));
    QTest::mouseClick(everyone, Qt::LeftButton);
    // Three entries come from the first run and one from Ana's new request, which starts inside
    // the click.
    ASSERT_EQ(held.emailed.size(), 4);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet; }, 5000));
    // Set while Ana's request is waiting: that request may finish, but the check before Bo has to
    // stop the run.
    held.sessionEnded = true;
    held.emailAnswers.push_back(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.emailAnswers.empty(); }, 5000));
    // Lets work that is already queued run first, so a wrongly started request for Bo would show
    // up in the count.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(held.emailed.size(), 4);
}

TEST(ArtifactMeetingShareSheet, OnlyTheUserMeansNoOneToEmail)
{
    HeldOperations held;
    ArtifactMeetingShareSheet sheet(Artifact{}, {person("me", QStringLiteral("Me"), QStringLiteral("me@x.test"), true)},
                                    held.operations());
    sheet.show();
    held.linkAnswer = ArtifactShareResult::link(QUrl(QStringLiteral("https://kestrane.test/m/abcdefghijklmnopqrstuvwxyz0123456789")));
    // Waiting for the link matters for the last check: "Email everyone" is then disabled for want
    // of recipients and not because the link is still being made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(sheet, "meetingShare.copy")->isEnabled(); }, 5000));
    EXPECT_TRUE(child<QLabel>(sheet, "meetingShare.noParticipants")->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, "meetingShare.hint")->text(),
              QStringLiteral("Add participant emails in People before emailing everyone."));
    EXPECT_FALSE(child<QPushButton>(sheet, "meetingShare.emailEveryone")->isEnabled());
}

} // namespace ArtifactMeetingShareSheetTests
