#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <tuple>

namespace KestraneDocuments {

// One external link of a project: a project of an outside system reached
// through an integration connection. Every key is required.
struct DocumentProjectLink {
    struct Readiness {
        bool ready = false;
        // The service's reason code; carried, not interpreted.
        QString code;

        static auto jsonFields()
        {
            using KestraneFoundation::field;
            return std::tuple{field("ready", &Readiness::ready), field("code", &Readiness::code)};
        }
        bool operator==(const Readiness&) const = default;
    };

    QUuid linkId;
    QUuid projectId;
    QUuid connectionId;
    QString provider;
    QString externalProjectName;
    // Carried, not interpreted.
    QString status;
    Readiness readiness;

    const QUuid& id() const { return linkId; }

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = DocumentProjectLink;
        return std::tuple{field("linkId", &T::linkId),
                          field("projectId", &T::projectId),
                          field("connectionId", &T::connectionId),
                          field("provider", &T::provider),
                          field("externalProjectName", &T::externalProjectName),
                          field("status", &T::status),
                          field("readiness", &T::readiness)};
    }
    bool operator==(const DocumentProjectLink&) const = default;
};

} // namespace KestraneDocuments
