/*
 * Fetches an artifact's media list and reduces it to the choices a document can attach. choices
 * does the whole trip from path to reduced result; options runs the same trip and keeps only the
 * option list.
 */
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentClient.h>

#include <KestraneDocuments/DocumentOperations/ServicePath.h>

namespace KestraneDocuments {

namespace {

struct DocumentMediaPage {
    std::vector<DocumentMediaOption> media;

    static auto jsonFields() { return std::tuple{KestraneFoundation::field("media", &DocumentMediaPage::media)}; }
    bool operator==(const DocumentMediaPage&) const = default;
};

} // namespace

DocumentAttachmentClient::DocumentAttachmentClient(DocumentRequestOperation request)
    : m_request(std::move(request))
{
}

QString DocumentAttachmentClient::mediaPath(const QString& artifactID)
{
    // Encoding keeps the id within one segment: "a/b" goes out as "a%2Fb", where a bare slash
    // would change the path.
    return QStringLiteral("/api/v3/artifacts/") + percentEncodedPathSegment(artifactID) + QStringLiteral("/media");
}

QCoro::Task<DocumentAttachmentChoices> DocumentAttachmentClient::choices(QString accountID, QString artifactID,
                                                                         KestraneFoundation::RequestContext context) const
{
    const QByteArray answer = co_await sendDocumentRequest(m_request, accountID, mediaPath(artifactID),
                                                           QStringLiteral("GET"), std::nullopt, context);
    const auto page = KestraneFoundation::decodeJSONBytes<DocumentMediaPage>(answer);
    // The artifact's id goes along so that the reduction can refuse media that does not fit it.
    co_return DocumentAttachmentChoices::reduce(page.media, artifactID);
}

QCoro::Task<std::vector<DocumentSelectOption>> DocumentAttachmentClient::options(
    QString accountID, QString artifactID, KestraneFoundation::RequestContext context) const
{
    // The arguments can be moved because nothing here needs them again.
    auto choosing = choices(std::move(accountID), std::move(artifactID), std::move(context));
    const DocumentAttachmentChoices result = co_await std::move(choosing);
    co_return result.options;
}

} // namespace KestraneDocuments
