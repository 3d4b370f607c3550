#pragma once

#include <QString>

#include <exception>

namespace KestraneDocuments {

// Per-account cache files are named by the lower-case hex SHA-256 of the
// account id as given, then ".json".
QString accountFileName(const QString& accountID);
bool isAccountFileName(const QString& name);
// Deletes, directly inside the root, every account file but the kept one;
// names this scheme did not make are left alone. Never fails.
void removeOtherAccountFiles(const QString& root, const QString& keepingAccountID);

// Whether the error is a cancellation rather than a failure.
bool isCancellationError(const std::exception_ptr& error);

} // namespace KestraneDocuments
