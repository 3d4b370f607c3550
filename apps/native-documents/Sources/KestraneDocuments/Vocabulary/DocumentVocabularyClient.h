#pragma once

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyRecords.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>

#include <optional>

namespace KestraneDocuments {

// Fetches one page of a field choice list and refuses a page that answers
// another list. Stateless: paging, retries and caching are the store's.
class DocumentVocabularyClient {
public:
    explicit DocumentVocabularyClient(DocumentRequestOperation request);

    // Fails with invalid "vocabulary_scope" before sending when the target is
    // malformed, with the request's or the reader's error unchanged, and with
    // invalid "vocabulary_identity" when the page is not for this list or
    // holds more than 100 options.
    QCoro::Task<DocumentVocabularyPage> page(QString accountID, DocumentVocabularyScope scope, QString resolver,
                                             std::optional<QString> cursor, bool refresh,
                                             KestraneFoundation::RequestContext context) const;

    // The request's path with its query; fails like page() on a bad target.
    static QString path(const DocumentVocabularyScope& scope, const QString& resolver,
                        const std::optional<QString>& cursor, bool refresh);

private:
    DocumentRequestOperation m_request;
};

} // namespace KestraneDocuments
