/*
 * Turns a "Range" header and an object's size into one of three outcomes, then builds the HTTP
 * answer for it. The parser settles all bounds, so the reader callback is only asked for a run
 * that lies inside the object. The header value and the "Content-Range" text must be worked out
 * from the same size.
 */
#include <KestraneLocalService/ObjectByteRange.h>

#include <algorithm>

namespace KestraneLocalService {

ObjectByteRange ObjectByteRange::of(const QByteArray& header, qint64 size)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes="))
        return {};
    const QByteArray spec = value.mid(6).trimmed();
    if (spec.contains(','))
        return {};
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return {};
    const QByteArray start = spec.left(dash).trimmed();
    const QByteArray end = spec.mid(dash + 1).trimmed();
    bool startOK = false;
    bool endOK = false;
    // Empty, non-numeric and overflowing text all leave the flag false, so the checks below look
    // at emptiness separately to tell an omitted bound from a bad one.
    const qint64 from = start.toLongLong(&startOK);
    const qint64 to = end.toLongLong(&endOK);
    if (start.isEmpty()) {
        // The last n bytes.
        if (!endOK || to < 0)
            return {};
        if (to == 0 || size == 0)
            return {Kind::unsatisfiable, 0, 0};
        // For 1000 bytes, "bytes=-300" gives 700 to 999; "bytes=-5000" is clamped to 0 to 999
        // instead of starting below zero.
        return {Kind::part, std::max<qint64>(0, size - to), size - 1};
    }
    if (!startOK || from < 0 || (!end.isEmpty() && (!endOK || to < from)))
        return {};
    // With size 0 even "bytes=0-" ends here, so size - 1 below is never negative.
    if (from >= size)
        return {Kind::unsatisfiable, 0, 0};
    // For 1000 bytes, "bytes=900-2000" gives 900 to 999.
    const qint64 last = end.isEmpty() ? size - 1 : std::min(to, size - 1);
    return {Kind::part, from, last};
}

QByteArray ObjectByteRange::contentRange(qint64 size) const
{
    if (kind == Kind::unsatisfiable)
        return "bytes */" + QByteArray::number(size);
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size);
}

QHttpServerResponse objectRangeAnswer(const QByteArray& rangeHeader, qint64 size, const QByteArray& mime,
                                      const std::function<QHttpServerResponse()>& whole,
                                      const std::function<QByteArray(qint64 first, qint64 last)>& read)
{
    const ObjectByteRange range = ObjectByteRange::of(rangeHeader, size);
    if (range.kind == ObjectByteRange::Kind::whole) {
        QHttpServerResponse answer = whole();
        answer.addHeader("Accept-Ranges", "bytes");
        return answer;
    }
    if (range.kind == ObjectByteRange::Kind::unsatisfiable) {
        QHttpServerResponse refused(QByteArray(), QHttpServerResponder::StatusCode::RequestRangeNotSatisfiable);
        refused.addHeader("Content-Range", range.contentRange(size));
        refused.addHeader("Accept-Ranges", "bytes");
        return refused;
    }
    QHttpServerResponse part(mime, read(range.first, range.last), QHttpServerResponder::StatusCode::PartialContent);
    part.addHeader("Content-Range", range.contentRange(size));
    part.addHeader("Accept-Ranges", "bytes");
    return part;
}

} // namespace KestraneLocalService
