/*
 * Keeps a map from each field's request key to the vocabulary key of its list, and answers the
 * views through that map. A fixed scope or configure() makes the context ready; prepare() then
 * resolves every choice field of a snapshot to a scope, binds it and asks the store for the list.
 * The query methods look the bound key up in the store at the moment of the call, so they reflect
 * whatever it holds then. For a field that prepare() has not bound, load() does nothing and the
 * status comes from the context and the unresolved keys.
 */
#include <KestraneDocuments/Vocabulary/DocumentVocabularyController.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneFoundation/UUIDText.h>

#include <QPointer>

#include <algorithm>

namespace KestraneDocuments {

namespace DocumentVocabularyControllerDetail {

// One choice field: an item without columns, or one column of an item.
struct VocabularyChoiceField {
    QString itemKey;
    // Points into the items or sections the field was collected from, so that container must
    // outlive the field. Callers therefore keep document.items() in a named local. Null means the
    // item itself is the field.
    const DocumentColumn* column = nullptr;
    // Identifies the field in m_fieldKeys and towards the views. Item "costs" gives "costs"; its
    // column "unit" gives "costs.unit". options() builds the same text for cells, so both places
    // must change together.
    QString requestKey;
    QString resolver;
    QString displayName;
};

// An item with columns contributes only its columns, even if its own definition names a resolver.
// Fields without a resolver key are left out, since they have no list to load.
void appendChoiceFields(std::vector<VocabularyChoiceField>& out, const QString& itemKey, const QString& title,
                        const DocumentDefinition& definition)
{
    if (!definition.columns) {
        if (definition.resolverKey)
            out.push_back(VocabularyChoiceField{itemKey, nullptr, itemKey, *definition.resolverKey, title});
        return;
    }
    for (const DocumentColumn& column : *definition.columns) {
        if (column.definition.resolverKey)
            out.push_back(VocabularyChoiceField{itemKey, &column, itemKey + QLatin1Char('.') + column.key,
                                                *column.definition.resolverKey, column.label});
    }
}

std::vector<VocabularyChoiceField> documentChoiceFields(const std::vector<DocumentItem>& items)
{
    std::vector<VocabularyChoiceField> fields;
    for (const DocumentItem& item : items)
        appendChoiceFields(fields, item.stableKey, item.title, item.definition);
    return fields;
}

// Reads the ID out of a binding such as "destination:<uuid>" or "destination:<uuid>:name"; pieces
// after the second are ignored. Text with another first piece, or with nothing after
// "destination:", gives no ID, and the caller then matches by field mapping.
std::optional<QUuid> destinationID(const QString& bindingText)
{
    const QStringList pieces = bindingText.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces[0] != QLatin1String("destination"))
        return std::nullopt;
    return KestraneFoundation::parseUUID(pieces[1]);
}

// Tells whether the action sends this field to the destination. One matching entry is enough, and
// a destination without a field map matches nothing.
bool mapsField(const CaptureActionDestination& definition, const QString& itemKey, const DocumentColumn* column)
{
    if (!definition.fields)
        return false;
    for (const auto& [name, source] : *definition.fields) {
        if (source.fieldKey != itemKey)
            continue;
        // For a column the column key decides and the source's kind is not looked at. For a whole
        // item the source must be of kind "field", so an entry that maps one of its columns does
        // not count as mapping the item.
        if (column ? source.columnKey == column->key : source.kind == QLatin1String("field"))
            return true;
    }
    return false;
}

} // namespace DocumentVocabularyControllerDetail

namespace ControllerDetail = DocumentVocabularyControllerDetail;

// The public constructors all end here. A fixed scope needs no action to resolve fields, so the
// context starts ready; without one it stays pending until configure().
DocumentVocabularyController::DocumentVocabularyController(std::shared_ptr<DocumentVocabularyStore> store,
                                                           std::optional<DocumentVocabularyScope> scope,
                                                           bool ownsStore, QObject* parent)
    : QObject(parent)
    , m_context(scope ? Context::ready : Context::pending)
    , m_store(std::move(store))
    , m_ownsStore(ownsStore)
    , m_scope(std::move(scope))
{
}

DocumentVocabularyController::DocumentVocabularyController(std::shared_ptr<DocumentVocabularyStore> store,
                                                           QObject* parent)
    : DocumentVocabularyController(std::move(store), std::nullopt, false, parent)
{
}

DocumentVocabularyController::DocumentVocabularyController(std::shared_ptr<DocumentVocabularyStore> store,
                                                           DocumentVocabularyScope scope, QObject* parent)
    : DocumentVocabularyController(std::move(store), std::optional(std::move(scope)), false, parent)
{
}

