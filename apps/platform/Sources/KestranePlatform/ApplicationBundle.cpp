#include <KestranePlatform/ApplicationBundle.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace KestranePlatform {

ApplicationBundle ApplicationBundle::main()
{
    if (!QCoreApplication::instance())
        return containing(QCoreApplication::applicationFilePath());
    // Read once: a start asks for it from many places, and the running
    // executable's path and information stay as they were when it started
    // (an update is swapped in only as the application quits).
    static const ApplicationBundle running = containing(QCoreApplication::applicationFilePath());
    return running;
}

ApplicationBundle ApplicationBundle::containing(const QString& executablePath)
{
    ApplicationBundle bundle;
    const QFileInfo exe(executablePath);
    bundle.m_executablePath = exe.absoluteFilePath();
    QDir dir = exe.absoluteDir();
    const QString dirName = dir.dirName();
    QDir contents = dir;
    const bool inLayout = (dirName == QLatin1String("MacOS") || dirName == QLatin1String("Helpers")) && contents.cdUp()
        && contents.dirName() == QLatin1String("Contents");
    if (!inLayout) {
        bundle.m_bundlePath = dir.absolutePath();
        return bundle;
    }
    QDir root = contents;
    root.cdUp();
    bundle.m_bundlePath = root.absolutePath();
    const QString resources = contents.absoluteFilePath(QStringLiteral("Resources"));
    if (QFileInfo(resources).isDir())
        bundle.m_resourcesPath = resources;
    QFile info(contents.absoluteFilePath(QStringLiteral("Info.json")));
    if (info.open(QIODevice::ReadOnly)) {
        // The information file is flat: string keys and values only, so the
        // sorted QJsonObject is fine here.
        const auto doc = QJsonDocument::fromJson(info.readAll());
        if (doc.isObject())
            bundle.m_info = doc.object().toVariantMap();
    }
    return bundle;
}

std::optional<QString> ApplicationBundle::identifier() const
{
    return infoString(QStringLiteral("CFBundleIdentifier"));
}

std::optional<QString> ApplicationBundle::infoString(const QString& key) const
{
    const auto it = m_info.find(key);
    if (it == m_info.end() || it->typeId() != QMetaType::QString || it->toString().isEmpty())
        return std::nullopt;
    return it->toString();
}

} // namespace KestranePlatform
