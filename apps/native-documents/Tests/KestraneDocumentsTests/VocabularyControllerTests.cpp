// The choice-list controller: binding fields to lists, its context, and the
// options, status and retries it gives the field views.
#include "VocabularyTestSupport.h"

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyController.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

using KestraneDocuments::CaptureActionDestination;
using KestraneDocuments::CaptureActionMappingSource;
using KestraneDocuments::CapturePinnedAction;
using KestraneDocuments::DestinationResponse;
using KestraneDocuments::DocumentChoiceStatus;
using KestraneDocuments::DocumentColumn;
using KestraneDocuments::DocumentDefinition;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentProjectLink;
using KestraneDocuments::DocumentSnapshot;
using KestraneDocuments::DocumentVocabularyController;
using KestraneDocuments::DocumentVocabularyKey;
using KestraneDocuments::DocumentVocabularyScope;
using KestraneDocuments::DocumentVocabularyStore;
using Context = DocumentVocabularyController::Context;

// A reference kind turns the definition into a reference field, and without one it is a single
// select. Passing no resolver gives a choice field that has no list to load.
DocumentDefinition vocabularyChoiceDefinition(std::optional<QString> resolver,
                                              std::optional<KestraneDocuments::DocumentReferenceKind> kind = {})
{
    DocumentDefinition d;
    d.type = kind ? KestraneDocuments::DocumentComponentKind::reference
                  : KestraneDocuments::DocumentComponentKind::singleSelect;
    d.resolverKey = std::move(resolver);
    d.referenceKind = kind;
    return d;
}

DocumentDefinition vocabularyTableDefinition(std::vector<DocumentColumn> columns)
{
    DocumentDefinition d;
    d.type = KestraneDocuments::DocumentComponentKind::table;
    d.columns = std::move(columns);
    return d;
}

// Builds a row only when cell columns are given, with one cell for each name. The names are not
// checked against the table's columns, which lets a test add a cell whose column does not exist.
DocumentItem vocabularyItem(const QString& key, DocumentDefinition definition, std::vector<QString> cellColumns = {})
{
    DocumentItem item;
    item.id = QUuid::createUuid();
    item.stableKey = key;
    item.title = key + QStringLiteral(" title");
    item.definition = std::move(definition);
    if (!cellColumns.empty()) {
        KestraneDocuments::DocumentRow row;
        row.id = QUuid::createUuid();
        for (const QString& column : cellColumns)
            row.cells.push_back(KestraneDocuments::DocumentCell{QUuid::createUuid(), column, {}, 0, {}, {}});
        item.rows.push_back(row);
    }
    return item;
}

// Puts all the items into one section; the tests here depend on the items and their keys, not on
// how sections divide them.
DocumentSnapshot vocabularyDocument(std::vector<DocumentItem> items)
{
    DocumentSnapshot snapshot;
    snapshot.sections.push_back(KestraneDocuments::DocumentSection{QUuid::createUuid(), "s", "S", 0, 0, std::move(items)});
    return snapshot;
}

// Without a setup connection the destination has no setup context, and then nothing in the
// definition itself says which connection is meant.
CaptureActionDestination vocabularyDefinition(QUuid id, const QString& provider, std::optional<std::int64_t> version,
                                              std::map<QString, CaptureActionMappingSource> fields,
                                              std::optional<QUuid> setupConnection = {})
{
    CaptureActionDestination d;
    d.id = id;
    d.key = QStringLiteral("dest");
    d.provider = provider;
    d.operationKey = QStringLiteral("daily_log.create");
    d.operationSchemaVersion = version;
    d.fields = std::move(fields);
    if (setupConnection)
        d.setupContext = KestraneDocuments::CaptureDestinationContext{*setupConnection, {}};
    return d;
}

// The kind defaults to "field", the one that maps a document field. Another kind can be passed to
// show that merely naming the field is not enough.
CaptureActionMappingSource vocabularyMapsField(const QString& fieldKey, std::optional<QString> column = {},
                                               const QString& kind = QStringLiteral("field"))
{
    return CaptureActionMappingSource{kind, fieldKey, std::move(column), std::nullopt};
}

