#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace KestraneAssistantSkills {

// The skills client's one way to the service, supplied by the application: it
// sends one authorised request for an account (path with its query, method,
// optional JSON body) and returns the body of a 2xx answer, throwing every
// other outcome. It may be called from any thread, several times at once.
using AssistantSkillsTransport =
    std::function<QCoro::Task<QByteArray>(QString accountID, QString path, QString method,
                                          std::optional<QByteArray> body, KestraneFoundation::RequestContext context)>;

} // namespace KestraneAssistantSkills
