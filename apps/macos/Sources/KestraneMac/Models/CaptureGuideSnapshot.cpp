/*
 * Builds, decodes, checks and describes the capture guide: a snapshot holds sections, sections
 * hold items, and each item has one component that carries its answer. Decoding is lenient about
 * components, where a type or option list it cannot use becomes an unsupported component, but
 * strict about an item's core fields. Rules that span the whole snapshot, such as limits and
 * unique ids, are checked apart from decoding by CaptureGuideSnapshot::validated, so a decoded
 * snapshot has not passed them until that is called. The remaining methods derive what the views
 * show: evidence lists, counts, spoken answers, messages and icon names.
 */
#include <KestraneMac/Models/CaptureGuideSnapshot.h>

#include <QSet>
#include <QStringList>

#include <algorithm>

#include <map>

namespace KestraneMac {

using KestraneFoundation::decodeJSON;
using KestraneFoundation::decodeMember;
using KestraneFoundation::decodeOptionalMember;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

namespace {

// The switch has no default, so a compiler can warn when a new kind has no text; the empty string
// after it is reached only by a value outside the enum.
QString captureGuideErrorText(CaptureGuideError::Kind kind)
{
    switch (kind) {
    case CaptureGuideError::Kind::invalidSnapshot:
    case CaptureGuideError::Kind::unsupported:
        return QStringLiteral("Live notes aren\u2019t available right now. Your capture is safe.");
    case CaptureGuideError::Kind::invalidNote:
        return QStringLiteral("Add a note of up to 4,000 characters.");
    case CaptureGuideError::Kind::readOnly:
        return QStringLiteral("You can read these notes, but only the capture\u2019s owner can change them.");
    case CaptureGuideError::Kind::inactive:
        return QStringLiteral("Sign in to change Live notes.");
    }
    return {};
}

// Reads an optional member and puts the fallback in place of a missing value. The fallback also
// fixes what older or shorter JSON means, so changing one changes how such data reads.
template <class T>
T captureGuideDecodeOr(const Json& object, const char* key, const JSONPath& path, T fallback)
{
    return decodeOptionalMember<T>(object, key, path).value_or(std::move(fallback));
}

// Leaves the key out altogether when there is no value, unlike selectedOptionId in the component,
// which is written as an explicit null.
template <class T>
void captureGuidePutOptional(Json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = encodeJSON(*value);
}

bool captureGuideOffers(const std::vector<CaptureGuideSelectOption>& options, const QString& id)
{
    for (const auto& option : options) {
        if (option.id == id)
            return true;
    }
    return false;
}

} // namespace

// The message is converted to UTF-8 once and stored with the error, while errorDescription builds
// its QString from the kind on each call.
CaptureGuideError::CaptureGuideError(Kind kind) : m_kind(kind), m_what(captureGuideErrorText(kind).toStdString()) {}

QString CaptureGuideError::errorDescription() const { return captureGuideErrorText(m_kind); }

// ---- Component

CaptureGuideComponent CaptureGuideComponent::checkbox(bool checked)
{
    CaptureGuideComponent c;
    c.kind = Kind::checkbox;
    c.checked = checked;
    return c;
}

// Stores the options and selection without checking them; fromJSON checks before it calls this,
// and any other caller has to pass a selection that the options contain.
CaptureGuideComponent CaptureGuideComponent::singleSelect(std::vector<CaptureGuideSelectOption> options,
                                                          std::optional<QString> selected)
{
    CaptureGuideComponent c;
    c.kind = Kind::singleSelect;
    c.options = std::move(options);
    c.selectedOptionId = std::move(selected);
    return c;
}

CaptureGuideComponent CaptureGuideComponent::multiSelect(std::vector<CaptureGuideSelectOption> options,
                                                         std::vector<QString> selected)
{
    CaptureGuideComponent c;
    c.kind = Kind::multiSelect;
    c.options = std::move(options);
    c.selectedOptionIds = std::move(selected);
    return c;
}

// Keeps only the type word. Options, selections and other members of the JSON are not carried
// along, so they do not come back in toJSON.
CaptureGuideComponent CaptureGuideComponent::unsupported(QString type)
{
    CaptureGuideComponent c;
    c.kind = Kind::unsupported;
    c.unsupportedType = std::move(type);
    return c;
}

// Accepts 2 to 12 options, each with a non-empty id and label and no id twice. Unique ids matter
// because selections refer to options by id alone. Labels may repeat.
bool CaptureGuideComponent::validOptions(const std::vector<CaptureGuideSelectOption>& options)
{
    if (options.size() < 2 || options.size() > 12)
        return false;
    QSet<QString> ids;
    for (const auto& option : options) {
        if (option.id.isEmpty() || option.label.isEmpty() || ids.contains(option.id))
            return false;
        ids.insert(option.id);
    }
    return true;
}

// Writes only the members that belong to the kind, so values left in the fields of another kind
// never reach the JSON.
Json CaptureGuideComponent::toJSON() const
{
    Json j = Json::object();
    switch (kind) {
    case Kind::checkbox:
        j["type"] = "checkbox";
        j["checked"] = checked;
        break;
    case Kind::singleSelect:
        j["type"] = "single_select";
        j["options"] = encodeJSON(options);
        // No selection is written as null rather than left out, so the key is present for every
        // single select.
        j["selectedOptionId"] = selectedOptionId ? Json(selectedOptionId->toStdString()) : Json(nullptr);
        break;
    case Kind::multiSelect:
        j["type"] = "multi_select";
        j["options"] = encodeJSON(options);
        j["selectedOptionIds"] = encodeJSON(selectedOptionIds);
        break;
    case Kind::unsupported:
        // The original type word goes back out. A "single_select" with one option decodes as
        // unsupported and is written as just that type; read again, it has no options, fails
        // validOptions and is unsupported once more.
        j["type"] = unsupportedType.toStdString();
        break;
    case Kind::note:
        j["type"] = "note";
        break;
    }
    return j;
}

CaptureGuideComponent CaptureGuideComponent::fromJSON(const Json& json, const JSONPath& path)
{
    // A component without a type counts as a plain note, which takes no answer.
    const QString type = captureGuideDecodeOr<QString>(json, "type", path, QStringLiteral("note"));
    if (type == QLatin1String("note"))
        return note();
    if (type == QLatin1String("checkbox"))
        return checkbox(captureGuideDecodeOr<bool>(json, "checked", path, false));
    if (type == QLatin1String("single_select")) {
        auto options = captureGuideDecodeOr<std::vector<CaptureGuideSelectOption>>(json, "options", path, {});
        auto selected = decodeOptionalMember<QString>(json, "selectedOptionId", path);
        // A selection has to be among the options; having none is fine. One stale id makes the
        // whole component unsupported instead of quietly dropping the user's choice.
        if (validOptions(options) && (!selected || captureGuideOffers(options, *selected)))
            return singleSelect(std::move(options), std::move(selected));
        return unsupported(type);
    }
    if (type == QLatin1String("multi_select")) {
        auto options = captureGuideDecodeOr<std::vector<CaptureGuideSelectOption>>(json, "options", path, {});
        auto selected = captureGuideDecodeOr<std::vector<QString>>(json, "selectedOptionIds", path, {});
        // The flag collects all checks before either list is moved. With options a and b, the
        // selections a, a (repeated) and a, c (not offered) both fail, while an empty selection
        // passes.
        bool valid = validOptions(options);
        QSet<QString> seen;
        for (const auto& id : selected) {
            if (seen.contains(id) || !captureGuideOffers(options, id))
                valid = false;
            seen.insert(id);
        }
        if (valid)
            return multiSelect(std::move(options), std::move(selected));
        return unsupported(type);
    }
    return unsupported(type);
}

// Compares only the fields that the shared kind uses, so leftover values in other fields do not
// make two components differ. Selected ids of a multi select compare in order: a, b is not equal
// to b, a.
bool CaptureGuideComponent::operator==(const CaptureGuideComponent& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::checkbox: return checked == other.checked;
    case Kind::singleSelect: return options == other.options && selectedOptionId == other.selectedOptionId;
    case Kind::multiSelect: return options == other.options && selectedOptionIds == other.selectedOptionIds;
    case Kind::unsupported: return unsupportedType == other.unsupportedType;
    case Kind::note: return true;
    }
    return true;
}

