#pragma once

#include <QString>

#include <optional>

class QUrl;

// The programs the desktop opens addresses of a scheme with ("mailto"), read
// through GIO as the desktop's own launchers read them: the default for
// "x-scheme-handler/<scheme>" in the mimeapps.list files of the user's and
// the system's configuration and data folders, or else an installed
// application that declares the scheme. A launcher such as xdg-open starts
// whether or not the desktop has such a program, so its start says nothing
// about whether the address was taken.
namespace KestranePlatform::DesktopURLHandlers {

// The desktop file id of the scheme's program ("org.example.Mail.desktop");
// none when the desktop names none.
std::optional<QString> handlerFor(const QString& scheme);

// Opens the address with its scheme's program; false when the desktop names
// none or the program could not be started. Inside a sandbox, where the
// desktop's programs are out of sight, the desktop's portal chooses one.
bool open(const QUrl& url);

} // namespace KestranePlatform::DesktopURLHandlers
