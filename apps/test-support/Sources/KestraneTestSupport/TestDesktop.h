#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace KestraneTestSupport {

// A desktop of the test's own for the programs that open addresses of a
// scheme ("mailto"): the XDG configuration and data folders, the user's and
// the system's, in a temporary folder, with applications folders that hold
// nothing until a test registers a program. The machine's own programs are out
// of sight.
//
// GLib reads where those folders are once per process, when the desktop is
// first asked: the first TestDesktop of a process points the environment at
// its folders for that moment, has GLib read them, and puts the environment
// back, so that nothing else (Qt's data folders, say) sees them. Every later
// TestDesktop of the process uses the same folders and starts with no program
// registered; isValid() says whether GLib took them. The folders stay for
// the process, in the test session's runtime folder where there is one.
class TestDesktop {
public:
    TestDesktop();
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    // False when GLib had read the folders of another desktop already.
    bool isValid() const { return m_valid; }

    // Installs a program as the scheme's default, as a desktop does: a
    // desktop file that declares the scheme and is named for it in the user's
    // mimeapps.list. The program writes the address it is given to a file
    // that opened() reads. Returns once the desktop reports the program.
    bool registerHandler(const QString& scheme);
    // Takes the scheme's program away again; returns once the desktop
    // reports none.
    bool removeHandler(const QString& scheme);

    // The addresses the registered programs were started with, in order.
    std::vector<QString> opened() const;
    // Waits until a program was started with `count` addresses in all.
    bool waitUntilOpened(std::size_t count, int timeoutMilliseconds = 30000) const;

    // The desktop file id of the scheme's program ("kestrane-test-mailto.desktop").
    static QString handlerID(const QString& scheme);

private:
    void clear();

    bool m_valid = false;
    std::vector<QString> m_schemes;
};

} // namespace KestraneTestSupport
