#pragma once

// Starting assistant threads and runs, and the events of a run's turn.

#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace KestraneMac {

struct AgentCreateThreadRequest {
    std::optional<QString> title;
    std::optional<QString> source;
    std::optional<bool> privateToMeeting;

    // The body a surface sends: its source, and privateToMeeting only when true.
    static AgentCreateThreadRequest forSurface(QString source, bool privateToMeeting);
    static AgentCreateThreadRequest mainAssistant() { return forSurface(agentMainAssistantSource, false); }
    static AgentCreateThreadRequest meetingAssistant() { return forSurface(agentMeetingAssistantSource, true); }

    static auto jsonFields()
    {
        using T = AgentCreateThreadRequest;
        return std::tuple{field("title", &T::title), field("source", &T::source),
                          field("privateToMeeting", &T::privateToMeeting)};
    }
    bool operator==(const AgentCreateThreadRequest&) const = default;
};

struct AgentStartRunRequest {
    struct Message {
        std::vector<AgentPart> parts;

        static auto jsonFields() { return std::tuple{field("parts", &Message::parts)}; }
        bool operator==(const Message&) const = default;
    };
    struct PresentationCapabilities {
        bool markdownHeadings = false;
        bool markdownTables = false;

        static auto jsonFields()
        {
            using T = PresentationCapabilities;
            return std::tuple{field("markdownHeadings", &T::markdownHeadings),
                              field("markdownTables", &T::markdownTables)};
        }
        bool operator==(const PresentationCapabilities&) const = default;
    };

    Message message;
    std::optional<PresentationCapabilities> presentationCapabilities;

    // A message the user typed: one text part holding the text unchanged, with
    // headings rendered and tables not.
    static AgentStartRunRequest typedMessage(QString text);

    static auto jsonFields()
    {
        using T = AgentStartRunRequest;
        return std::tuple{field("message", &T::message),
                          field("presentationCapabilities", &T::presentationCapabilities)};
    }
    bool operator==(const AgentStartRunRequest&) const = default;
};

struct AgentStartRunResponse {
    QString threadId;
    QString turnId;
    QString runId;
    QString status;

    static auto jsonFields()
    {
        using T = AgentStartRunResponse;
        return std::tuple{field("threadId", &T::threadId), field("turnId", &T::turnId), field("runId", &T::runId),
                          field("status", &T::status)};
    }
};

// One server-sent event of a turn's stream; in memory only.
struct AgentStreamEvent {
    QString type; // "message" when the event named none
    std::optional<std::int64_t> id;
    QByteArray data; // never empty

    bool operator==(const AgentStreamEvent&) const = default;
};

struct AgentItemDeltaPayload {
    std::optional<QString> turnId;
    std::optional<QString> textDelta;

    static auto jsonFields()
    {
        using T = AgentItemDeltaPayload;
        return std::tuple{field("turnId", &T::turnId), field("textDelta", &T::textDelta)};
    }
};

struct AgentItemEvent {
    QString id;
    std::int64_t seq = 0;
    QString kind; // "USER_MESSAGE", "ASSISTANT_MESSAGE", "TOOL_CALL" are acted on
    std::optional<QString> role;
    QString status;
    std::vector<AgentPart> parts;
    std::optional<AgentToolCard> tool;

    static auto jsonFields()
    {
        using T = AgentItemEvent;
        return std::tuple{field("id", &T::id),       field("seq", &T::seq),       field("kind", &T::kind),
                          field("role", &T::role),   field("status", &T::status), field("parts", &T::parts),
                          field("tool", &T::tool)};
    }
};

struct AgentItemCompletedPayload {
    AgentItemEvent item;

    static auto jsonFields() { return std::tuple{field("item", &AgentItemCompletedPayload::item)}; }
};

// What one event of a turn's stream amounts to, by its type: a payload to
// apply, the end of the turn, an event to ignore, or a payload that did not
// read (dropped; the stream goes on).
struct AgentStreamTurnEnded {
    bool failed = false;
};
struct AgentStreamIgnored {};
struct AgentStreamUnreadable {
    QString reason;
};
using AgentStreamEventReading = std::variant<AgentItemDeltaPayload, AgentItemCompletedPayload, AgentStreamTurnEnded,
                                             AgentStreamIgnored, AgentStreamUnreadable>;
AgentStreamEventReading readAgentStreamEvent(const AgentStreamEvent& event);

} // namespace KestraneMac
