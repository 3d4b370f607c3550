#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentRole.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <map>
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

    // The one-line summary of a repeatable-group row.
    struct RowSummary {
        QString title; // never empty
        std::optional<QString> missing;
        std::vector<QString> details;

        bool operator==(const RowSummary&) const = default;
    };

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

    // Labels and value texts. Dates are written for the locale and zone given,
    // by default the device's.
    static QString value(const DocumentValue& value, const DocumentDefinition& definition,
                         const DocumentFieldOptions& options, const QLocale& locale = QLocale(),
                         const QTimeZone& timeZone = QTimeZone::systemTimeZone());
    // options: a cell's options by cell id; a cell without an entry has none.
    static RowSummary rowSummary(const DocumentItem& item, const DocumentRow& row, int position,
                                 const std::map<QUuid, DocumentFieldOptions>& options,
                                 const QLocale& locale = QLocale(),
                                 const QTimeZone& timeZone = QTimeZone::systemTimeZone());
    static QString markdownBullets(const QString& text);
    static std::optional<QString> iconSymbol(const std::optional<QString>& icon);
    static QString typeLabel(const DocumentDefinition& definition, const std::optional<QString>& provider);
    static QString repeatLabel(const DocumentDefinition& definition);
    static QString prompt(const DocumentDefinition& definition, const QString& label);
    static QString addRowPrompt(const QString& title);
    static QString entryNoun(const QString& title);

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

private:
    // A label as the lead of a phrase: lower-cased unless it opens with an acronym.
    static QString lowercasedLead(const QString& text);
};

} // namespace KestraneDocuments
