/*
 * Builds the request that ticks a task, using the caller's time instead of reading the clock.
 */
#include <KestraneMac/Models/TaskRecords.h>

#include <KestraneFoundation/DateCoding.h>

namespace KestraneMac {

TaskUpdateRequest TaskUpdateRequest::marking(bool completed, const QDateTime& now)
{
    TaskUpdateRequest request;
    request.completed = completed;
    if (completed)
        request.completedAt = KestraneFoundation::formatISO8601(now);
    return request;
}

} // namespace KestraneMac
