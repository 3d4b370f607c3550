/*
 * Names per-account files by a hash of the account id and clears out those of other accounts.
 * Removal recomputes the kept name and tests each entry against the same pattern, so naming and
 * matching must change together. A separate helper classifies captured exceptions.
 */
#include <KestraneDocuments/Support/AccountFiles.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Hashing.h>

#include <QDir>
#include <QFile>

#include <algorithm>

namespace KestraneDocuments {

QString accountFileName(const QString& accountID)
{
    return KestraneFoundation::sha256Hex(accountID) + QStringLiteral(".json");
}

bool isAccountFileName(const QString& name)
{
    if (!name.endsWith(QLatin1String(".json")))
        return false;
    // Dropping the five characters of ".json" must leave 64 hex digits; upper-case ones do not
    // match.
    const QString stem = name.chopped(5);
    return stem.size() == 64 && std::all_of(stem.begin(), stem.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

void removeOtherAccountFiles(const QString& root, const QString& keepingAccountID)
{
    const QDir folder(root);
    if (!folder.exists())
        return;
    const QString kept = accountFileName(keepingAccountID);
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        // The result is ignored, so one file that cannot be removed does not stop the rest.
        if (name != kept && isAccountFileName(name))
            QFile::remove(folder.filePath(name));
    }
}

bool isCancellationError(const std::exception_ptr& error)
{
    try {
        // Rethrowing lets the catch clauses test the held type; the pointer must not be null.
        std::rethrow_exception(error);
    } catch (const KestraneFoundation::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace KestraneDocuments
