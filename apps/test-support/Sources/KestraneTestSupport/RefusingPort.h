#pragma once

#include <QUrl>

namespace KestraneTestSupport {

// A loopback port that refuses every connection for as long as this lives,
// and that no server another test starts meanwhile is handed: it cannot
// answer in the refusal's place.
class RefusingPort {
public:
    // A free port, kept from every other bind.
    RefusingPort();
    // The port a server of the test's own listened on until it stopped, kept
    // until that server listens there again: bound with address reuse, as
    // Qt's servers listen, so it can, while a bind to a free port still
    // passes it by. Not valid when something else has taken the port.
    explicit RefusingPort(quint16 port);
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QUrl url() const;

private:
    void bind(quint16 port, bool reuseAddress);

    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace KestraneTestSupport
