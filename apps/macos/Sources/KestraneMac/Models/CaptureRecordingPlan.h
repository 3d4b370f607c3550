#pragma once

#include <KestraneDocuments/CaptureLifecycleModels/CaptureCreationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/RecordingSessionRecords.h>

#include <KestraneMac/Models/RecordCoding.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// One exported WAV segment of a living capture's recording.
struct RetainedRecordingSegment {
    KestraneDocuments::CaptureSegmentManifest manifest;
    QString localFilePath;
    std::optional<QString> serverID; // once registered with the service
    bool available = false;          // the service holds the segment's bytes

    static auto jsonFields()
    {
        using T = RetainedRecordingSegment;
        return std::tuple{field("manifest", &T::manifest), field("localFilePath", &T::localFilePath),
                          field("serverID", &T::serverID), field("available", &T::available)};
    }
    bool operator==(const RetainedRecordingSegment&) const = default;
};

// The choices of the living-capture selection that a new plan takes.
struct LivingCaptureChoice {
    std::optional<QUuid> actionVersionID;
    // The reporting date to send ("yyyy-MM-dd"), absent unless chosen.
    std::optional<QString> reportingDate;
    QString reportingTimezone;
};

// The durable plan of one recording session of a living capture: every
// lifecycle command of the session with its operation id reserved up front,
// so that after a crash the same commands go out again unchanged.
struct CaptureRecordingPlan {
    struct Retry {
        QString operationID;
        bool acknowledged = false;

        static auto jsonFields()
        {
            return std::tuple{field("operationID", &Retry::operationID), field("acknowledged", &Retry::acknowledged)};
        }
        bool operator==(const Retry&) const = default;
    };

    QUuid captureID;
    std::optional<QString> artifactID;
    std::optional<KestraneDocuments::CreateLivingCaptureRequest> create;
    KestraneDocuments::BeginRecordingSessionRequest begin;
    std::optional<QUuid> sessionID;
    QString finishOperationID;
    QString abandonOperationID;
    std::vector<RetainedRecordingSegment> segments;
    std::optional<KestraneDocuments::FinishCaptureRequest> finish;
    bool abandonRequested = false;
    std::optional<Retry> retry;

    static auto jsonFields()
    {
        using T = CaptureRecordingPlan;
        return std::tuple{field("captureID", &T::captureID),
                          field("artifactID", &T::artifactID),
                          field("create", &T::create),
                          field("begin", &T::begin),
                          field("sessionID", &T::sessionID),
                          field("finishOperationID", &T::finishOperationID),
                          field("abandonOperationID", &T::abandonOperationID),
                          field("segments", &T::segments),
                          field("finish", &T::finish),
                          field("abandonRequested", &T::abandonRequested),
                          field("retry", &T::retry)};
    }
    bool operator==(const CaptureRecordingPlan&) const = default;

    // A new recording session on a living capture the service already has.
    static CaptureRecordingPlan continuation(const QUuid& captureID, const QString& artifactID, const QDateTime& at);

    // The plan of a new living capture, created with the session's first
    // command. An empty title is sent as "Audio capture"; a project id that is
    // no UUID is left out.
    static CaptureRecordingPlan makeNew(const QUuid& captureID, const QString& title, const LivingCaptureChoice& choice,
                                        const std::optional<QString>& projectID, bool shouldSaveRecording,
                                        bool unifiedCaptureEnabled, const QDateTime& at);

    // Throws unless `successor` may replace this plan in storage: what the
    // service has been told is never taken back. KestraneAPIError
    // serverMessage for a changed command, invalidResponse for a changed
    // segment list once finish is composed.
    void validateSuccessor(const std::optional<CaptureRecordingPlan>& successor) const;
};

} // namespace KestraneMac
