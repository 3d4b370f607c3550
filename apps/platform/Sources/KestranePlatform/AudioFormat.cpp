/*
 * Builds the text an audio failure carries: a fixed phrase for its kind, then the detail, then the
 * path in brackets.
 */
#include <KestranePlatform/AudioFormat.h>

namespace KestranePlatform {

namespace {

const char* audioFormatKindText(AudioFileError::Kind kind)
{
    switch (kind) {
    case AudioFileError::Kind::cannotOpen:
        return "cannot open audio file";
    case AudioFileError::Kind::noAudioStream:
        return "no audio stream";
    case AudioFileError::Kind::decodeFailed:
        return "audio decoding failed";
    case AudioFileError::Kind::encodeFailed:
        return "audio encoding failed";
    case AudioFileError::Kind::writeFailed:
        return "audio file write failed";
    case AudioFileError::Kind::invalidArgument:
        return "invalid audio argument";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "audio failure";
}

} // namespace

// All three strings go into one arg() call, which substitutes them together, so a "%1" inside a
// path stays as it is.
AudioFileError::AudioFileError(Kind kind, const QString& path, const QString& detail)
    : std::runtime_error(QStringLiteral("%1: %2 (%3)")
                             .arg(QString::fromLatin1(audioFormatKindText(kind)), detail, path)
                             .toStdString())
    , m_kind(kind)
    , m_path(path)
{
}

} // namespace KestranePlatform