// The project is the same for every response but the external link is random, so two responses
// differ in their link even when they share a connection, unless the caller copies it.
DestinationResponse vocabularyResponse(QUuid definition, QUuid connection, bool active = true)
{
    DestinationResponse r;
    r.id = QUuid::createUuid();
    r.definitionBindingId = definition;
    r.connectionId = connection;
    r.projectId = QUuid(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
    r.projectExternalLinkId = QUuid::createUuid();
    r.active = active;
    return r;
}

// Link and project IDs are random, so an expected value has to be read from the built link and
// cannot be written out beforehand.
DocumentProjectLink vocabularyLink(const QString& provider, QUuid connection, bool ready = true)
{
    DocumentProjectLink l;
    l.linkId = QUuid::createUuid();
    l.projectId = QUuid::createUuid();
    l.connectionId = connection;
    l.provider = provider;
    l.readiness.ready = ready;
    return l;
}

CapturePinnedAction vocabularyAction(std::vector<CaptureActionDestination> destinations)
{
    CapturePinnedAction a;
    a.actionDefinitionId = QUuid::createUuid();
    a.name = QStringLiteral("Daily log");
    a.version.id = QUuid::createUuid();
    a.version.destinations = std::move(destinations);
    return a;
}

// Gives each test its own scripted service, manual clock and store. The service handler captures
// this object by address, so a fixture must stay where it was built. The store is declared last
// and so is released before the clock and the service it was built on, provided no controller
// still holds it.
struct VocabularyControllerFixture {
    KestraneDocumentsTests::VocabularyFixtureIDs ids;
    KestraneDocumentsTests::VocabularyScriptedService service;
    KestraneTestSupport::ManualClock clock;
    std::shared_ptr<DocumentVocabularyStore> store;

    VocabularyControllerFixture()
    {
        // The resolver named "broken" stands for a list that always fails; any other resolver gets
        // a page of two options. Tests choose the outcome by the resolver they put into a
        // definition.
        service.setHandler([this](const QString& resolver, const QString&, bool) -> QByteArray {
            if (resolver == QLatin1String("broken"))
                throw std::runtime_error("down");
            return KestraneFoundation::serializeJSON(KestraneDocumentsTests::vocabularyPageJSON(ids, resolver, 2));
        });
        // Built in the body, after the handler is in place. The store reads its time from the
        // manual clock, so a test can age a list without waiting.
        store = std::make_shared<DocumentVocabularyStore>(
            QStringLiteral("acc"), KestraneDocuments::DocumentVocabularyClient(service.operation()), nullptr, false,
            clock.clock());
    }
    bool settle()
    {
        // Runs the event loop until nothing is loading and gives up with false after five seconds.
        // With no load under way it returns true at once, so it has to come after the call that
        // starts one.
        return QTest::qWaitFor([&] { return store->loading().empty(); }, 5000);
    }
};

// Each case sets up a controller from destinations, responses and links, prepares a document with
// one item and looks at the connection its field was bound to. Cases that must not bind check
// instead that the field is reported as unresolved.
TEST(VocabularyController, BindsFieldsByDestinationsMappingsAndLinks)
{
    const QUuid defA = QUuid::createUuid();
    const QUuid defB = QUuid::createUuid();
    const QUuid connection1 = QUuid::createUuid();
    const QUuid connection2 = QUuid::createUuid();
    // Maps the document field "notes" to the destination field "x"; without such a mapping a plain
    // field has no destination to take its list from.
    const auto mapsNotes = std::map<QString, CaptureActionMappingSource>{{"x", vocabularyMapsField("notes")}};

    struct Case {
        const char* name;
        std::vector<CaptureActionDestination> definitions;
        // A function, so that the responses are made once per case. The same vector then goes to
        // the controller and to the expected connection, which matters because the IDs are random.
        std::function<std::vector<DestinationResponse>()> responses;
        std::vector<DocumentProjectLink> links;
        DocumentItem item;
        // The key under which a field asks for its list: the item key, or for a table column the
        // item key, a dot and the column key.
        QString requestKey;
        // The expected connection, or none when unbound.
        std::function<std::optional<QUuid>(const std::vector<DestinationResponse>&,
                                           const std::vector<DocumentProjectLink>&)>
            connection;
        // The schema version expected in the bound key. Only the definition without a version
        // departs from it and expects 2.
        std::int64_t version = 3;
    };
    auto firstResponse = [](const auto& r, const auto&) { return std::optional<QUuid>(r[0].connectionId); };
    auto firstLink = [](const auto&, const auto& l) { return std::optional<QUuid>(l[0].connectionId); };
    auto none = [](const auto&, const auto&) { return std::optional<QUuid>(); };
    // Fixed before the cases are built, because the column key and the response ID must hold the
    // same UUID.
    QUuid destinationColumnResponse = QUuid::createUuid();

    // Active responses of the mapping destinations decide first, and if they point to different
    // connections the field stays unbound. The cases without responses turn to the project links:
    // one ready link of the destination's provider binds, while two are ambiguous unless a setup
    // context names the connection. Every destination that maps the field has to resolve, so one
    // without a link leaves the field unbound.
    std::vector<Case> cases{
        {"active response mapping the field",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes)},
         [&] { return std::vector{vocabularyResponse(defA, connection1)}; }, {},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", firstResponse},
        {"definition without a schema version",
         {vocabularyDefinition(defA, "procore", std::nullopt, mapsNotes)},
         [&] { return std::vector{vocabularyResponse(defA, connection1)}; }, {},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", firstResponse, 2},
        {"inactive response only",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes)},
         [&] { return std::vector{vocabularyResponse(defA, connection1, false)}; }, {},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", none},
        {"two responses disagree",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes), vocabularyDefinition(defB, "procore", 3, mapsNotes)},
         [&] { return std::vector{vocabularyResponse(defA, connection1), vocabularyResponse(defB, connection2)}; }, {},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", none},
        {"two responses agree",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes), vocabularyDefinition(defB, "procore", 3, mapsNotes)},
         [&] {
             auto a = vocabularyResponse(defA, connection1);
             auto b = vocabularyResponse(defB, connection1);
             // The link IDs are random, so one is copied over to make both responses agree on
             // connection, project and link.
             b.projectExternalLinkId = a.projectExternalLinkId;
             return std::vector{a, b};
         },
         {}, vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", firstResponse},
        {"one ready link of the provider",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes)}, [] { return std::vector<DestinationResponse>{}; },
         {vocabularyLink("procore", connection1), vocabularyLink("other", connection2)},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", firstLink},
        {"two ready links",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes)}, [] { return std::vector<DestinationResponse>{}; },
         {vocabularyLink("procore", connection1), vocabularyLink("procore", connection2)},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", none},
        {"link not ready",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes)}, [] { return std::vector<DestinationResponse>{}; },
         {vocabularyLink("procore", connection1, false)},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", none},
        {"setup context picks the link's connection",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes, connection2)},
         [] { return std::vector<DestinationResponse>{}; },
         {vocabularyLink("procore", connection1), vocabularyLink("procore", connection2)},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes",
         [](const auto&, const auto& l) { return std::optional<QUuid>(l[1].connectionId); }},
        {"two mapping definitions, one without a link",
         {vocabularyDefinition(defA, "procore", 3, mapsNotes), vocabularyDefinition(defB, "acme", 3, mapsNotes)},
         [] { return std::vector<DestinationResponse>{}; }, {vocabularyLink("procore", connection1)},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", none},
        {"another kind naming the item does not map it",
         {vocabularyDefinition(defA, "procore", 3, {{"x", vocabularyMapsField("notes", std::nullopt, "constant")}})},
         [&] { return std::vector{vocabularyResponse(defA, connection1)}; }, {},
         vocabularyItem("notes", vocabularyChoiceDefinition("people")), "notes", none},
        {"a column mapped by its column key",
         {vocabularyDefinition(defA, "procore", 3, {{"x", vocabularyMapsField("crew", QStringLiteral("who.name"))}})},
         [&] { return std::vector{vocabularyResponse(defA, connection1)}; }, {},
         vocabularyItem("crew", vocabularyTableDefinition({DocumentColumn{"who.name", "Who", vocabularyChoiceDefinition("people")}})),
         "crew.who.name", firstResponse},
        {"a destination column binds to its response whatever is mapped",
         {vocabularyDefinition(defA, "procore", 3, {})},
         [&] {
             // The first response has the same definition but another connection and serves as a
             // decoy. Only the second carries the ID named in the column key, so picking by
             // definition or by order would give the wrong connection. The destination maps no
             // fields at all, which rules out the mappings as the source.
             auto r = vocabularyResponse(defA, connection1);
             r.id = destinationColumnResponse;
             return std::vector{vocabularyResponse(defA, connection2), r};
         },
         {},
         vocabularyItem("crew", vocabularyTableDefinition({DocumentColumn{
                                    "destination:" + destinationColumnResponse.toString(QUuid::WithoutBraces).toUpper(),
                                    "Who", vocabularyChoiceDefinition("people")}})),
         "crew.destination:" + destinationColumnResponse.toString(QUuid::WithoutBraces).toUpper(),
         [](const auto& r, const auto&) { return std::optional<QUuid>(r[1].connectionId); }},
        {"an unknown destination never falls back to links",
         {vocabularyDefinition(defA, "procore", 3, {{"x", vocabularyMapsField("crew", "destination:" + QUuid::createUuid().toString(QUuid::WithoutBraces))}})},
         [] { return std::vector<DestinationResponse>{}; }, {vocabularyLink("procore", connection1)},
         vocabularyItem("crew", vocabularyTableDefinition({DocumentColumn{
                                    "destination:" + QUuid::createUuid().toString(QUuid::WithoutBraces), "Who",
                                    vocabularyChoiceDefinition("people")}})),
         "", none},
        {"destination text that is no UUID goes through the mappings",
         {vocabularyDefinition(defA, "procore", 3, {{"x", vocabularyMapsField("crew", QStringLiteral("destination:abc"))}})},
         [&] { return std::vector{vocabularyResponse(defA, connection1)}; }, {},
         vocabularyItem("crew", vocabularyTableDefinition({DocumentColumn{"destination:abc", "Who", vocabularyChoiceDefinition("people")}})),
         "crew.destination:abc", firstResponse},
    };
    // A fresh store and controller for each case, so no binding or cached page carries over to the
    // next.
    for (Case& c : cases) {
        VocabularyControllerFixture f;
        DocumentVocabularyController controller(f.store);
        // Called once and kept: a second call would make new random IDs, and the expected values
        // would no longer belong to the configured responses.
        const auto responses = c.responses();
        controller.configure(vocabularyAction(c.definitions), responses, c.links);
        const DocumentSnapshot document = vocabularyDocument({c.item});
        controller.prepare(document);
        const auto expected = c.connection(responses, c.links);
        // The unknown destination case leaves its key empty, because its column holds a random
        // UUID. The document has only one choice column there, so the first key the controller
        // reports is the one meant.
        const QString requestKey = c.requestKey.isEmpty() ? *controller.requestKeys(document).begin() : c.requestKey;
        const auto bound = controller.fieldKeys().find(requestKey);
        if (!expected) {
            EXPECT_EQ(bound, controller.fieldKeys().end()) << c.name;
            EXPECT_TRUE(controller.unresolvedKeys().contains(requestKey)) << c.name;
            // The document has a single choice field, so exactly one entry is expected.
            EXPECT_EQ(controller.unresolvedFields(document).size(), 1u) << c.name;
            // An unbound choice field still gets a status to show. A table item gets none of its
            // own, because its choices belong to its cells.
            EXPECT_EQ(controller.options(document)[c.item.definition.columns ? c.item.id : c.item.id].choiceStatus.has_value(),
                      !c.item.definition.columns) << c.name;
            // The checks below read through the iterator, which is the end iterator for an unbound
            // field.
            continue;
        }
        ASSERT_NE(bound, controller.fieldKeys().end()) << c.name;
        EXPECT_EQ(bound->second.connectionID(), *expected) << c.name;
        EXPECT_EQ(bound->second.operationSchemaVersion(), c.version) << c.name;
        EXPECT_EQ(bound->second.resolver(), "people") << c.name;
        EXPECT_FALSE(bound->second.recordID()) << c.name;
        EXPECT_TRUE(controller.unresolvedFields(document).empty()) << c.name;
    }
}