DocumentVocabularyController::DocumentVocabularyController(QString accountID, DocumentVocabularyScope scope,
                                                           DocumentVocabularyClient client, QObject* parent)
    : DocumentVocabularyController(
          std::make_shared<DocumentVocabularyStore>(std::move(accountID), std::move(client), nullptr, false),
          std::optional(std::move(scope)), true, parent)
{
}

DocumentVocabularyController::DocumentVocabularyController(QString accountID, CapturePinnedAction action,
                                                           std::vector<DestinationResponse> destinations,
                                                           DocumentVocabularyClient client, QObject* parent)
    : DocumentVocabularyController(
          std::make_shared<DocumentVocabularyStore>(std::move(accountID), std::move(client), nullptr, false),
          std::nullopt, true, parent)
{
    // Lists are requested from the store during construction, before anyone can connect to the
    // signals. No project links are passed, so only active destinations can give a field its
    // scope.
    configure(std::move(action), std::move(destinations), {});
}

DocumentVocabularyController::~DocumentVocabularyController() = default;

// Emits only on a real change. Code that must also notice a new action while the context stays
// ready has to follow contextRevisionChanged().
void DocumentVocabularyController::setContext(Context context)
{
    if (m_context == context)
        return;
    m_context = context;
    emit contextChanged();
}

// Finds the one scope a field's list must be read with, or nothing if that is not certain. A fixed
// scope wins; otherwise the active destinations are tried, then the project links. The result is
// computed anew on each call and not stored.
std::optional<DocumentVocabularyScope> DocumentVocabularyController::resolvedScope(const QString& itemKey,
                                                                                  const DocumentColumn* column) const
{
    if (m_scope)
        return m_scope;
    if (!m_action)
        return std::nullopt;
    // A column whose key starts with "destination:" names its own destination and overrides the
    // item key. Any other column uses the item key, which may carry such a binding itself.
    const QString& bindingText =
        column && column->key.startsWith(QLatin1String("destination:")) ? column->key : itemKey;
    const std::optional<QUuid> destinationID = ControllerDetail::destinationID(bindingText);
    const auto& definitions = m_action->version.destinations;

    // An empty candidate (no single ready link) never equals another.
    std::vector<std::optional<DocumentVocabularyScope>> candidates;
    for (const DestinationResponse& response : m_destinations) {
        if (!response.active)
            continue;
        const auto definition = std::find_if(definitions.begin(), definitions.end(), [&](const auto& d) {
            return d.id == response.definitionBindingId;
        });
        if (definition == definitions.end())
            continue;
        // A destination named by ID is matched by that ID alone. Without an ID every destination
        // whose definition maps the field is a candidate, so one field can collect several.
        if (destinationID ? response.id != *destinationID : !ControllerDetail::mapsField(*definition, itemKey, column))
            continue;
        // A definition without an operation schema version counts as version 2, here and in the
        // link fallback below. Both must use the same default, or equal targets would resolve to
        // different scopes.
        candidates.push_back(DocumentVocabularyScope{definition->provider, definition->operationKey,
                                                     definition->operationSchemaVersion.value_or(2),
                                                     response.connectionId, response.projectId,
                                                     response.projectExternalLinkId, std::nullopt});
    }
    // Links stand in only while no destination matched. A binding that names a destination ID gets
    // no fallback: a link could lead to a different connection or project from the one named.
    if (candidates.empty() && !destinationID) {
        for (const CaptureActionDestination& definition : definitions) {
            if (!ControllerDetail::mapsField(definition, itemKey, column))
                continue;
            std::vector<const DocumentProjectLink*> fitting;
            for (const DocumentProjectLink& link : m_links) {
                // A link must be ready and of the same provider. If the definition was set up with
                // a connection, the link must use that connection too.
                if (link.provider == definition.provider && link.readiness.ready
                    && (!definition.setupContext || link.connectionId == definition.setupContext->connectionId))
                    fitting.push_back(&link);
            }
            // Only a single fitting link is unambiguous. With none, or with two, an empty
            // candidate is recorded instead of skipping the definition, so that another
            // definition's scope cannot be taken for the whole field.
            if (fitting.size() == 1)
                candidates.push_back(DocumentVocabularyScope{definition.provider, definition.operationKey,
                                                             definition.operationSchemaVersion.value_or(2),
                                                             fitting[0]->connectionId, fitting[0]->projectId,
                                                             fitting[0]->linkId, std::nullopt});
            else
                candidates.push_back(std::nullopt);
        }
    }
    // The first candidate is tested before the loop because the loop dereferences it for each
    // comparison.
    if (candidates.empty() || !candidates.front())
        return std::nullopt;
    // All candidates must agree. Two destinations with the same provider, operation, connection,
    // project and link give one scope; if they differ in the project, the field stays unresolved
    // rather than showing choices valid for only one of them.
    for (const auto& candidate : candidates) {
        if (!candidate || !(*candidate == *candidates.front()))
            return std::nullopt;
    }
    return candidates.front();
}

