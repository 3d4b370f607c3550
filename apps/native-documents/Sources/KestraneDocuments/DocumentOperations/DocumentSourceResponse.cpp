/*
 * Assembles a source response from its parts and turns its limitation code into a sentence for the
 * user. The message depends on limitation alone, not on status, so the caller decides when it is
 * fitting to show it.
 */
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>

namespace KestraneDocuments {

// Arguments are taken by value and moved into place, so temporaries are not copied. The
// initialiser list follows the order in which the members are declared, which is the order they
// are initialised in, and so it differs from the parameter order at sourceUrl and limitation.
DocumentSourceResponse::DocumentSourceResponse(DocumentEvidenceLocator locator, Status status,
                                               std::optional<QString> title, std::optional<QString> text,
                                               std::optional<DocumentSnapshot> document,
                                               std::optional<QUrl> playbackUrl, std::optional<QString> contentType,
                                               std::optional<QString> limitation, std::optional<QUrl> sourceUrl,
                                               std::optional<QString> sourceType, std::optional<QString> excerpt)
    : locator(std::move(locator)), status(status), title(std::move(title)), text(std::move(text)),
      document(std::move(document)), playbackUrl(std::move(playbackUrl)), contentType(std::move(contentType)),
      sourceUrl(std::move(sourceUrl)), limitation(std::move(limitation)), sourceType(std::move(sourceType)),
      excerpt(std::move(excerpt))
{
}

QString DocumentSourceResponse::unavailableMessage() const
{
    if (limitation) {
        if (*limitation == u"source_content_not_retained")
            return QStringLiteral("This source has no saved excerpt or link.");
        if (*limitation == u"source_record_ambiguous")
            return QStringLiteral("The lookup referenced several records. A single source cannot be opened.");
        if (*limitation == u"source_format_unavailable")
            return QStringLiteral("This source cannot be displayed in the app.");
        if (*limitation == u"source_fetch_unavailable")
            return QStringLiteral("This source could not be loaded. Try again later.");
    }
    // Reached both when there is no limitation and when its code matches none of those above, so a
    // code the app does not know still gives a readable sentence.
    return QStringLiteral("This source is unavailable. It may have been removed or your access may have changed.");
}

} // namespace KestraneDocuments
