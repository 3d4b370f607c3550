#include <KestraneMac/Capture/MeetNativeHostInstaller.h>

#include <KestraneSupport/KestraneLog.h>

#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/BuildSettings.h>
#include <KestraneFoundation/JSONCoding.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>
#include <unistd.h>

namespace KestraneMac::MeetNativeHostInstaller {

namespace Contract = KestraneMeetBridgeCore::KestraneMeetBridgeContract;

namespace {

// The helper inside the bundle, when it is an executable file there.
std::optional<QString> helperPath(const KestranePlatform::ApplicationBundle& bundle)
{
    const QString path = QDir::cleanPath(QDir(bundle.bundlePath()).absoluteFilePath(helperRelativePath));
    const QFileInfo info(path);
    if (!info.isFile() || ::access(QFile::encodeName(path).constData(), X_OK) != 0)
        return std::nullopt;
    return path;
}

} // namespace

// Levels: the messages meant for the default level of the system log go out as
// info, those meant for its info level as debug, failures as warnings.

QStringList manifestFolders(const QString& configurationFolder)
{
    const QDir root(configurationFolder);
    return {
        root.filePath(QStringLiteral("google-chrome/NativeMessagingHosts")),
        // Chrome's beta and unstable channels keep a configuration of their own.
        root.filePath(QStringLiteral("google-chrome-beta/NativeMessagingHosts")),
        root.filePath(QStringLiteral("google-chrome-unstable/NativeMessagingHosts")),
        root.filePath(QStringLiteral("chromium/NativeMessagingHosts")),
    };
}

QByteArray manifest(const QString& bundleIdentifier, const QString& helperPath)
{
    using KestraneFoundation::Json;
    Json origins = Json::array();
    for (const QString& origin : Contract::allowedExtensionOrigins(bundleIdentifier))
        origins.push_back(origin.toStdString());
    // Keys in sorted order, as Chrome's own tools write them.
    Json object = Json::object();
    object["allowed_origins"] = std::move(origins);
    object["description"] = std::string(manifestDescription.data(), static_cast<size_t>(manifestDescription.size()));
    object["name"] = Contract::nativeHostName(bundleIdentifier).toStdString();
    object["path"] = helperPath.toStdString();
    object["type"] = "stdio";
    return QByteArray::fromStdString(object.dump(2)) + '\n';
}

void install()
{
    install(KestranePlatform::ApplicationBundle::main(),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

void install(const KestranePlatform::ApplicationBundle& bundle, const QString& configurationFolder)
{
    const auto helper = helperPath(bundle);
    if (!helper) {
        qCInfo(KestraneLog::capture(), "Chrome bridge helper is unavailable in this app bundle");
        return;
    }
    const QString identity
        = bundle.identifier().value_or(QString(KestraneFoundation::BuildSettings::developmentBundleIdentifier));
    const QString fileName = Contract::nativeHostName(identity) + QLatin1String(".json");
    const QByteArray contents = manifest(identity, *helper);
    // Each browser's folder is its own installation: one that cannot be written
    // does not keep the other browser from finding the helper. The start says
    // once that the host is installed, however many folders it wrote.
    bool wrote = false;
    for (const QString& folder : manifestFolders(configurationFolder)) {
        try {
            if (configurationFolder.isEmpty())
                throw KestraneFoundation::FileWriteError("no configuration folder");
            KestraneFoundation::createPrivateDirectory(folder);
            const QString path = QDir(folder).filePath(fileName);
            // A manifest that already says exactly this is left as it is: the
            // start does not pay a durable write for every browser each time.
            QFile existing(path);
            if (existing.open(QIODevice::ReadOnly) && existing.size() == contents.size() && existing.readAll() == contents)
                continue;
            existing.close();
            KestraneFoundation::writeFileAtomically(path, contents);
            wrote = true;
        } catch (const std::exception&) {
            qCWarning(KestraneLog::capture(), "Unable to install Chrome native messaging host");
        }
    }
    if (wrote)
        qCDebug(KestraneLog::capture(), "Chrome native messaging host is installed");
}

} // namespace KestraneMac::MeetNativeHostInstaller
