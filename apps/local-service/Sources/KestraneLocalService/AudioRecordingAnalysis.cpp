/*
 * Turns a recording into transcript segments and a duration, and carries that result through JSON.
 * The analyse step pulls decoded blocks from a file reader, feeds them to a LiveTranscriber and
 * gathers the segments it closes; json and fromJSON then write and rebuild the same fields. An
 * error stands alone in a result: analyse clears the rest before setting it, and both JSON
 * directions stop once they meet it.
 */
#include <KestraneLocalService/AudioRecordingAnalysis.h>

#include <KestranePlatform/AudioFileReader.h>
#include <KestranePlatform/AudioFormat.h>

#include <exception>

namespace KestraneLocalService {

using KestraneFoundation::Json;

AudioRecordingAnalysis AudioRecordingAnalysis::analyse(const QString& path)
{
    AudioRecordingAnalysis result;
    try {
        KestranePlatform::AudioFormat format;
        format.sampleRate = 48000;
        format.channels = 1;
        KestranePlatform::AudioFileReader reader(path, format);
        LiveTranscriber transcriber(QStringLiteral("microphone"), 0);
        constexpr qint64 blockFrames = 48000;
        // Two bytes per mono frame, so a full block takes 96000 bytes.
        QByteArray block(blockFrames * 2, Qt::Uninitialized);
        qint64 frames = 0;
        while (const qint64 read = reader.read(block.data(), blockFrames)) {
            frames += read;
            // The array wraps the block without copying and is valid only until the next read
            // overwrites it. A short read of 100 frames passes on 200 bytes.
            for (auto& update : transcriber.feed(QByteArray::fromRawData(block.constData(), read * 2))) {
                if (update.kind == LiveTranscriber::Update::Kind::closed)
                    result.segments.push_back(std::move(update.segment));
            }
        }
        // Collects the segment finish may hand back once the audio has ended, which the loop
        // cannot see.
        if (auto last = transcriber.finish())
            result.segments.push_back(std::move(*last));
        // Lands in the catch below, so an empty recording reports the same error as an unreadable
        // one.
        if (frames == 0)
            throw std::runtime_error("no audio");
        result.durationSeconds = double(frames) / 48000.0;
    } catch (const std::exception&) {
        // Drops segments gathered before the failure, so an error never comes with a partial
        // transcript.
        result = AudioRecordingAnalysis{};
        result.error = QStringLiteral("The recording could not be decoded.");
    }
    return result;
}

Json AudioRecordingAnalysis::json() const
{
    Json json = Json::object();
    if (error) {
        json["error"] = error->toStdString();
        return json;
    }
    json["durationSeconds"] = durationSeconds;
    json["segments"] = Json::array();
    for (const auto& segment : segments) {
        Json s = Json::object();
        s["segmentId"] = segment.segmentID.toStdString();
        s["source"] = segment.source.toStdString();
        s["startMs"] = segment.startMs;
        s["endMs"] = segment.endMs;
        Json words = Json::array();
        for (const QString& word : segment.words)
            words.push_back(word.toStdString());
        s["words"] = words;
        json["segments"].push_back(s);
    }
    return json;
}

AudioRecordingAnalysis AudioRecordingAnalysis::fromJSON(const Json& json)
{
    AudioRecordingAnalysis result;
    if (json.contains("error")) {
        result.error = QString::fromStdString(json["error"].get<std::string>());
        return result;
    }
    result.durationSeconds = json.value("durationSeconds", 0.0);
    for (const Json& s : json.value("segments", Json::array())) {
        LiveTranscriber::Segment segment;
        segment.segmentID = QString::fromStdString(s.value("segmentId", std::string()));
        segment.source = QString::fromStdString(s.value("source", std::string()));
        segment.startMs = s.value("startMs", std::int64_t(0));
        segment.endMs = s.value("endMs", std::int64_t(0));
        for (const Json& word : s.value("words", Json::array()))
            segment.words.append(QString::fromStdString(word.get<std::string>()));
        result.segments.push_back(std::move(segment));
    }
    return result;
}

} // namespace KestraneLocalService
