#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentRole.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <QString>

#include <optional>
#include <vector>

namespace KestraneDocuments {

struct DocumentAttachment;
struct DocumentFieldOptions;
struct DocumentReadinessIssue;

// One row of a section's compact outline. Listed by item.id; it has no
// equality of its own.
struct DocumentOutlineRow {
    DocumentItem item;
    // An empty field shown in its resting form.
    bool resting = false;
};

// One tile of a photo grid, named after the media id as stored in the value.
struct DocumentAttachmentTile {
    QString id;
    QString name;
    std::optional<DocumentEvidence> evidence;
    std::optional<QString> source;
    bool unavailable = false;

    bool operator==(const DocumentAttachmentTile&) const = default;
};

// The rules every document screen asks what to show, so that all of them agree
// on sections, fields and what is still missing. Pure functions of their
// arguments: callable from any thread, they never fail.
class DocumentPresentation {
public:
    DocumentPresentation() = delete;

    // Sections and fields.
    static std::vector<DocumentSection> visibleSections(const DocumentSnapshot& snapshot);
    static bool isTemplateSection(const DocumentSection& section);
    static bool canRenameSection(const DocumentSection& section);
    static bool serverRenamesTitles(const DocumentSnapshot& snapshot);
    static bool canHide(const DocumentItem& item);
    static int missingCount(const DocumentItem& item);
    static bool hidesWhenEmpty(const DocumentItem& item);
    static bool showsTemplateField(const DocumentItem& item);
    static bool hasContent(const DocumentItem& item);
    static std::vector<DocumentOutlineRow> fieldOutline(const DocumentSection& section, bool titlesSections);
    static int fieldsToComplete(const DocumentSnapshot& snapshot);
    static QString fieldsToCompleteLabel(int count);
    static QString renamedItemTitle(const QString& title);
    static bool isDerivedLongManualNoteTitle(const DocumentItem& item);
    static bool repeatsNoteBody(const DocumentItem& item);

    // Attachments and photos.
    static std::vector<QString> attachmentIDs(const std::vector<QString>& ids, const DocumentFieldOptions& options);
    static std::vector<QString> carriedAttachmentIDs(const std::vector<QString>& ids,
                                                     const DocumentFieldOptions& options);
    static std::vector<DocumentAttachmentTile> attachmentTiles(const DocumentValue& value,
                                                               const std::vector<DocumentAttachment>& details,
                                                               const DocumentFieldOptions& options);
    static std::optional<DocumentEvidence> optionEvidence(const QString& id, const DocumentFieldOptions& options);
    static std::optional<DocumentEvidence> headerPhoto(const DocumentItem& item);
    static std::vector<DocumentEvidence> withoutAttachedPhotos(const std::vector<DocumentEvidence>& evidence,
                                                               const std::vector<DocumentAttachment>& attachments);

    // Readiness, live notes and review.
    static QString issueTitle(const DocumentReadinessIssue& issue, const std::optional<DocumentSnapshot>& document);
    static QString unresolvedChoicesMessage(const std::vector<QString>& names);
    static bool hasLiveNotes(const std::optional<DocumentSnapshot>& snapshot, bool active);
    static bool offersLiveNotes(bool hasAction, const std::optional<DocumentGeneration>& generation);
    static bool showsLiveNotesOnly(bool active, bool hasAction, std::optional<DocumentRole> liveDocumentRole);
    static bool showsDocumentOptions(bool showsActions, bool canExport, bool active);
    static bool hasReadableOutput(const std::optional<DocumentSnapshot>& snapshot);
    static DocumentRole reviewRole(const std::optional<DocumentSnapshot>& output, bool hasLiveNotes,
                                   std::optional<DocumentRole> selection);
};

} // namespace KestraneDocuments
