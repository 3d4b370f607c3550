#include <KestraneLocalService/RecordingMedia.h>

#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioFileReader.h>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace KestraneLocalService {

std::optional<QByteArray> recordingM4A(const QStringList& segmentFiles)
{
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
        writer.finish();
    } catch (const KestranePlatform::AudioFileError&) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace KestraneLocalService
