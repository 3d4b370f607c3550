/*
 * Answers document requests from a script and builds the JSON those answers carry. A test queues
 * bytes, JSON or errors under a path, gives operation() to the client under test and then checks
 * the recorded calls. The router and the operations it hands out share one state, so answers
 * queued or cleared later also reach a client that was built earlier. The free functions below
 * produce catalog actions, destinations, project links and their pages in the shape the clients
 * read, and leave optional members out when they are not given.
 */
#pragma once

// A request operation for the catalog and destination setup clients that
// answers by path, and builders of their answers.

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace KestraneDocumentsTests {

// Requests are matched by their exact path alone; the other arguments of an operation are ignored.
// Copying a router copies the pointer to its state, so a copy is not an independent router.
class CaptureActionsRequestRouter {
public:
    using Answer = std::variant<QByteArray, std::exception_ptr>;

    // Answers for a path (query included) in order; the last one repeats.
    void answer(const QString& path, QByteArray bytes) { m_state->answers[path].emplace_back(std::move(bytes)); }
    void answer(const QString& path, const KestraneFoundation::Json& json)
    {
        answer(path, KestraneFoundation::serializeJSON(json));
    }
    template <class E>
    void fail(const QString& path, E error)
    {
        // The error is stored with its static type E, so a test can catch that very type. Errors
        // wait in the same queue as answers: a failure queued before some bytes is thrown first
        // and the bytes are returned to the next request.
        m_state->answers[path].emplace_back(std::make_exception_ptr(std::move(error)));
    }
    // The recorded calls stay. Until a new answer is queued, a request for this path fails with
    // the logic_error thrown in respond.
    void clear(const QString& path) { m_state->answers.erase(path); }
    // Applies to all paths, and to requests that start after it is set.
    void setDelay(std::chrono::milliseconds delay) { m_state->delay = delay; }

    const std::vector<QString>& calls() const { return m_state->calls; }
    // Counts by prefix, so one call can count a path together with its variants that carry a
    // query. A longer path that happens to begin the same way is counted too.
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& call : m_state->calls)
            n += call.startsWith(prefix) ? 1 : 0;
        return n;
    }

    KestraneDocuments::DocumentRequestOperation operation() const
    {
        // The lambda holds its own shared_ptr, so an operation stays usable after the router is
        // gone.
        auto state = m_state;
        return [state](QString, QString path, QString, std::optional<QByteArray>, KestraneFoundation::RequestContext) { return respond(state, path); };
    }

private:
    struct State {
        std::vector<QString> calls;
        std::map<QString, std::deque<Answer>> answers;
        std::chrono::milliseconds delay{0};
    };

    // A static coroutine that takes the state by value: the pointer is kept in the coroutine frame
    // and survives the sleep. A member coroutine would keep only this, which could dangle by then.
    static QCoro::Task<QByteArray> respond(std::shared_ptr<State> state, QString path)
    {
        // Recorded before the delay, so a test can see a request that is still waiting for its
        // answer.
        state->calls.push_back(path);
        if (state->delay.count() > 0)
            co_await KestraneFoundation::sleepFor(state->delay);
        // Looked up after the sleep, so answers queued or cleared during the delay take effect.
        // Overlapping requests for one path take their answers in the order they wake.
        auto found = state->answers.find(path);
        if (found == state->answers.end() || found->second.empty())
            throw std::logic_error("no answer for " + path.toStdString());
        // Copied first, because pop_front destroys the element at the front.
        Answer next = found->second.front();
        // The last answer is never removed. With A and B queued, three requests get A, B and B.
        if (found->second.size() > 1)
            found->second.pop_front();
        if (auto* error = std::get_if<std::exception_ptr>(&next))
            std::rethrow_exception(*error);
        co_return std::get<QByteArray>(next);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

inline std::string captureActionsUpper(const QUuid& id)
{
    return KestraneFoundation::upperUUIDString(id).toStdString();
}

// A catalog action with one version and the given destinations.
inline KestraneFoundation::Json captureActionJSON(const QUuid& id, const char* name, const char* status = "active",
                                                  const QUuid& versionID = QUuid::createUuid(),
                                                  KestraneFoundation::Json destinations = KestraneFoundation::Json::array(),
                                                  const char* issue = nullptr)
{
    // The default version identifier is created anew for each call, so two actions built without
    // one have different versions. A test that needs to refer to the version must pass its own.
    KestraneFoundation::Json action{{"id", captureActionsUpper(id)},
                                    {"name", name},
                                    {"description", ""},
                                    {"status", status},
                                    {"currentVersion",
                                     {{"id", captureActionsUpper(versionID)},
                                      {"version", 1},
                                      {"outputSchema", {{"contractVersion", 1}, {"sections", KestraneFoundation::Json::array()}}},
                                      {"destinations", destinations}}}};
    // Without an issue the key is absent, not null.
    if (issue)
        action["captureStartIssue"] = issue;
    return action;
}

inline KestraneFoundation::Json captureActionsPage(KestraneFoundation::Json actions, const char* nextCursor = nullptr)
{
    KestraneFoundation::Json page{{"actions", actions}};
    if (nextCursor)
        page["nextCursor"] = nextCursor;
    return page;
}

// The operation serves as both key and operationKey, so two destinations with the same operation
// also share their key.
inline KestraneFoundation::Json captureDestinationJSON(const QUuid& id, const char* provider, const char* operation,
                                                       const std::optional<QUuid>& connection = std::nullopt)
{
    KestraneFoundation::Json destination{{"id", captureActionsUpper(id)}, {"key", operation}, {"provider", provider},
                                         {"operationKey", operation}};
    if (connection)
        destination["setupContext"] = {{"connectionId", captureActionsUpper(*connection)},
                                       {"selector", KestraneFoundation::Json::object()}};
    return destination;
}

// The action identifier is random on each call, so a test has to take it from the returned JSON if
// it needs it.
inline KestraneFoundation::Json capturePinnedActionJSON(const QUuid& versionID, KestraneFoundation::Json destinations,
                                                        const char* name = "Daily log")
{
    return {{"actionDefinitionId", captureActionsUpper(QUuid::createUuid())},
            {"name", name},
            {"description", ""},
            {"version",
             {{"id", captureActionsUpper(versionID)},
              {"version", 3},
              {"outputSchema", {{"contractVersion", 1}, {"sections", KestraneFoundation::Json::array()}}},
              {"destinations", destinations}}}};
}

// The project identifier is written in lower case and the other two in upper case, so a reader
// must compare them as UUIDs and not as text. ready also picks the code: true gives "ready", false
// gives "token_expired", while the status stays "active" in both cases.
inline KestraneFoundation::Json captureProjectLinkJSON(const QUuid& linkID, const QUuid& projectID, const QUuid& connectionID,
                                                       const char* provider, const char* name, bool ready = true)
{
    return {{"linkId", captureActionsUpper(linkID)},
            {"projectId", KestraneFoundation::lowerUUIDString(projectID).toStdString()},
            {"connectionId", captureActionsUpper(connectionID)},
            {"provider", provider},
            {"externalProjectName", name},
            {"status", "active"},
            {"readiness", {{"ready", ready}, {"code", ready ? "ready" : "token_expired"}}}};
}

// hasMore and the cursor are set independently, so a page that promises more but names no cursor
// can be built as well.
inline KestraneFoundation::Json captureLinksPage(KestraneFoundation::Json links, bool hasMore, const char* cursor = nullptr)
{
    KestraneFoundation::Json page{{"links", links}, {"hasMore", hasMore}};
    if (cursor)
        page["cursor"] = cursor;
    return page;
}

} // namespace KestraneDocumentsTests