// ---- Response

CaptureGuideResponse CaptureGuideResponse::checkbox(bool checked)
{
    CaptureGuideResponse r;
    r.kind = Kind::checkbox;
    r.checked = checked;
    return r;
}

CaptureGuideResponse CaptureGuideResponse::singleSelect(std::optional<QString> selected)
{
    CaptureGuideResponse r;
    r.kind = Kind::singleSelect;
    r.selectedOptionId = std::move(selected);
    return r;
}

CaptureGuideResponse CaptureGuideResponse::multiSelect(std::vector<QString> selected)
{
    CaptureGuideResponse r;
    r.kind = Kind::multiSelect;
    r.selectedOptionIds = std::move(selected);
    return r;
}

// Carries the answer without the options, so the receiver needs the matching component to tell
// whether the ids are offered.
Json CaptureGuideResponse::toJSON() const
{
    Json j = Json::object();
    switch (kind) {
    case Kind::checkbox:
        j["type"] = "checkbox";
        j["checked"] = checked;
        break;
    case Kind::singleSelect:
        j["type"] = "single_select";
        j["selectedOptionId"] = selectedOptionId ? Json(selectedOptionId->toStdString()) : Json(nullptr);
        break;
    case Kind::multiSelect:
        j["type"] = "multi_select";
        j["selectedOptionIds"] = encodeJSON(selectedOptionIds);
        break;
    }
    return j;
}