// A controller built with a scope needs no configure call: it starts ready, and every choice field
// binds to that scope whatever destinations exist.
TEST(VocabularyController, FixedScopeColumnsAndRequestKeys)
{
    VocabularyControllerFixture f;
    DocumentVocabularyController controller(f.store, f.ids.scope());
    EXPECT_EQ(controller.context(), Context::ready);
    // Only two of these can ask for a list. A field or column without a resolver and a table
    // without columns give no request key. The column key "a.b" contains a dot itself, so
    // "tbl.a.b" cannot be split at the last dot to find the item.
    const DocumentSnapshot document = vocabularyDocument({
        vocabularyItem("plain", vocabularyChoiceDefinition("people")),
        vocabularyItem("nochoice", vocabularyChoiceDefinition(std::nullopt)),
        vocabularyItem("empty", vocabularyTableDefinition({})),
        vocabularyItem("tbl", vocabularyTableDefinition({DocumentColumn{"a.b", "AB", vocabularyChoiceDefinition("companies")},
                                                         DocumentColumn{"c", "C", vocabularyChoiceDefinition(std::nullopt)}})),
    });
    EXPECT_EQ(controller.requestKeys(document), (std::set<QString>{"plain", "tbl.a.b"}));
    controller.prepare(document);
    ASSERT_EQ(controller.fieldKeys().size(), 2u);
    EXPECT_EQ(controller.fieldKeys().at("tbl.a.b"), DocumentVocabularyKey(f.ids.scope(), "companies"));
    // Fields that need no list do not count as unresolved; only a missing binding for a field with
    // a resolver does.
    EXPECT_TRUE(controller.unresolvedFields(document).empty());
    ASSERT_TRUE(f.settle());
    // The two fields use different lists, "people" and "companies", so there is one request for
    // each.
    EXPECT_EQ(f.service.count(), 2);
}