// Takes the action, destinations and links that resolvedScope() works from, then asks the store
// for the lists of the action's schema. It does not bind fields: m_fieldKeys changes only once
// prepare() runs with a document, so callers follow the revision to know when to prepare again.
void DocumentVocabularyController::configure(CapturePinnedAction action, std::vector<DestinationResponse> destinations,
                                             std::vector<DocumentProjectLink> links)
{
    // A repeated call with equal inputs is a no-op, so it neither raises the revision nor makes
    // listeners prepare their documents again.
    if (m_context == Context::ready && m_action == action && m_destinations == destinations && m_links == links)
        return;
    m_action = std::move(action);
    m_destinations = std::move(destinations);
    m_links = std::move(links);
    // The context is known now, so the callback for reloading it is dropped, along with whatever
    // it captured.
    m_reloadContext = nullptr;
    setContext(Context::ready);
    ++m_contextRevision;
    emit contextRevisionChanged();

    // Loading starts from the output schema, before a document exists. Fields that cannot be
    // resolved yet are passed over silently here; prepare() is what reports them.
    std::vector<ControllerDetail::VocabularyChoiceField> fields;
    for (const CaptureActionSection& section : m_action->version.outputSchema.sections) {
        for (const CaptureActionField& field : section.fields)
            ControllerDetail::appendChoiceFields(fields, field.key, field.title, field.definition);
    }
    for (const auto& field : fields) {
        if (const auto scope = resolvedScope(field.itemKey, field.column))
            m_store->ensure(DocumentVocabularyKey(*scope, field.resolver));
    }
}

// Has an effect only before the first configure() and without a fixed scope. Once either is there,
// fields can be resolved, and going back to pending would make prepare() drop their bindings.
void DocumentVocabularyController::contextPending()
{
    if (m_context == Context::pending || m_action || m_scope)
        return;
    setContext(Context::pending);
    m_reloadContext = nullptr;
}

// An action or fixed scope already in place stays in use, so a later failure to fetch the context
// does not take working lists away. The callback is kept for retry() and retryFailed(), which call
// it instead of the store.
void DocumentVocabularyController::contextUnavailable(Action retry)
{
    if (m_action || m_scope)
        return;
    setContext(Context::unavailable);
    m_reloadContext = std::move(retry);
}

// Brings the bindings in line with the snapshot and has the store load what they need. It must run
// again after configure() and when the document's choice fields change. Signals are sent as each
// field is handled, so a listener can see a state in which later fields are not yet bound.
void DocumentVocabularyController::prepare(const DocumentSnapshot& document)
{
    // The display names are rebuilt from nothing on each call, whereas m_unresolvedKeys is
    // corrected field by field. Keys of fields absent from this snapshot therefore stay as they
    // were.
    if (!m_unresolvedFields.empty()) {
        m_unresolvedFields.clear();
        emit unresolvedFieldsChanged();
    }
    const std::vector<DocumentItem> items = document.items();
    for (const auto& field : ControllerDetail::documentChoiceFields(items)) {
        const std::optional<DocumentVocabularyScope> scope =
            m_context == Context::ready ? resolvedScope(field.itemKey, field.column) : std::nullopt;
        if (scope) {
            if (m_unresolvedKeys.erase(field.requestKey) > 0)
                emit unresolvedKeysChanged();
            DocumentVocabularyKey key(*scope, field.resolver);
            const auto stored = m_fieldKeys.find(field.requestKey);
            // Rebinds only if the field is new or its list has changed, for example after a
            // destination moved to another project. This keeps fieldKeysChanged() quiet when the
            // same document is prepared again.
            if (stored == m_fieldKeys.end() || !(stored->second == key)) {
                m_fieldKeys.insert_or_assign(field.requestKey, key);
                emit fieldKeysChanged();
            }
            // Called for unchanged bindings as well, so whether anything has to be fetched is left
            // to the store.
            m_store->ensure(key);
            continue;
        }
        // The old binding has to go when the scope is lost, or the views would keep offering
        // choices from a list that no longer belongs to the field.
        if (m_fieldKeys.erase(field.requestKey) > 0)
            emit fieldKeysChanged();
        // Only a ready context can call a field unresolved. While it is pending or unavailable the
        // scope may still turn up, and status() reports loading or failed instead.
        if (m_context == Context::ready) {
            m_unresolvedKeys.insert(field.requestKey);
            emit unresolvedKeysChanged();
            m_unresolvedFields.insert(field.displayName);
            emit unresolvedFieldsChanged();
        }
    }
}

