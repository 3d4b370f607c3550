#include <KestraneTestSupport/RefusingPort.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KestraneTestSupport {

// A socket bound to the port but never listening: the kernel answers a
// connection to it with a reset. Bound without address reuse it keeps every
// other bind off the port; with it, only binds that also reuse addresses and
// ask for the port by number get in, and a bind to port 0 still skips it.
RefusingPort::RefusingPort()
{
    bind(0, false);
}

RefusingPort::RefusingPort(quint16 port)
{
    if (port != 0)
        bind(port, true);
}

RefusingPort::~RefusingPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

void RefusingPort::bind(quint16 port, bool reuseAddress)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;
    const int reuse = reuseAddress ? 1 : 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof(address);
    if (::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) == 0
        && ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

QUrl RefusingPort::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

} // namespace KestraneTestSupport