// Walks one controller through its contexts: pending, unavailable, pending, unavailable, then
// ready for good once configured. It also checks that repeated calls with the same input announce
// no change.
TEST(VocabularyController, ContextConfigureAndPrepareNotifications)
{
    VocabularyControllerFixture f;
    DocumentVocabularyController controller(f.store);
    EXPECT_EQ(controller.context(), Context::pending);

    int retries = 0;
    // The caller hands over the function that fetches the context again. It is not called here,
    // only kept for a later retry.
    controller.contextUnavailable([&] { ++retries; });
    EXPECT_EQ(controller.context(), Context::unavailable);
    controller.contextPending();
    EXPECT_EQ(controller.context(), Context::pending);
    controller.contextUnavailable([&] { ++retries; });

    const DocumentSnapshot document = vocabularyDocument({vocabularyItem("notes", vocabularyChoiceDefinition("people"))});
    // While unavailable every retry runs the context retry.
    controller.retryFailed(document);
    controller.retry("notes");
    // One call came from retryFailed and one from retry. The field need not be bound, since
    // prepare has not run yet.
    EXPECT_EQ(retries, 2);
    // With the context unavailable the field counts as failed although no load was ever tried for
    // it, so the view can offer a retry.
    EXPECT_EQ(controller.failedKeys(document), std::vector<QString>{"notes"});
    EXPECT_EQ(controller.options(document).begin()->second.choiceStatus, DocumentChoiceStatus::failed());

    const QUuid def = QUuid::createUuid();
    auto action = vocabularyAction({vocabularyDefinition(def, "procore", 3, {{"x", vocabularyMapsField("notes")}})});
    // The field is also put into the action's output schema, so that configure alone can start
    // loading its list before any document is prepared.
    action.version.outputSchema.sections.push_back(KestraneDocuments::CaptureActionSection{
        "s", "S", {KestraneDocuments::CaptureActionField{"notes", "Notes", vocabularyChoiceDefinition("people")}}});
    const std::vector responses{vocabularyResponse(def, f.ids.connection)};
    // Must exist before the first configure, or its signal would be missed and the count below
    // would be 0.
    QSignalSpy revisions(&controller, &DocumentVocabularyController::contextRevisionChanged);
    controller.configure(action, responses, {});
    // Repeats the first call with equal arguments: the revision stays at 1 and no second signal is
    // sent.
    controller.configure(action, responses, {});
    EXPECT_EQ(controller.contextRevision(), 1);
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_EQ(controller.context(), Context::ready);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service.count(), 1) << "the schema's list is ensured once";
    // Once configured, a failed or restarted context fetch no longer takes the context away: after
    // both calls it is still ready.
    controller.contextUnavailable([&] { ++retries; });
    controller.contextPending();
    EXPECT_EQ(controller.context(), Context::ready);
    // Now the retry concerns the list and not the context, so the context retry count stays at 2.
    controller.retry("notes");
    EXPECT_EQ(retries, 2);

    controller.prepare(document);
    // The spies are attached after the first prepare, so they see only what the second one sends.
    // With the same document and context that must be nothing.
    QSignalSpy keys(&controller, &DocumentVocabularyController::fieldKeysChanged);
    QSignalSpy unresolvedKeys(&controller, &DocumentVocabularyController::unresolvedKeysChanged);
    QSignalSpy unresolvedFields(&controller, &DocumentVocabularyController::unresolvedFieldsChanged);
    controller.prepare(document);
    EXPECT_EQ(keys.count() + unresolvedKeys.count() + unresolvedFields.count(), 0);

    // The same definition now answers with another connection, which is a real change and raises
    // the revision to 2.
    controller.configure(action, {vocabularyResponse(def, QUuid::createUuid())}, {});
    EXPECT_EQ(controller.contextRevision(), 2);

    // Back to pending on a new controller: prepare drops bindings, keeps unresolved keys.
    DocumentVocabularyController pending(f.store);
    pending.prepare(document);
    EXPECT_TRUE(pending.fieldKeys().empty());
    // While the context is pending, a field without a binding is not yet called unresolved. The
    // view shows loading until the context is known.
    EXPECT_TRUE(pending.unresolvedKeys().empty());
    EXPECT_TRUE(pending.unresolvedFields().empty());
    EXPECT_EQ(pending.options(document).begin()->second.choiceStatus, DocumentChoiceStatus::loading());
}