// Stricter than the component's decoder: a missing or unknown type, or a checkbox without its
// value, is an error, because a guessed default would record an answer nobody gave.
CaptureGuideResponse CaptureGuideResponse::fromJSON(const Json& json, const JSONPath& path)
{
    const QString type = decodeMember<QString>(json, "type", path);
    if (type == QLatin1String("checkbox"))
        return checkbox(decodeMember<bool>(json, "checked", path));
    if (type == QLatin1String("single_select"))
        return singleSelect(decodeOptionalMember<QString>(json, "selectedOptionId", path));
    if (type == QLatin1String("multi_select"))
        return multiSelect(captureGuideDecodeOr<std::vector<QString>>(json, "selectedOptionIds", path, {}));
    KestraneFoundation::throwJSONError(path.member("type"), "Unknown response type");
}

// As with components, only the fields of the shared kind count, and the order of multi select ids
// matters.
bool CaptureGuideResponse::operator==(const CaptureGuideResponse& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::checkbox: return checked == other.checked;
    case Kind::singleSelect: return selectedOptionId == other.selectedOptionId;
    case Kind::multiSelect: return selectedOptionIds == other.selectedOptionIds;
    }
    return true;
}

// ---- Item

std::vector<CaptureGuideEvidence> CaptureGuideItem::audioEvidence() const
{
    std::vector<CaptureGuideEvidence> out;
    for (const auto& e : evidence) {
        if (e.sourceKind == QLatin1String("transcript"))
            out.push_back(e);
    }
    return out;
}

std::vector<CaptureGuideEvidence> CaptureGuideItem::photoEvidence() const
{
    std::vector<CaptureGuideEvidence> out;
    for (const auto& e : evidence) {
        // Both conditions are needed, since media evidence of another type must not be shown as a
        // photo.
        if (e.sourceKind == QLatin1String("media") && e.mediaType == QStringLiteral("photo"))
            out.push_back(e);
    }
    return out;
}

