#pragma once

#include <KestraneDocuments/CaptureLifecycleModels/ArtifactSubmissionResult.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureActionRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureCreationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureDestinationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/RecordingSessionRecords.h>

#include <KestraneFoundation/JSONCoding.h>

#include <type_traits>
#include <utility>
#include <variant>

namespace KestraneDocuments {

class CaptureLifecycleCommand;

// The answer of one executed lifecycle command: the service's response record
// under the kind that answers the command. The outbox journals it beside its
// command; the receipt itself does not know which command it answers.
class CaptureLifecycleReceipt {
public:
    enum class Kind { capture, action, captureProject, session, input, destination, submission, publication };
    // Alternatives in the order of Kind; every kind has its own record type.
    using Record = std::variant<CreateLivingCaptureResponse, ApplyActionResponse, CaptureProjectResponse,
                                RecordingSessionResponse, InputMutationResponse, DestinationResponse,
                                ArtifactSubmissionResult, PublicationResponse>;

    template <class R>
        requires std::is_constructible_v<Record, R&&>
    CaptureLifecycleReceipt(R&& record) : m_record(std::forward<R>(record))
    {
    }

    Kind kind() const { return static_cast<Kind>(m_record.index()); }
    const Record& record() const { return m_record; }
    template <class R>
    const R* as() const
    {
        return std::get_if<R>(&m_record);
    }
    static const char* kindName(Kind kind);

    // Returns this receipt when it answers `command`: the kind the command
    // expects, the same identities, the echoed operation id and snapshots that
    // belong to the answer's artifact. Otherwise raises DocumentContractError
    // invalid with the broken rule's code, or the snapshot check's own error.
    const CaptureLifecycleReceipt& validated(const CaptureLifecycleCommand& command) const;

    // The journal form: {"<kind>": {"_0": <record>}}.
    KestraneFoundation::Json toJSON() const;
    static CaptureLifecycleReceipt fromJSON(const KestraneFoundation::Json& json,
                                            const KestraneFoundation::JSONPath& path = {});

    bool operator==(const CaptureLifecycleReceipt&) const = default;

private:
    Record m_record;
};

} // namespace KestraneDocuments
