/*
 * Decides from an artifact's type, source or capture identity whether recording preferences apply;
 * the first of the three tests that holds ends the check.
 */
#include <KestraneDocuments/DocumentWorkspace/CaptureRecordingClassification.h>

#include <array>

namespace KestraneDocuments {

bool CaptureRecordingClassification::requiresPreferences(const QString& type, const QString& source,
                                                         bool hasCaptureIdentity)
{
    if (hasCaptureIdentity)
        return true;
    const QString lowerType = type.toLower();
    if (lowerType == QLatin1String("capture") || lowerType == QLatin1String("device_recording"))
        return true;
    // Entries must be lower case: the source is folded before comparing, so a new entry with a
    // capital would never match.
    static constexpr std::array<const char*, 5> sources{"mobile_capture", "desktop_capture", "device_recording", "capture",
                                                        "device"};
    const QString lowerSource = source.toLower();
    for (const char* listed : sources) {
        if (lowerSource == QLatin1String(listed))
            return true;
    }
    return false;
}

} // namespace KestraneDocuments
