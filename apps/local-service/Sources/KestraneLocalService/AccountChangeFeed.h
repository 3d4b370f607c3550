#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace KestraneLocalService {

class LocalService;

// The account's change log and push channel. Every write of an artifact or a
// task appends a change with the next revision (a tombstone for a deletion)
// and tells the account's open event streams; other writes publish the topic
// that names them ("projectContent", "access").

// `data` is the artifact as the service answers it; none when deleted.
void recordArtifactChange(LocalService& service, const QString& account, const QString& artifactId,
                          const std::optional<KestraneFoundation::Json>& data);
// The task as it is now, or a tombstone when it is gone.
void recordTaskChange(LocalService& service, const QString& account, const QString& taskId);
void publishAccountTopics(LocalService& service, const QString& account, const QStringList& topics);

} // namespace KestraneLocalService
