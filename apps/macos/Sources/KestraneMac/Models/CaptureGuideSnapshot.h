/*
 * Models the capture guide service's data as value types that convert to and from JSON and compare
 * by content. A snapshot owns its sections, a section its items, and an item its evidence plus one
 * component that says how it is answered; a response carries the answer back. Plain records list
 * their JSON keys in jsonFields, while the item, the component and the response declare their own
 * toJSON and fromJSON. Comparing two snapshots descends through the whole tree to the components.
 * Before a snapshot is accepted for a capture, validated either hands it back or fails with
 * CaptureGuideError.
 */
#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The error of the capture guide engine; its description is the text the
// views show. Two errors are equal when their kinds are.
class CaptureGuideError : public std::exception {
public:
    enum class Kind { invalidSnapshot, invalidNote, unsupported, readOnly, inactive };

    static CaptureGuideError invalidSnapshot() { return CaptureGuideError(Kind::invalidSnapshot); }
    static CaptureGuideError invalidNote() { return CaptureGuideError(Kind::invalidNote); }
    static CaptureGuideError unsupported() { return CaptureGuideError(Kind::unsupported); }
    static CaptureGuideError readOnly() { return CaptureGuideError(Kind::readOnly); }
    static CaptureGuideError inactive() { return CaptureGuideError(Kind::inactive); }

    Kind kind() const { return m_kind; }
    QString errorDescription() const;
    // Points into m_what, so the text stays valid as long as this error object does. A string
    // built inside this call would be destroyed on return and leave the pointer dangling.
    const char* what() const noexcept override { return m_what.c_str(); }
    bool operator==(const CaptureGuideError& other) const { return m_kind == other.m_kind; }

private:
    // Private, so outside code gets a new error only through the named factories above. A new kind
    // therefore needs a factory as well as an enumerator.
    explicit CaptureGuideError(Kind kind);
    Kind m_kind;
    std::string m_what;
};

// An optional member keeps "no value" apart from a real one: evaluatedThroughMs without a value
// and evaluatedThroughMs of 0 compare as unequal. The plain counters start at 0 and cannot make
// that distinction.
struct CaptureGuideEvaluation {
    QString status;
    QString trigger;
    std::optional<QString> evaluatedAt;
    std::optional<QString> queuedAt;
    std::optional<QString> errorCode;
    bool retryable = false;
    std::int64_t transcriptCursor = 0;
    std::int64_t mediaCursor = 0;
    std::int64_t availableTranscriptSequence = 0;
    std::int64_t availableMediaSequence = 0;
    std::optional<std::int64_t> evaluatedThroughMs;

    // Pairs each JSON key with a pointer to its member. The key is a string of its own, so
    // renaming a member leaves the key alone, but a new member has no key until it is listed here.
    // The defaulted operator== picks up a new member by itself, so the two must be kept in step by
    // hand. The return type is deduced, so the body has to be visible to the code that calls it.
    static auto jsonFields()
    {
        using T = CaptureGuideEvaluation;
        return std::tuple{field("status", &T::status),
                          field("trigger", &T::trigger),
                          field("evaluatedAt", &T::evaluatedAt),
                          field("queuedAt", &T::queuedAt),
                          field("errorCode", &T::errorCode),
                          field("retryable", &T::retryable),
                          field("transcriptCursor", &T::transcriptCursor),
                          field("mediaCursor", &T::mediaCursor),
                          field("availableTranscriptSequence", &T::availableTranscriptSequence),
                          field("availableMediaSequence", &T::availableMediaSequence),
                          field("evaluatedThroughMs", &T::evaluatedThroughMs)};
    }
    bool operator==(const CaptureGuideEvaluation&) const = default;
};

struct CaptureGuideAudioRange {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;

    static auto jsonFields()
    {
        using T = CaptureGuideAudioRange;
        return std::tuple{field("startMs", &T::startMs), field("endMs", &T::endMs)};
    }
    // Both ends must match: 0 to 5000 and 0 to 5001 are different ranges, even though they overlap
    // almost entirely.
    bool operator==(const CaptureGuideAudioRange&) const = default;
};

struct CaptureGuideProcessing {
    bool summaryReady = false;
    bool audioResolved = false;
    std::int64_t pendingMediaCount = 0;
    std::int64_t failedMediaCount = 0;
    std::optional<QString> errorCode;
    // Unlike the two counts above, this one can be missing. Test for a value before reading it,
    // and do not treat a missing count as a reported 0.
    std::optional<std::int64_t> lateMediaCount;
    // Absent and empty are different answers of the service.
    std::optional<std::vector<CaptureGuideAudioRange>> unavailableAudioRanges;

