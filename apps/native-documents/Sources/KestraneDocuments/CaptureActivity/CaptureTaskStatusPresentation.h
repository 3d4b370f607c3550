#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace KestraneDocuments {

struct CaptureTaskSnapshot;

// One line of what a capture's background work is doing: a state, and the
// titles to show for it.
struct CaptureTaskStatusPresentation {
    enum class State { idle, running, waiting, unavailable };

    State state = State::idle;
    std::vector<QString> titles;

    CaptureTaskStatusPresentation() = default;
    CaptureTaskStatusPresentation(State state, std::vector<QString> titles)
        : state(state), titles(std::move(titles)) {}
    // stale: the poller's last fetch failed or was refused.
    CaptureTaskStatusPresentation(const std::optional<CaptureTaskSnapshot>& snapshot, bool stale);

    bool operator==(const CaptureTaskStatusPresentation&) const = default;
};

} // namespace KestraneDocuments
