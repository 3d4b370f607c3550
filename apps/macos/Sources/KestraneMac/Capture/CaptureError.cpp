/*
 * Turns each capture error code into the sentence shown to the user. The constructor renders the
 * text once and keeps it as UTF-8, while description can be called with a bare code and gives the
 * text as a QString. The texts are plain literals and do not pass through a translation call.
 */
#include <KestraneMac/Capture/CaptureError.h>

namespace KestraneMac {

// m_what is filled here because what() is noexcept and returns a pointer: the text must already
// exist and live as long as the error.
CaptureError::CaptureError(Code code) : m_code(code), m_what(description(code).toStdString()) {}

QString CaptureError::description(Code code)
{
    // There is no default label, so a compiler with switch warnings on can point out a new Code
    // that has no text.
    switch (code) {
    case Code::noDisplay:
        return QStringLiteral("Kestrane could not find a display to capture.");
    case Code::noMicrophone:
        return QStringLiteral("Kestrane could not find an available microphone. Connect one and try again.");
    case Code::microphonePermissionDenied:
        return QStringLiteral("Microphone access is required. Enable Kestrane in System Settings \u2192 Privacy & "
                              "Security \u2192 Microphone.");
    case Code::microphonePermissionRestricted:
        return QStringLiteral(
            "Microphone access is restricted on this Mac. Contact your administrator if this Mac is managed.");
    case Code::systemAudioPermissionDenied:
        return QStringLiteral("Screen & System Audio access is required for meeting capture. Enable Kestrane in "
                              "System Settings \u2192 Privacy & Security \u2192 Screen & System Audio Recording, then "
                              "try again. If it is already on, Quit Kestrane and open it again.");
    case Code::systemAudioPermissionRequiresRestart:
        return QStringLiteral("If Screen & System Audio access is enabled in System Settings, quit and reopen "
                              "Kestrane, then start the capture again.");
    case Code::cannotCreateRecording:
        return QStringLiteral("Kestrane could not create the recording file.");
    case Code::cannotFinalizeRecording:
        return QStringLiteral("Kestrane could not finish the recording.");
    case Code::noAudioCaptured:
        return QStringLiteral("No audio was captured. Play audio or speak, then try again.");
    case Code::microphoneRecordingInterrupted:
        return QStringLiteral("The microphone recording stopped unexpectedly. Kestrane stopped the capture instead "
                              "of continuing without audio.");
    case Code::alreadyRecording:
        return QStringLiteral("A capture is already in progress.");
    }
    // Reached only by a value outside the enumerators; the result is then a null QString.
    return {};
}

} // namespace KestraneMac
