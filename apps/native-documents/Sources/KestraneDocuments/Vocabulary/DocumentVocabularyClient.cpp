/*
 * Builds the GET request for one page of a choice list, sends it through the request operation
 * given at construction and decodes the JSON answer. page() gets its path from path(), which
 * checks the scope and resolver first, so a malformed target throws before anything is sent. The
 * decoded page is then compared with what was asked for, and a mismatch throws instead of
 * returning the page. Only the request operation is kept between calls, so the caller has to pass
 * the cursor for each further page.
 */
#include <KestraneDocuments/Vocabulary/DocumentVocabularyClient.h>

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentOperations/ServicePath.h>
#include <KestraneDocuments/Support/CanonicalText.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QStringList>

namespace KestraneDocuments {

namespace DocumentVocabularyClientDetail {

constexpr std::size_t pageLimit = 100;

bool isTargetCharacter(QChar c)
{
    // ASCII only, so a letter such as é is refused. None of these characters needs
    // percent-encoding, which is why path() can insert the segments as they are.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-'
        || u == u'.';
}

bool isTargetSegment(const QString& segment)
{
    // "." and ".." would be folded away as dot segments and reach another path.
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
        return false;
    for (const QChar c : segment) {
        if (!isTargetCharacter(c))
            return false;
    }
    return true;
}

void validateTarget(const DocumentVocabularyScope& scope, const QString& resolver)
{
    // isTargetSegment() accepts an empty string because its loop finds nothing to refuse, so
    // emptiness is tested separately here. An empty segment would change the shape of the path.
    if (scope.operationSchemaVersion < 1 || scope.provider.isEmpty() || scope.operationKey.isEmpty()
        || resolver.isEmpty() || !isTargetSegment(scope.provider) || !isTargetSegment(scope.operationKey)
        || !isTargetSegment(resolver))
        throwContractInvalid("vocabulary_scope");
}

} // namespace DocumentVocabularyClientDetail

DocumentVocabularyClient::DocumentVocabularyClient(DocumentRequestOperation request)
    : m_request(std::move(request))
{
}

QString DocumentVocabularyClient::path(const DocumentVocabularyScope& scope, const QString& resolver,
                                       const std::optional<QString>& cursor, bool refresh)
{
    DocumentVocabularyClientDetail::validateTarget(scope, resolver);
    using KestraneFoundation::upperUUIDString;
    // The cursor is free text and must be encoded: a "&" in it would otherwise start another
    // parameter. Without a cursor the request says cursor=0. The limit written here has to stay
    // equal to pageLimit, which page() holds the answer to.
    QStringList items{
        QStringLiteral("connectionId=") + upperUUIDString(scope.connectionID),
        QStringLiteral("projectId=") + upperUUIDString(scope.projectID),
        QStringLiteral("projectExternalLinkId=") + upperUUIDString(scope.projectExternalLinkID),
        QStringLiteral("operationSchemaVersion=") + QString::number(scope.operationSchemaVersion),
        QStringLiteral("cursor=") + percentEncodedQueryComponent(cursor.value_or(QStringLiteral("0"))),
        QStringLiteral("limit=100"),
        QStringLiteral("refresh=") + (refresh ? QStringLiteral("true") : QStringLiteral("false")),
    };
    if (scope.recordID)
        items.append(QStringLiteral("recordId=") + percentEncodedQueryComponent(*scope.recordID));
    return QStringLiteral("/api/v4/integrations/operations/") + scope.provider + QLatin1Char('/') + scope.operationKey
        + QStringLiteral("/vocabulary/") + resolver + QLatin1Char('?') + items.join(QLatin1Char('&'));
}

QCoro::Task<DocumentVocabularyPage> DocumentVocabularyClient::page(QString accountID, DocumentVocabularyScope scope,
                                                                   QString resolver, std::optional<QString> cursor,
                                                                   bool refresh,
                                                                   KestraneFoundation::RequestContext context) const
{
    // Arguments of awaited calls are named (g++ 12 and temporaries).
    QString requestPath = path(scope, resolver, cursor, refresh);
    QString method = QStringLiteral("GET");
    std::optional<QByteArray> body;
    const QByteArray answer = co_await sendDocumentRequest(m_request, accountID, std::move(requestPath), std::move(method),
                                                           std::move(body), std::move(context));
    DocumentVocabularyPage page = KestraneFoundation::decodeJSONBytes<DocumentVocabularyPage>(answer);
    // Guards against showing one list's choices under another field. The size check uses the limit
    // that was requested: 100 options pass, 101 throw.
    if (!canonicallyEqual(page.provider, scope.provider) || page.connectionId != scope.connectionID
        || page.projectId != scope.projectID || !canonicallyEqual(page.vocabularyType, resolver)
        || page.options.size() > DocumentVocabularyClientDetail::pageLimit)
        throwContractInvalid("vocabulary_identity");
    co_return page;
}

} // namespace KestraneDocuments
