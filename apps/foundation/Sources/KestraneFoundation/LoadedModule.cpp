#include <KestraneFoundation/LoadedModule.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

namespace KestraneFoundation::LoadedModule {

namespace {

Q_LOGGING_CATEGORY(loadedModuleLog, "kestrane.modules")

} // namespace

void warnUnloaded(const QString& failure)
{
    qCWarning(loadedModuleLog).noquote() << failure;
}

QStringList candidates(const QString& fileName, const QString& builtPath)
{
    QStringList found;
    if (QCoreApplication::instance())
        found << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Frameworks/") + fileName);
    found << builtPath;
    return found;
}

Symbol load(const QStringList& candidates, const char* symbol, const QString& what)
{
    QStringList failures;
    for (const QString& candidate : candidates) {
        if (!QFileInfo::exists(candidate))
            continue;
        auto* library = new QLibrary(QDir::cleanPath(candidate));
        if (library->load()) {
            // Kept loaded: what the module made lives as long as the process.
            if (void* address = reinterpret_cast<void*>(library->resolve(symbol)))
                return {address, {}};
        }
        failures << library->errorString();
        library->unload();
        delete library;
    }
    return {nullptr, failures.isEmpty() ? what + QStringLiteral(" is not installed")
                                        : what + QStringLiteral(" could not be loaded: ")
                                              + failures.join(QStringLiteral("; "))};
}

} // namespace KestraneFoundation::LoadedModule
