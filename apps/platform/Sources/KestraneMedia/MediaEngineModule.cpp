/*
 * Loads the media engine's module once for the process and answers with either the engine or the
 * reason it failed, both read from one stored result, so either question may be asked first.
 */
#include <KestraneMedia/MediaEngineModule.h>

#include <KestraneMedia/MediaEngine.h>

#include <KestraneFoundation/LoadedModule.h>

namespace KestraneMedia {

namespace {

const LoadedMediaEngine& processMediaEngine()
{
    // The first caller runs the load and a failure is stored like a success, so it is not tried
    // again.
    static const LoadedMediaEngine loaded = loadMediaEngine(mediaEngineCandidates());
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
    return KestraneFoundation::LoadedModule::loadEngine<MediaEngine>(candidates, mediaEngineFactoryName,
                                                                      QStringLiteral("the media module"));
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
