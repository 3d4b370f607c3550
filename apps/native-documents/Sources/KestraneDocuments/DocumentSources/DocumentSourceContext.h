#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>

#include <QString>

#include <optional>
#include <vector>

namespace KestraneDocuments {

struct DocumentDefinition;
struct DocumentSnapshot;
struct DocumentValue;

// Where an evidence sits in the document the user looks at: under which
// section or group entry, in which field or cell, and what that says now.
// Computed from the evidence and the snapshot alone.
struct DocumentSourceContext {
    QString category;
    QString title;
    QString text;
    std::optional<QString> icon;
    std::vector<DocumentEvidence> evidence;

    // The context of one evidence; none without a snapshot or when no item
    // lists the evidence.
    static std::optional<DocumentSourceContext> resolve(const DocumentEvidence& evidence,
                                                        const std::optional<DocumentSnapshot>& snapshot);
    // The context of a field's or entry's evidence list: the entry that holds
    // all of it, else the first evidence's own context, else "Sources".
    static DocumentSourceContext resolve(const std::vector<DocumentEvidence>& evidence,
                                         const std::optional<DocumentSnapshot>& snapshot);

    // The evidence to load: the first of each distinct locator, in order.
    std::vector<DocumentEvidence> previewEvidence() const;

    // What a value says under its definition, for the context's text.
    static QString summary(const DocumentValue& value, const DocumentDefinition& definition);

    bool operator==(const DocumentSourceContext&) const = default;
};

} // namespace KestraneDocuments