// True only while an answer is actually set: an unchecked checkbox or an empty selection gives
// false even when the origin is "evaluator". An item without an origin also gives false, since an
// empty optional differs from any text.
bool CaptureGuideItem::answeredByEvaluator() const
{
    if (answerOrigin != QStringLiteral("evaluator"))
        return false;
    switch (component.kind) {
    case CaptureGuideComponent::Kind::checkbox: return component.checked;
    case CaptureGuideComponent::Kind::singleSelect: return component.selectedOptionId.has_value();
    case CaptureGuideComponent::Kind::multiSelect: return !component.selectedOptionIds.empty();
    default: return false;
    }
}

QString CaptureGuideItem::accessibilityAnswerValue() const
{
    const QString prefix = QStringLiteral("Answered: ");
    // Separates an answer that was given and then removed from one that was never given; the
    // selection is empty in both cases, so only the answered flag tells them apart.
    const auto unanswered = [this] {
        return answered ? QStringLiteral("Answer cleared") : QStringLiteral("Not answered");
    };
    switch (component.kind) {
    case CaptureGuideComponent::Kind::checkbox: {
        QString text = component.checked ? QStringLiteral("Checked") : QStringLiteral("Not checked");
        // The suffix follows answeredByEvaluator, which needs a checked box, so "Not checked"
        // never carries it.
        if (answeredByEvaluator())
            text += QStringLiteral(", from capture");
        return text;
    }
    case CaptureGuideComponent::Kind::singleSelect:
        if (component.selectedOptionId) {
            for (const auto& option : component.options) {
                if (option.id == *component.selectedOptionId)
                    return prefix + option.label;
            }
        }
        // Also reached when the selected id matches none of the options, because there is then no
        // label to read out.
        return unanswered();
    case CaptureGuideComponent::Kind::multiSelect: {
        if (component.selectedOptionIds.empty())
            return unanswered();
        QStringList labels;
        // Walks the options rather than the selection, so labels follow the order on screen: with
        // a = Red and b = Blue, the selection b, a reads "Answered: Red, Blue".
        for (const auto& option : component.options) {
            if (std::find(component.selectedOptionIds.begin(), component.selectedOptionIds.end(), option.id)
                != component.selectedOptionIds.end())
                labels.append(option.label);
        }
        return prefix + labels.join(QStringLiteral(", "));
    }
    // Notes and unsupported components have no answer, so their value is empty.
    default: return {};
    }
}

// Keys have to match those in fromJSON. Optional members without a value are left out, while lists
// and flags are written even when empty or false.
Json CaptureGuideItem::toJSON() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["stableKey"] = stableKey.toStdString();
    j["kind"] = encodeJSON(kind);
    j["origin"] = origin.toStdString();
    j["title"] = title.toStdString();
    captureGuidePutOptional(j, "detail", detail);
    j["position"] = position;
    captureGuidePutOptional(j, "confidence", confidence);
    j["revision"] = revision;
    j["hidden"] = hidden;
    captureGuidePutOptional(j, "clientNoteId", clientNoteId);
    j["evidence"] = encodeJSON(evidence);
    j["component"] = component.toJSON();
    captureGuidePutOptional(j, "icon", icon);
    j["definitionRevision"] = definitionRevision;
    j["answerRevision"] = answerRevision;
    captureGuidePutOptional(j, "answerOrigin", answerOrigin);
    j["answered"] = answered;
    j["answerChangedAfterSummary"] = answerChangedAfterSummary;
    j["unavailableSelections"] = encodeJSON(unavailableSelections);
    return j;
}

