#pragma once

#include <QString>
#include <QStringList>

// Modules of our own (the web pages' engine, the media engine) that a layer
// loads when it first needs them, so that a start never loads what they link.
// Once loaded, a module stays for the whole process.
namespace KestraneFoundation::LoadedModule {

// Where a module is looked for, in order: the application's Frameworks
// folder, then where the build put it (for the programs of the build tree).
QStringList candidates(const QString& fileName, const QString& builtPath);

struct Symbol {
    // None when no candidate could be loaded with the symbol.
    void* address = nullptr;
    // Why not, naming `what` ("the media module"); empty when it was found.
    QString failure;
};

// The symbol from the first candidate that exists and loads with it.
Symbol load(const QStringList& candidates, const char* symbol, const QString& what);

// What a module's factory made, or why there is none.
template <class Engine>
struct LoadedEngine {
    Engine* engine = nullptr;
    QString failure;
};

// Logs why a module could not be loaded.
void warnUnloaded(const QString& failure);

// The engine made by the factory (`Engine* factory()`, exported by that name)
// of the first candidate that loads with it; the failure logged when none does.
template <class Engine>
LoadedEngine<Engine> loadEngine(const QStringList& candidates, const char* factory, const QString& what)
{
    const Symbol symbol = load(candidates, factory, what);
    if (!symbol.address) {
        warnUnloaded(symbol.failure);
        return {nullptr, symbol.failure};
    }
    return {reinterpret_cast<Engine* (*)()>(symbol.address)(), {}};
}

} // namespace KestraneFoundation::LoadedModule