    static auto jsonFields()
    {
        using T = CaptureGuideProcessing;
        return std::tuple{field("summaryReady", &T::summaryReady),
                          field("audioResolved", &T::audioResolved),
                          field("pendingMediaCount", &T::pendingMediaCount),
                          field("failedMediaCount", &T::failedMediaCount),
                          field("errorCode", &T::errorCode),
                          field("lateMediaCount", &T::lateMediaCount),
                          field("unavailableAudioRanges", &T::unavailableAudioRanges)};
    }
    bool operator==(const CaptureGuideProcessing&) const = default;
};

// The JSON word of each kind stands in the EnumStrings table below, so a new enumerator needs an
// entry there too.
enum class CaptureGuideItemKind { observed, risk, decision, commitment, followUp, openQuestion, userAdded };

} // namespace KestraneMac

namespace KestraneFoundation {
// A specialization has to be declared in a namespace that encloses its template, which is why
// KestraneMac is closed here and opened again afterwards. It must also come before the first use
// that would instantiate the template for this enum, so keep it above the item type.
template <>
struct EnumStrings<KestraneMac::CaptureGuideItemKind> {
    // The words are not always the enumerator names: followUp is "follow_up" and userAdded is
    // "user_added". The array type is deduced from the entries, which must all have the same type;
    // std::pair turns each literal into a const char*, so words of different lengths fit together.
    static constexpr std::array values{
        std::pair{KestraneMac::CaptureGuideItemKind::observed, "observed"},
        std::pair{KestraneMac::CaptureGuideItemKind::risk, "risk"},
        std::pair{KestraneMac::CaptureGuideItemKind::decision, "decision"},
        std::pair{KestraneMac::CaptureGuideItemKind::commitment, "commitment"},
        std::pair{KestraneMac::CaptureGuideItemKind::followUp, "follow_up"},
        std::pair{KestraneMac::CaptureGuideItemKind::openQuestion, "open_question"},
        std::pair{KestraneMac::CaptureGuideItemKind::userAdded, "user_added"}};
};
} // namespace KestraneFoundation

namespace KestraneMac {

struct CaptureGuideSelectOption {
    QString id;
    QString label;

    static auto jsonFields()
    {
        using T = CaptureGuideSelectOption;
        return std::tuple{field("id", &T::id), field("label", &T::label)};
    }
    bool operator==(const CaptureGuideSelectOption&) const = default;
};

// How an item is answered. A select component whose options or selection do
// not hold together decodes as `unsupported` instead of failing the snapshot.
struct CaptureGuideComponent {
    enum class Kind { checkbox, singleSelect, multiSelect, unsupported, note };

    // note() returns a default-constructed component and relies on this initial value. Changing
    // the default would change what note() produces.
    Kind kind = Kind::note;
    bool checked = false;                           // checkbox
    // One struct serves all kinds, so read kind first and then only the members marked for it; the
    // others normally sit at their defaults.
    std::vector<CaptureGuideSelectOption> options;  // single and multi select
    // Holds an id and not an option, so nothing in the struct ties it to the options list. Code
    // that replaces the options has to check the selection again, or the id may match no option.
    // The same goes for selectedOptionIds.
    std::optional<QString> selectedOptionId;        // single select
    std::vector<QString> selectedOptionIds;         // multi select
    QString unsupportedType;                        // unsupported

    static CaptureGuideComponent checkbox(bool checked);
    static CaptureGuideComponent singleSelect(std::vector<CaptureGuideSelectOption> options, std::optional<QString> selected);
    // With nothing chosen the selection is an empty list here, while singleSelect takes
    // std::nullopt for the same case.
    static CaptureGuideComponent multiSelect(std::vector<CaptureGuideSelectOption> options, std::vector<QString> selected);
    static CaptureGuideComponent unsupported(QString type);
    static CaptureGuideComponent note() { return {}; }

    // 2 to 12 options, unique ids, every id and label non-empty.
    static bool validOptions(const std::vector<CaptureGuideSelectOption>& options);

    KestraneFoundation::Json toJSON() const;
    static CaptureGuideComponent fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);
    // Not defaulted, so the compiler does not add new members to the comparison. The defaulted
    // comparisons of items, sections and snapshots all end up here, so a difference this operator
    // ignores is ignored by them as well.
    bool operator==(const CaptureGuideComponent& other) const;
};

