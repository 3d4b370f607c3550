#pragma once

#include <KestraneFoundation/TextMetrics.h>

#include <KestraneFoundation/BuildSettings.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <utility>

namespace KestraneMeetBridgeCore {

// Where the extension saw the speaker.
enum class MeetSpeakerObservationSource { activeSpeaker, caption };

} // namespace KestraneMeetBridgeCore

template <>
struct KestraneFoundation::EnumStrings<KestraneMeetBridgeCore::MeetSpeakerObservationSource> {
    static constexpr std::array values{
        std::pair{KestraneMeetBridgeCore::MeetSpeakerObservationSource::activeSpeaker, "google_meet_active_speaker"},
        std::pair{KestraneMeetBridgeCore::MeetSpeakerObservationSource::caption, "google_meet_caption"},
    };
};

namespace KestraneMeetBridgeCore {

// One speaker seen in a meeting tab by the browser extension. The helper checks
// it before relaying it, and the application checks it again on receipt.
struct MeetSpeakerObservation {
    static constexpr qsizetype maximumSpeakerNameCharacters = 160;
    static constexpr qsizetype maximumMeetingURLCharacters = 2048;
    static constexpr qint64 maximumClockSkewMilliseconds = 86'400'000;
    // Observations must name a meeting on exactly this host.
    static constexpr QLatin1String meetWebHost{KestraneFoundation::BuildSettings::meetWebHost};

    QString speakerName;
    MeetSpeakerObservationSource source = MeetSpeakerObservationSource::activeSpeaker;
    qint64 observedAtMilliseconds = 0; // since 1970, on the extension's clock
    QString meetingURL;
    std::optional<QString> meetingTitle;
    std::optional<QString> participantID;
    std::optional<qint64> tabID;

    // Against the current clock.
    bool isValid() const;
    // Against a given "now" in milliseconds since 1970.
    bool isValid(qint64 nowMilliseconds) const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("speakerName", &MeetSpeakerObservation::speakerName),
            field("source", &MeetSpeakerObservation::source),
            field("observedAtMilliseconds", &MeetSpeakerObservation::observedAtMilliseconds),
            field("meetingURL", &MeetSpeakerObservation::meetingURL),
            field("meetingTitle", &MeetSpeakerObservation::meetingTitle),
            field("participantID", &MeetSpeakerObservation::participantID),
            field("tabID", &MeetSpeakerObservation::tabID),
        };
    }
    bool operator==(const MeetSpeakerObservation&) const = default;
};

using KestraneFoundation::graphemeClusterCount;

} // namespace KestraneMeetBridgeCore
