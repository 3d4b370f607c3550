/*
 * Declares plain structs that pair their members with JSON keys in jsonFields() and compare member
 * by member. A session request carries an SDP offer, and its response brings the SDP answer
 * together with a sessionId; tool calls and saved exchanges name a sessionId in their own
 * requests. The unqualified field helper comes from RecordCoding.h, so that include has to stay.
 * Nothing here checks a value: status and approval are free text, and their words have to be
 * interpreted by the code that uses the records.
 */
#pragma once

// What a voice conversation exchanges with the service: the live session, its
// server-side tools, the saved exchanges, and the assistant's capability flags.

#include <KestraneMac/Models/JSONValue.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

struct RealtimeSessionRequest {
    QString offerSdp;

    static auto jsonFields() { return std::tuple{field("offerSdp", &RealtimeSessionRequest::offerSdp)}; }
    bool operator==(const RealtimeSessionRequest&) const = default;
};

struct RealtimeHistoryItem {
    QString id;
    QString role;
    QString text;

    static auto jsonFields()
    {
        using T = RealtimeHistoryItem;
        return std::tuple{field("id", &T::id), field("role", &T::role), field("text", &T::text)};
    }
    bool operator==(const RealtimeHistoryItem&) const = default;
};

struct RealtimeSessionResponse {
    QString sessionId;
    QString answerSdp;
    // Order counts: two responses with the same items in a different order compare unequal.
    std::vector<RealtimeHistoryItem> history;
    // Whole seconds. The 0 is only the starting value; the record itself gives it no meaning such
    // as "no limit".
    std::int64_t maxDurationSeconds = 0;

    static auto jsonFields()
    {
        using T = RealtimeSessionResponse;
        return std::tuple{field("sessionId", &T::sessionId), field("answerSdp", &T::answerSdp),
                          field("history", &T::history), field("maxDurationSeconds", &T::maxDurationSeconds)};
    }
    bool operator==(const RealtimeSessionResponse&) const = default;
};

struct LiveToolCallRequest {
    QString sessionId;
    QString callId;
    QString name;
    // The map is sorted by key, so two calls with the same arguments compare equal whatever order
    // the arguments were inserted in.
    std::map<QString, JSONValue> arguments;
    // "pending" first; "approved" or "rejected" once the user decided.
    QString approval;

    static auto jsonFields()
    {
        using T = LiveToolCallRequest;
        return std::tuple{field("sessionId", &T::sessionId), field("callId", &T::callId), field("name", &T::name),
                          field("arguments", &T::arguments), field("approval", &T::approval)};
    }
    bool operator==(const LiveToolCallRequest&) const = default;
};

struct LiveToolCallResponse {
    // "approval_required" while the tool waits for the user; any other word
    // means the call is finished.
    QString status;
    // An absent output differs from an empty one, both for callers and in the comparison, so test
    // for presence before reading it.
    std::optional<QString> output;
    std::optional<QString> approvalId;
    std::optional<QString> displayName;
    // Plain text here, while LiveToolCallRequest holds its arguments as a map of JSON values; one
    // cannot be assigned to the other without a conversion.
    std::optional<QString> arguments;
    bool replayed = false;

    static auto jsonFields()
    {
        using T = LiveToolCallResponse;
        return std::tuple{field("status", &T::status),         field("output", &T::output),
                          field("approvalId", &T::approvalId), field("displayName", &T::displayName),
                          field("arguments", &T::arguments),   field("replayed", &T::replayed)};
    }
    bool operator==(const LiveToolCallResponse&) const = default;
};

struct RealtimeTranscriptItem {
    QString itemId;
    QString transcript;

    static auto jsonFields()
    {
        using T = RealtimeTranscriptItem;
        return std::tuple{field("itemId", &T::itemId), field("transcript", &T::transcript)};
    }
    bool operator==(const RealtimeTranscriptItem&) const = default;
};

struct RealtimeExchangeRequest {
    QString sessionId;
    RealtimeTranscriptItem user;
    // An exchange can be sent with the user's part alone; the user's part itself is not optional.
    std::optional<RealtimeTranscriptItem> assistant;

    static auto jsonFields()
    {
        using T = RealtimeExchangeRequest;
        return std::tuple{field("sessionId", &T::sessionId), field("user", &T::user), field("assistant", &T::assistant)};
    }
    bool operator==(const RealtimeExchangeRequest&) const = default;
};

struct RealtimeExchangeResponse {
    QString turnId;
    QString status;
    bool replayed = false;

    static auto jsonFields()
    {
        using T = RealtimeExchangeResponse;
        return std::tuple{field("turnId", &T::turnId), field("status", &T::status), field("replayed", &T::replayed)};
    }
    bool operator==(const RealtimeExchangeResponse&) const = default;
};

struct AgentCapabilitiesResponse {
    // Has three states: absent, false and true. A bare test of the optional only asks whether it
    // is present, so a present false would pass it; read the value as well.
    std::optional<bool> skillsEnabled;
    bool voiceModeEnabled = false;

    static auto jsonFields()
    {
        using T = AgentCapabilitiesResponse;
        return std::tuple{field("skillsEnabled", &T::skillsEnabled), field("voiceModeEnabled", &T::voiceModeEnabled)};
    }
    bool operator==(const AgentCapabilitiesResponse&) const = default;
};

} // namespace KestraneMac
