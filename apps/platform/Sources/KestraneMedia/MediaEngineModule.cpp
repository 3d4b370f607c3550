#include <KestraneMedia/MediaEngineModule.h>

#include <KestraneMedia/MediaEngine.h>

#include <KestraneFoundation/LoadedModule.h>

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
    return KestraneFoundation::LoadedModule::candidates(QStringLiteral(KESTRANE_MEDIA_ENGINE_FILE_NAME),
                                                        QStringLiteral(KESTRANE_MEDIA_ENGINE_MODULE));
}

LoadedMediaEngine loadMediaEngine(const QStringList& candidates)
{
    const auto symbol = KestraneFoundation::LoadedModule::load(candidates, mediaEngineFactoryName,
                                                               QStringLiteral("the media module"));
    if (!symbol.address)
        return {nullptr, symbol.failure};
    return {reinterpret_cast<MediaEngineFactory>(symbol.address)(), {}};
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
