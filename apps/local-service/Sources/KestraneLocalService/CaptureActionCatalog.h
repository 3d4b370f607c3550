#pragma once

#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <optional>

// The capture action catalog of each account and the external links of its
// projects, as the catalog routes serve them.
namespace KestraneLocalService {

// The action definition whose current version has this id.
std::optional<QUuid> catalogDefinitionID(LocalService& service, const QString& account, const QUuid& versionID);
// The pinned-action answer for a version of the account's catalog.
std::optional<KestraneFoundation::Json> catalogPinnedAction(LocalService& service, const QString& account,
                                                            const QUuid& versionID);

} // namespace KestraneLocalService
