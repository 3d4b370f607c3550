#pragma once

#include <QString>

#include <exception>
#include <string>

namespace KestraneMac {

// The error of every call to the cloud service. Its description is the text
// the user sees.
class KestraneAPIError : public std::exception {
public:
    enum class Kind { httpError, serverMessage, invalidResponse, missingAuthToken, networkUnavailable, requestTimedOut };

    static KestraneAPIError httpError(qint64 statusCode, const QString& message);
    static KestraneAPIError serverMessage(const QString& message);
    static KestraneAPIError invalidResponse();
    static KestraneAPIError missingAuthToken();
    static KestraneAPIError networkUnavailable();
    static KestraneAPIError requestTimedOut();

    Kind kind() const { return m_kind; }
    // The status of an httpError; 0 for the other kinds.
    qint64 statusCode() const { return m_statusCode; }
    // The payload text of httpError and serverMessage; empty for the others.
    const QString& message() const { return m_message; }

    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // The application model treats these as a lost session and asks the user
    // to sign in again.
    bool isSessionLost() const;

    bool operator==(const KestraneAPIError& other) const;

private:
    KestraneAPIError(Kind kind, qint64 statusCode, QString message);

    Kind m_kind;
    qint64 m_statusCode;
    QString m_message;
    std::string m_what;
};

// A transport failure that has no service error of its own (a refused
// connection, a TLS failure, too many redirects): passed to the caller as the
// transport reported it.
class NetworkTransportError : public std::exception {
public:
    NetworkTransportError(int code, const QString& description);
    // The transport's error code (QNetworkReply::NetworkError), or -1 for a
    // local file that could not be read as an upload body.
    int code() const { return m_code; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int m_code;
    QString m_description;
    std::string m_what;
};

} // namespace KestraneMac
