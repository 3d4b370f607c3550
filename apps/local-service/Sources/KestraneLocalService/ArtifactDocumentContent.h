#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace KestraneLocalService {

class LocalService;

// What the service's processing writes into an artifact's documents, by
// plain rules over what it holds of the artifact (no model). Identities are
// derived from the artifact, the role and each element's key, so the same
// note always gets the same document.
namespace ArtifactDocumentContent {

using KestraneFoundation::Json;

// The elements of a document, as the document routes store them.
QString elementID(const QString& artifactID, const QString& role, const QString& key);
Json document(const QString& artifactID, const QString& role, Json sections);
Json section(const QString& artifactID, const QString& role, const QString& key, const QString& title,
             std::int64_t position, Json items);
Json noteItem(const QString& artifactID, const QString& role, const QString& key, const QString& title,
              std::int64_t position, const QString& text);
Json checkboxItem(const QString& artifactID, const QString& role, const QString& key, const QString& title,
                  std::int64_t position, bool checked);
// `options` are (id, label) pairs; `chosen` is one of the ids.
Json singleSelectItem(const QString& artifactID, const QString& role, const QString& key, const QString& title,
                      std::int64_t position, const std::vector<std::pair<QString, QString>>& options, const QString& chosen);
// A photo of the artifact's media cited by an item.
Json photoEvidence(const QString& artifactID, const QString& role, const QString& key, const Json& media);

// The documents of a note that was not made as a living capture: its
// output holds its summary, its text (transcript or written content), its
// tasks and its photos; its live notes hold its text line by line.
Json noteDocument(LocalService& service, const QString& account, const Json& artifact, const QString& role);

// The text a note offers as the source of another: a written note's content,
// a library document's plain text, or a recording's transcript; empty when
// it has none.
QString sourceText(LocalService& service, const Json& artifact);

// What was said in the artifact's live transcript between the two capture
// times (either end open), a line "Speaker: text" per segment that overlaps
// them, in time order; empty when nothing was.
QString spokenBetween(LocalService& service, const QString& artifactID, std::optional<std::int64_t> startMs,
                      std::optional<std::int64_t> endMs);

// A living capture's recording is complete: its output and live notes are
// written from its live transcript, the user's notes in either document and
// its photos. What the user wrote stays as it was.
void writeProcessedCaptureDocuments(LocalService& service, const QString& account, const Json& artifact);

} // namespace ArtifactDocumentContent

} // namespace KestraneLocalService
