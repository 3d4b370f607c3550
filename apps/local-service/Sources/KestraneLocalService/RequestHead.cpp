/*
 * Turns the text of a request head into its method, target and header fields, dropping the
 * version.
 */
#include <KestraneLocalService/RequestHead.h>

#include <QList>

namespace KestraneLocalService {

std::optional<RequestHead> parseRequestHead(const QByteArray& head)
{
    // Splitting at LF leaves a CR at each line's end, which the trimmed() calls remove.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3)
        return std::nullopt;
    RequestHead parsed;
    parsed.method = requestLine[0];
    parsed.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // A line with no colon, or with nothing before it, is skipped without failing the head.
        if (colon <= 0)
            continue;
        parsed.fields.emplace_back(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    return parsed;
}

} // namespace KestraneLocalService
