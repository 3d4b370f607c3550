/*
 * Loads the WebSocket module on the first call of either public function and answers both from
 * that one stored result, so asking for the failure reason also triggers the load.
 */
#include <KestraneWebSocket/WebSocketEngine.h>

#include <KestraneFoundation/LoadedModule.h>

namespace KestraneWebSocket {

namespace {

const KestraneFoundation::LoadedModule::LoadedEngine<WebSocketEngine>& processWebSocketEngine()
{
    namespace Module = KestraneFoundation::LoadedModule;
    // The static is initialised once, even when threads call together, so a failed load is kept
    // too and not tried again.
    static const auto loaded = Module::loadEngine<WebSocketEngine>(
        Module::candidates(QStringLiteral(KESTRANE_WEBSOCKET_ENGINE_FILE_NAME), QStringLiteral(KESTRANE_WEBSOCKET_ENGINE_MODULE)),
        webSocketEngineFactoryName, QStringLiteral("the WebSocket module"));
    return loaded;
}

} // namespace

WebSocketEngine* webSocketEngine()
{
    return processWebSocketEngine().engine;
}

QString webSocketEngineUnavailableReason()
{
    return processWebSocketEngine().failure;
}

} // namespace KestraneWebSocket
