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

} // namespace KestraneFoundation::LoadedModule
