/*
 * Models one lifecycle step as a tagged value: a variant of payload structs in which the index of
 * the active alternative doubles as the step's Kind. A payload struct converts into a command, and
 * readers get it back through as() or by visiting payload(). Within a payload, the ids pick the
 * route while the request record becomes the body. The jsonFields() tuples describe the payloads
 * to the JSON coding, so the strings in them belong to the journal format. Kind, Payload and the
 * case names have to keep one common order, because kind() is a bare cast of the variant index.
 */
#pragma once

#include <KestraneDocuments/CaptureLifecycleModels/CaptureActionRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureCreationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureDestinationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CapturePublicationRequests.h>
#include <KestraneDocuments/CaptureLifecycleModels/RecordingSessionRecords.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>
#include <variant>

namespace KestraneDocuments {

// One step of a living capture's lifecycle: which step, the ids it acts on and
// the request record sent as the body of the service call. The lifecycle
// outbox journals commands in their JSON form and keys them by operationID().
class CaptureLifecycleCommand {
public:
    // The nineteen steps, in the order of their cases. Each payload's labels are
    // its JSON keys; create carries its request unlabelled, under "_0".
    struct SubmitOutput {
        // Goes into the URL path and not into the body, as do the other ids that stand beside
        // `request` in these payloads.
        QString artifactID;
        PreparePublicationRequest request;
        // Ties each JSON key to the member it stands for. A member may be renamed freely, but a
        // changed key string no longer matches commands that were journalled under the old one.
        static auto jsonFields()
        {
            return std::tuple{field("artifactID", &SubmitOutput::artifactID), field("request", &SubmitOutput::request)};
        }
        // Artifact ids compare here code unit by code unit, which is stricter than the receipt
        // check: two canonically equivalent Unicode spellings make unequal commands, yet count as
        // the same id in an answer.
        bool operator==(const SubmitOutput&) const = default;
    };
    struct RetrySubmission {
        QString artifactID;
        // Names an existing submission. The answer must carry this same id, so a retry that comes
        // back under another id is rejected.
        QUuid submissionID;
        // InputMutationRequest also serves refreshing and excluding an input and cancelling a
        // publication, so only the payload type tells these steps apart, not the request type.
        InputMutationRequest request;
        static auto jsonFields()
        {
            using T = RetrySubmission;
            return std::tuple{field("artifactID", &T::artifactID), field("submissionID", &T::submissionID),
                              field("request", &T::request)};
        }
        bool operator==(const RetrySubmission&) const = default;
    };
    struct Create {
        // No id stands beside the request: the capture id is inside it, and the artifact id is
        // first learned from the answer.
        CreateLivingCaptureRequest request;
        // With the case name around it, the journal form becomes {"create": {"_0": {...}}}.
        static auto jsonFields() { return std::tuple{field("_0", &Create::request)}; }
        bool operator==(const Create&) const = default;
    };
    struct ApplyAction {
        QString artifactID;
        ApplyActionRequest request;
        static auto jsonFields()
        {
            return std::tuple{field("artifactID", &ApplyAction::artifactID), field("request", &ApplyAction::request)};
        }
        bool operator==(const ApplyAction&) const = default;
    };
    struct SetProject {
        QString artifactID;
        SetCaptureProjectRequest request;
        static auto jsonFields()
        {
            return std::tuple{field("artifactID", &SetProject::artifactID), field("request", &SetProject::request)};
        }
        bool operator==(const SetProject&) const = default;
    };
    struct Begin {
        // Recording sessions are addressed through the capture's UUID, not through an artifact id.
        // No session id exists at this point, so the answer is matched by the request's
        // clientSessionId.
        QUuid captureID;
        BeginRecordingSessionRequest request;
        static auto jsonFields()
        {
            return std::tuple{field("captureID", &Begin::captureID), field("request", &Begin::request)};
        }
        bool operator==(const Begin&) const = default;
    };
    struct Finish {
        QUuid captureID;
        // Must be the recordingSessionId of a session answer, not the client's own session text
        // from Begin, because the receipt check compares it with that field.
        QUuid sessionID;
        FinishCaptureRequest request;
        static auto jsonFields()
        {
            return std::tuple{field("captureID", &Finish::captureID), field("sessionID", &Finish::sessionID),
                              field("request", &Finish::request)};
        }
        bool operator==(const Finish&) const = default;
    };
    struct Abandon {
        QUuid captureID;
        QUuid sessionID;
        AbandonRecordingSessionRequest request;
        static auto jsonFields()
        {
            return std::tuple{field("captureID", &Abandon::captureID), field("sessionID", &Abandon::sessionID),
                              field("request", &Abandon::request)};
        }
        bool operator==(const Abandon&) const = default;
    };
    struct RetrySession {
        QUuid captureID;
        QUuid sessionID;
        RetryRecordingSessionRequest request;
        static auto jsonFields()
        {
            using T = RetrySession;
            return std::tuple{field("captureID", &T::captureID), field("sessionID", &T::sessionID),
                              field("request", &T::request)};
        }
        bool operator==(const RetrySession&) const = default;
    };
    struct Attach {
        QString artifactID;
        AttachInputRequest request;
        static auto jsonFields()
        {
            return std::tuple{field("artifactID", &Attach::artifactID), field("request", &Attach::request)};
        }
        bool operator==(const Attach&) const = default;
    };
    struct RefreshInput {
        QString artifactID;
        // Identifies the link between artifact and input, which the answer returns as input.id.
        // Attach has no such id yet and is matched by its source artifact instead.
        QUuid linkID;
        InputMutationRequest request;
        static auto jsonFields()
        {
            using T = RefreshInput;
            return std::tuple{field("artifactID", &T::artifactID), field("linkID", &T::linkID),
                              field("request", &T::request)};
        }
        bool operator==(const RefreshInput&) const = default;
    };
    struct ExcludeInput {
        QString artifactID;
        QUuid linkID;
        InputMutationRequest request;
        static auto jsonFields()
        {
            using T = ExcludeInput;
            return std::tuple{field("artifactID", &T::artifactID), field("linkID", &T::linkID),
                              field("request", &T::request)};
        }
        bool operator==(const ExcludeInput&) const = default;
    };
    struct Bind {
        QString artifactID;
        BindDestinationRequest request;
        static auto jsonFields()
        {
            return std::tuple{field("artifactID", &Bind::artifactID), field("request", &Bind::request)};
        }
        bool operator==(const Bind&) const = default;
    };
    struct Prepare {
        QString artifactID;
        // The answer's destinationId has to equal this id; the id of the prepared publication is
        // first learned from that answer.
        QUuid destinationID;
        PreparePublicationRequest request;
        static auto jsonFields()
        {
            using T = Prepare;
            return std::tuple{field("artifactID", &T::artifactID), field("destinationID", &T::destinationID),
                              field("request", &T::request)};
        }
        bool operator==(const Prepare&) const = default;
    };
    struct Confirm {
        QString artifactID;
        QUuid publicationID;
        ConfirmPublicationRequest request;
        static auto jsonFields()
        {
            using T = Confirm;
            return std::tuple{field("artifactID", &T::artifactID), field("publicationID", &T::publicationID),
                              field("request", &T::request)};
        }
        bool operator==(const Confirm&) const = default;
    };
    struct Cancel {
        QString artifactID;
        QUuid publicationID;
        InputMutationRequest request;
        static auto jsonFields()
        {
            using T = Cancel;
            return std::tuple{field("artifactID", &T::artifactID), field("publicationID", &T::publicationID),
                              field("request", &T::request)};
        }
        bool operator==(const Cancel&) const = default;
    };
    struct Resume {
        QString artifactID;
        QUuid publicationID;
        ResumePublicationRequest request;
        static auto jsonFields()
        {
            using T = Resume;
            return std::tuple{field("artifactID", &T::artifactID), field("publicationID", &T::publicationID),
                              field("request", &T::request)};
        }
        bool operator==(const Resume&) const = default;
    };
    struct Resolve {
        QString artifactID;
        // Used for the route only. The answer may name a different publication, so whoever
        // continues after this step has to take the id from the receipt, and the same goes for
        // Recreate.
        QUuid publicationID;
        ResolvePublicationRequest request;
        static auto jsonFields()
        {
            using T = Resolve;
            return std::tuple{field("artifactID", &T::artifactID), field("publicationID", &T::publicationID),
                              field("request", &T::request)};
        }
        bool operator==(const Resolve&) const = default;
    };
    struct Recreate {
        QString artifactID;
        QUuid publicationID;
        RecreatePublicationRequest request;
        static auto jsonFields()
        {
            using T = Recreate;
            return std::tuple{field("artifactID", &T::artifactID), field("publicationID", &T::publicationID),
                              field("request", &T::request)};
        }
        bool operator==(const Recreate&) const = default;
    };

