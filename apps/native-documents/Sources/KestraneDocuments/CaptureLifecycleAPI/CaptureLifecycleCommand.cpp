/*
 * Gives a command, held as one variant payload, its identity, ordering scope, checks and JSON
 * form. Small visitors find the capture or artifact id by asking which field a payload type has,
 * and scope and targets build on them. The JSON form is an object with a single key naming the
 * case; caseNames ties that key to the variant's index in both directions. Decoding does not call
 * validate, so a decoded command has not passed those checks.
 */
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/UUIDText.h>

#include <QSet>

#include <array>
#include <type_traits>

namespace KestraneDocuments {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

namespace {

// The order must follow both Kind and the payload variant, since caseName and decodePayload use
// the position as index. The names are the JSON keys, so renaming one makes JSON written earlier
// unreadable.
constexpr std::array<const char*, std::variant_size_v<CaptureLifecycleCommand::Payload>> caseNames{
    "submitOutput", "retrySubmission", "create",  "applyAction", "setProject", "begin",   "finish",
    "abandon",      "retrySession",    "attach",  "refreshInput", "excludeInput", "bind", "prepare",
    "confirm",      "cancel",          "resume",  "resolve",     "recreate",
};

// One minute and 16 MiB for a segment, four hours for a session, each limit itself allowed; 240
// segments of full length fill a session.
constexpr std::int64_t maximumSegmentMs = 60'000;
constexpr std::int64_t maximumSegmentBytes = 16'777'216;
constexpr std::int64_t maximumSessionMs = 14'400'000;

// The capture's id for the five capture commands; absent for artifact commands.
std::optional<QUuid> captureOf(const CaptureLifecycleCommand::Payload& payload)
{
    return std::visit(
        [](const auto& p) -> std::optional<QUuid> {
            using P = std::decay_t<decltype(p)>;
            // Create keeps its capture id inside the request, so it is named explicitly; other
            // capture commands are recognised by their captureID field.
            if constexpr (std::is_same_v<P, CaptureLifecycleCommand::Create>)
                return p.request.captureId;
            else if constexpr (requires { p.captureID; })
                return p.captureID;
            else
                return std::nullopt;
        },
        payload);
}

// Points into the payload, so the result is valid only while that payload lives unchanged; null
// when the type has no artifactID field.
const QString* artifactOf(const CaptureLifecycleCommand::Payload& payload)
{
    return std::visit(
        [](const auto& p) -> const QString* {
            if constexpr (requires { p.artifactID; })
                return &p.artifactID;
            else
                return nullptr;
        },
        payload);
}

// True for empty text; the caller checks the length of 64 first.
bool isLowerHex(const QString& text)
{
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

// Segments must tile the session from 0. With segments 0 to 60000 and 60000 to 95000, durationMs
// must be 95000; with no segments it must be 0.
void validateFinishManifest(const FinishCaptureRequest& request)
{
    const auto fail = [] { throwContractInvalid("finish_manifest"); };
    std::int64_t expectedStart = 0;
    QSet<QString> seenSegmentIds;
    for (std::size_t i = 0; i < request.segments.size(); ++i) {
        const CaptureSegmentManifest& segment = request.segments[i];
        if (segment.sequence != static_cast<std::int64_t>(i))
            fail();
        // Segments follow one another without gap or overlap, so every start is
        // at least 0 and the subtraction below cannot overflow.
        if (segment.startMs != expectedStart)
            fail();
        if (segment.endMs <= segment.startMs || segment.endMs - segment.startMs > maximumSegmentMs)
            fail();
        if (segment.byteLength < 1 || segment.byteLength > maximumSegmentBytes)
            fail();
        if (segment.sha256.size() != 64 || !isLowerHex(segment.sha256))
            fail();
        if (seenSegmentIds.contains(segment.clientSegmentId))
            fail();
        seenSegmentIds.insert(segment.clientSegmentId);
        expectedStart = segment.endMs;
    }
    if (request.durationMs != expectedStart || request.durationMs > maximumSessionMs)
        fail();
    // A set drops repeats, so a smaller count means a duplicate: three ids with one repeated give
    // 2, not 3.
    const QSet<QString> uploads(request.requiredMediaUploadIds.begin(), request.requiredMediaUploadIds.end());
    if (static_cast<std::size_t>(uploads.size()) != request.requiredMediaUploadIds.size())
        fail();
    const QSet<QUuid> notes(request.requiredNoteIds.begin(), request.requiredNoteIds.end());
    if (static_cast<std::size_t>(notes.size()) != request.requiredNoteIds.size())
        fail();
}

// Turns a runtime index into a compile-time type by recursion: index 2 passes over alternatives 0
// and 1 and decodes the third. An index past the last alternative ends in the error branch.
template <std::size_t I = 0>
CaptureLifecycleCommand decodePayload(std::size_t index, const Json& value, const JSONPath& path)
{
    if constexpr (I < std::variant_size_v<CaptureLifecycleCommand::Payload>) {
        if (index == I) {
            using P = std::variant_alternative_t<I, CaptureLifecycleCommand::Payload>;
            return CaptureLifecycleCommand(KestraneFoundation::decodeJSON<P>(value, path));
        }
        return decodePayload<I + 1>(index, value, path);
    } else {
        KestraneFoundation::throwJSONError(path, "unknown command case");
    }
}

} // namespace

const char* CaptureLifecycleCommand::caseName(Kind kind)
{
    return caseNames[static_cast<std::size_t>(kind)];
}

QString CaptureLifecycleCommand::operationID() const
{
    return std::visit(
        [](const auto& p) -> QString {
            const auto& id = p.request.operationId;
            // Requests hold the id either as a QUuid, written in lower case here, or as text,
            // returned with its letter case unchanged.
            if constexpr (std::is_same_v<std::decay_t<decltype(id)>, QUuid>)
                return KestraneFoundation::lowerUUIDString(id);
            else
                return id;
        },
        m_payload);
}

QString CaptureLifecycleCommand::scope() const
{
    // The prefix keeps a capture and an artifact with equal ids in separate scopes. The artifact
    // id goes in as held, letter case included.
    if (const auto capture = captureOf(m_payload))
        return QStringLiteral("capture:") + KestraneFoundation::upperUUIDString(*capture);
    // Every payload type without a capture id must have an artifactID field, because the pointer
    // is dereferenced unchecked.
    return QStringLiteral("artifact:") + *artifactOf(m_payload);
}

void CaptureLifecycleCommand::validate() const
{
    if (!KestraneFoundation::isUUIDText(operationID()))
        throwContractInvalid("operation_id");
    if (const auto* finish = as<Finish>())
        validateFinishManifest(finish->request);
}

bool CaptureLifecycleCommand::targets(const QString& artifactID, const std::optional<QUuid>& captureID) const
{
    // For an artifact command the artifact id alone decides; captureID is ignored.
    if (const QString* own = artifactOf(m_payload)) {
        if (*own == artifactID)
            return true;
        // Ids that differ only in letter case name the same artifact when both are UUIDs.
        const auto ownUUID = KestraneFoundation::parseUUID(*own);
        const auto givenUUID = KestraneFoundation::parseUUID(artifactID);
        // Both must parse, so ids that are not UUIDs match only when spelled exactly alike.
        return ownUUID && givenUUID && *ownUUID == *givenUUID;
    }
    if (const auto* create = as<Create>()) {
        // A create names no artifact yet: without a capture it concerns only the
        // caller that has no artifact either.
        if (captureID)
            return *captureID == create->request.captureId;
        return artifactID.isEmpty();
    }
    // Artifact commands and create have returned by now, so the payload has a captureID field;
    // without a given capture nothing matches.
    return captureID && *captureID == *captureOf(m_payload);
}

Json CaptureLifecycleCommand::toJSON() const
{
    Json payload = std::visit([](const auto& p) { return KestraneFoundation::encodeJSON(p); }, m_payload);
    Json object = Json::object();
    object[caseName(kind())] = std::move(payload);
    return object;
}

CaptureLifecycleCommand CaptureLifecycleCommand::fromJSON(const Json& json, const JSONPath& path)
{
    const std::size_t found = KestraneFoundation::singleCaseKeyIndex(json, caseNames, path);
    const char* name = caseNames[found];
    // The case name is added to the path so that a decoding error points inside the payload.
    return decodePayload(found, json.at(name), path.member(name));
}

} // namespace KestraneDocuments
