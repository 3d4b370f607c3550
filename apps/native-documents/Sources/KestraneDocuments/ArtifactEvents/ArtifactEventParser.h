#pragma once

#include <KestraneDocuments/ArtifactEvents/ArtifactStreamEvent.h>

#include <QString>

#include <cstdint>
#include <optional>

namespace KestraneDocuments {

// Turns the lines of an artifact's change feed into events, one frame at a
// time, and holds every frame under a size cap. One parser per connection.
class ArtifactEventParser {
public:
    // The most line content (UTF-8 bytes, terminators excluded) one frame may hold.
    static constexpr std::int64_t maximumFrameBytes = 524288;

    // Feeds one line without its terminator. Returns the event that a blank
    // line completes, if any. Fails with invalid "event_size" when the frame
    // grows past the cap (and keeps failing: the parser is then spent), with
    // the JSON decoding error of a malformed payload, or with invalid
    // "artifact_event" for a payload of another contract or a negative sequence.
    std::optional<ArtifactStreamEvent> append(const QString& line);

    std::int64_t bufferedBytes() const { return m_bufferedBytes; }
    const QString& name() const { return m_name; }
    const QString& data() const { return m_data; }

private:
    void reset();

    QString m_name = QStringLiteral("message");
    QString m_data;
    std::int64_t m_bufferedBytes = 0;
};

} // namespace KestraneDocuments
