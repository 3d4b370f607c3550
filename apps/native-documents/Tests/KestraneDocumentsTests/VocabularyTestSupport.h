/*
 * Stands in for the remote side of a vocabulary client, entirely in memory. Fixed ids form the
 * key, the page builder writes the same ids into its JSON, and the scripted service hands such
 * pages out through a request operation. Each path is recorded first, then split into resolver,
 * cursor and refresh flag for the handler. The service object and its operations share one state,
 * so a handler or delay set later also applies to operations already handed out. A handler must be
 * set before an answer is due, or the request fails.
 */
#pragma once

// Builders of choice-list pages and a scripted choice-list service for the
// vocabulary tests: answers by the request's resolver and cursor, records
// every path, and can pause each answer on the event loop.

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyRecords.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace KestraneDocumentsTests {

// The ids are constants, so separate instances build equal keys. Tests that write a list with one
// store and restore it with another depend on this.
struct VocabularyFixtureIDs {
    QUuid connection{QStringLiteral("11111111-2222-3333-4444-555555555555")};
    QUuid project{QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee")};
    QUuid link{QStringLiteral("99999999-8888-7777-6666-555555555555")};

    KestraneDocuments::DocumentVocabularyScope scope(std::optional<QString> recordID = std::nullopt) const
    {
        return {QStringLiteral("procore"), QStringLiteral("daily_log.create"), 3, connection, project, link,
                std::move(recordID)};
    }
    KestraneDocuments::DocumentVocabularyKey key(const QString& resolver = QStringLiteral("people")) const
    {
        return KestraneDocuments::DocumentVocabularyKey(scope(), resolver);
    }
};

// A page of `count` options named prefix0, prefix1, ...
inline KestraneFoundation::Json vocabularyPageJSON(const VocabularyFixtureIDs& ids, const QString& resolver, int count,
                                                   std::optional<QString> nextCursor = std::nullopt,
                                                   const QString& prefix = QStringLiteral("v"),
                                                   const QString& fingerprint = QStringLiteral("fp-1"))
{
    // Starts as an explicit array, so a count of 0 still gives an empty list.
    KestraneFoundation::Json options = KestraneFoundation::Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string value = (prefix + QString::number(i)).toStdString();
        // With prefix "v" and a count of 3 the values are v0, v1 and v2. Pages with the same
        // prefix therefore overlap, which tests of joining use or avoid by choosing another
        // prefix.
        options.push_back({{"value", value}, {"label", "Label " + value}, {"details", KestraneFoundation::Json::object()}});
    }
    KestraneFoundation::Json page = {{"provider", "procore"},
                                     {"connectionId", KestraneFoundation::encodeJSON(ids.connection)},
                                     {"projectId", KestraneFoundation::encodeJSON(ids.project)},
                                     {"externalProjectId", "ext-1"},
                                     {"vocabularyType", resolver.toStdString()},
                                     {"options", options}};
    // On a last page the field is left out altogether, not set to null.
    if (nextCursor)
        page["nextCursor"] = nextCursor->toStdString();
    // The total is that of this page alone. A test of several pages overwrites it in the returned
    // JSON.
    page["totalCount"] = count;
    page["totalCountIsExact"] = true;
    page["warnings"] = KestraneFoundation::Json::array();
    page["fingerprint"] = fingerprint.toStdString();
    page["freshnessMarker"] = "m1";
    page["fetchedAt"] = "2026-01-01T00:00:00Z";
    page["expiresAt"] = "2026-01-02T00:00:00Z";
    page["stale"] = false;
    return page;
}

class VocabularyScriptedService {
public:
    // Answers for (resolver, cursor); "0" is the first page. A handler may throw.
    using Handler = std::function<QByteArray(const QString& resolver, const QString& cursor, bool refresh)>;

    void setHandler(Handler handler) { m_state->handler = std::move(handler); }
    // Read when a request starts, so requests already waiting keep their old delay. The handler is
    // read after the wait, so a new one does apply to them.
    void setDelay(std::chrono::milliseconds delay) { m_state->delay = delay; }
    const std::vector<QString>& paths() const { return m_state->paths; }
    // Counts requests as they arrive, before any delay; the difference from `answered()` is the
    // number still open.
    int count() const { return static_cast<int>(m_state->paths.size()); }
    // Requests whose answer (or failure) has been handed back, late ones included.
    int answered() const { return m_state->answered; }

    KestraneDocuments::DocumentRequestOperation operation() const
    {
        // Captures the shared state and not `this`, so the operation stays usable after the
        // service object is gone.
        auto state = m_state;
        return [state](QString, QString path, QString, std::optional<QByteArray>, KestraneFoundation::RequestContext) {
            return respond(state, path);
        };
    }

private:
    struct State {
        Handler handler;
        std::vector<QString> paths;
        std::chrono::milliseconds delay{0};
        int answered = 0;
    };

    // The parameters are taken by value because the coroutine may outlive its caller: references
    // could dangle once it has been suspended.
    static QCoro::Task<QByteArray> respond(std::shared_ptr<State> state, QString path)
    {
        state->paths.push_back(path);
        // Counts in its destructor, so a returned answer, a thrown error and a coroutine destroyed
        // while waiting all add one. The raw pointer holds because the `state` parameter outlives
        // this local.
        struct Answered {
            State* state;
            ~Answered() { ++state->answered; }
        } answered{state.get()};
        // A delay of 0 skips the wait altogether instead of yielding to the event loop once.
        if (state->delay.count() > 0)
            co_await KestraneFoundation::sleepFor(state->delay);
        // The resolver is the last path segment before the question mark: "a/people?cursor=0"
        // gives "people".
        const qsizetype question = path.indexOf(u'?');
        const QString resolver = path.left(question).section(u'/', -1);
        const QUrlQuery query(path.mid(question + 1));
        // Full decoding turns "c%2B%2F1%3D" back into "c+/1=", so handlers compare cursors in the
        // form the page gave them.
        const QString cursor = query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
        const bool refresh = query.queryItemValue(QStringLiteral("refresh")) == QLatin1String("true");
        if (!state->handler)
            throw std::logic_error("no handler");
        co_return state->handler(resolver, cursor, refresh);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace KestraneDocumentsTests
