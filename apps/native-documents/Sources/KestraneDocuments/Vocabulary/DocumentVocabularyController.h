#pragma once

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/DocumentProjectLink.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureDestinationRecords.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyClient.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyRecords.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace KestraneDocuments {

class DocumentVocabularyStore;
struct DocumentSnapshot;

// Binds the choice fields of an artifact's documents to the account's choice
// lists (from the pinned capture action, the artifact's destinations or the
// project's links, or one fixed scope), has the store load them, and gives
// the field views their choices, status and retries. Main thread only.
class DocumentVocabularyController final : public QObject {
    Q_OBJECT

public:
    enum class Context { pending, ready, unavailable };
    using Action = std::function<void()>;

    // Over the account's shared store; pending until configured.
    explicit DocumentVocabularyController(std::shared_ptr<DocumentVocabularyStore> store, QObject* parent = nullptr);
    // Over the shared store, every field bound to one scope.
    DocumentVocabularyController(std::shared_ptr<DocumentVocabularyStore> store, DocumentVocabularyScope scope,
                                 QObject* parent = nullptr);
    // Over a private store of its own (no files), every field bound to one scope.
    DocumentVocabularyController(QString accountID, DocumentVocabularyScope scope, DocumentVocabularyClient client,
                                 QObject* parent = nullptr);
    // Over a private store of its own, configured with the action and destinations.
    DocumentVocabularyController(QString accountID, CapturePinnedAction action,
                                 std::vector<DestinationResponse> destinations, DocumentVocabularyClient client,
                                 QObject* parent = nullptr);
    ~DocumentVocabularyController() override;

    Context context() const { return m_context; }
    std::int64_t contextRevision() const { return m_contextRevision; }
    const std::set<QString>& unresolvedFields() const { return m_unresolvedFields; }
    const std::map<QString, DocumentVocabularyKey>& fieldKeys() const { return m_fieldKeys; }
    const std::set<QString>& unresolvedKeys() const { return m_unresolvedKeys; }
    const std::shared_ptr<DocumentVocabularyStore>& store() const { return m_store; }
    bool ownsStore() const { return m_ownsStore; }

    void configure(CapturePinnedAction action, std::vector<DestinationResponse> destinations,
                   std::vector<DocumentProjectLink> links);
    void contextPending();
    void contextUnavailable(Action retry);
    void prepare(const DocumentSnapshot& document);
    std::set<QString> requestKeys(const DocumentSnapshot& document) const;
    std::vector<QString> unresolvedFields(const DocumentSnapshot& document) const;

    // The inputs of every field view of the document, by item or cell id.
    std::map<QUuid, DocumentFieldOptions> options(const DocumentSnapshot& document);
    std::map<QString, DocumentVocabularyPage> pages() const;
    std::set<QString> loading() const;
    std::set<QString> failed() const;
    std::vector<QString> failedKeys(const DocumentSnapshot& document) const;
    void load(const QString& requestKey, bool more, bool refresh);
    void retry(const QString& requestKey);
    void retryFailed(const DocumentSnapshot& document);
    QCoro::Task<void> stop();
    QCoro::Task<void> invalidate();

signals:
    void contextChanged();
    void contextRevisionChanged();
    void unresolvedFieldsChanged();
    void fieldKeysChanged();
    void unresolvedKeysChanged();

private:
    DocumentVocabularyController(std::shared_ptr<DocumentVocabularyStore> store,
                                 std::optional<DocumentVocabularyScope> scope, bool ownsStore, QObject* parent);

    std::optional<DocumentVocabularyScope> resolvedScope(const QString& itemKey, const DocumentColumn* column) const;
    DocumentFieldOptions options(const DocumentDefinition& definition, const QString& requestKey);
    DocumentChoiceStatus status(const QString& requestKey) const;
    void setContext(Context context);
    // While the context is unavailable every retry reloads the context instead.
    bool retryContextIfUnavailable();
    const DocumentVocabularyKey* boundKey(const QString& requestKey) const;

    Context m_context = Context::pending;
    std::int64_t m_contextRevision = 0;
    std::set<QString> m_unresolvedFields;
    std::map<QString, DocumentVocabularyKey> m_fieldKeys;
    std::set<QString> m_unresolvedKeys;
    std::shared_ptr<DocumentVocabularyStore> m_store;
    bool m_ownsStore = false;
    std::optional<DocumentVocabularyScope> m_scope;
    std::optional<CapturePinnedAction> m_action;
    std::vector<DestinationResponse> m_destinations;
    std::vector<DocumentProjectLink> m_links;
    Action m_reloadContext;
};

} // namespace KestraneDocuments
