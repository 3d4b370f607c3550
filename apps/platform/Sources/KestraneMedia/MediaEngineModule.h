#pragma once

#include <KestraneFoundation/LoadedModule.h>

#include <QString>
#include <QStringList>

namespace KestraneMedia {

class MediaEngine;

// The engine, or why it could not be loaded.
using LoadedMediaEngine = KestraneFoundation::LoadedModule::LoadedEngine<MediaEngine>;

// The media engine of this process, its module loaded on the first call and
// kept for the life of the process. When it cannot be loaded, the reason is
// logged once and every call answers none.
MediaEngine* mediaEngine();
// Why the media engine could not be loaded; empty when it was (loads it).
QString mediaEngineUnavailableReason();

// Where the module is looked for, in order: the application's Frameworks
// folder, then where the build put it.
QStringList mediaEngineCandidates();
// Loads the first of the candidates that exists and offers the engine; the
// library stays loaded once it did.
LoadedMediaEngine loadMediaEngine(const QStringList& candidates);

} // namespace KestraneMedia
