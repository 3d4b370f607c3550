#pragma once

#include <KestraneDocuments/DocumentOperations/URLCoding.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace KestraneDocuments {

// A place a background task consulted or found.
struct CaptureTaskSource {
    QString id;
    QString title;
    QString provider;
    std::optional<QUrl> url;

    static auto jsonFields();
    bool operator==(const CaptureTaskSource&) const = default;
};

// One background task of a capture, as the service reports it.
struct CaptureTask {
    enum class Status { waiting, running, complete, failed, cancelled, expired, superseded, unknown };

    QString taskId;
    QString kind;
    QString title;
    Status status = Status::unknown;
    std::optional<QString> objective;
    std::vector<QString> requestedProviders;
    std::vector<CaptureTaskSource> sources;
    std::optional<QDateTime> queuedAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    std::optional<QString> outcome;
    std::optional<QString> resultDetail;
    std::optional<QString> resultSummary;
    QString consumption;
    std::optional<QString> error;

    const QString& id() const { return taskId; }

    // The status as a display word ("Running", "Replaced", ...).
    QString statusLabel() const;
    // The display names of the providers used, else of those asked for,
    // ordered by key and joined with ", ".
    QString sourceLabel() const;
    // How long the task ran until it finished, or until `now`; none before it started.
    std::optional<QString> elapsed(const QDateTime& now) const;
    static QString providerName(const QString& key);

    static auto jsonFields();
    bool operator==(const CaptureTask&) const = default;
};

// The state of a capture's background work at one moment of the service.
struct CaptureTaskSnapshot {
    QUuid captureId;
    std::int64_t generation = 0;
    QString phase;
    QDateTime serverTime;
    std::int64_t runningCount = 0;
    std::int64_t waitingCount = 0;
    std::vector<CaptureTask> tasks;

    // Reads a response body. Fails with the reader's error, with invalid
    // "activity_date" for a date in neither accepted form, and with invalid
    // "activity_snapshot" for a negative generation, a repeated task id or
    // counts that disagree with the tasks.
    static CaptureTaskSnapshot decode(const QByteArray& bytes);

    static auto jsonFields();
    bool operator==(const CaptureTaskSnapshot&) const = default;
};

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::CaptureTask::Status> {
    using E = KestraneDocuments::CaptureTask::Status;
    static constexpr std::array values{std::pair{E::waiting, "waiting"},       std::pair{E::running, "running"},
                                       std::pair{E::complete, "complete"},     std::pair{E::failed, "failed"},
                                       std::pair{E::cancelled, "cancelled"},   std::pair{E::expired, "expired"},
                                       std::pair{E::superseded, "superseded"}, std::pair{E::unknown, "unknown"}};
};

namespace KestraneDocuments {

// Dates of the task snapshot: RFC 3339 with or without fractional seconds;
// anything else is invalid "activity_date". Written with the fraction.
struct CaptureTaskDateCoder {
    KestraneFoundation::Json encode(const QDateTime& date) const;
    QDateTime decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const;
};

// A status text this package does not know reads as unknown.
struct CaptureTaskStatusCoder {
    KestraneFoundation::Json encode(CaptureTask::Status status) const;
    CaptureTask::Status decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const;
};

inline auto CaptureTaskSource::jsonFields()
{
    using KestraneFoundation::field;
    using S = CaptureTaskSource;
    return std::tuple{field("id", &S::id), field("title", &S::title), field("provider", &S::provider),
                      field("url", &S::url, urlText)};
}

inline auto CaptureTask::jsonFields()
{
    using KestraneFoundation::field;
    using T = CaptureTask;
    return std::tuple{field("taskId", &T::taskId),
                      field("kind", &T::kind),
                      field("title", &T::title),
                      field("status", &T::status, CaptureTaskStatusCoder{}),
                      field("objective", &T::objective),
                      field("requestedProviders", &T::requestedProviders),
                      field("sources", &T::sources),
                      field("queuedAt", &T::queuedAt, CaptureTaskDateCoder{}),
                      field("startedAt", &T::startedAt, CaptureTaskDateCoder{}),
                      field("finishedAt", &T::finishedAt, CaptureTaskDateCoder{}),
                      field("outcome", &T::outcome),
                      field("resultDetail", &T::resultDetail),
                      field("resultSummary", &T::resultSummary),
                      field("consumption", &T::consumption),
                      field("error", &T::error)};
}

inline auto CaptureTaskSnapshot::jsonFields()
{
    using KestraneFoundation::field;
    using S = CaptureTaskSnapshot;
    return std::tuple{field("captureId", &S::captureId),
                      field("generation", &S::generation),
                      field("phase", &S::phase),
                      field("serverTime", &S::serverTime, CaptureTaskDateCoder{}),
                      field("runningCount", &S::runningCount),
                      field("waitingCount", &S::waitingCount),
                      field("tasks", &S::tasks)};
}

} // namespace KestraneDocuments
