#pragma once

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace DocumentTestSupport {

// JSON text written in a test.
inline KestraneFoundation::Json jsonText(std::string_view text)
{
    return KestraneFoundation::parseJSON(text);
}

// A recorded answer of the service from the fixtures folder.
inline KestraneFoundation::Json loadFixture(const QString& name)
{
    QFile file(QStringLiteral(KESTRANE_DOCUMENTS_FIXTURES) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + name.toStdString());
    return KestraneFoundation::parseJSON(file.readAll());
}

inline QByteArray fixtureBytes(const QString& name)
{
    return KestraneFoundation::serializeJSON(loadFixture(name));
}

// The code of the `invalid` contract error the body raises; "<none>" when it
// raises nothing, "<other>" for any other error.
template <class Body>
std::string contractCode(Body&& body)
{
    try {
        body();
    } catch (const KestraneDocuments::DocumentContractError& e) {
        if (e.kind() != KestraneDocuments::DocumentContractError::Kind::invalid)
            return "<other>";
        return e.code();
    } catch (const std::exception& e) {
        return std::string("<other: ") + e.what() + ">";
    }
    return "<none>";
}

// JSON equality that ignores member order (and 5 against 5.0).
inline bool sameJSON(const KestraneFoundation::Json& a, const KestraneFoundation::Json& b)
{
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

} // namespace DocumentTestSupport
