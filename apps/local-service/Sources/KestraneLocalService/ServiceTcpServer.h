#pragma once

#include <QTcpServer>

namespace KestraneLocalService {

// The listening socket of the service's HTTP routes. Its connections send
// small answers at once and acknowledge what they receive at once: a client
// that sends a request body in pieces otherwise waits for delayed
// acknowledgements (tens of milliseconds a request) before its last bytes go.
class ServiceTcpServer final : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};

} // namespace KestraneLocalService
