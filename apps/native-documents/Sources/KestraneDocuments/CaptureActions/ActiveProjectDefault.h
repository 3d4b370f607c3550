#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace KestraneDocuments {

// The project a new capture starts in by default: the account's active
// project, but only while it is still one of the usable projects.
struct ActiveProjectDefault {
    ActiveProjectDefault() = delete;

    // activeID when it is given, not marked unavailable and among the
    // available ids (exact text comparison); otherwise none.
    static std::optional<QString> resolve(const std::optional<QString>& activeID, const QSet<QString>& availableIDs,
                                          bool unavailable);
};

} // namespace KestraneDocuments