std::set<QString> DocumentVocabularyController::requestKeys(const DocumentSnapshot& document) const
{
    std::set<QString> keys;
    const std::vector<DocumentItem> items = document.items();
    for (const auto& field : ControllerDetail::documentChoiceFields(items))
        keys.insert(field.requestKey);
    return keys;
}

// Works on the snapshot alone and leaves the stored set of the same name untouched, so it can be
// asked about a document that was not prepared. Names come in document order, and a name shared by
// two fields appears twice.
std::vector<QString> DocumentVocabularyController::unresolvedFields(const DocumentSnapshot& document) const
{
    std::vector<QString> names;
    if (m_context != Context::ready)
        return names;
    const std::vector<DocumentItem> items = document.items();
    for (const auto& field : ControllerDetail::documentChoiceFields(items)) {
        if (!resolvedScope(field.itemKey, field.column))
            names.push_back(field.displayName);
    }
    return names;
}

// The pointer refers into m_fieldKeys and is valid only until that entry is erased, so use it at
// once and do not keep it. Null means the field is not bound.
const DocumentVocabularyKey* DocumentVocabularyController::boundKey(const QString& requestKey) const
{
    const auto it = m_fieldKeys.find(requestKey);
    return it == m_fieldKeys.end() ? nullptr : &it->second;
}

// Each item gets an entry under its own ID, and each cell one under the cell's ID, built from its
// column's definition. Cells of one column share a request key and so show the same list. A cell
// whose column key is not among the columns gets no entry.
std::map<QUuid, DocumentFieldOptions> DocumentVocabularyController::options(const DocumentSnapshot& document)
{
    std::map<QUuid, DocumentFieldOptions> result;
    for (const DocumentItem& item : document.items()) {
        result.insert_or_assign(item.id, options(item.definition, item.stableKey));
        if (!item.definition.columns)
            continue;
        const auto& columns = *item.definition.columns;
        for (const DocumentRow& row : item.rows) {
            for (const DocumentCell& cell : row.cells) {
                const auto column = std::find_if(columns.begin(), columns.end(),
                                                 [&](const DocumentColumn& c) { return c.key == cell.columnKey; });
                if (column != columns.end())
                    result.insert_or_assign(cell.id, options(column->definition,
                                                             item.stableKey + QLatin1Char('.') + column->key));
            }
        }
    }
    return result;
}

DocumentFieldOptions DocumentVocabularyController::options(const DocumentDefinition& definition,
                                                           const QString& requestKey)
{
    DocumentFieldOptions result;
    // A field without a resolver gets default options: no choices and no retry.
    if (!definition.resolverKey)
        return result;
    result.choiceStatus = status(requestKey);
    // A view may hold this callback longer than the controller lives, so it captures a guarded
    // pointer and does nothing once the controller is gone.
    result.retryChoices = [self = QPointer<DocumentVocabularyController>(this), requestKey] {
        if (self)
            self->retry(requestKey);
    };
    const DocumentVocabularyKey* key = boundKey(requestKey);
    if (!key)
        return result;
    const auto entry = m_store->entries().find(*key);
    // No list yet: the view gets empty choices, and the status set above tells it whether they are
    // loading or failed.
    if (entry == m_store->entries().end())
        return result;
    for (const DocumentVocabularyPage::Option& option : entry->second.page.options) {
        // The definition's reference kind decides which of the two lists is filled; the other
        // stays empty.
        if (definition.referenceKind)
            result.references.push_back(DocumentReferenceOption{option.value, option.label, *definition.referenceKind});
        else
            result.selections.push_back(DocumentSelectOption{option.value, option.label});
    }
    return result;
}

// A stored list comes first: if a refresh fails, the field stays ready with the old choices,
// marked stale if the store says so. Failure shows only without a list and with no load running,
// so a retry turns the status back to loading.
DocumentChoiceStatus DocumentVocabularyController::status(const QString& requestKey) const
{
    if (const DocumentVocabularyKey* key = boundKey(requestKey)) {
        if (m_store->entries().contains(*key))
            return DocumentChoiceStatus::ready(m_store->isStale(*key));
        if (m_store->failed().contains(*key) && !m_store->loading().contains(*key))
            return DocumentChoiceStatus::failed();
        return DocumentChoiceStatus::loading();
    }
    switch (m_context) {
    case Context::pending:
        return DocumentChoiceStatus::loading();
    case Context::unavailable:
        return DocumentChoiceStatus::failed();
    case Context::ready:
        break;
    }
    // A field that prepare() has not seen yet is in neither map nor set and counts as loading, not
    // as unresolved.
    return m_unresolvedKeys.contains(requestKey) ? DocumentChoiceStatus::unresolved() : DocumentChoiceStatus::loading();
}

