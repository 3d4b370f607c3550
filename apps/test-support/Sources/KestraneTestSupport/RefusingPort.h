#pragma once

#include <QUrl>

namespace KestraneTestSupport {

// A loopback port that refuses every connection for as long as this lives.
// The port stays taken, so no server another test starts meanwhile can be
// handed it and answer in its place.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QUrl url() const;

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

} // namespace KestraneTestSupport
