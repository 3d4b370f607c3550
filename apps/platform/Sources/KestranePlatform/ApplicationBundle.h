#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace KestranePlatform {

// The folder that plays the application bundle's role:
//   Kestrane.app/Contents/MacOS/<executable>
//   Kestrane.app/Contents/Helpers/<helper>
//   Kestrane.app/Contents/Resources/
//   Kestrane.app/Contents/Info.json   (identifier and build keys)
// An executable outside such a layout is its own bundle: its folder, no
// resources folder and no information.
class ApplicationBundle {
public:
    // The bundle of the running executable.
    static ApplicationBundle main();
    // The bundle containing an executable at the given path.
    static ApplicationBundle containing(const QString& executablePath);

    QString bundlePath() const { return m_bundlePath; }
    std::optional<QString> resourcesPath() const { return m_resourcesPath; }
    std::optional<QString> executablePath() const { return m_executablePath; }
    std::optional<QString> identifier() const;
    // A string value of the bundle's information, or none.
    std::optional<QString> infoString(const QString& key) const;
    // Every value of the bundle's information as read (empty without one).
    const QVariantMap& information() const { return m_info; }

private:
    QString m_bundlePath;
    std::optional<QString> m_resourcesPath;
    std::optional<QString> m_executablePath;
    QVariantMap m_info;
};

} // namespace KestranePlatform
