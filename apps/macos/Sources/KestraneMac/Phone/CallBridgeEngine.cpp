/*
 * Builds the JSON payloads of the connect and call commands and passes them to the virtual send(),
 * so an engine supplies only the transport. Text crosses from QString to JSON as UTF-8.
 */
#include <KestraneMac/Phone/CallBridgeEngine.h>

namespace KestraneMac {

using KestraneFoundation::Json;

void CallBridgeEngine::connect(const QString& sipUsername, const QString& sipPassword)
{
    send(QStringLiteral("connect"), Json{{"login", sipUsername.toStdString()}, {"password", sipPassword.toStdString()}});
}

void CallBridgeEngine::call(const QString& destination, const QString& callerName, const QString& callerNumber,
                            const std::vector<std::pair<QString, QString>>& customHeaders)
{
    // Starts as an explicit array so that a call without custom headers sends [] and not null.
    Json headers = Json::array();
    for (const auto& [name, value] : customHeaders)
        headers.push_back(Json{{"name", name.toStdString()}, {"value", value.toStdString()}});
    send(QStringLiteral("call"), Json{{"destination", destination.toStdString()},
                                      {"callerName", callerName.toStdString()},
                                      {"callerNumber", callerNumber.toStdString()},
                                      {"customHeaders", std::move(headers)}});
}

} // namespace KestraneMac
