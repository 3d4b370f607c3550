/*
 * Builds the request bodies that start a thread or a run, and sorts stream events by their type
 * name into the variant a caller acts on. Only the two item events have their data decoded; the
 * turn's end is told from the type alone.
 */
#include <KestraneMac/Models/AgentRuns.h>

namespace KestraneMac {

AgentCreateThreadRequest AgentCreateThreadRequest::forSurface(QString source, bool privateToMeeting)
{
    AgentCreateThreadRequest request;
    request.source = std::move(source);
    // false is never written: the key is left out instead.
    if (privateToMeeting)
        request.privateToMeeting = true;
    return request;
}

AgentStartRunRequest AgentStartRunRequest::typedMessage(QString text)
{
    AgentStartRunRequest request;
    // Filled by position, so it depends on AgentPart's member order: type and text are set, while
    // mediaType, url and name stay absent.
    request.message.parts.push_back(AgentPart{QStringLiteral("text"), std::move(text), {}, {}, {}});
    request.presentationCapabilities = PresentationCapabilities{true, false};
    return request;
}

AgentStreamEventReading readAgentStreamEvent(const AgentStreamEvent& event)
{
    try {
        if (event.type == QLatin1String("item_delta"))
            return KestraneFoundation::decodeJSONBytes<AgentItemDeltaPayload>(event.data);
        if (event.type == QLatin1String("item_completed"))
            return KestraneFoundation::decodeJSONBytes<AgentItemCompletedPayload>(event.data);
    } catch (const KestraneFoundation::JSONDecodingError& error) {
        // Only a decoding error becomes a reading; other exceptions pass through to the caller.
        return AgentStreamUnreadable{QString::fromStdString(error.what())};
    }
    if (event.type == QLatin1String("turn_completed"))
        return AgentStreamTurnEnded{false};
    if (event.type == QLatin1String("turn_failed"))
        return AgentStreamTurnEnded{true};
    return AgentStreamIgnored{};
}

} // namespace KestraneMac
