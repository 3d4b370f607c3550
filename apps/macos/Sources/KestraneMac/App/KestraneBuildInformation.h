#pragma once

#include <KestraneMac/Updates/KestraneUpdateChannel.h>

#include <QString>
#include <QVariantMap>

namespace KestraneMac {

class APIEnvironment;

// The running build as the settings screen describes it; display labels only.
struct KestraneBuildInformation {
    QString marketingVersion;
    QString buildNumber;
    QString apiEnvironment;
    QString updateChannel;

    static KestraneBuildInformation from(const QVariantMap& infoDictionary, const APIEnvironment& apiEnvironment,
                                         KestraneUpdateChannel updateChannel);
    // The running build's: main bundle, current environment and channel.
    static KestraneBuildInformation current();
    // "Version 1.2 (42) · Test API · Dev updates"
    QString summary() const;

    bool operator==(const KestraneBuildInformation&) const = default;
};

} // namespace KestraneMac
