/*
 * Turns a keychain result code and optional backend text into an exception whose message is fixed
 * at construction.
 */
#include <KestraneMac/Networking/KeychainError.h>

namespace KestraneMac {

KeychainError::KeychainError(qint32 status, std::optional<QString> platformMessage)
    : m_status(status), m_platformMessage(std::move(platformMessage))
{
    if (m_platformMessage && m_platformMessage->isEmpty())
        m_platformMessage.reset();
    // Must come last, since description() falls back to the code once empty text is dropped.
    m_what = description().toStdString();
}

QString KeychainError::description() const
{
    if (m_platformMessage)
        return *m_platformMessage;
    return QStringLiteral("Keychain error %1").arg(m_status);
}

} // namespace KestraneMac
