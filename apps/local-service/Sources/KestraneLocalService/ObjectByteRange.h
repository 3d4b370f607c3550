#pragma once

#include <QByteArray>
#include <QHttpServerResponse>

#include <functional>
#include <optional>

namespace KestraneLocalService {

// What a "Range" header asks of an object of a size: the whole object, one
// run of bytes, or nothing it holds.
struct ObjectByteRange {
    enum class Kind { whole, part, unsatisfiable };
    Kind kind = Kind::whole;
    qint64 first = 0;
    qint64 last = 0; // inclusive

    // A header that is absent, not in bytes, malformed or names several runs
    // is answered with the whole object; "bytes=a-b", "bytes=a-" and
    // "bytes=-n" name one run, cut to the object's end; a run that starts
    // past the end, or an empty object, is unsatisfiable.
    static ObjectByteRange of(const QByteArray& header, qint64 size);
    // "bytes 0-99/1000", or "bytes */1000" when unsatisfiable.
    QByteArray contentRange(qint64 size) const;
    bool operator==(const ObjectByteRange&) const = default;
};

// The answer to a GET of an object of `size` bytes, of the mime type, as the
// "Range" header asks: `whole()` for the whole object, 206 with the run that
// `read(first, last)` reads (inclusive), or 416; each says "Accept-Ranges",
// so a player can seek in it (an MP4 whose index is at its end needs that to
// know its length).
QHttpServerResponse objectRangeAnswer(const QByteArray& rangeHeader, qint64 size, const QByteArray& mime,
                                      const std::function<QHttpServerResponse()>& whole,
                                      const std::function<QByteArray(qint64 first, qint64 last)>& read);

} // namespace KestraneLocalService
