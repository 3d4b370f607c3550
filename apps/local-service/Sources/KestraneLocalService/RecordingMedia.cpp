#include <KestraneLocalService/RecordingMedia.h>

#include <KestranePlatform/AACFileWriter.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>
#include <vector>

namespace KestraneLocalService {

QByteArray recordingToneM4A()
{
    static const QByteArray bytes = [] {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tone.m4a"));
        KestranePlatform::AudioFormat format;
        KestranePlatform::AACFileWriter writer(path, format);
        constexpr int seconds = 20;
        std::vector<qint16> frames(std::size_t(format.sampleRate) * seconds);
        for (std::size_t i = 0; i < frames.size(); ++i)
            frames[i] = qint16(8000 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / format.sampleRate));
        writer.write(frames.data(), qint64(frames.size()));
        writer.finish();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

} // namespace KestraneLocalService
