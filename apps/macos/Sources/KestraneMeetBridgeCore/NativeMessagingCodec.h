#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <stdexcept>

namespace KestraneMeetBridgeCore {

class NativeMessagingInput;
class NativeMessagingOutput;

class NativeMessagingCodecError : public std::runtime_error {
public:
    enum class Kind { invalidLength, incompleteMessage };

    static NativeMessagingCodecError invalidLength(qint64 length);
    static NativeMessagingCodecError incompleteMessage();

    Kind kind() const { return m_kind; }
    // The offending length of invalidLength; 0 otherwise.
    qint64 length() const { return m_length; }
    // what() is the description.

private:
    NativeMessagingCodecError(Kind kind, qint64 length, const std::string& description);
    Kind m_kind;
    qint64 m_length;
};

// Chrome's native-messaging frames: a 4-byte body length in the machine's
// byte order, then that many bytes of UTF-8 JSON (not examined here).
namespace NativeMessagingCodec {

inline constexpr qint64 maximumMessageBytes = 1'048'576;

// The next body, or none when the input ended cleanly before a new frame.
// Throws NativeMessagingCodecError or FileHandleError. The declared length is
// checked before any body byte is read. After a failure the input is no longer
// on a frame boundary and must not be read again.
std::optional<QByteArray> readMessage(NativeMessagingInput& input);

// Writes one frame; a body outside 1...maximumMessageBytes writes nothing.
// Throws NativeMessagingCodecError or FileHandleError.
void writeMessage(const QByteArray& body, NativeMessagingOutput& output);

} // namespace NativeMessagingCodec

} // namespace KestraneMeetBridgeCore
