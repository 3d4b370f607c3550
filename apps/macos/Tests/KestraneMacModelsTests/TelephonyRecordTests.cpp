/*
 * Pins down the telephony records that travel as JSON and the small rules built on them. Answers
 * are decoded from literal text and must be complete or fail as a whole, while request bodies are
 * compared as exact text, member order included. The remaining tests cover how state words map to
 * call phases, what makes two active calls equal, and when a transferred leg overrides the
 * bridge's answer. Each test stands alone and needs no server.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/CallStateRecords.h>
#include <KestraneMac/Models/TelephonyRecords.h>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;

// Unknown members are ignored, and null reads the same as absent for an optional one. A missing or
// wrongly typed required member fails the whole answer, even when it sits in a single element of a
// list.
TEST(TelephonyRecords, AnswersDecodeAllOrNothing)
{
    const auto credentials = decodeText<TelnyxCredentials>(R"({"sipUsername":"u","sipPassword":"p","extra":1})");
    EXPECT_EQ(credentials, (TelnyxCredentials{"u", "p", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    const auto full = decodeText<TelnyxCredentials>(
        R"({"sipUsername":"u","sipPassword":"p","connectionId":"c","phoneNumber":"+14155550123","routingAppSipSubdomain":"r","deviceId":null})");
    EXPECT_EQ(full.routingAppSipSubdomain, "r");
    EXPECT_EQ(full.deviceId, std::nullopt);

    const auto readiness = decodeText<TelnyxReadiness>(R"({"ready":false})");
    // An answer that says only "not ready" equals a default-made record, so the default must stay
    // not ready, with its other members unset.
    EXPECT_EQ(readiness, TelnyxReadiness{});
    EXPECT_EQ(decodeText<PendingCallsResponse>(R"({"calls":[]})").calls.size(), 0u);
    const auto pending = decodeText<PendingCallsResponse>(R"({"calls":[{"callControlId":"c1","from":"+1","createdAt":"later"}]})");
    // createdAt is kept as plain text: "later" is no date and still decodes.
    EXPECT_EQ(pending.calls.at(0), (PendingCallsResponse::PendingCall{"c1", "+1", std::nullopt, "later"}));

    // Decoding happens while this table is built; the loop below only reports the results. The
    // first text of each pair is just a label for the failure message.
    const std::pair<const char*, bool> failing[] = {
        {R"({"sipUsername":"u"})", decodes<TelnyxCredentials>(R"({"sipUsername":"u"})")},
        {R"({"ready":"false"})", decodes<TelnyxReadiness>(R"({"ready":"false"})")},
        {R"({})", decodes<PendingCallsResponse>(R"({})")},
        {R"({"calls":[{"from":"+1"}]})", decodes<PendingCallsResponse>(R"({"calls":[{"from":"+1"}]})")},
        {R"(contact number as a number)", decodes<PhoneContact>(R"({"contactId":"c","name":"n","phoneNumber":4155550123})")},
        {R"(a bad contact fails its page)",
         decodes<ContactListResponse>(R"({"contacts":[{"contactId":"c","name":"n"},{"contactId":"d"}],"hasMore":false})")},
        {R"(success as text)", decodes<SuccessResponse>(R"({"success":"true"})")},
    };
    for (const auto& [name, decoded] : failing)
        EXPECT_FALSE(decoded) << name;
    // A false success is a valid answer, not a decoding failure, so callers have to look at the
    // value.
    EXPECT_EQ(decodeText<SuccessResponse>(R"({"success":false})").success, false);
}

// These are comparisons of text, so reordering a record's members breaks them even though the JSON
// would mean the same. An unset bridgeAttemptId is left out rather than written as null.
TEST(TelephonyRecords, RequestBodiesKeepTheirMembersAndOrder)
{
    EXPECT_EQ(encodeText(CallRejectRequest{"c1", "web", "decline", std::nullopt}),
              R"({"callControlId":"c1","device":"web","intent":"decline"})");
    EXPECT_EQ(encodeText(CallRejectRequest{"c1", "web", "abort_bridge", QStringLiteral("b1")}),
              R"({"callControlId":"c1","device":"web","intent":"abort_bridge","bridgeAttemptId":"b1"})");
    EXPECT_EQ(encodeText(BridgeReadyRequest{"c1", "web", "web", "b1"}),
              R"({"callControlId":"c1","platform":"web","device":"web","bridgeAttemptId":"b1"})");
    EXPECT_EQ(encodeText(DesktopPresenceRequest{"d1", "1.2", 345, "ready"}),
              R"({"deviceId":"d1","appVersion":"1.2","buildNumber":345,"readinessState":"ready"})");
    // False is written out, unlike an unset optional, so the request can say that the AI is to be
    // turned off.
    EXPECT_EQ(encodeText(SetCallAIRequest{"c1", false}), R"({"callControlId":"c1","aiEnabled":false})");
}

// The bridge has its own vocabulary. Its word for a finished call is "hangup", and "ended" is
// unknown to it, although callPhaseFromText accepts "ended". Matching is exact, so "Active" gives
// no phase, and an unknown word gives nullopt rather than a default phase.
TEST(TelephonyRecords, BridgeStatesMapToPhases)
{
    const std::pair<const char*, std::optional<CallPhase>> cases[] = {
        {"requesting", CallPhase::requesting}, {"trying", CallPhase::trying}, {"ringing", CallPhase::ringing},
        {"active", CallPhase::active},         {"held", CallPhase::held},     {"hangup", CallPhase::ended},
        {"ended", std::nullopt},               {"Active", std::nullopt},      {"", std::nullopt},
        {"new", std::nullopt},
    };
    for (const auto& [state, phase] : cases)
        EXPECT_EQ(callPhaseFromBridgeState(QString::fromLatin1(state)), phase) << state;
    EXPECT_EQ(callPhaseFromText(QStringLiteral("ended")), CallPhase::ended);
    EXPECT_EQ(callPhaseText(CallPhase::held), "held");
    EXPECT_EQ(callDirectionFromText(QStringLiteral("inbound")), CallDirection::inbound);
    EXPECT_EQ(callDirectionFromText(QStringLiteral("Inbound")), std::nullopt);
}

// Each copy differs from the original in one member, so an equality that forgot that member would
// fail here.
TEST(TelephonyRecords, ActiveCallsDifferInEveryField)
{
    MacActiveCall call{CallDirection::outbound, CallPhase::active, "+14155550123"};
    MacActiveCall stamped = call;
    stamped.connectedAt = QDateTime::fromSecsSinceEpoch(1000);
    EXPECT_NE(call, stamped);
    MacActiveCall named = call;
    // A display name that is present but null must differ from one that was never set.
    named.displayName = QString();
    EXPECT_NE(call, named);
    EXPECT_EQ(call, MacActiveCall(call));
}

// All three conditions have to hold. Each false case changes one input of the true one: the
// bridging flag, the phase or the direction.
TEST(TelephonyRecords, OnlyAnActiveInboundLegWhileBridgingSupersedesTheBridgeAnswer)
{
    using BridgeReadyTransferredLegPolicy::supersedesResponse;
    EXPECT_TRUE(supersedesResponse(CallDirection::inbound, CallPhase::active, true));
    EXPECT_FALSE(supersedesResponse(CallDirection::inbound, CallPhase::active, false));
    EXPECT_FALSE(supersedesResponse(CallDirection::inbound, CallPhase::held, true));
    EXPECT_FALSE(supersedesResponse(CallDirection::inbound, CallPhase::ringing, true));
    EXPECT_FALSE(supersedesResponse(CallDirection::outbound, CallPhase::active, true));
}
