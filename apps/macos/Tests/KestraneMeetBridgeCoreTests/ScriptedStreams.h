#pragma once

#include <KestraneMeetBridgeCore/NativeMessagingStream.h>

#include <QByteArray>

#include <algorithm>
#include <optional>
#include <vector>

namespace KestraneMeetBridgeCoreTests {

// Input that hands out its bytes in reads of at most chunkSize bytes, records
// what was asked, and can fail a read once a given number of bytes is gone.
class ScriptedInput final : public KestraneMeetBridgeCore::NativeMessagingInput {
public:
    explicit ScriptedInput(QByteArray bytes, qsizetype chunkSize = 1 << 30) : m_bytes(std::move(bytes)), m_chunk(chunkSize) {}

    void failAfter(qsizetype consumed) { m_failAfter = consumed; }
    // Chunk sizes to use, in turn, before falling back to chunkSize.
    void setChunks(std::vector<qsizetype> chunks) { m_chunks = std::move(chunks); }

    QByteArray read(qsizetype maximumBytes) override
    {
        requests.push_back(maximumBytes);
        if (m_failAfter && m_position >= *m_failAfter)
            throw KestraneMeetBridgeCore::FileHandleError("read refused");
        qsizetype size = m_chunk;
        if (m_nextChunk < m_chunks.size())
            size = m_chunks[m_nextChunk++];
        size = std::min({size, maximumBytes, m_bytes.size() - m_position});
        const QByteArray chunk = m_bytes.mid(m_position, size);
        m_position += chunk.size();
        return chunk;
    }

    qsizetype consumed() const { return m_position; }
    std::vector<qsizetype> requests;

private:
    QByteArray m_bytes;
    qsizetype m_chunk;
    qsizetype m_position = 0;
    std::optional<qsizetype> m_failAfter;
    std::vector<qsizetype> m_chunks;
    std::size_t m_nextChunk = 0;
};

// Output that keeps what it was given and can refuse its n-th write.
class RecordingOutput final : public KestraneMeetBridgeCore::NativeMessagingOutput {
public:
    void failWrite(int index) { m_failing = index; }
    void write(const QByteArray& bytes) override
    {
        if (m_writes++ == m_failing)
            throw KestraneMeetBridgeCore::FileHandleError("write refused");
        written += bytes;
    }
    QByteArray written;

private:
    int m_writes = 0;
    int m_failing = -1;
};

inline QByteArray frameHeader(quint32 length)
{
    return QByteArray(reinterpret_cast<const char*>(&length), sizeof length);
}

} // namespace KestraneMeetBridgeCoreTests
