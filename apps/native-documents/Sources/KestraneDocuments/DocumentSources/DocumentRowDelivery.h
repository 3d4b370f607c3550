#pragma once

#include <QString>

#include <optional>

namespace KestraneDocuments {

// Whether one repeatable-group row, or one section, reached its destination.
struct DocumentRowDelivery {
    enum class State { sent, notSent, unconfirmed };

    State state = State::notSent;
    std::optional<QString> message;
    std::optional<QString> lastSentAt;
    std::optional<QString> destinationLabel;

    bool operator==(const DocumentRowDelivery&) const = default;
};

} // namespace KestraneDocuments
