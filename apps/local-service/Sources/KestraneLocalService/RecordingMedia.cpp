/*
 * Packs recorded audio into playable files returned as bytes in memory. One function streams
 * segment files through a decoder into an encoder that writes to a temporary folder, then reads
 * the result back; the other puts a 44-byte header before raw samples. They share no state, and
 * failure of the first shows as an empty optional.
 */
#include <KestraneLocalService/RecordingMedia.h>

#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioFileReader.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <vector>

namespace KestraneLocalService {

std::optional<QByteArray> recordingM4A(const QStringList& segmentFiles)
{
    // The folder and the encoded file vanish when this object is destroyed, so the bytes are read
    // into memory before returning.
    QTemporaryDir folder;
    if (segmentFiles.isEmpty() || !folder.isValid())
        return std::nullopt;
    const QString path = folder.filePath(QStringLiteral("recording.m4a"));
    try {
        const KestranePlatform::AudioFormat format; // 48 kHz mono, 16-bit
        KestranePlatform::AACFileWriter writer(path, format);
        constexpr qint64 blockFrames = 48000;
        std::vector<qint16> block(std::size_t(blockFrames) * std::size_t(format.channels));
        for (const QString& segment : segmentFiles) {
            KestranePlatform::AudioFileReader reader(segment, format);
            while (const qint64 read = reader.read(block.data(), blockFrames))
                writer.write(block.data(), read);
        }
        if (writer.framesWritten() == 0)
            return std::nullopt;
        // Finishing comes before the file is read back below, and the writer is destroyed at the
        // end of this block.
        writer.finish();
    } catch (const KestranePlatform::AudioFileError&) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QByteArray monoWAV(const QByteArray& pcm)
{
    QByteArray out;
    const auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    // Counts what follows this field: 36 header bytes plus the samples, so 96000 sample bytes give
    // 96036.
    u32(36 + static_cast<quint32>(pcm.size()));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    // Bytes per second: 48000 samples of 2 bytes.
    u32(96000);
    u16(2);
    u16(16);
    out.append("data");
    u32(static_cast<quint32>(pcm.size()));
    out.append(pcm);
    return out;
}

} // namespace KestraneLocalService
