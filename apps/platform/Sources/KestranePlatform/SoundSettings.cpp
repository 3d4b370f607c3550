/*
 * Opens the desktop's sound settings by trying a fixed list of programs in order and launching the
 * first one that is installed and starts. A function set through setOpener() takes over the whole
 * search, and its answer is returned unchanged.
 */
#include <KestranePlatform/SoundSettings.h>

#include <QProcess>
#include <QStandardPaths>

namespace KestranePlatform::SoundSettings {

namespace {

// Handing out a reference to one static lets open() read and setOpener() replace the same
// function.
std::function<bool()>& soundSettingsOpener()
{
    static std::function<bool()> opener;
    return opener;
}

} // namespace

QList<Program> candidates()
{
    return {
        {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}},
        {QStringLiteral("pavucontrol-qt"), {}},
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
        {QStringLiteral("xfce4-mixer"), {}},
    };
}

bool open()
{
    if (soundSettingsOpener())
        return soundSettingsOpener()();
    for (const Program& program : candidates()) {
        const QString path = QStandardPaths::findExecutable(program.executable);
        if (path.isEmpty())
            continue;
        if (QProcess::startDetached(path, program.arguments))
            return true;
    }
    return false;
}

void setOpener(std::function<bool()> opener)
{
    soundSettingsOpener() = std::move(opener);
}

} // namespace KestranePlatform::SoundSettings
