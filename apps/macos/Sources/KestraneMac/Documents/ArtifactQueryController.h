#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactResponses.h>

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <vector>

namespace KestraneMac {

// A search over one account's artifacts: free text and optional filters. The
// same value filters artifacts held in memory, mirroring what it asks of the
// service.
struct ArtifactQuery {
    QString search;
    std::optional<QString> noteKind; // "calls" or "captures" filter locally
    std::optional<QString> type;
    std::optional<QUuid> actionDefinitionID;
    std::optional<QString> projectID;
    std::optional<QString> reportingDateFrom; // inclusive, same text form as reportingDate
    std::optional<QString> reportingDateTo;   // inclusive

    // "/api/v3/artifacts?limit=100" with the query's items and the cursor; a
    // filter that is empty is not sent.
    QString path(const std::optional<QString>& cursor) const;
    // Whether an artifact satisfies the query. The search text is looked for
    // ignoring letter case and diacritics.
    bool matches(const Artifact& artifact) const;

    bool operator==(const ArtifactQuery&) const = default;
};

// The server-side search of one account's artifacts, page by page: the
// matching artifacts already held show at once, then the service's pages
// replace and extend them. Answers of a query that was replaced or stopped
// are dropped. Main thread only.
class ArtifactQueryController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool isCached READ isCached NOTIFY isCachedChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)

public:
    ArtifactQueryController(QString accountID, KestraneDocuments::DocumentRequestOperation request,
                            QObject* parent = nullptr);
    ~ArtifactQueryController() override;

    const std::vector<Artifact>& artifacts() const { return m_artifacts; }
    bool loading() const { return m_loading; }
    const std::optional<KestraneDocuments::DocumentFailure>& failure() const { return m_failure; }
    const std::optional<KestraneDocuments::DocumentFailure>& moreFailure() const { return m_moreFailure; }
    // Only the locally matched seed shows; no page of the service has arrived.
    bool isCached() const { return m_isCached; }
    bool hasMore() const { return m_hasMore; }
    const ArtifactQuery& query() const { return m_query; }
    // Only stores the query; nothing is loaded.
    void setQuery(const ArtifactQuery& query);
    const QString& accountID() const { return m_accountID; }

    // The first page of the query, showing at once the artifacts of `cached`
    // that match it; or, with `more`, the next page of the stored query (only
    // when the service announced one, nothing loads and the query is the same).
    // Returns at once.
    void load(const ArtifactQuery& query, const std::vector<Artifact>& cached, bool more);
    // Abandons the running page; with `clear`, empties the results too.
    void stop(bool clear);

signals:
    void artifactsChanged();
    void loadingChanged();
    void failureChanged();
    void moreFailureChanged();
    void isCachedChanged();
    void hasMoreChanged();
    void queryChanged();

private:
    struct Page;
    // Holds the controller weakly: a controller gone meanwhile ends the page.
    static QCoro::Task<void> runPage(QPointer<ArtifactQueryController> self, Page page);
    void finishPage(const Page& page, std::optional<ArtifactListResponse> answer, std::exception_ptr error);

    void setArtifacts(std::vector<Artifact> value);
    void setLoading(bool value);
    void setFailure(std::optional<KestraneDocuments::DocumentFailure> value);
    void setMoreFailure(std::optional<KestraneDocuments::DocumentFailure> value);
    void setIsCached(bool value);
    void setHasMore(bool value);
    void cancelWorker();

    QString m_accountID;
    KestraneDocuments::DocumentRequestOperation m_request;
    std::vector<Artifact> m_artifacts;
    bool m_loading = false;
    std::optional<KestraneDocuments::DocumentFailure> m_failure;
    std::optional<KestraneDocuments::DocumentFailure> m_moreFailure;
    bool m_isCached = false;
    bool m_hasMore = false;
    ArtifactQuery m_query;
    std::optional<QString> m_cursor;
    std::int64_t m_epoch = 0;
    std::optional<std::stop_source> m_worker;
};

} // namespace KestraneMac
