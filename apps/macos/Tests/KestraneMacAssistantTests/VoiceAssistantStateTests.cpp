/*
 * Pins down the value types behind the voice assistant's status display and two static helpers of
 * the session model. The state tests build values through the named factories, then check the
 * label, equality and the finished flag. The helper tests call the session model without creating
 * a session, so each result depends on the arguments alone. Expected values are written out in the
 * tests, apart from the long exchange key, which is computed with Qt's own SHA-256.
 */
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>
#include <KestraneMac/Assistant/VoiceAssistantState.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>

using KestraneMac::JSONValue;
using KestraneMac::VoiceAssistantSessionModel;
using KestraneMac::VoiceAssistantState;
using KestraneMac::VoiceTranscriptLine;

TEST(VoiceAssistantState, LabelsSayWhatEachStateMeans)
{
    // Only the tool name reaches a label. A failed state shows a fixed text and leaves its message
    // out, so the reason has to be read from the state itself.
    const std::vector<std::pair<VoiceAssistantState, QString>> cases = {
        {VoiceAssistantState::connecting(), QStringLiteral("Connecting\u2026")},
        {VoiceAssistantState::listening(), QStringLiteral("Listening")},
        {VoiceAssistantState::userSpeaking(), QStringLiteral("Listening to you")},
        {VoiceAssistantState::thinking(), QStringLiteral("Kestrane is thinking")},
        {VoiceAssistantState::assistantSpeaking(), QStringLiteral("Kestrane is speaking")},
        {VoiceAssistantState::usingTool(std::nullopt), QStringLiteral("Checking your information\u2026")},
        {VoiceAssistantState::usingTool(QStringLiteral("search_notes")), QStringLiteral("Using search_notes\u2026")},
        {VoiceAssistantState::usingTool(QString()), QStringLiteral("Using \u2026")},
        {VoiceAssistantState::awaitingApproval(), QStringLiteral("Approval needed")},
        {VoiceAssistantState::ended(), QStringLiteral("Ended")},
        {VoiceAssistantState::failed(QStringLiteral("The voice connection ended. Please try again.")),
         QStringLiteral("Voice mode ended")},
    };
    for (const auto& [state, label] : cases)
        EXPECT_EQ(state.label(), label) << label.toStdString();
}

TEST(VoiceAssistantState, EqualityComparesCaseAndPayloadAndOnlyEndsAreFinished)
{
    // QString() inside the optional still counts as a value, so a tool with an empty name differs
    // from no tool name, just as their labels differ.
    EXPECT_NE(VoiceAssistantState::usingTool(std::nullopt), VoiceAssistantState::usingTool(QString()));
    EXPECT_EQ(VoiceAssistantState::usingTool(std::nullopt), VoiceAssistantState::usingTool(std::nullopt));
    // Both states carry the same label, so comparing labels could not tell these two failures
    // apart.
    EXPECT_NE(VoiceAssistantState::failed(QStringLiteral("a")), VoiceAssistantState::failed(QStringLiteral("b")));
    EXPECT_EQ(VoiceAssistantState::failed(QStringLiteral("a")), VoiceAssistantState::failed(QStringLiteral("a")));
    EXPECT_NE(VoiceAssistantState::listening(), VoiceAssistantState::userSpeaking());

    for (const auto& state : {VoiceAssistantState::connecting(), VoiceAssistantState::awaitingApproval(),
                              VoiceAssistantState::usingTool(std::nullopt)})
        EXPECT_FALSE(state.isFinished());
    EXPECT_TRUE(VoiceAssistantState::ended().isFinished());
    // An empty failure message still counts as finished; the case decides, not the payload.
    EXPECT_TRUE(VoiceAssistantState::failed(QString()).isFinished());

    const VoiceTranscriptLine open{QStringLiteral("i1"), QStringLiteral("user"), QStringLiteral("Hello"), false};
    VoiceTranscriptLine done = open;
    // Only the flag changes while id, role and text stay equal, so a line that becomes final must
    // compare as changed.
    done.finalized = true;
    EXPECT_NE(open, done);
}

TEST(VoiceExchangeKeys, KeysAreTheTextUpToTheLimitAndAHashBeyondIt)
{
    const QString longSession(200, QLatin1Char('s'));
    const QString almost(125, QLatin1Char('a')); // "a…a:xy" is exactly 128 characters
    // The last row is one character longer, 125 + 1 + 3 = 129, so together with the row before it
    // fixes the limit from both sides.
    const struct {
        QString session;
        QString item;
        QString key;
    } cases[] = {
        {QStringLiteral("s1"), QStringLiteral("item_9"), QStringLiteral("s1:item_9")},
        {almost, QStringLiteral("xy"), almost + QStringLiteral(":xy")},
        // Lower-case hex SHA-256 of the whole text.
        {almost, QStringLiteral("xyz"),
         QString::fromLatin1(QCryptographicHash::hash((almost + QStringLiteral(":xyz")).toUtf8(), QCryptographicHash::Sha256).toHex())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceAssistantSessionModel::idempotencyKey(c.session, c.item), c.key) << c.item.toStdString();

    // Two long keys that share their first 128 characters stay apart.
    const QString first = VoiceAssistantSessionModel::idempotencyKey(longSession, QStringLiteral("item_1"));
    // Each text is 200 + 1 + 6 = 207 characters and differs only in the last one, so cutting at
    // 128 would give both items the same key.
    const QString second = VoiceAssistantSessionModel::idempotencyKey(longSession, QStringLiteral("item_2"));
    EXPECT_NE(first, second);
    // SHA-256 gives 32 bytes, and two hex digits per byte make 64 characters.
    EXPECT_EQ(first.size(), 64);
    EXPECT_EQ(first, first.toLower());
}

TEST(VoiceToolArguments, ArgumentsThatAreNotAnObjectDecodeAsEmpty)
{
    const JSONValue::Object expected{{QStringLiteral("query"), JSONValue::string(QStringLiteral("budget"))},
                                     {QStringLiteral("limit"), JSONValue::number(3)}};
    EXPECT_EQ(VoiceAssistantSessionModel::decodeLiveToolArguments(QStringLiteral(R"({"query":"budget","limit":3})")), expected);
    // Covers absent text, valid JSON of the wrong kind (an array and a bare string), malformed
    // JSON and empty text. All give the same empty object, so the result alone does not tell a
    // caller which one occurred.
    for (const auto& text : {std::optional<QString>(), std::optional<QString>(QStringLiteral("[1,2]")),
                             std::optional<QString>(QStringLiteral("not json")), std::optional<QString>(QStringLiteral("\"x\"")),
                             std::optional<QString>(QString())})
        EXPECT_TRUE(VoiceAssistantSessionModel::decodeLiveToolArguments(text).empty()) << text.value_or("none").toStdString();
}
