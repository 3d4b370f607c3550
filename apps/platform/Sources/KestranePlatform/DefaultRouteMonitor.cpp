#include <KestranePlatform/DefaultRouteMonitor.h>

#include <QSocketNotifier>

#include <memory>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KestranePlatform {

namespace {

// One default route as the kernel tells it apart: the same route is announced
// with the same members when it is added and when it is deleted.
struct DefaultRouteKey {
    std::uint8_t family = 0;
    std::uint8_t type = 0;
    std::uint8_t tos = 0;
    std::uint32_t priority = 0;
    std::int32_t outputInterface = 0;
    std::string gateway;

    auto operator<=>(const DefaultRouteKey&) const = default;
};

struct DefaultRouteMessage {
    DefaultRouteKey key;
    // Whether the route leads anywhere: unreachable, blackhole, prohibit and
    // throw routes end the lookup instead.
    bool leadsSomewhere = false;
};

// The main table's default route a route message is about, if it is one.
std::optional<DefaultRouteMessage> defaultRouteMonitorParseRoute(const nlmsghdr* header)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return std::nullopt;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6)
        return std::nullopt;
    if (route->rtm_dst_len != 0 || (route->rtm_flags & RTM_F_CLONED))
        return std::nullopt;
    DefaultRouteMessage message;
    message.key.family = route->rtm_family;
    message.key.type = route->rtm_type;
    message.key.tos = route->rtm_tos;
    std::uint32_t table = route->rtm_table;
    auto readNumber = [](const rtattr* attribute, auto& into) {
        if (RTA_PAYLOAD(attribute) >= sizeof(into))
            std::memcpy(&into, RTA_DATA(attribute), sizeof(into));
    };
    int remaining = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, remaining);
         attribute = RTA_NEXT(attribute, remaining)) {
        switch (attribute->rta_type) {
        case RTA_TABLE: // tables past 255
            readNumber(attribute, table);
            break;
        case RTA_PRIORITY:
            readNumber(attribute, message.key.priority);
            break;
        case RTA_OIF:
            readNumber(attribute, message.key.outputInterface);
            break;
        case RTA_GATEWAY:
            message.key.gateway.assign(static_cast<const char*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute));
            break;
        default:
            break;
        }
    }
    if (table != RT_TABLE_MAIN)
        return std::nullopt;
    switch (route->rtm_type) {
    case RTN_UNREACHABLE:
    case RTN_BLACKHOLE:
    case RTN_PROHIBIT:
    case RTN_THROW:
        message.leadsSomewhere = false;
        break;
    default:
        message.leadsSomewhere = true;
        break;
    }
    return message;
}

} // namespace

struct DefaultRouteMonitor::State {
    int socket = -1;
    std::uint32_t portId = 0;
    std::uint32_t sequence = 0;

    // The default routes as the events since the last complete dump leave them.
    std::set<DefaultRouteKey> routes;

    // The dump being read: the family asked for (0 for none), what it found so
    // far, and whether it must be read again once it ends.
    int dumpFamily = 0;
    std::uint32_t dumpSequence = 0;
    std::set<DefaultRouteKey> dumped;
    bool dumpAgain = false;
    bool dumpInterrupted = false; // the routes changed while it was walked

    // Set while reading, acted on once the read is over.
    bool failed = false;
    bool becameReady = false;
};

// Dumps come in messages of up to 32 KiB; a longer one is cut and read again.
// The buffer is held only while the socket is read: a waiting monitor keeps none.
constexpr std::size_t defaultRouteMonitorBufferSize = 64 * 1024;

DefaultRouteMonitor::DefaultRouteMonitor(QObject* parent) : QObject(parent), m_state(std::make_unique<State>()) {}

DefaultRouteMonitor::~DefaultRouteMonitor()
{
    if (m_state->socket >= 0)
        ::close(m_state->socket);
}

bool DefaultRouteMonitor::isAvailable() const
{
    return m_state->socket >= 0;
}

bool DefaultRouteMonitor::start()
{
    if (m_state->socket >= 0 || m_state->failed)
        return m_state->socket >= 0;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    // Links going down and IPv4 addresses going away take their routes with
    // them without a route event: both are followed by a new dump.
    address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    socklen_t addressLength = sizeof(address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
        ::close(fd);
        return false;
    }
    m_state->socket = fd;
    m_state->portId = address.nl_pid;
    if (!requestDump()) {
        ::close(fd);
        m_state->socket = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DefaultRouteMonitor::readMessages);
    return true;
}

bool DefaultRouteMonitor::requestDump()
{
    State& state = *m_state;
    if (state.dumpFamily != 0) {
        state.dumpAgain = true;
        return true;
    }
    state.dumped.clear();
    state.dumpAgain = false;
    return askRoutes(AF_INET);
}

