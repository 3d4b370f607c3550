#pragma once

#include <KestraneFoundation/HTTPByteStream.h>

#include <QString>

#include <exception>
#include <string>

class QNetworkAccessManager;

namespace KestranePlatform {

// A transport failure of a byte stream: the connection could not be made or
// broke, or the answer stayed silent for longer than the request allows.
class NetworkStreamError : public std::exception {
public:
    enum class Kind { timedOut, networkUnavailable, failed };

    NetworkStreamError(Kind kind, int code, const QString& description);
    Kind kind() const { return m_kind; }
    // QNetworkReply's error code.
    int code() const { return m_code; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    Kind m_kind;
    int m_code;
    std::string m_description;
};

enum class NetworkByteStreamMode {
    // Authorised feeds of the service: redirects only within the same origin.
    serviceFeed,
    // Downloads from anywhere: no cookies sent or kept, no cache read or
    // written, no redirect from https to http.
    ephemeralDownload,
};

// Byte streams over the given session, which must outlive every stream.
KestraneFoundation::HTTPByteStreamOpener networkByteStreamOpener(QNetworkAccessManager* session,
                                                                 NetworkByteStreamMode mode);

} // namespace KestranePlatform