std::map<QString, DocumentVocabularyPage> DocumentVocabularyController::pages() const
{
    std::map<QString, DocumentVocabularyPage> result;
    for (const auto& [requestKey, key] : m_fieldKeys) {
        if (const auto entry = m_store->entries().find(key); entry != m_store->entries().end())
            result.insert_or_assign(requestKey, entry->second.page);
    }
    return result;
}

std::set<QString> DocumentVocabularyController::loading() const
{
    std::set<QString> result;
    for (const auto& [requestKey, key] : m_fieldKeys) {
        if (m_store->loading().contains(key))
            result.insert(requestKey);
    }
    return result;
}

// A failed refresh does not count while the store still has the list, which matches status().
// Unlike status(), this does not look at loads in progress.
std::set<QString> DocumentVocabularyController::failed() const
{
    std::set<QString> result;
    for (const auto& [requestKey, key] : m_fieldKeys) {
        if (m_store->failed().contains(key) && !m_store->entries().contains(key))
            result.insert(requestKey);
    }
    return result;
}

std::vector<QString> DocumentVocabularyController::failedKeys(const DocumentSnapshot& document) const
{
    // Sets iterate in ascending order already.
    const std::set<QString> keys = requestKeys(document);
    // Without a context no field could be bound, so all choice fields of the document count as
    // failed and the views can offer a retry.
    if (m_context == Context::unavailable)
        return {keys.begin(), keys.end()};
    const std::set<QString> failedNow = failed();
    std::vector<QString> result;
    std::set_intersection(keys.begin(), keys.end(), failedNow.begin(), failedNow.end(), std::back_inserter(result));
    return result;
}

void DocumentVocabularyController::load(const QString& requestKey, bool more, bool refresh)
{
    if (const DocumentVocabularyKey* key = boundKey(requestKey))
        m_store->load(*key, more, refresh);
}

// Returns true even when no callback was given: without a context there are no lists worth
// reloading, so the callers must stop either way.
bool DocumentVocabularyController::retryContextIfUnavailable()
{
    if (m_context != Context::unavailable)
        return false;
    if (m_reloadContext)
        m_reloadContext();
    return true;
}

void DocumentVocabularyController::retry(const QString& requestKey)
{
    if (retryContextIfUnavailable())
        return;
    // Asks for the list from its start (more is false) and with a refresh, unlike load(), where
    // the caller chooses both.
    if (const DocumentVocabularyKey* key = boundKey(requestKey))
        m_store->load(*key, false, true);
}

void DocumentVocabularyController::retryFailed(const DocumentSnapshot& document)
{
    if (retryContextIfUnavailable())
        return;
    // The keys were copied out of the store's state beforehand, so changes that load() makes to
    // that state do not disturb this loop.
    for (const QString& requestKey : failedKeys(document)) {
        if (const DocumentVocabularyKey* key = boundKey(requestKey))
            m_store->load(*key, false, true);
    }
}

// A shared store is left running because other controllers may depend on it. The local copy of the
// pointer keeps a private store alive while it stops, even if this controller is destroyed during
// the wait.
QCoro::Task<void> DocumentVocabularyController::stop()
{
    if (m_ownsStore) {
        auto store = m_store;
        co_await store->stop();
    }
}

// Drops the bindings, and the store's contents too if the store is private. The context, action
// and links remain, so the next prepare() can bind the fields again without a new configure().
QCoro::Task<void> DocumentVocabularyController::invalidate()
{
    QPointer<DocumentVocabularyController> self(this);
    if (m_ownsStore) {
        auto store = m_store;
        co_await store->invalidate();
        // The controller may have been destroyed during the wait, and its members must not be
        // touched then.
        if (!self)
            co_return;
    }
    self->m_fieldKeys.clear();
    emit self->fieldKeysChanged();
    self->m_unresolvedKeys.clear();
    emit self->unresolvedKeysChanged();
    if (!self->m_unresolvedFields.empty()) {
        self->m_unresolvedFields.clear();
        emit self->unresolvedFieldsChanged();
    }
}

} // namespace KestraneDocuments
