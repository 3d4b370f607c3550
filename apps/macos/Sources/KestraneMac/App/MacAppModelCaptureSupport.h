#pragma once

// Small rules the capture files of the application model share.

#include <KestraneMac/Models/CaptureRecords.h>

#include <QString>

#include <optional>

namespace KestraneMac::MacAppModelCaptureDetail {

inline bool isRunning(const CapturePhase& phase)
{
    return phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
}

inline bool isBusy(const CapturePhase& phase)
{
    return phase.is<CapturePhase::RequestingPermissions>() || phase.is<CapturePhase::Preparing>()
           || phase.is<CapturePhase::Cancelling>() || phase.is<CapturePhase::Finalizing>();
}

// Trimmed of white space and line breaks; empty counts as absent.
inline std::optional<QString> trimmedText(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace KestraneMac::MacAppModelCaptureDetail
