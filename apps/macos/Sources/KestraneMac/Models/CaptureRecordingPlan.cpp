/*
 * Builds the plan of a recording session and decides whether a stored plan may be replaced.
 * makeNew starts from continuation, which reserves the operation ids and fills the begin command,
 * and then adds the create command. validateSuccessor compares the stored plan with the proposed
 * one and either returns quietly or throws at the first difference it does not allow.
 */
#include <KestraneMac/Models/CaptureRecordingPlan.h>

#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/UUIDText.h>

namespace KestraneMac {

namespace CaptureRecordingPlanDetail {

QString newOperationID()
{
    return KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID());
}

[[noreturn]] void refuseReplacement()
{
    throw KestraneAPIError::serverMessage(
        QStringLiteral("A saved recording operation cannot be replaced. Its local media is retained."));
}

} // namespace CaptureRecordingPlanDetail

CaptureRecordingPlan CaptureRecordingPlan::continuation(const QUuid& captureID, const QString& artifactID,
                                                        const QDateTime& at)
{
    using CaptureRecordingPlanDetail::newOperationID;
    CaptureRecordingPlan plan;
    plan.captureID = captureID;
    plan.artifactID = artifactID;
    // Each id is drawn separately, so begin, the client session, finish and abandon never share
    // one. They stay fixed from here on, because validateSuccessor refuses a plan in which they
    // differ.
    plan.begin.operationId = newOperationID();
    plan.begin.clientSessionId = newOperationID();
    plan.begin.recordedAt = KestraneFoundation::formatISO8601(at);
    plan.begin.sourceDevice = QStringLiteral("macos");
    plan.finishOperationID = newOperationID();
    plan.abandonOperationID = newOperationID();
    return plan;
}

CaptureRecordingPlan CaptureRecordingPlan::makeNew(const QUuid& captureID, const QString& title,
                                                   const LivingCaptureChoice& choice,
                                                   const std::optional<QString>& projectID, bool shouldSaveRecording,
                                                   bool unifiedCaptureEnabled, const QDateTime& at)
{
    CaptureRecordingPlan plan = continuation(captureID, QString(), at);
    // The empty string only filled continuation's parameter. Left in place it would count as a set
    // artifact id, and validateSuccessor would refuse the first real one.
    plan.artifactID.reset();
    KestraneDocuments::CreateLivingCaptureRequest create;
    create.operationId = KestraneFoundation::makeUUID();
    create.captureId = captureID;
    create.title = title.isEmpty() ? QStringLiteral("Audio capture") : title;
    create.actionVersionId = choice.actionVersionID;
    create.reportingDate = choice.reportingDate;
    // The time zone only says how to read a reporting date.
    if (choice.reportingDate)
        create.reportingTimezone = choice.reportingTimezone;
    if (projectID)
        create.projectId = KestraneFoundation::parseUUID(*projectID);
    create.shouldSaveRecording = shouldSaveRecording;
    if (unifiedCaptureEnabled)
        create.executionPolicyVersion = 2;
    plan.create = std::move(create);
    return plan;
}

void CaptureRecordingPlan::validateSuccessor(const std::optional<CaptureRecordingPlan>& candidate) const
{
    using CaptureRecordingPlanDetail::refuseReplacement;
    if (!candidate)
        refuseReplacement();
    const CaptureRecordingPlan& next = *candidate;
    // Both sides are optional, so a create command can be neither altered, dropped nor added
    // later.
    if (next.captureID != captureID || next.create != create)
        refuseReplacement();
    if (next.begin != begin || next.finishOperationID != finishOperationID
        || next.abandonOperationID != abandonOperationID)
        refuseReplacement();
    // An empty id may be filled in by the successor, but a set one must stay the same. The session
    // id below follows the same rule.
    if (artifactID && next.artifactID != artifactID)
        refuseReplacement();
    if (sessionID && next.sessionID != sessionID)
        refuseReplacement();
    if (abandonRequested && !next.abandonRequested)
        refuseReplacement();
    // An unacknowledged retry must be sent again under the same id.
    if (retry && !retry->acknowledged && (!next.retry || next.retry->operationID != retry->operationID))
        refuseReplacement();
    // Until finish is composed the segment list is not compared, so segments may still be added or
    // changed.
    if (!finish)
        return;
    if (next.finish != finish)
        refuseReplacement();
    if (next.segments.size() != segments.size())
        throw KestraneAPIError::invalidResponse();
    // Segments are matched by position. A server id may go from empty to set and available from
    // false to true, but neither may go back.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& stored = segments[i];
        const auto& updated = next.segments[i];
        if (updated.manifest != stored.manifest || updated.localFilePath != stored.localFilePath
            || (stored.serverID && updated.serverID != stored.serverID) || (stored.available && !updated.available))
            throw KestraneAPIError::invalidResponse();
    }
}

} // namespace KestraneMac
