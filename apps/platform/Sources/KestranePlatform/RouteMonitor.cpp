#include <KestranePlatform/RouteMonitor.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KestranePlatform {

namespace {

// One destination as the kernel is asked for its route.
struct RouteMonitorDestination {
    std::uint8_t family = AF_INET;
    std::uint8_t length = 4;
    std::uint8_t address[16] = {};
    std::uint32_t outputInterface = 0; // an IPv6 scope
};

std::vector<RouteMonitorDestination> routeMonitorDestinations(const QList<QHostAddress>& addresses)
{
    std::vector<RouteMonitorDestination> destinations;
    for (const QHostAddress& address : addresses) {
        RouteMonitorDestination destination;
        bool isIPv4 = false;
        const quint32 ipv4 = address.toIPv4Address(&isIPv4);
        if (isIPv4) {
            const std::uint32_t network = htonl(ipv4);
            std::memcpy(destination.address, &network, sizeof network);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            destination.family = AF_INET6;
            destination.length = 16;
            const Q_IPV6ADDR ipv6 = address.toIPv6Address();
            std::memcpy(destination.address, ipv6.c, 16);
            if (const QString scope = address.scopeId(); !scope.isEmpty()) {
                bool numbered = false;
                destination.outputInterface = scope.toUInt(&numbered);
                if (!numbered)
                    destination.outputInterface = ::if_nametoindex(scope.toLocal8Bit().constData());
            }
        } else {
            continue;
        }
        destinations.push_back(destination);
    }
    if (destinations.empty()) {
        // Two root name servers' addresses: any address of the public
        // Internet would do, as only its route is asked for.
        destinations = routeMonitorDestinations(
            {QHostAddress(QStringLiteral("198.41.0.4")), QHostAddress(QStringLiteral("2001:503:ba3e::2:30"))});
    }
    return destinations;
}

bool routeMonitorIsEvent(std::uint16_t type)
{
    switch (type) {
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
    case RTM_NEWLINK:
    case RTM_DELLINK:
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_NEWRULE:
    case RTM_DELRULE:
    case RTM_NEWNEXTHOP:
    case RTM_DELNEXTHOP:
        return true;
    default:
        return false;
    }
}

// Whether the kernel's answer to a route request leads somewhere.
bool routeMonitorAnswerLeads(const nlmsghdr* header)
{
    if (header->nlmsg_type == NLMSG_ERROR)
        return false; // no route: the error says why
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return false;
    switch (static_cast<const rtmsg*>(NLMSG_DATA(header))->rtm_type) {
    case RTN_UNREACHABLE:
    case RTN_BLACKHOLE:
    case RTN_PROHIBIT:
    case RTN_THROW:
        return false;
    default:
        return true;
    }
}

constexpr int routeMonitorFirstBackOff = 1000;
constexpr int routeMonitorLastBackOff = 60'000;

} // namespace

struct RouteMonitor::State {
    int socket = -1;
    std::uint32_t portId = 0;
    std::uint32_t sequence = 0;
    bool started = false;
    bool unavailable = false; // no socket could be opened at the start

    std::vector<RouteMonitorDestination> destinations = routeMonitorDestinations({});

    // The requests being answered: their sequence numbers, how many answers
    // are missing, and whether one found a route so far.
    bool asking = false;
    std::uint32_t firstSequence = 0;
    std::uint32_t lastSequence = 0;
    std::size_t missing = 0;
    bool reached = false;
    // Something changed while they were answered: they are asked again.
    bool askAgain = false;

    int backOff = routeMonitorFirstBackOff;
    QTimer* reopenTimer = nullptr;
};

// Answers and announcements are small; a longer datagram is cut and counted
// as lost. The buffer is held only while the socket is read.
constexpr std::size_t routeMonitorBufferSize = 16 * 1024;

RouteMonitor::RouteMonitor(QObject* parent) : QObject(parent), m_state(std::make_unique<State>())
{
    m_state->reopenTimer = new QTimer(this);
    m_state->reopenTimer->setSingleShot(true);
    connect(m_state->reopenTimer, &QTimer::timeout, this, &RouteMonitor::reopen);
}

RouteMonitor::~RouteMonitor()
{
    if (m_state->socket >= 0)
        ::close(m_state->socket);
}

void RouteMonitor::setDestinations(const QList<QHostAddress>& destinations)
{
    m_state->destinations = routeMonitorDestinations(destinations);
    if (m_state->socket < 0)
        return;
    // Answers for the old destinations no longer count; the first for the
    // new ones comes as ready().
    m_state->asking = false;
    m_ready = false;
    if (!askRoutes())
        fail();
}

bool RouteMonitor::isAvailable() const
{
    return m_state->started && !m_state->unavailable;
}

bool RouteMonitor::start()
{
    if (m_state->started)
        return isAvailable();
    m_state->started = true;
    if (!open()) {
        m_state->unavailable = true;
        return false;
    }
    return true;
}

bool RouteMonitor::open()
{
    State& state = *m_state;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR
                        | RTMGRP_IPV4_RULE | (1u << (RTNLGRP_IPV6_RULE - 1));
    socklen_t addressLength = sizeof(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
        ::close(fd);
        return false;
    }
    // Next hops removed with their routes announce only themselves. A kernel
    // without them has none to remove.
    const int nextHops = RTNLGRP_NEXTHOP;
    (void)::setsockopt(fd, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &nextHops, sizeof nextHops);
    state.socket = fd;
    state.portId = address.nl_pid;
    state.asking = false;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RouteMonitor::readMessages);
    if (!askRoutes()) {
        // The socket is there: it is opened again later, like any that fails.
        QTimer::singleShot(0, this, [this] {
            if (m_state->socket >= 0 && !m_state->asking)
                fail();
        });
    }
    return true;
}