// Follows four fields from the first load through failure, retry, a failed refresh and
// invalidation to the end of the controller. The options are computed on each call from what the
// store holds, so the test asks for them again after each step.
TEST(VocabularyController, OptionsAndStatusFollowTheStore)
{
    VocabularyControllerFixture f;
    // Held by pointer so that the test can destroy the controller at the end while the store and
    // the service live on.
    auto controller = std::make_unique<DocumentVocabularyController>(f.store, f.ids.scope());
    DocumentItem select = vocabularyItem("select", vocabularyChoiceDefinition("people"));
    DocumentItem reference =
        vocabularyItem("ref", vocabularyChoiceDefinition("companies", KestraneDocuments::DocumentReferenceKind::company));
    DocumentItem broken = vocabularyItem("broken", vocabularyChoiceDefinition("broken"));
    // The row has a cell in the existing column "who" and one in "nope", which the table does not
    // define.
    DocumentItem table = vocabularyItem(
        "tbl", vocabularyTableDefinition({DocumentColumn{"who", "Who", vocabularyChoiceDefinition("people")}}), {"who", "nope"});
    const DocumentSnapshot document = vocabularyDocument({select, reference, broken, table});

    // Delays the answers by 20 ms so that the loading state can be seen before the first page
    // arrives.
    f.service.setDelay(std::chrono::milliseconds(20));
    controller->prepare(document);
    auto options = controller->options(document);
    EXPECT_EQ(options[select.id].choiceStatus, DocumentChoiceStatus::loading());
    ASSERT_TRUE(f.settle());
    // The earlier copy still says loading; it does not update itself when the store does.
    options = controller->options(document);
    EXPECT_EQ(options[select.id].choiceStatus, DocumentChoiceStatus::ready(false));
    // The options fill the list that fits the field's type: selections for a single select,
    // references with their kind for a reference. The other list stays empty.
    EXPECT_EQ(options[select.id].selections.size(), 2u);
    EXPECT_TRUE(options[select.id].references.empty());
    ASSERT_EQ(options[reference.id].references.size(), 2u);
    EXPECT_EQ(options[reference.id].references[0].kind, KestraneDocuments::DocumentReferenceKind::company);
    EXPECT_TRUE(options[reference.id].selections.empty());
    EXPECT_EQ(options[broken.id].choiceStatus, DocumentChoiceStatus::failed());
    EXPECT_FALSE(options[table.id].choiceStatus) << "a table item itself has no resolver";
    // Table choices are filed under the ID of the cell, not of the table or the column, so each
    // row's cell can be looked up directly.
    EXPECT_EQ(options[table.rows[0].cells[0].id].selections.size(), 2u);
    // A cell whose column is not defined gets no entry at all, not an empty one.
    EXPECT_FALSE(options.contains(table.rows[0].cells[1].id));
    EXPECT_EQ(controller->failedKeys(document), std::vector<QString>{"broken"});
    // Pages are counted by field and not by list: "select", "ref" and "tbl.who" have one each,
    // though the first and the last share the list "people". The broken field has none.
    EXPECT_EQ(controller->pages().size(), 3u);

    // A running retry shows loading; failing again shows failed.
    controller->retryFailed(document);
    // Read before the event loop runs again, so the delayed answer cannot have arrived yet.
    EXPECT_EQ(controller->options(document)[broken.id].choiceStatus, DocumentChoiceStatus::loading());
    // Only the failed field is loaded again; the lists that are already there are left alone.
    EXPECT_EQ(controller->loading(), std::set<QString>{"broken"});
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(controller->options(document)[broken.id].choiceStatus, DocumentChoiceStatus::failed());

    // A cached list whose refresh failed stays ready, and is not failed.
    f.service.setHandler([](const QString&, const QString&, bool) -> QByteArray { throw std::runtime_error("down"); });
    // This function comes from an options copy made earlier and still works, because it reaches
    // the living controller. The service now fails every request, so the refresh cannot succeed.
    options[select.id].retryChoices();
    ASSERT_TRUE(f.settle());
    // Moves the manual clock on by 86400 seconds, one day. With the refresh failed and the list a
    // day old, the status goes from ready(false) to ready(true) and does not become failed.
    f.clock.advance(std::chrono::seconds(86400));
    EXPECT_EQ(controller->options(document)[select.id].choiceStatus, DocumentChoiceStatus::ready(true));
    EXPECT_FALSE(controller->failed().contains("select"));

    // Unbound keys do nothing; invalidate over a shared store keeps the store.
    const int before = f.service.count();
    controller->load("unknown", false, true);
    controller->retry("unknown");
    EXPECT_EQ(f.service.count(), before);
    // Drops this controller's bindings but leaves the entries of a store it was handed, since
    // other controllers may be using them. With its binding gone, the field shows loading until
    // the next prepare.
    KestraneTestSupport::runTask(controller->invalidate());
    EXPECT_TRUE(controller->fieldKeys().empty());
    EXPECT_FALSE(f.store->entries().empty());
    EXPECT_EQ(controller->options(document)[select.id].choiceStatus, DocumentChoiceStatus::loading());

    // A retry handed to a view does nothing once the controller is gone.
    controller->prepare(document);
    // Settling first makes sure that no earlier load can raise the request count after it is noted
    // below.
    ASSERT_TRUE(f.settle());
    // Copies the function out of the options so that it outlives the controller, as it would in a
    // view that is still open.
    auto retry = controller->options(document)[select.id].retryChoices;
    const int prepared = f.service.count();
    controller.reset();
    // The call must neither reach the destroyed controller nor start a load through the store,
    // which is still alive.
    retry();
    EXPECT_EQ(f.service.count(), prepared);
}

