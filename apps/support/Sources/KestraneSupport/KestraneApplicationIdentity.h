#pragma once

#include <QString>

// How the application names itself to Qt: the maker "Kestrane" and the
// build's bundle identifier, so that each build channel keeps a settings file
// of its own ($XDG_CONFIG_HOME/Kestrane/<bundle identifier>.conf).
namespace KestraneMac::KestraneApplicationIdentity {

inline constexpr const char organizationName[] = "Kestrane";

// Call once, before the first QSettings is made.
void apply(const QString& bundleIdentifier);

} // namespace KestraneMac::KestraneApplicationIdentity
