#include <KestraneDocuments/CaptureLifecycleModels/CaptureCreationRecords.h>

namespace KestraneDocuments {

size_t qHash(const CaptureParticipant& participant, size_t seed) noexcept
{
    // Presence of the e-mail is hashed too, so an absent and an empty address differ.
    return qHashMulti(seed, participant.name, participant.email.has_value(), participant.email.value_or(QString()),
                      participant.isSelf);
}

} // namespace KestraneDocuments
