// The choice-list client: its request path, its target checks and the checks
// of the page it receives.
#include "DocumentTestSupport.h"
#include "LifecycleRequestRecorder.h"
#include "VocabularyTestSupport.h"

#include <KestraneDocuments/Vocabulary/DocumentVocabularyClient.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

namespace {

using KestraneDocuments::DocumentVocabularyClient;
using KestraneDocuments::DocumentVocabularyPage;
using KestraneDocuments::DocumentVocabularyScope;
using KestraneDocumentsTests::VocabularyFixtureIDs;
using KestraneFoundation::Json;

// The part of the query that is the same in all the path cases: connection, project, external link
// and schema version, in this order. The project ID is expected in upper case. Only the tail with
// cursor, limit, refresh and record varies.
const QString vocabularyClientQuery = QStringLiteral(
    "connectionId=11111111-2222-3333-4444-555555555555&projectId=AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"
    "&projectExternalLinkId=99999999-8888-7777-6666-555555555555&operationSchemaVersion=3");

TEST(VocabularyClient, BuildsThePathWithEncodedQueryValuesInOrder)
{
    const VocabularyFixtureIDs ids;
    const QString base = QStringLiteral("/api/v4/integrations/operations/procore/daily_log.create/vocabulary/people?")
        + vocabularyClientQuery;
    struct Case {
        std::optional<QString> cursor;
        bool refresh;
        std::optional<QString> record;
        QString tail;
    };
    // Without a cursor the path asks for cursor=0. Given cursors are escaped as values: in
    // "a+b/c==" the plus becomes %2B and each equals sign %3D, while the slash stays. For the
    // record, an empty string and no value differ: the last case passes an empty QString and still
    // gets "&recordId=", whereas std::nullopt leaves the key out.
    const std::vector<Case> cases{
        {std::nullopt, false, std::nullopt, QStringLiteral("&cursor=0&limit=100&refresh=false")},
        {QStringLiteral("a+b/c=="), true, std::nullopt, QStringLiteral("&cursor=a%2Bb/c%3D%3D&limit=100&refresh=true")},
        {QStringLiteral("x&y #%"), false, QStringLiteral("r 1+\u00e9"),
         QStringLiteral("&cursor=x%26y%20%23%25&limit=100&refresh=false&recordId=r%201%2B%C3%A9")},
        {std::nullopt, false, QString(), QStringLiteral("&cursor=0&limit=100&refresh=false&recordId=")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentVocabularyClient::path(ids.scope(c.record), QStringLiteral("people"), c.cursor, c.refresh),
                  base + c.tail);
    }

    // The operation receives that path, GET, no body, and the account as given.
    KestraneDocumentsTests::LifecycleRequestRecorder recorder;
    // The scripted answer has to be a page that passes the client's own checks, otherwise the call
    // below would throw before the recorded request could be examined.
    recorder.answer(KestraneFoundation::serializeJSON(
        KestraneDocumentsTests::vocabularyPageJSON(ids, QStringLiteral("people"), 1)));
    const DocumentVocabularyClient client(recorder.operation());
    const auto page = KestraneTestSupport::runTask(
        client.page(QStringLiteral("acc"), ids.scope(), QStringLiteral("people"), std::nullopt, false, {}));
    EXPECT_EQ(page.options.size(), 1u);
    // Stops the test here if nothing was sent, because the lines below index the first call.
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].accountID, QStringLiteral("acc"));
    EXPECT_EQ(recorder.calls()[0].method, QStringLiteral("GET"));
    EXPECT_FALSE(recorder.calls()[0].body);
    // The call used no cursor, no refresh and no record, so its tail is that of the first case.
    EXPECT_EQ(recorder.calls()[0].path, base + cases[0].tail);
}

