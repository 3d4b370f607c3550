#include <KestraneMeetBridgeCore/NativeMessagingCodec.h>

#include <KestraneMeetBridgeCore/NativeMessagingStream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace KestraneMeetBridgeCore {

NativeMessagingCodecError::NativeMessagingCodecError(Kind kind, qint64 length, const std::string& description)
    : std::runtime_error(description), m_kind(kind), m_length(length)
{
}

NativeMessagingCodecError NativeMessagingCodecError::invalidLength(qint64 length)
{
    return {Kind::invalidLength, length, "Invalid native message length: " + std::to_string(length)};
}

NativeMessagingCodecError NativeMessagingCodecError::incompleteMessage()
{
    return {Kind::incompleteMessage, 0, "Native message ended before its declared length"};
}

namespace NativeMessagingCodec {

namespace {

constexpr qsizetype headerBytes = sizeof(std::uint32_t);

// Reads until count bytes are gathered or the input ends: none when nothing at
// all was read, else what was gathered (possibly short).
std::optional<QByteArray> readExactly(qsizetype count, NativeMessagingInput& input)
{
    if (count <= 0)
        return QByteArray();
    QByteArray buffer;
    buffer.reserve(count);
    while (buffer.size() < count) {
        const QByteArray chunk = input.read(count - buffer.size());
        if (chunk.isEmpty())
            break;
        // A misbehaving input must not make the buffer grow past the count.
        buffer.append(chunk.constData(), std::min(chunk.size(), count - buffer.size()));
    }
    if (buffer.isEmpty())
        return std::nullopt;
    return buffer;
}

} // namespace

std::optional<QByteArray> readMessage(NativeMessagingInput& input)
{
    const auto header = readExactly(headerBytes, input);
    if (!header)
        return std::nullopt;
    if (header->size() < headerBytes)
        throw NativeMessagingCodecError::incompleteMessage();
    std::uint32_t length = 0;
    std::memcpy(&length, header->constData(), headerBytes);
    if (length == 0 || length > maximumMessageBytes)
        throw NativeMessagingCodecError::invalidLength(length);
    auto body = readExactly(static_cast<qsizetype>(length), input);
    if (!body || body->size() < static_cast<qsizetype>(length))
        throw NativeMessagingCodecError::incompleteMessage();
    return body;
}

void writeMessage(const QByteArray& body, NativeMessagingOutput& output)
{
    if (body.isEmpty() || body.size() > maximumMessageBytes)
        throw NativeMessagingCodecError::invalidLength(body.size());
    const auto length = static_cast<std::uint32_t>(body.size());
    QByteArray header(headerBytes, Qt::Uninitialized);
    std::memcpy(header.data(), &length, headerBytes);
    output.write(header);
    output.write(body);
}

} // namespace NativeMessagingCodec

} // namespace KestraneMeetBridgeCore
