#include <KestraneMac/Networking/CaptureGuideEventStream.h>

#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/ArtifactEventTransport.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/HTTPByteStream.h>
#include <KestraneFoundation/JSONCoding.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <memory>

namespace KestraneMac {

namespace CaptureGuideEventStreamDetail {

struct HeartbeatPayload {
    QString captureId;
    std::int64_t schemaVersion = 0;
    std::int64_t revision = 0;

    static auto jsonFields()
    {
        using T = HeartbeatPayload;
        return std::tuple{field("captureId", &T::captureId), field("schemaVersion", &T::schemaVersion),
                          field("revision", &T::revision)};
    }
};

const QString unavailableMessage = QStringLiteral("Live notes connection unavailable.");

QCoro::Task<bool> readStream(CaptureGuideEventStream::RequestBuilder build, KestraneFoundation::HTTPByteStreamOpener open, QString captureID,
                             CaptureGuideEventStream::Handler handler, std::stop_token stop)
{
    KestraneFoundation::throwIfCancelled(stop);
    KestraneFoundation::RequestContext context{stop, std::nullopt};
    std::unique_ptr<KestraneFoundation::HTTPByteStream> stream;
    for (int attempt = 0;; ++attempt) {
        auto building = build(captureID, attempt > 0, context);
        const APIRequest request = co_await std::move(building);
        auto opening = open(streamRequest(request), stop);
        stream = co_await std::move(opening);
        const std::optional<int> status = stream->statusCode();
        if (!status)
            throw KestraneAPIError::invalidResponse();
        if (*status == 401 && attempt == 0) {
            stream.reset();
            KestraneFoundation::throwIfCancelled(stop);
            continue;
        }
        if (*status != 200)
            throw KestraneAPIError::httpError(*status, unavailableMessage);
        if (KestraneFoundation::mediaType(stream->contentType().value_or(QByteArray())) != "text/event-stream")
            throw KestraneAPIError::invalidResponse();
        break;
    }

    CaptureGuideSSEParser parser;
    QByteArray line;
    line.reserve(4096);
    bool delivered = false;
    for (;;) {
        auto reading = stream->read(stop);
        const QByteArray chunk = co_await std::move(reading);
        if (chunk.isEmpty())
            co_return delivered;
        for (const char byte : chunk) {
            KestraneFoundation::throwIfCancelled(stop);
            if (byte != '\n') {
                if (parser.bufferedBytes() + line.size() >= CaptureGuideSSEParser::byteCap)
                    throw CaptureGuideError::invalidSnapshot();
                line.append(byte);
                continue;
            }
            if (line.endsWith('\r'))
                line.chop(1);
            const QString decoded = QString::fromUtf8(line);
            // Invalid sequences became replacement characters: count those.
            QByteArray utf8 = decoded.contains(QChar::ReplacementCharacter) ? decoded.toUtf8() : line;
            line.resize(0);
            auto event = parser.appendUTF8(utf8);
            if (event) {
                auto handling = handler(std::move(*event));
                co_await std::move(handling);
                delivered = true;
            }
        }
    }
}

} // namespace CaptureGuideEventStreamDetail

std::optional<CaptureGuideEvent> CaptureGuideSSEParser::append(const QString& line)
{
    return appendUTF8(line.toUtf8());
}

std::optional<CaptureGuideEvent> CaptureGuideSSEParser::appendUTF8(const QByteArray& line)
{
    m_bufferedBytes += line.size();
    if (m_bufferedBytes > byteCap)
        throw CaptureGuideError::invalidSnapshot();
    if (line.isEmpty())
        return dispatch();
    if (line.startsWith("event:")) {
        // Only tabs and space separators are trimmed, never line breaks.
        m_event = QString::fromUtf8(line.mid(6));
        qsizetype start = 0;
        qsizetype end = m_event.size();
        const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
        while (start < end && blank(m_event[start]))
            ++start;
        while (end > start && blank(m_event[end - 1]))
            --end;
        m_event = m_event.mid(start, end - start);
    } else if (line.startsWith("data:")) {
        if (!m_data.isEmpty())
            m_data.append('\n');
        const qsizetype from = line.size() > 5 && line[5] == ' ' ? 6 : 5;
        m_data.append(line.constData() + from, line.size() - from);
    }
    return std::nullopt;
}

void CaptureGuideSSEParser::reset()
{
    m_event = QStringLiteral("message");
    m_data.clear();
    m_bufferedBytes = 0;
}

std::optional<CaptureGuideEvent> CaptureGuideSSEParser::dispatch()
{
    const QString name = m_event;
    const QByteArray data = m_data;
    reset();
    if (data.isEmpty())
        return std::nullopt;
    if (name == QLatin1String("snapshot"))
        return KestraneFoundation::decodeJSONBytes<CaptureGuideSnapshot>(data);
    if (name == QLatin1String("heartbeat")) {
        const auto payload = KestraneFoundation::decodeJSONBytes<CaptureGuideEventStreamDetail::HeartbeatPayload>(data);
        if (payload.schemaVersion != 1 || payload.revision < 0)
            throw CaptureGuideError::invalidSnapshot();
        return CaptureGuideHeartbeat{payload.captureId, payload.revision};
    }
    return std::nullopt;
}

CaptureGuideEventStream CaptureGuideEventStream::live(KestraneAPIClient* api, QNetworkAccessManager* session)
{
    RequestBuilder build = [api](QString captureID, bool refresh, KestraneFoundation::RequestContext context) {
        return api->captureGuideStreamRequest(std::move(captureID), refresh, std::move(context));
    };
    return reading(std::move(build), KestranePlatform::networkByteStreamOpener(session, KestranePlatform::NetworkByteStreamMode::serviceFeed));
}

CaptureGuideEventStream CaptureGuideEventStream::reading(RequestBuilder request, KestraneFoundation::HTTPByteStreamOpener open)
{
    return CaptureGuideEventStream([request, open](QString captureID, Handler handler, std::stop_token stop) {
        return CaptureGuideEventStreamDetail::readStream(request, open, std::move(captureID), std::move(handler), std::move(stop));
    });
}

} // namespace KestraneMac