    // Case names are also the single keys of the JSON form.
    enum class Kind {
        // Has the value 0 and pairs with alternative 0 of Payload. A step inserted in one list but
        // not at the same place in the other shifts every later kind onto the wrong payload.
        submitOutput,
        retrySubmission,
        create,
        applyAction,
        setProject,
        begin,
        finish,
        abandon,
        retrySession,
        attach,
        refreshInput,
        excludeInput,
        bind,
        prepare,
        confirm,
        cancel,
        resume,
        resolve,
        recreate,
    };
    // Alternatives in the order of Kind.
    using Payload = std::variant<SubmitOutput, RetrySubmission, Create, ApplyAction, SetProject, Begin, Finish, Abandon,
                                 RetrySession, Attach, RefreshInput, ExcludeInput, Bind, Prepare, Confirm, Cancel,
                                 Resume, Resolve, Recreate>;

    // Not explicit, so a payload struct can be passed where a command is expected. The constraint
    // matters for copying: without it, a non-const command would match P&& better than the copy
    // constructor and end up here.
    template <class P>
        requires std::is_constructible_v<Payload, P&&>
    CaptureLifecycleCommand(P&& payload) : m_payload(std::forward<P>(payload))
    {
    }

    // Begin, for example, is alternative 5 of Payload, and Kind::begin has the value 5 as well.
    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    // The reference points into this command and is meant for std::visit, whose visitor has to
    // accept each of the alternatives.
    const Payload& payload() const { return m_payload; }
    template <class P>
    const P* as() const
    {
        // Gives null when another step is held, so the result needs a check before use. The
        // pointer refers to storage inside the command and must not outlive it; a type that is not
        // an alternative fails to compile.
        return std::get_if<P>(&m_payload);
    }
    static const char* caseName(Kind kind);

    // The idempotency key: lower-case UUID text where the request holds a UUID;
    // the recording-session steps' own text, unchanged, otherwise.
    QString operationID() const;
    // Commands of one scope are sent one after another: a capture's creation and
    // all its recording sessions share one, every command of an artifact another.
    QString scope() const;
    // Raises DocumentContractError invalid "operation_id" or "finish_manifest".
    void validate() const;
    // Whether the command concerns the given artifact or capture.
    bool targets(const QString& artifactID, const std::optional<QUuid>& captureID) const;

    // The journal form: {"<case>": {<labels>}}.
    KestraneFoundation::Json toJSON() const;
    static CaptureLifecycleCommand fromJSON(const KestraneFoundation::Json& json,
                                            const KestraneFoundation::JSONPath& path = {});

    // Two commands are equal only if they hold the same alternative with equal contents.
    // Refreshing and excluding one link with identical requests therefore stay different commands.
    bool operator==(const CaptureLifecycleCommand&) const = default;

private:
    // The one constructor declared takes a payload, so there is no default-constructed command
    // without a step.
    Payload m_payload;
};

} // namespace KestraneDocuments
