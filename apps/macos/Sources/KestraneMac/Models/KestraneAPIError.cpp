/*
 * Builds the API errors through one factory per kind and derives from the kind the text shown to
 * the user, the test for a lost session and equality. A second, separate type carries a transport
 * error's code and description.
 */
#include <KestraneMac/Models/KestraneAPIError.h>

namespace KestraneMac {

KestraneAPIError::KestraneAPIError(Kind kind, qint64 statusCode, QString message)
    : m_kind(kind), m_statusCode(statusCode), m_message(std::move(message))
{
    // errorDescription reads the kind and the message, so this runs in the body, once both members
    // are set.
    m_what = errorDescription().toStdString();
}

KestraneAPIError KestraneAPIError::httpError(qint64 statusCode, const QString& message)
{
    return KestraneAPIError(Kind::httpError, statusCode, message);
}

KestraneAPIError KestraneAPIError::serverMessage(const QString& message)
{
    // Kinds without an HTTP status carry 0, so the status comparison in operator== never separates
    // two errors of such a kind.
    return KestraneAPIError(Kind::serverMessage, 0, message);
}

KestraneAPIError KestraneAPIError::invalidResponse()
{
    return KestraneAPIError(Kind::invalidResponse, 0, {});
}

KestraneAPIError KestraneAPIError::missingAuthToken()
{
    return KestraneAPIError(Kind::missingAuthToken, 0, {});
}

KestraneAPIError KestraneAPIError::networkUnavailable()
{
    return KestraneAPIError(Kind::networkUnavailable, 0, {});
}

KestraneAPIError KestraneAPIError::requestTimedOut()
{
    return KestraneAPIError(Kind::requestTimedOut, 0, {});
}

QString KestraneAPIError::errorDescription() const
{
    switch (m_kind) {
    case Kind::httpError:
    case Kind::serverMessage:
        return m_message;
    case Kind::invalidResponse:
        return QStringLiteral("The server returned an invalid response.");
    case Kind::missingAuthToken:
        return QStringLiteral("Please sign in again.");
    case Kind::networkUnavailable:
        return QStringLiteral("Unable to connect. Check your internet connection and try again.");
    case Kind::requestTimedOut:
        return QStringLiteral("The request timed out. Try again in a moment.");
    }
    return {};
}

bool KestraneAPIError::isSessionLost() const
{
    // Status 401 counts only for an httpError; a serverMessage does not end the session, whatever
    // its text says.
    return m_kind == Kind::missingAuthToken || (m_kind == Kind::httpError && m_statusCode == 401);
}

bool KestraneAPIError::operator==(const KestraneAPIError& other) const
{
    // A 404 and a 500 with the same message are therefore different errors.
    if (m_kind != other.m_kind || m_statusCode != other.m_statusCode)
        return false;
    // Texts that read the same are the same, however their characters were composed.
    return m_message.normalized(QString::NormalizationForm_C) == other.m_message.normalized(QString::NormalizationForm_C);
}

NetworkTransportError::NetworkTransportError(int code, const QString& description)
    : m_code(code), m_description(description), m_what(description.toStdString())
{
}

} // namespace KestraneMac
