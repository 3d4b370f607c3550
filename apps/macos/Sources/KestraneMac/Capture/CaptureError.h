/*
 * Carries a capture failure as one Code, from which the message, equality and hash all follow. A
 * throw site uses a static maker or the constructor; a handler reads code() to decide what to do
 * and errorDescription() or what() for the text. Errors with the same code are interchangeable,
 * also as keys in a hash container.
 */
#pragma once

#include <QHashFunctions>
#include <QString>

#include <exception>
#include <string>

namespace KestraneMac {

// The error of recording a capture: recorders, coordinator and mixer throw
// it, and its description is the text the user sees.
class CaptureError : public std::exception {
public:
    // A new code needs a text in description(), and a maker below if it is to be thrown like the
    // others.
    enum class Code {
        noDisplay,
        noMicrophone,
        microphonePermissionDenied,
        microphonePermissionRestricted,
        systemAudioPermissionDenied,
        systemAudioPermissionRequiresRestart,
        cannotCreateRecording,
        cannotFinalizeRecording,
        noAudioCaptured,
        microphoneRecordingInterrupted,
        alreadyRecording,
    };

    // Explicit, so that a bare Code does not silently become an error, for example in a comparison
    // with one.
    explicit CaptureError(Code code);

    static CaptureError noDisplay() { return CaptureError(Code::noDisplay); }
    static CaptureError noMicrophone() { return CaptureError(Code::noMicrophone); }
    static CaptureError microphonePermissionDenied() { return CaptureError(Code::microphonePermissionDenied); }
    static CaptureError microphonePermissionRestricted() { return CaptureError(Code::microphonePermissionRestricted); }
    static CaptureError systemAudioPermissionDenied() { return CaptureError(Code::systemAudioPermissionDenied); }
    static CaptureError systemAudioPermissionRequiresRestart()
    {
        return CaptureError(Code::systemAudioPermissionRequiresRestart);
    }
    static CaptureError cannotCreateRecording() { return CaptureError(Code::cannotCreateRecording); }
    static CaptureError cannotFinalizeRecording() { return CaptureError(Code::cannotFinalizeRecording); }
    static CaptureError noAudioCaptured() { return CaptureError(Code::noAudioCaptured); }
    static CaptureError microphoneRecordingInterrupted() { return CaptureError(Code::microphoneRecordingInterrupted); }
    static CaptureError alreadyRecording() { return CaptureError(Code::alreadyRecording); }

    Code code() const { return m_code; }
    static QString description(Code code);
    QString errorDescription() const { return description(m_code); }
    // The same text, as UTF-8.
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const CaptureError& other) const { return m_code == other.m_code; }

private:
    Code m_code;
    std::string m_what;
};

// Found by argument-dependent lookup, which is why it sits in the namespace of CaptureError.
inline size_t qHash(const CaptureError& error, size_t seed = 0) noexcept
{
    // The leading :: is needed: the plain name would find this function first, which hides the
    // global overload for int.
    return ::qHash(int(error.code()), seed);
}

} // namespace KestraneMac