// One family at a time: while a dump is running the kernel refuses another.
bool DefaultRouteMonitor::askRoutes(int family)
{
    State& state = *m_state;
    struct {
        nlmsghdr header;
        rtmsg route;
    } request {};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = state.dumpSequence = ++state.sequence;
    request.route.rtm_family = static_cast<unsigned char>(family);
    state.dumpFamily = family;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = -1;
    do
        sent = ::sendto(state.socket, &request, request.header.nlmsg_len, 0,
                        reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(request.header.nlmsg_len);
}

void DefaultRouteMonitor::readMessages()
{
    State& state = *m_state;
    const bool wasPresent = m_hasDefaultRoute;
    auto redump = [&] {
        if (!requestDump())
            state.failed = true;
    };
    auto finishDump = [&] {
        if (std::exchange(state.dumpInterrupted, false) || state.dumpAgain) {
            state.dumpFamily = 0;
            redump();
            return;
        }
        if (state.dumpFamily == AF_INET) {
            if (!askRoutes(AF_INET6))
                state.failed = true;
            return;
        }
        state.dumpFamily = 0;
        state.routes = std::move(state.dumped);
        state.dumped.clear();
        if (!m_ready) {
            m_ready = true;
            state.becameReady = true;
        }
    };
    // On the stack: the heap keeps no hole of it between the routes read.
    nlmsghdr buffer[defaultRouteMonitorBufferSize / sizeof(nlmsghdr)];
    while (!state.failed) {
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
                // The kernel dropped events: only a new dump tells what is
                // there now. A dump being read goes on (its answers are held
                // back, not dropped) and is read again once it ends.
                redump();
                continue;
            }
            state.failed = true;
            break;
        }
        if (static_cast<std::size_t>(received) > sizeof buffer) {
            redump(); // cut short: treated as lost
            continue;
        }
        if (sender.nl_pid != 0)
            continue; // not from the kernel
        int remaining = static_cast<int>(received);
        for (const nlmsghdr* header = buffer;
             NLMSG_OK(header, remaining) && !state.failed; header = NLMSG_NEXT(header, remaining)) {
            const bool fromDump = state.dumpFamily != 0 && header->nlmsg_pid == state.portId
                                  && header->nlmsg_seq == state.dumpSequence;
            if (fromDump && (header->nlmsg_flags & NLM_F_DUMP_INTR))
                state.dumpInterrupted = true;
            switch (header->nlmsg_type) {
            case NLMSG_DONE:
                if (fromDump)
                    finishDump();
                break;
            case NLMSG_ERROR:
                if (fromDump) {
                    // A dump the kernel refuses cannot be followed.
                    int error = -EPROTO;
                    if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
                        error = static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                    if (error != 0)
                        state.failed = true;
                }
                break;
            case RTM_NEWROUTE:
            case RTM_DELROUTE: {
                const auto message = defaultRouteMonitorParseRoute(header);
                if (!message)
                    break;
                if (fromDump) {
                    if (message->leadsSomewhere)
                        state.dumped.insert(message->key);
                    break;
                }
                const bool added = header->nlmsg_type == RTM_NEWROUTE;
                if (added && !(header->nlmsg_flags & NLM_F_REPLACE)) {
                    if (message->leadsSomewhere) {
                        state.routes.insert(message->key);
                        if (state.dumpFamily != 0)
                            state.dumped.insert(message->key);
                    }
                    break;
                }
                // A deletion, or a replacement whose old route goes unnamed:
                // what is certain is applied now, the rest read again.
                const bool known = state.routes.erase(message->key) > 0;
                state.dumped.erase(message->key);
                if (added && message->leadsSomewhere) {
                    state.routes.insert(message->key);
                    if (state.dumpFamily != 0)
                        state.dumped.insert(message->key);
                }
                if (added || !known || state.dumpFamily != 0)
                    redump();
                break;
            }
            case RTM_NEWLINK:
                if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))
                    && !(static_cast<const ifinfomsg*>(NLMSG_DATA(header))->ifi_flags & IFF_UP))
                    redump();
                break;
            case RTM_DELLINK:
            case RTM_DELADDR:
                redump();
                break;
            default:
                break;
            }
        }
    }

    if (state.failed) {
        fail();
        return;
    }
    if (m_ready)
        m_hasDefaultRoute = !state.routes.empty();
    if (std::exchange(state.becameReady, false)) {
        emit ready(m_hasDefaultRoute);
        return;
    }
    // Last: a listener may end the monitor.
    if (m_ready && m_hasDefaultRoute != wasPresent)
        emit defaultRouteChanged(m_hasDefaultRoute);
}

void DefaultRouteMonitor::fail()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_state->socket >= 0)
        ::close(m_state->socket);
    m_state->socket = -1;
    m_state->failed = true;
    emit failed();
}

} // namespace KestranePlatform
