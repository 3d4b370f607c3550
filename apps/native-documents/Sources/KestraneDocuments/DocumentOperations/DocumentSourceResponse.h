/*
 * Describes what a lookup of one piece of evidence returned: the locator asked about, a status,
 * and whatever content or links came with it. The status travels as a word from the EnumStrings
 * table, and the two URLs go through the urlText coder because JSON holds them as text. When
 * content is missing, limitation carries a code that unavailableMessage() turns into a sentence.
 */
#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/URLCoding.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <utility>

namespace KestraneDocuments {

enum class DocumentSourceResponseStatus { available, unavailable, superseded };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentSourceResponseStatus> {
    using E = KestraneDocuments::DocumentSourceResponseStatus;
    // These words are what the service and the app exchange, so they must not change with the
    // enumerator names.
    static constexpr std::array values{std::pair{E::available, "available"}, std::pair{E::unavailable, "unavailable"},
                                       std::pair{E::superseded, "superseded"}};
};

namespace KestraneDocuments {

// The source that one evidence locator resolves to.
struct DocumentSourceResponse {
    using Status = DocumentSourceResponseStatus;

    DocumentEvidenceLocator locator;
    Status status = Status::available;
    // From here on each part is optional, and an absent part stays distinct from one that is
    // present but empty.
    std::optional<QString> title;
    std::optional<QString> text;
    std::optional<DocumentSnapshot> document;
    std::optional<QUrl> playbackUrl;
    std::optional<QString> contentType;
    std::optional<QUrl> sourceUrl;
    // A code such as "source_content_not_retained", not text for display; unavailableMessage()
    // does the wording.
    std::optional<QString> limitation;
    std::optional<QString> sourceType;
    std::optional<QString> excerpt;

    // Has to be asked for, because declaring the constructor below suppresses the implicit default
    // one. It gives a response with status available and no content.
    DocumentSourceResponse() = default;
    // Note the order: limitation comes before sourceUrl here.
    DocumentSourceResponse(DocumentEvidenceLocator locator, Status status, std::optional<QString> title,
                           std::optional<QString> text, std::optional<DocumentSnapshot> document,
                           std::optional<QUrl> playbackUrl, std::optional<QString> contentType,
                           std::optional<QString> limitation, std::optional<QUrl> sourceUrl,
                           std::optional<QString> sourceType, std::optional<QString> excerpt);

    // The fixed text for why the source cannot be shown in full.
    QString unavailableMessage() const;

    // Fields are matched by key, so their order here need not follow that of the constructor. The
    // URL fields name urlText as a third argument, which makes text that forms no URL fail the
    // read.
    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using R = DocumentSourceResponse;
        return std::tuple{field("locator", &R::locator),
                          field("status", &R::status),
                          field("title", &R::title),
                          field("text", &R::text),
                          field("document", &R::document),
                          field("playbackUrl", &R::playbackUrl, urlText),
                          field("contentType", &R::contentType),
                          field("sourceUrl", &R::sourceUrl, urlText),
                          field("limitation", &R::limitation),
                          field("sourceType", &R::sourceType),
                          field("excerpt", &R::excerpt)};
    }
    // Compares member by member, so two responses with the same content but different locators are
    // unequal.
    bool operator==(const DocumentSourceResponse&) const = default;
};

} // namespace KestraneDocuments