CaptureGuideItem CaptureGuideItem::fromJSON(const Json& json, const JSONPath& path)
{
    // Checked first, so that a wrong value is reported as a type mismatch at the item's own path
    // and not as trouble with one of its members.
    if (!json.is_object())
        KestraneFoundation::throwJSONTypeMismatch(path, "object", json);
    CaptureGuideItem item;
    // Members read with decodeMember are required, and a missing one fails the item. Those read
    // through captureGuideDecodeOr have defaults, so an item without them still loads.
    item.id = decodeMember<QString>(json, "id", path);
    item.stableKey = decodeMember<QString>(json, "stableKey", path);
    item.kind = decodeMember<CaptureGuideItemKind>(json, "kind", path);
    item.origin = decodeMember<QString>(json, "origin", path);
    item.title = decodeMember<QString>(json, "title", path);
    item.detail = decodeOptionalMember<QString>(json, "detail", path);
    item.position = decodeMember<std::int64_t>(json, "position", path);
    item.confidence = decodeOptionalMember<double>(json, "confidence", path);
    item.revision = decodeMember<std::int64_t>(json, "revision", path);
    item.hidden = decodeMember<bool>(json, "hidden", path);
    item.clientNoteId = decodeOptionalMember<QString>(json, "clientNoteId", path);
    item.evidence = captureGuideDecodeOr<std::vector<CaptureGuideEvidence>>(json, "evidence", path, {});
    // An item without a component becomes a note, the same result as a component without a type.
    item.component = captureGuideDecodeOr<CaptureGuideComponent>(json, "component", path, CaptureGuideComponent::note());
    item.icon = decodeOptionalMember<QString>(json, "icon", path);
    // The defaults 1 and 0 equal the revisions given to a note added locally by
    // CaptureGuideMutation::applying.
    item.definitionRevision = captureGuideDecodeOr<std::int64_t>(json, "definitionRevision", path, 1);
    item.answerRevision = captureGuideDecodeOr<std::int64_t>(json, "answerRevision", path, 0);
    item.answerOrigin = decodeOptionalMember<QString>(json, "answerOrigin", path);
    item.answered = captureGuideDecodeOr<bool>(json, "answered", path, false);
    item.answerChangedAfterSummary = captureGuideDecodeOr<bool>(json, "answerChangedAfterSummary", path, false);
    item.unavailableSelections =
        captureGuideDecodeOr<std::vector<CaptureGuideSelectOption>>(json, "unavailableSelections", path, {});
    return item;
}

// ---- Snapshot

CaptureGuideSnapshot CaptureGuideSnapshot::placeholder(const QString& captureID)
{
    CaptureGuideSnapshot s;
    s.captureId = captureID.toLower();
    s.schemaVersion = 1;
    s.revision = 0;
    s.artifactStatus = QStringLiteral("recording");
    s.evaluation.status = QStringLiteral("waiting");
    s.evaluation.trigger = QStringLiteral("start");
    return s;
}

// Throws invalidSnapshot at the first broken rule and otherwise returns this same object, so the
// call can be chained. The result is a reference and lives no longer than the snapshot it was
// called on.
const CaptureGuideSnapshot& CaptureGuideSnapshot::validated(const QString& captureID) const
{
    // Throws, so none of the checks below goes on after a call to it.
    const auto fail = [] { throw CaptureGuideError::invalidSnapshot(); };
    if (schemaVersion != 1)
        fail();
    if (captureId.compare(captureID, Qt::CaseInsensitive) != 0)
        fail();
    if (revision < 0)
        fail();
    if (sections.size() > static_cast<std::size_t>(maximumSections))
        fail();
    // The item limit covers the whole snapshot, not one section: sections with 3 and 4 items count
    // as 7. Both size limits are tested before the loops that compare ids.
    std::size_t itemCount = 0;
    for (const auto& section : sections)
        itemCount += section.items.size();
    if (itemCount > static_cast<std::size_t>(maximumItems))
        fail();
    QSet<QString> sectionIDs;
    for (const auto& section : sections) {
        if (sectionIDs.contains(section.id))
            fail();
        sectionIDs.insert(section.id);
    }
    // One set spans all sections, because edits find their item by id alone. The same id in two
    // sections would make a single hide or answer change both items.
    QSet<QString> itemIDs;
    for (const auto& section : sections) {
        for (const auto& item : section.items) {
            if (itemIDs.contains(item.id))
                fail();
            itemIDs.insert(item.id);
        }
    }
    for (const auto& section : sections) {
        if (section.position < 0 || section.revision < 0)
            fail();
    }
    for (const auto& section : sections) {
        for (const auto& item : section.items) {
            // The evidence limit applies to each item separately.
            if (item.position < 0 || item.revision < 0 || item.evidence.size() > static_cast<std::size_t>(maximumEvidence))
                fail();
        }
    }
    return *this;
}

