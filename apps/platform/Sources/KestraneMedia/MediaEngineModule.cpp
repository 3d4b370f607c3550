#include <KestraneMedia/MediaEngineModule.h>

#include <KestraneMedia/MediaEngine.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

namespace KestraneMedia {

namespace {

Q_LOGGING_CATEGORY(mediaEngineLog, "kestrane.media")

const LoadedMediaEngine& processMediaEngine()
{
    static const LoadedMediaEngine loaded = [] {
        LoadedMediaEngine result = loadMediaEngine(mediaEngineCandidates());
        if (!result.engine)
            qCWarning(mediaEngineLog).noquote() << result.failure;
        return result;
    }();
    return loaded;
}

} // namespace

QStringList mediaEngineCandidates()
{
    const QString fileName = QStringLiteral(KESTRANE_MEDIA_ENGINE_FILE_NAME);
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Frameworks/") + fileName);
    candidates << QStringLiteral(KESTRANE_MEDIA_ENGINE_MODULE);
    return candidates;
}

LoadedMediaEngine loadMediaEngine(const QStringList& candidates)
{
    LoadedMediaEngine loaded;
    QStringList failures;
    for (const QString& candidate : candidates) {
        if (!QFileInfo::exists(candidate))
            continue;
        auto* library = new QLibrary(QDir::cleanPath(candidate));
        if (library->load()) {
            const auto factory = reinterpret_cast<MediaEngineFactory>(library->resolve(mediaEngineFactoryName));
            if (factory) {
                // Kept loaded: the engine's objects live as long as the process.
                loaded.engine = factory();
                return loaded;
            }
        }
        failures << library->errorString();
        library->unload();
        delete library;
    }
    loaded.failure = failures.isEmpty()
                         ? QStringLiteral("the media module is not installed")
                         : QStringLiteral("the media module could not be loaded: ") + failures.join(QStringLiteral("; "));
    return loaded;
}

MediaEngine* mediaEngine()
{
    return processMediaEngine().engine;
}

QString mediaEngineUnavailableReason()
{
    return processMediaEngine().failure;
}

} // namespace KestraneMedia
