#pragma once

#include <QString>

#include <cstddef>
#include <optional>

namespace KestraneMac {

// A conversation started from a note's composer card, handed once to the
// main assistant: the thread, whether it goes on by voice, and the turn to
// follow when the service started one.
struct ArtifactAssistantRoute {
    QString id;
    bool voice = false;
    std::optional<QString> turnID;
    bool operator==(const ArtifactAssistantRoute&) const = default;
};

std::size_t qHash(const ArtifactAssistantRoute& route, std::size_t seed = 0) noexcept;

} // namespace KestraneMac
