#pragma once

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace KestraneDocuments {

struct ArtifactSubmissionResult;
struct DocumentSection;

// Whether one repeatable-group row, or one section, reached its destination.
struct DocumentRowDelivery {
    enum class State { sent, notSent, unconfirmed };

    State state = State::notSent;
    std::optional<QString> message;
    std::optional<QString> lastSentAt;
    std::optional<QString> destinationLabel;

    bool needsAttention() const { return state != State::sent; }

    // The delivery of every row or section the submissions (most recent first)
    // report, by row id, or by section id for a row key naming a section's
    // stable key. The most recent finished submission that reports a row
    // decides its state; lastSentAt is the time of the most recent one that
    // reported it sent.
    static std::map<QUuid, DocumentRowDelivery> latest(const std::vector<ArtifactSubmissionResult>& submissions,
                                                       const std::vector<DocumentSection>& sections);

    bool operator==(const DocumentRowDelivery&) const = default;
};

} // namespace KestraneDocuments