TEST(VocabularyClient, RefusesMalformedTargetsBeforeSending)
{
    const VocabularyFixtureIDs ids;
    struct Case {
        QString provider;
        QString operation;
        std::int64_t version;
        QString resolver;
        std::string expected;
    };
    // Provider, operation and resolver each become one path segment, so an empty text, a slash, a
    // space, a percent sign, a question mark or a non-ASCII letter is refused. "." and ".." are
    // refused because URL handling resolves them away and would change the path; "..." has no such
    // meaning and passes. The schema version must be at least 1: 0 and -1 fail.
    const std::vector<Case> cases{
        {"procore", "daily_log.create", 1, "people.v2", "<none>"},
        {"procore", "daily_log.create", 0, "people", "vocabulary_scope"},
        {"procore", "daily_log.create", -1, "people", "vocabulary_scope"},
        {"", "daily_log.create", 3, "people", "vocabulary_scope"},
        {"procore", "", 3, "people", "vocabulary_scope"},
        {"procore", "daily_log.create", 3, "", "vocabulary_scope"},
        {"pro/core", "daily_log.create", 3, "people", "vocabulary_scope"},
        {"procore", "daily log", 3, "people", "vocabulary_scope"},
        {"procore", "daily%2F", 3, "people", "vocabulary_scope"},
        {"procore", "daily_log.create", 3, "p\u00e9ople", "vocabulary_scope"},
        {"procore", "daily_log.create", 3, "people?x", "vocabulary_scope"},
        {".", "daily_log.create", 3, "people", "vocabulary_scope"},
        {"procore", "..", 3, "people", "vocabulary_scope"},
        {"procore", "daily_log.create", 3, "..", "vocabulary_scope"},
        {"procore", "...", 3, "people", "<none>"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the call counts apart, so an empty list proves that
        // this very target was never sent.
        KestraneDocumentsTests::LifecycleRequestRecorder recorder;
        recorder.answer(KestraneFoundation::serializeJSON(KestraneDocumentsTests::vocabularyPageJSON(ids, c.resolver, 0)));
        const DocumentVocabularyClient client(recorder.operation());
        DocumentVocabularyScope scope = ids.scope();
        scope.provider = c.provider;
        scope.operationKey = c.operation;
        scope.operationSchemaVersion = c.version;
        const std::string code = DocumentTestSupport::contractCode([&] {
            KestraneTestSupport::runTask(client.page(QStringLiteral("acc"), scope, c.resolver, std::nullopt, false, {}));
        });
        // A valid target is sent; the page then fails only its own checks.
        if (c.expected == "<none>") {
            // Only the sending is checked here; the code is left out of account, because the page
            // may still be refused after a valid request.
            EXPECT_EQ(recorder.calls().size(), 1u) << c.provider.toStdString() << " " << c.resolver.toStdString();
        } else {
            EXPECT_EQ(code, c.expected) << c.provider.toStdString() << "/" << c.operation.toStdString() << "/"
                                        << c.resolver.toStdString();
            // The refusal has to come before the request, not from the answer.
            EXPECT_TRUE(recorder.calls().empty());
        }
    }
}

TEST(VocabularyClient, ChecksThePageAnswersTheRequest)
{
    const VocabularyFixtureIDs ids;
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::string expected;
    };
    // A page may hold as many options as the request's limit: 100 pass and 101 fail. UUIDs are
    // compared by value, so lower case is accepted, but the vocabulary type is compared as exact
    // text and "People" does not answer "people". The external project ID is not held against the
    // request.
    const std::vector<Case> cases{
        {"as asked", [](Json&) {}, "<none>"},
        {"100 options", [&](Json& j) { j = KestraneDocumentsTests::vocabularyPageJSON(ids, "people", 100); }, "<none>"},
        {"lower-case UUIDs", [](Json& j) { j["projectId"] = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"; }, "<none>"},
        {"other external project", [](Json& j) { j["externalProjectId"] = "other"; }, "<none>"},
        {"101 options",
         [&](Json& j) { j = KestraneDocumentsTests::vocabularyPageJSON(ids, "people", 101); }, "vocabulary_identity"},
        {"other provider", [](Json& j) { j["provider"] = "other"; }, "vocabulary_identity"},
        {"other connection", [](Json& j) { j["connectionId"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); },
         "vocabulary_identity"},
        {"other project", [](Json& j) { j["projectId"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); },
         "vocabulary_identity"},
        {"resolver case", [](Json& j) { j["vocabularyType"] = "People"; }, "vocabulary_identity"},
        {"missing fingerprint", [](Json& j) { j.erase("fingerprint"); }, "<other>"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid page with three options; the edit then changes one
        // thing or replaces the page as a whole.
        Json answer = KestraneDocumentsTests::vocabularyPageJSON(ids, QStringLiteral("people"), 3);
        c.edit(answer);
        KestraneDocumentsTests::LifecycleRequestRecorder recorder;
        recorder.answer(KestraneFoundation::serializeJSON(answer));
        const DocumentVocabularyClient client(recorder.operation());
        std::string code = DocumentTestSupport::contractCode([&] {
            KestraneTestSupport::runTask(
                client.page(QStringLiteral("acc"), ids.scope(), QStringLiteral("people"), std::nullopt, false, {}));
        });
        // An error that is not a contract error is reported as text starting with "<other".
        // Whatever follows is cut off, so the case does not depend on its wording.
        if (code.rfind("<other", 0) == 0)
            code = "<other>";
        EXPECT_EQ(code, c.expected) << c.name;
    }

    // A missing member is the reader's error, not an identity failure.
    Json missing = KestraneDocumentsTests::vocabularyPageJSON(ids, QStringLiteral("people"), 1);
    missing.erase("fingerprint");
    KestraneDocumentsTests::LifecycleRequestRecorder recorder;
    recorder.answer(KestraneFoundation::serializeJSON(missing));
    // The recorder plays its script in order: the first request gets the incomplete page, the
    // second fails with "offline".
    recorder.fail(std::runtime_error("offline"));
    const DocumentVocabularyClient client(recorder.operation());
    EXPECT_THROW(KestraneTestSupport::runTask(client.page(QStringLiteral("acc"), ids.scope(), QStringLiteral("people"),
                                                          std::nullopt, false, {})),
                 KestraneFoundation::JSONDecodingError);
    // The transport error must reach the caller with its own type and message, not wrapped or
    // turned into a contract code.
    try {
        KestraneTestSupport::runTask(
            client.page(QStringLiteral("acc"), ids.scope(), QStringLiteral("people"), std::nullopt, false, {}));
        // Reached only when the call returns normally, which would otherwise let the test pass
        // without any error having been seen.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "offline");
    }
}

} // namespace