// One answer the user gives to an item.
struct CaptureGuideResponse {
    // There is no note or unsupported kind here, so a component of either kind has no matching
    // response.
    enum class Kind { checkbox, singleSelect, multiSelect };

    Kind kind = Kind::checkbox;
    bool checked = false;
    // Optional so that a single-select answer can also say that nothing is selected, which is
    // different from an id that is an empty string.
    std::optional<QString> selectedOptionId;
    std::vector<QString> selectedOptionIds;

    static CaptureGuideResponse checkbox(bool checked);
    static CaptureGuideResponse singleSelect(std::optional<QString> selected);
    static CaptureGuideResponse multiSelect(std::vector<QString> selected);

    KestraneFoundation::Json toJSON() const;
    static CaptureGuideResponse fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);
    bool operator==(const CaptureGuideResponse& other) const;
};

// The kind, relationship, status and media type are kept as text and not as enums, so a word this
// code does not know can still be stored. Code that branches on them needs a path for unknown
// words.
struct CaptureGuideEvidence {
    QString id;
    QString sourceKind;
    QString sourceId;
    std::int64_t sourceRevision = 0;
    QString relationship;
    // The start and the end are separate optionals, so one may be present without the other. Check
    // both before computing a length.
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    QString sourceStatus;
    std::optional<QString> mediaType;

    static auto jsonFields()
    {
        using T = CaptureGuideEvidence;
        return std::tuple{field("id", &T::id),
                          field("sourceKind", &T::sourceKind),
                          field("sourceId", &T::sourceId),
                          field("sourceRevision", &T::sourceRevision),
                          field("relationship", &T::relationship),
                          field("startMs", &T::startMs),
                          field("endMs", &T::endMs),
                          field("sourceStatus", &T::sourceStatus),
                          field("mediaType", &T::mediaType)};
    }
    bool operator==(const CaptureGuideEvidence&) const = default;
};

struct CaptureGuideItem {
    QString id;
    QString stableKey;
    CaptureGuideItemKind kind = CaptureGuideItemKind::observed;
    QString origin;
    QString title;
    std::optional<QString> detail;
    std::int64_t position = 0;
    // Floating-point rules apply to the comparison: an item whose confidence is NaN is not equal
    // even to itself, and neither is a section or snapshot that contains it.
    std::optional<double> confidence;
    std::int64_t revision = 0;
    bool hidden = false;
    std::optional<QString> clientNoteId;
    std::vector<CaptureGuideEvidence> evidence;
    CaptureGuideComponent component;
    std::optional<QString> icon;
    // Starts at 1, while revision and answerRevision start at 0. The three counters are stored
    // separately, so raising one does not move the others.
    std::int64_t definitionRevision = 1;
    std::int64_t answerRevision = 0;
    std::optional<QString> answerOrigin;
    bool answered = false;
    bool answerChangedAfterSummary = false;
    // Whole options and not bare ids, so a label is at hand even when the component's options do
    // not contain the entry.
    std::vector<CaptureGuideSelectOption> unavailableSelections;

    // The evidence is returned by value, so editing the result does not change the item.
    std::vector<CaptureGuideEvidence> audioEvidence() const;
    std::vector<CaptureGuideEvidence> photoEvidence() const;
    bool answeredByEvaluator() const;
    QString accessibilityAnswerValue() const;

    // Items have no jsonFields list; their JSON form is defined by this pair of functions, which
    // must agree on the keys.
    KestraneFoundation::Json toJSON() const;
    static CaptureGuideItem fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);
    bool operator==(const CaptureGuideItem&) const = default;
};

struct CaptureGuideSection {
    QString id;
    QString stableKey;
    QString title;
    QString semanticRole;
    std::int64_t position = 0;
    std::int64_t revision = 0;
    // The order counts in the comparison: two sections with the same items in a different order
    // are unequal, whatever the position members say.
    std::vector<CaptureGuideItem> items;

    static auto jsonFields()
    {
        using T = CaptureGuideSection;
        return std::tuple{field("id", &T::id),
                          field("stableKey", &T::stableKey),
                          field("title", &T::title),
                          field("semanticRole", &T::semanticRole),
                          field("position", &T::position),
                          field("revision", &T::revision),
                          field("items", &T::items)};
    }
    bool operator==(const CaptureGuideSection&) const = default;
};

