#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <map>
#include <optional>

namespace KestraneMac {

// Extra headers of one call, name to value.
using HTTPHeaderMap = std::map<QByteArray, QByteArray>;
using HTTPHeaderList = QList<QPair<QByteArray, QByteArray>>;

// A prepared service request: what the pipeline sends.
struct APIRequest {
    QUrl url;
    QByteArray method;
    HTTPHeaderList headers;
    std::optional<QByteArray> body;
    std::chrono::milliseconds timeout{60000};

    // Sets a header, replacing any value of the same name (names compare
    // without regard to letter case).
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// What came back: the status, headers and the whole body.
struct APIResponse {
    int statusCode = 0;
    HTTPHeaderList headers;
    QByteArray body;
    QUrl url; // after any redirects

    std::optional<QByteArray> header(const QByteArray& name) const;
};

} // namespace KestraneMac