// The counterpart to the shared store: a controller that made its own store also empties it on
// invalidate.
TEST(VocabularyController, PrivateStoreIsStoppedByItsController)
{
    // The IDs and the service are declared before the controllers, so they outlive them; the
    // handler refers to the IDs by reference.
    KestraneDocumentsTests::VocabularyFixtureIDs ids;
    KestraneDocumentsTests::VocabularyScriptedService service;
    service.setHandler([&](const QString& r, const QString&, bool) {
        return KestraneFoundation::serializeJSON(KestraneDocumentsTests::vocabularyPageJSON(ids, r, 1));
    });
    // Given an account, a scope and a client instead of a store, the controller creates the store
    // itself and reports that it owns it.
    DocumentVocabularyController controller(QStringLiteral("acc"), ids.scope(),
                                            KestraneDocuments::DocumentVocabularyClient(service.operation()));
    EXPECT_TRUE(controller.ownsStore());
    const DocumentSnapshot document = vocabularyDocument({vocabularyItem("notes", vocabularyChoiceDefinition("people"))});
    controller.prepare(document);
    // Waits for the page to arrive; without an entry in the store, the check for an empty one
    // after invalidate would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.pages().empty(); }, 5000));
    KestraneTestSupport::runTask(controller.invalidate());
    EXPECT_TRUE(controller.store()->entries().empty());

    // This constructor takes the action and the responses and configures at once, so the context
    // is ready and the revision already 1, even with no destinations and no responses.
    DocumentVocabularyController configured(QStringLiteral("acc"), vocabularyAction({}), {},
                                            KestraneDocuments::DocumentVocabularyClient(service.operation()));
    EXPECT_EQ(configured.context(), Context::ready);
    EXPECT_EQ(configured.contextRevision(), 1);
}

} // namespace