struct CaptureGuideMedia {
    QString id;
    QString mediaType;
    // A missing offset is not an offset of 0, and a missing sequence is not sequence 0, so sorting
    // code must decide where entries without a value go.
    std::optional<std::int64_t> captureOffsetMs;
    std::optional<std::int64_t> sequence;
    QString status;
    std::int64_t revision = 0;
    std::optional<QString> clientUploadId;

    static auto jsonFields()
    {
        using T = CaptureGuideMedia;
        return std::tuple{field("id", &T::id),
                          field("mediaType", &T::mediaType),
                          field("captureOffsetMs", &T::captureOffsetMs),
                          field("sequence", &T::sequence),
                          field("status", &T::status),
                          field("revision", &T::revision),
                          field("clientUploadId", &T::clientUploadId)};
    }
    bool operator==(const CaptureGuideMedia&) const = default;
};

// The service's state of one capture's guide.
struct CaptureGuideSnapshot {
    // The three limits are static constants, so they take no part in the JSON fields or in the
    // comparison.
    static constexpr int maximumSections = 50;
    static constexpr int maximumItems = 500;
    static constexpr int maximumEvidence = 100;

    QString captureId;
    QString artifactId;
    std::int64_t schemaVersion = 1;
    std::int64_t revision = 0;
    QString artifactStatus;
    CaptureGuideEvaluation evaluation;
    CaptureGuideProcessing processing;
    std::vector<CaptureGuideSection> sections;
    std::vector<CaptureGuideMedia> media;

    // What is shown before any server snapshot exists.
    static CaptureGuideSnapshot placeholder(const QString& captureID);

    // The snapshot itself when it may be accepted for the capture, else
    // CaptureGuideError::invalidSnapshot.
    const CaptureGuideSnapshot& validated(const QString& captureID) const;

    // Every item of every section, in list order (not sorted by position).
    std::vector<CaptureGuideItem> items() const;
    // Returns copies, as items() does. To change an item, edit it inside sections.
    std::vector<CaptureGuideItem> hiddenItems() const;
    int visibleItemCount() const;

    static auto jsonFields()
    {
        using T = CaptureGuideSnapshot;
        return std::tuple{field("captureId", &T::captureId),
                          field("artifactId", &T::artifactId),
                          field("schemaVersion", &T::schemaVersion),
                          field("revision", &T::revision),
                          field("artifactStatus", &T::artifactStatus),
                          field("evaluation", &T::evaluation),
                          field("processing", &T::processing),
                          field("sections", &T::sections),
                          field("media", &T::media)};
    }
    // Compares every section, item and media entry, so the cost of finding two snapshots equal
    // grows with their size.
    bool operator==(const CaptureGuideSnapshot&) const = default;
};

// The content behind one evidence link, fetched on demand.
struct CaptureGuideSource {
    QString captureId;
    QString artifactId;
    QString sourceId;
    QString sourceKind;
    std::int64_t revision = 0;
    QString status;
    // The struct does not tie text, url or the time members to a status or source kind. Each may
    // be missing on its own, so test the one you are about to use.
    std::optional<QString> text;
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    std::optional<QString> mediaType;
    std::optional<QString> url;
    std::optional<std::int64_t> expiresInSeconds;
    // Kept apart from startMs, and either can be missing without the other.
    std::optional<std::int64_t> playbackStartMs;
    std::optional<QString> unavailableReason;

    QString unavailableAudioMessage() const;

    static auto jsonFields()
    {
        using T = CaptureGuideSource;
        return std::tuple{field("captureId", &T::captureId),
                          field("artifactId", &T::artifactId),
                          field("sourceId", &T::sourceId),
                          field("sourceKind", &T::sourceKind),
                          field("revision", &T::revision),
                          field("status", &T::status),
                          field("text", &T::text),
                          field("startMs", &T::startMs),
                          field("endMs", &T::endMs),
                          field("mediaType", &T::mediaType),
                          field("url", &T::url),
                          field("expiresInSeconds", &T::expiresInSeconds),
                          field("playbackStartMs", &T::playbackStartMs),
                          field("unavailableReason", &T::unavailableReason)};
    }
    bool operator==(const CaptureGuideSource&) const = default;
};

// The symbol of an item's row: the service's icon word when known, else its kind.
namespace CaptureGuideIcon {
QString symbol(const std::optional<QString>& icon, CaptureGuideItemKind kind);
}

} // namespace KestraneMac
