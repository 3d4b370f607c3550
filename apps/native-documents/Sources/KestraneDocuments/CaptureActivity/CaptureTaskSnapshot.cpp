/*
 * Turns a response body into a task snapshot and refuses one that contradicts itself. The coders
 * handle single date and status values during the field-by-field read; the checks across fields
 * run afterwards on the finished object.
 */
#include <KestraneDocuments/CaptureActivity/CaptureTaskSnapshot.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/DateCoding.h>

#include <set>

namespace KestraneDocuments {

using namespace KestraneFoundation;

Json CaptureTaskDateCoder::encode(const QDateTime& date) const
{
    return formatISO8601WithFractionalSeconds(date).toStdString();
}

QDateTime CaptureTaskDateCoder::decode(const Json& json, const JSONPath& path) const
{
    if (!json.is_string())
        throwJSONTypeMismatch(path, "date string", json);
    // A value that is not a string is a type mismatch, while a string that does not parse is a
    // contract error.
    const auto parsed = parseISO8601(QString::fromStdString(json.get_ref<const std::string&>()));
    if (!parsed)
        throwContractInvalid("activity_date");
    return *parsed;
}

Json CaptureTaskStatusCoder::encode(CaptureTask::Status status) const
{
    return wireString(status);
}

CaptureTask::Status CaptureTaskStatusCoder::decode(const Json& json, const JSONPath& path) const
{
    if (!json.is_string())
        throwJSONTypeMismatch(path, "string", json);
    // Falling back to unknown keeps one unfamiliar status from failing the whole snapshot.
    return enumFromWireString<CaptureTask::Status>(std::string_view(json.get_ref<const std::string&>()))
        .value_or(CaptureTask::Status::unknown);
}

CaptureTaskSnapshot CaptureTaskSnapshot::decode(const QByteArray& bytes)
{
    CaptureTaskSnapshot snapshot = decodeJSONBytes<CaptureTaskSnapshot>(bytes);
    if (snapshot.generation < 0)
        throwContractInvalid("activity_snapshot");
    std::set<QString> taskIds;
    std::int64_t running = 0;
    std::int64_t waiting = 0;
    for (const CaptureTask& task : snapshot.tasks) {
        // insert reports false for an id already present, which rejects the repeat.
        if (!taskIds.insert(task.taskId).second)
            throwContractInvalid("activity_snapshot");
        running += task.status == CaptureTask::Status::running ? 1 : 0;
        waiting += task.status == CaptureTask::Status::waiting ? 1 : 0;
    }
    // Tasks of other statuses, unknown included, count toward neither total. Two running, one
    // waiting and one complete require exactly 2 and 1.
    if (snapshot.runningCount != running || snapshot.waitingCount != waiting)
        throwContractInvalid("activity_snapshot");
    return snapshot;
}

} // namespace KestraneDocuments