// Flattens the sections in their stored order and includes hidden items. The items are copies, so
// edits have to go through sections.
std::vector<CaptureGuideItem> CaptureGuideSnapshot::items() const
{
    std::vector<CaptureGuideItem> out;
    for (const auto& section : sections)
        out.insert(out.end(), section.items.begin(), section.items.end());
    return out;
}

// Keeps the order of sections and items, and returns copies like items().
std::vector<CaptureGuideItem> CaptureGuideSnapshot::hiddenItems() const
{
    std::vector<CaptureGuideItem> out;
    for (const auto& section : sections) {
        for (const auto& item : section.items) {
            if (item.hidden)
                out.push_back(item);
        }
    }
    return out;
}

// Counts without copying any items; together with the size of hiddenItems() it adds up to the size
// of items().
int CaptureGuideSnapshot::visibleItemCount() const
{
    int count = 0;
    for (const auto& section : sections) {
        for (const auto& item : section.items) {
            if (!item.hidden)
                ++count;
        }
    }
    return count;
}

// ---- Source

QString CaptureGuideSource::unavailableAudioMessage() const
{
    if (!unavailableReason)
        return QStringLiteral("Audio for this moment isn\u2019t available right now. You can still read the transcript.");
    if (*unavailableReason == QLatin1String("recording_not_retained"))
        return QStringLiteral("The original recording wasn\u2019t saved. You can still read the transcript.");
    if (*unavailableReason == QLatin1String("not_ready"))
        return QStringLiteral("This audio is still processing. You can read the transcript now.");
    return QStringLiteral("The original audio isn\u2019t available. You can still read the transcript.");
}

// ---- Icons

QString CaptureGuideIcon::symbol(const std::optional<QString>& icon, CaptureGuideItemKind kind)
{
    // Built on the first call and shared by later ones. "safety" and "photo" can be reached only
    // by name, since no item kind maps to their symbols.
    static const std::map<QString, QString> byIcon{
        {QStringLiteral("observation"), QStringLiteral("circle.fill")},
        {QStringLiteral("risk"), QStringLiteral("exclamationmark.triangle")},
        {QStringLiteral("decision"), QStringLiteral("checkmark.square")},
        {QStringLiteral("commitment"), QStringLiteral("person")},
        {QStringLiteral("follow_up"), QStringLiteral("arrow.right")},
        {QStringLiteral("question"), QStringLiteral("questionmark.circle")},
        {QStringLiteral("safety"), QStringLiteral("shield")},
        {QStringLiteral("photo"), QStringLiteral("camera")},
        {QStringLiteral("note"), QStringLiteral("pencil")},
    };
    if (icon) {
        const auto it = byIcon.find(*icon);
        if (it != byIcon.end())
            return it->second;
    }
    // Kinds and their like-named icons share a symbol, so a change to one has to be made in the
    // table above as well.
    switch (kind) {
    case CaptureGuideItemKind::observed: return QStringLiteral("circle.fill");
    case CaptureGuideItemKind::risk: return QStringLiteral("exclamationmark.triangle");
    case CaptureGuideItemKind::decision: return QStringLiteral("checkmark.square");
    case CaptureGuideItemKind::commitment: return QStringLiteral("person");
    case CaptureGuideItemKind::followUp: return QStringLiteral("arrow.right");
    case CaptureGuideItemKind::openQuestion: return QStringLiteral("questionmark.circle");
    case CaptureGuideItemKind::userAdded: return QStringLiteral("pencil");
    }
    return QStringLiteral("circle.fill");
}

} // namespace KestraneMac
