/*
 * Collects the fields of one event-stream frame line by line and turns them into an event when a
 * blank line closes it. Field lines fill the buffered name and data. The blank line takes both,
 * resets the parser and decides by the name between a revocation, a change decoded from JSON, and
 * no event.
 */
#include <KestraneDocuments/ArtifactEvents/ArtifactEventParser.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/JSONCoding.h>

namespace KestraneDocuments {

namespace ArtifactEventParserDetail {

// The payload of an "artifact_event" frame; other members are ignored.
struct ArtifactEventPayload {
    std::int64_t contractVersion = 0;
    std::int64_t sequence = 0;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("contractVersion", &ArtifactEventPayload::contractVersion),
                          field("sequence", &ArtifactEventPayload::sequence)};
    }
};

} // namespace ArtifactEventParserDetail

void ArtifactEventParser::reset()
{
    m_name = QStringLiteral("message");
    m_data.clear();
    m_bufferedBytes = 0;
}

std::optional<ArtifactStreamEvent> ArtifactEventParser::append(const QString& line)
{
    // Counted and tested before the reset below, so once a frame is over the cap even a blank line
    // cannot bring the count back to 0.
    m_bufferedBytes += line.toUtf8().size();
    if (m_bufferedBytes > maximumFrameBytes)
        throwContractInvalid("event_size");

    if (line.isEmpty()) {
        const QString name = m_name;
        const QByteArray data = m_data.toUtf8();
        // Name and data are copied out and the parser reset before decoding, so a malformed
        // payload still leaves it ready for the next frame.
        reset();
        if (name == QLatin1String("access_revoked"))
            return ArtifactStreamEvent::accessRevoked();
        if (name != QLatin1String("artifact_event"))
            return std::nullopt;
        const auto payload = KestraneFoundation::decodeJSONBytes<ArtifactEventParserDetail::ArtifactEventPayload>(data);
        if (payload.contractVersion != 1 || payload.sequence < 0)
            throwContractInvalid("artifact_event");
        return ArtifactStreamEvent::changed(payload.sequence);
    }

    if (line.startsWith(QLatin1String("event:"))) {
        m_name = line.mid(6).trimmed();
    } else if (line.startsWith(QLatin1String("data:"))) {
        // Several data lines are joined with a line feed between them, none after the last.
        if (!m_data.isEmpty())
            m_data.append(QLatin1Char('\n'));
        QStringView rest = QStringView(line).mid(5);
        // At most one space after the colon is dropped: of two spaces, the second stays in the
        // data.
        if (rest.startsWith(QLatin1Char(' ')))
            rest = rest.mid(1);
        m_data.append(rest);
    }
    // Comments, ids, retry hints and unknown fields count towards the cap only.
    return std::nullopt;
}

} // namespace KestraneDocuments
