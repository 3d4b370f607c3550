#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <optional>
#include <tuple>

namespace KestraneMac {

// The answer of the user's settings. Absence stays distinct from false.
struct UserSettingsResponse {
    struct Settings {
        struct Recording {
            std::optional<bool> saveCaptureRecordings;
            std::optional<bool> playbackCaptureRecordings;
            std::optional<bool> saveCallRecordings;

            static auto jsonFields()
            {
                using T = Recording;
                return std::tuple{field("saveCaptureRecordings", &T::saveCaptureRecordings),
                                  field("playbackCaptureRecordings", &T::playbackCaptureRecordings),
                                  field("saveCallRecordings", &T::saveCallRecordings)};
            }
            bool operator==(const Recording&) const = default;
        };
        std::optional<Recording> recording;

        static auto jsonFields() { return std::tuple{field("recording", &Settings::recording)}; }
        bool operator==(const Settings&) const = default;
    };
    Settings settings;

    // New captures keep their recording unless the service says otherwise.
    bool savesCaptureRecordings() const
    {
        return !settings.recording || settings.recording->saveCaptureRecordings.value_or(true);
    }
    // Phone calls keep theirs only when the service says so.
    bool savesCallRecordings() const
    {
        return settings.recording && settings.recording->saveCallRecordings.value_or(false);
    }

    static auto jsonFields() { return std::tuple{field("settings", &UserSettingsResponse::settings)}; }
    bool operator==(const UserSettingsResponse&) const = default;
};

} // namespace KestraneMac
