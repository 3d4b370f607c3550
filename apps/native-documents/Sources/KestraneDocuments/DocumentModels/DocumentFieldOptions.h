#pragma once

#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocuments/DocumentModels/DocumentJSON.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace KestraneDocuments {

// The state of one field's choice list.
class DocumentChoiceStatus {
public:
    enum class Kind { ready, loading, failed, unresolved };

    static DocumentChoiceStatus ready(bool stale) { return DocumentChoiceStatus(Kind::ready, stale); }
    static DocumentChoiceStatus loading() { return DocumentChoiceStatus(Kind::loading, false); }
    static DocumentChoiceStatus failed() { return DocumentChoiceStatus(Kind::failed, false); }
    static DocumentChoiceStatus unresolved() { return DocumentChoiceStatus(Kind::unresolved, false); }

    Kind kind() const { return m_kind; }
    // Only a ready list can be stale.
    bool stale() const { return m_stale; }

    bool operator==(const DocumentChoiceStatus&) const = default;

private:
    DocumentChoiceStatus(Kind kind, bool stale) : m_kind(kind), m_stale(stale) {}
    Kind m_kind;
    bool m_stale;
};

// One selectable reference of a reference field.
struct DocumentReferenceOption {
    QString id;
    QString label;
    DocumentReferenceKind kind = DocumentReferenceKind::person;

    // The stored value of a reference field: {"id", "label", "kind"}.
    DocumentJSON value() const;

    bool operator==(const DocumentReferenceOption&) const = default;
};

// The choice inputs of one field view beside its value.
struct DocumentFieldOptions {
    std::vector<DocumentReferenceOption> references;
    std::vector<DocumentSelectOption> attachments;
    std::map<QString, QString> attachmentAliases;
    std::map<QString, std::int64_t> attachmentPhotos;
    std::vector<DocumentSelectOption> selections;
    std::optional<DocumentChoiceStatus> choiceStatus;
    // Runs on the main thread; holds its controller weakly.
    std::function<void()> retryChoices;

    DocumentFieldOptions() = default;
    DocumentFieldOptions(std::vector<DocumentReferenceOption> references, std::vector<DocumentSelectOption> attachments,
                         std::vector<DocumentSelectOption> selections, std::map<QString, QString> attachmentAliases,
                         std::map<QString, std::int64_t> attachmentPhotos,
                         std::optional<DocumentChoiceStatus> choiceStatus, std::function<void()> retryChoices)
        : references(std::move(references))
        , attachments(std::move(attachments))
        , attachmentAliases(std::move(attachmentAliases))
        , attachmentPhotos(std::move(attachmentPhotos))
        , selections(std::move(selections))
        , choiceStatus(std::move(choiceStatus))
        , retryChoices(std::move(retryChoices))
    {
    }
};

} // namespace KestraneDocuments