// All destinations at once: the kernel answers each request as it is sent.
bool RouteMonitor::askRoutes()
{
    State& state = *m_state;
    state.asking = true;
    state.askAgain = false;
    state.reached = false;
    state.missing = state.destinations.size();
    state.firstSequence = state.sequence + 1;
    for (const RouteMonitorDestination& destination : state.destinations) {
        alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(rtmsg)) + RTA_SPACE(16) + RTA_SPACE(sizeof(std::uint32_t))] {};
        auto* header = reinterpret_cast<nlmsghdr*>(request);
        header->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        header->nlmsg_type = RTM_GETROUTE;
        header->nlmsg_flags = NLM_F_REQUEST;
        header->nlmsg_seq = ++state.sequence;
        auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
        route->rtm_family = destination.family;
        route->rtm_dst_len = static_cast<unsigned char>(destination.length * 8);
        auto addAttribute = [&](unsigned short type, const void* data, std::size_t size) {
            auto* attribute = reinterpret_cast<rtattr*>(request + NLMSG_ALIGN(header->nlmsg_len));
            attribute->rta_type = type;
            attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
            std::memcpy(RTA_DATA(attribute), data, size);
            header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
        };
        addAttribute(RTA_DST, destination.address, destination.length);
        if (destination.outputInterface != 0)
            addAttribute(RTA_OIF, &destination.outputInterface, sizeof destination.outputInterface);
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        ssize_t sent = -1;
        do
            sent = ::sendto(state.socket, request, header->nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                            sizeof(kernel));
        while (sent < 0 && errno == EINTR);
        if (sent != static_cast<ssize_t>(header->nlmsg_len)) {
            state.asking = false;
            return false;
        }
    }
    state.lastSequence = state.sequence;
    return true;
}

void RouteMonitor::readMessages()
{
    State& state = *m_state;
    const bool wasReady = m_ready;
    const bool hadRoute = m_hasRoute;
    bool changed = false;
    bool failedNow = false;
    // Answers may have been lost with the events: the routes are asked again.
    auto lost = [&] {
        changed = true;
        state.asking = false;
    };
    alignas(nlmsghdr) char buffer[routeMonitorBufferSize];
    while (!failedNow) {
        sockaddr_nl sender {};
        socklen_t senderLength = sizeof(sender);
        const ssize_t received = ::recvfrom(state.socket, buffer, sizeof buffer, MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == ENOBUFS) {
                lost(); // the kernel dropped messages
                continue;
            }
            failedNow = true;
            break;
        }
        if (static_cast<std::size_t>(received) > sizeof buffer) {
            lost();
            continue;
        }
        if (sender.nl_pid != 0)
            continue; // not from the kernel
        int remaining = static_cast<int>(received);
        for (const auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_pid == state.portId) {
                // An answer to this monitor; those of requests given up are passed over.
                const bool current = state.asking && header->nlmsg_seq >= state.firstSequence
                                     && header->nlmsg_seq <= state.lastSequence;
                const bool isAnswer = header->nlmsg_type == RTM_NEWROUTE
                                      || (header->nlmsg_type == NLMSG_ERROR
                                          && (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))
                                              || static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error != 0));
                if (current && isAnswer && state.missing > 0) {
                    state.reached = state.reached || routeMonitorAnswerLeads(header);
                    --state.missing;
                }
                continue;
            }
            if (routeMonitorIsEvent(header->nlmsg_type))
                changed = true;
        }
    }
    if (failedNow) {
        fail();
        return;
    }

    if (changed)
        state.askAgain = true;
    if (state.asking && state.missing == 0) {
        state.asking = false;
        // An answer that may predate a change is not announced.
        if (!state.askAgain) {
            m_ready = true;
            m_hasRoute = state.reached;
            state.backOff = routeMonitorFirstBackOff;
        }
    }
    if (!state.asking && state.askAgain && !askRoutes()) {
        fail();
        return;
    }

    // Last: a listener may end the monitor.
    QPointer<RouteMonitor> self(this);
    if (changed)
        emit networkChanged();
    if (!self)
        return;
    if (m_ready && !wasReady)
        emit ready(m_hasRoute);
    else if (m_ready && m_hasRoute != hadRoute)
        emit routeChanged(m_hasRoute);
}

void RouteMonitor::fail()
{
    State& state = *m_state;
    // Possibly from within the notifier's own signal.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (state.socket >= 0)
        ::close(state.socket);
    state.socket = -1;
    state.asking = false;
    m_ready = false;
    state.reopenTimer->start(state.backOff);
    state.backOff = std::min(state.backOff * 2, routeMonitorLastBackOff);
    emit failed();
}

void RouteMonitor::reopen()
{
    State& state = *m_state;
    if (state.socket >= 0)
        return;
    if (!open()) {
        state.reopenTimer->start(state.backOff);
        state.backOff = std::min(state.backOff * 2, routeMonitorLastBackOff);
    }
}

} // namespace KestranePlatform
