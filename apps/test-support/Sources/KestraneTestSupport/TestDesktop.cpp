/*
 * Registers small shell scripts as the default programs for address schemes and reads back what
 * they were started with. Each script appends its address to one log file, which opened() parses
 * and waitUntilOpened() polls. All TestDesktop objects share one set of folders, built on first
 * use by desktopFolders(), so they also share that log and mimeapps.list. Every change is written
 * to disk first and then awaited through DesktopURLHandlers, because the desktop notices changed
 * files only after a delay.
 */
#include <KestraneTestSupport/TestDesktop.h>

#include <KestranePlatform/DesktopURLHandlers.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <optional>

namespace KestraneTestSupport {

namespace {

// The order matters: desktopFolders() pairs these by index with its own list of folders.
constexpr std::array<const char*, 4> desktopVariables{"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
                                                      "XDG_DATA_DIRS"};

// The folders of the process's one test desktop, made on first use and kept
// for the process (GLib keeps their names for as long).
// They live in the test session's runtime folder, which goes with the session.
struct DesktopFolders {
    // QTemporaryDir replaces the XXXXXX with random characters, so test programs running side by
    // side get separate folders. Without XDG_RUNTIME_DIR the system's temporary folder is the
    // parent.
    QTemporaryDir root{qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()) + QStringLiteral("/kestrane-test-desktop-XXXXXX")};
    QString configHome() const { return root.filePath(QStringLiteral("config")); }
    QString dataHome() const { return root.filePath(QStringLiteral("data")); }
    QString applications() const { return dataHome() + QStringLiteral("/applications"); }
    QString mimeapps() const { return configHome() + QStringLiteral("/mimeapps.list"); }
    QString programs() const { return root.filePath(QStringLiteral("programs")); }
    QString openedLog() const { return root.filePath(QStringLiteral("opened")); }
    bool valid = false;
};

// The probe's scheme: registered only while the desktop is first read.
const QString probeScheme = QStringLiteral("x-kestrane-test-probe");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a folder monitor that
    // wakes early reads the old file or the whole new one, never half of it.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// The [Default Applications] of mimeapps.list naming each scheme's program.
bool writeDefaults(const DesktopFolders& folders, const std::vector<QString>& schemes)
{
    // The whole list is rewritten each time, so callers pass every scheme that is to stay
    // registered. For "mailto" the line reads
    // x-scheme-handler/mailto=kestrane-test-mailto.desktop, and an empty vector leaves just the
    // heading.
    QByteArray list = "[Default Applications]\n";
    for (const QString& scheme : schemes)
        list += "x-scheme-handler/" + scheme.toUtf8() + "=" + TestDesktop::handlerID(scheme).toUtf8() + "\n";
    return writeFile(folders.mimeapps(), list);
}

bool writeHandler(const DesktopFolders& folders, const QString& scheme)
{
    // The program appends the address to the log whole, one line each.
    const QString program = folders.programs() + QLatin1Char('/') + scheme;
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(folders.openedLog()) + "'\n";
    // The program is in place and executable before the desktop entry that names it is written, so
    // a newly found entry can be started at once.
    if (!writeFile(program, script)
        || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    // The %u in Exec stands for a single address, which reaches the script as $1.
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Test " + scheme.toUtf8() + "\nExec="
                             + QFile::encodeName(program) + " %u\nMimeType=x-scheme-handler/" + scheme.toUtf8()
                             + ";\nNoDisplay=true\n";
    return writeFile(folders.applications() + QLatin1Char('/') + TestDesktop::handlerID(scheme), entry);
}

bool waitForHandler(const QString& scheme, bool present)
{
    // An empty optional matches only when no program at all is reported, so waiting for absence
    // also fails if some other program answers for the scheme.
    const std::optional<QString> wanted = present ? std::optional<QString>(TestDesktop::handlerID(scheme)) : std::nullopt;
    // The desktop learns of changed files from its folders' monitors.
    return QTest::qWaitFor([&] { return KestranePlatform::DesktopURLHandlers::handlerFor(scheme) == wanted; }, 10000);
}

DesktopFolders& desktopFolders()
{
    // The initializer runs once per process. The object is never deleted, so QTemporaryDir's
    // destructor does not run and the folders outlast every TestDesktop.
    static DesktopFolders* folders = [] {
        auto* made = new DesktopFolders;
        if (!made->root.isValid())
            return made;
        for (const QString& folder : {made->configHome(), made->root.filePath(QStringLiteral("config-system")),
                                      made->applications(), made->root.filePath(QStringLiteral("data-system/applications")),
                                      made->programs()})
            QDir().mkpath(folder);
        // An empty optional marks a variable that was not set, which is later unset again rather
        // than restored as an empty string.
        std::array<std::optional<QByteArray>, desktopVariables.size()> before;
        const std::array<QString, desktopVariables.size()> ours{made->configHome(), made->root.filePath(QStringLiteral("config-system")),
                                                               made->dataHome(), made->root.filePath(QStringLiteral("data-system"))};
        for (std::size_t i = 0; i < desktopVariables.size(); ++i) {
            if (qEnvironmentVariableIsSet(desktopVariables[i]))
                before[i] = qgetenv(desktopVariables[i]);
            qputenv(desktopVariables[i], QFile::encodeName(ours[i]));
        }
        // Asked now, GLib keeps these folders; a probe shows whether it did.
        made->valid = writeHandler(*made, probeScheme) && writeDefaults(*made, {probeScheme})
                      && waitForHandler(probeScheme, true);
        // This runs whether or not the probe was found, so a failed setup leaves the environment
        // as it was too.
        for (std::size_t i = 0; i < desktopVariables.size(); ++i) {
            if (before[i])
                qputenv(desktopVariables[i], *before[i]);
            else
                qunsetenv(desktopVariables[i]);
        }
        QFile::remove(made->applications() + QLatin1Char('/') + TestDesktop::handlerID(probeScheme));
        // The environment already has its old values here, so this wait also shows that the
        // desktop still follows the test's folders without it. A failure at either stage leaves
        // valid false.
        made->valid = made->valid && writeDefaults(*made, {}) && waitForHandler(probeScheme, false);
        return made;
    }();
    return *folders;
}

} // namespace

QString TestDesktop::handlerID(const QString& scheme)
{
    return QStringLiteral("kestrane-test-") + scheme + QStringLiteral(".desktop");
}

TestDesktop::TestDesktop()
{
    m_valid = desktopFolders().valid;
    // The log is shared by the whole process; removing it makes opened() start from an empty list
    // for this object.
    QFile::remove(desktopFolders().openedLog());
}

TestDesktop::~TestDesktop()
{
    clear();
}

void TestDesktop::clear()
{
    const DesktopFolders& folders = desktopFolders();
    // Taking the list out leaves m_schemes empty while the loop below still knows which desktop
    // files to remove.
    const std::vector<QString> schemes = std::exchange(m_schemes, {});
    writeDefaults(folders, {});
    for (const QString& scheme : schemes) {
        QFile::remove(folders.applications() + QLatin1Char('/') + handlerID(scheme));
        // The next desktop of the process starts with none.
        waitForHandler(scheme, false);
    }
    QFile::remove(folders.openedLog());
}

bool TestDesktop::registerHandler(const QString& scheme)
{
    if (!m_valid)
        return false;
    // Registering a scheme twice keeps one entry but writes its files again. The scheme is noted
    // before anything is written, so clear() tidies up even when a later step fails.
    if (std::find(m_schemes.begin(), m_schemes.end(), scheme) == m_schemes.end())
        m_schemes.push_back(scheme);
    return writeHandler(desktopFolders(), scheme) && writeDefaults(desktopFolders(), m_schemes)
           && waitForHandler(scheme, true);
}

bool TestDesktop::removeHandler(const QString& scheme)
{
    if (!m_valid)
        return false;
    // The defaults are rewritten from the schemes that remain, so the other programs stay
    // registered. A scheme that was never registered has no desktop file to remove, and the result
    // is then false.
    m_schemes.erase(std::remove(m_schemes.begin(), m_schemes.end(), scheme), m_schemes.end());
    return writeDefaults(desktopFolders(), m_schemes)
           && QFile::remove(desktopFolders().applications() + QLatin1Char('/') + handlerID(scheme))
           && waitForHandler(scheme, false);
}

std::vector<QString> TestDesktop::opened() const
{
    QFile log(desktopFolders().openedLog());
    std::vector<QString> addresses;
    if (!log.open(QIODevice::ReadOnly))
        return addresses;
    // Splitting "a\nb\n" gives "a", "b" and an empty piece, so two addresses come back; with
    // "a\nb" the unfinished "b" is left for a later read.
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Only whole lines: the program may be writing the last one still.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        addresses.push_back(QString::fromUtf8(lines[i]));
    return addresses;
}

bool TestDesktop::waitUntilOpened(std::size_t count, int timeoutMilliseconds) const
{
    // Each poll reads the log afresh. The count covers everything since this object was made, not
    // since the last call: after one address, waiting for a second takes a count of 2.
    return QTest::qWaitFor([&] { return opened().size() >= count; }, timeoutMilliseconds);
}

} // namespace KestraneTestSupport
