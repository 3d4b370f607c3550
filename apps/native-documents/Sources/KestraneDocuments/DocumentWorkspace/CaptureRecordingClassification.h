#pragma once

#include <QString>

namespace KestraneDocuments {

// Which artifacts' recordings fall under the user's recording preferences.
struct CaptureRecordingClassification {
    // A capture identity, a capture or device-recording type, or a capture
    // or device source; type and source are compared whole, ignoring case.
    static bool requiresPreferences(const QString& type, const QString& source, bool hasCaptureIdentity);
};

} // namespace KestraneDocuments
