#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace KestranePlatform {

// The desktop's sound settings program, where inputs and outputs are chosen.
namespace SoundSettings {

struct Program {
    QString executable;
    QStringList arguments;
};

// Known programs in order of preference.
QList<Program> candidates();

// Starts the first installed program; answers whether one started.
bool open();

// Replaces how open() starts a program (tests); an empty opener restores the default.
void setOpener(std::function<bool()> opener);

} // namespace SoundSettings

} // namespace KestranePlatform
