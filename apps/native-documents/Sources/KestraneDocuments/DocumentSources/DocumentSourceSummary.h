#pragma once

#include <QString>

#include <optional>

namespace KestraneDocuments {

struct DocumentSourceResponse;

// What a resolved source is called in its header, and the short passage
// quoted under its title.
struct DocumentSourceSummary {
    // Never empty: the service's record type when it is one we name, else the
    // locator's kind (and, for media, the content type).
    static QString typeLabel(const DocumentSourceResponse& source);
    // The service's excerpt, else a transcript's text, trimmed and cut to 280
    // user-perceived characters followed by an ellipsis; none for an
    // unavailable source or when nothing but blanks remains.
    static std::optional<QString> excerpt(const DocumentSourceResponse& source);
};

} // namespace KestraneDocuments
