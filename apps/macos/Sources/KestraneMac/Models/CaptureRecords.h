#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace KestraneMac {

// The kind of capture; the raw value is its stored form and its identity.
enum class CaptureMode { meeting, inPerson, microphone };

inline constexpr std::array allCaptureModes{CaptureMode::meeting, CaptureMode::inPerson, CaptureMode::microphone};

enum class CaptureAudioSourceKind { microphone, system };

} // namespace KestraneMac

template <>
struct KestraneFoundation::EnumStrings<KestraneMac::CaptureMode> {
    static constexpr std::array values{std::pair{KestraneMac::CaptureMode::meeting, "meeting"},
                                       std::pair{KestraneMac::CaptureMode::inPerson, "in_person"},
                                       std::pair{KestraneMac::CaptureMode::microphone, "microphone"}};
};

template <>
struct KestraneFoundation::EnumStrings<KestraneMac::CaptureAudioSourceKind> {
    static constexpr std::array values{std::pair{KestraneMac::CaptureAudioSourceKind::microphone, "audio_microphone"},
                                       std::pair{KestraneMac::CaptureAudioSourceKind::system, "audio_system"}};
};

namespace KestraneMac {

// The raw value, which is also the mode's id in lists.
QString rawValue(CaptureMode mode);
QString rawValue(CaptureAudioSourceKind kind);
// Exact, case-sensitive: "in_person" is a mode, "inPerson" is not.
std::optional<CaptureMode> captureModeFromRawValue(const QString& raw);
std::optional<CaptureAudioSourceKind> captureAudioSourceKindFromRawValue(const QString& raw);

// Where the capture in progress stands. Lives only in the coordinator and the
// views; never stored.
struct CapturePhase {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct RequestingPermissions {
        bool operator==(const RequestingPermissions&) const = default;
    };
    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    struct Recording {
        QDateTime startedAt;
        double pausedDuration = 0; // seconds of all pauses so far
        bool operator==(const Recording&) const = default;
    };
    struct Paused {
        QDateTime startedAt;
        QDateTime pausedAt;
        double pausedDuration = 0; // seconds of the earlier pauses only
        bool operator==(const Paused&) const = default;
    };
    struct Finalizing {
        bool operator==(const Finalizing&) const = default;
    };
    struct Queued {
        QUuid localID;
        bool operator==(const Queued&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    struct Cancelling {
        bool operator==(const Cancelling&) const = default;
    };
    using Value = std::variant<Idle, RequestingPermissions, Preparing, Recording, Paused, Finalizing, Queued, Failed,
                               Cancelling>;

    Value value = Idle{};

    CapturePhase() = default;
    template <class Case>
        requires std::is_constructible_v<Value, Case>
    CapturePhase(Case c) : value(std::move(c))
    {
    }

    template <class Case>
    bool is() const
    {
        return std::holds_alternative<Case>(value);
    }

    // The recorded time at `now` in seconds, without pauses; 0 outside
    // recording and paused, and never negative.
    double elapsed(const QDateTime& now) const;

    bool operator==(const CapturePhase&) const = default;
};

// One recorded audio file of a capture.
struct CaptureAudioSource {
    QUuid id;
    CaptureAudioSourceKind kind = CaptureAudioSourceKind::microphone;
    QString localFilePath;
    std::int64_t fileSize = 0;
    // How far this source starts after the microphone recording.
    std::int64_t offsetMilliseconds = 0;
    std::optional<QString> serverMediaID;

    static auto jsonFields()
    {
        using T = CaptureAudioSource;
        return std::tuple{field("id", &T::id),
                          field("kind", &T::kind),
                          field("localFilePath", &T::localFilePath),
                          field("fileSize", &T::fileSize),
                          field("offsetMilliseconds", &T::offsetMilliseconds),
                          field("serverMediaID", &T::serverMediaID)};
    }
    bool operator==(const CaptureAudioSource&) const = default;
};

// One photo attached to a capture.
struct CaptureAttachment {
    QUuid id;
    QString localFilePath;
    QString fileName;
    QString mimeType;
    std::optional<QString> serverMediaID;
    // The capture's recorded time when the photo was added.
    std::optional<std::int64_t> captureOffsetMilliseconds;

    static auto jsonFields()
    {
        using T = CaptureAttachment;
        return std::tuple{field("id", &T::id),
                          field("localFilePath", &T::localFilePath),
                          field("fileName", &T::fileName),
                          field("mimeType", &T::mimeType),
                          field("serverMediaID", &T::serverMediaID),
                          field("captureOffsetMilliseconds", &T::captureOffsetMilliseconds)};
    }
    bool operator==(const CaptureAttachment&) const = default;
};

} // namespace KestraneMac
