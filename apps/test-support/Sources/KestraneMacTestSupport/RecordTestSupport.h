/*
 * Takes records from JSON text to typed values and back through KestraneFoundation's coding
 * functions, for tests of those records. Decoding parses the text first and then decodes the
 * parsed value; encoding can stop at the JSON value, whose members a test can look at, or go on to
 * text.
 */
#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

#include <string>

namespace KestraneMacTests {

using KestraneFoundation::Json;
using KestraneFoundation::decodeJSON;

template <class T>
T decodeText(const std::string& text)
{
    return KestraneFoundation::decodeJSON<T>(KestraneFoundation::parseJSON(text));
}

template <class T>
bool decodes(const std::string& text)
{
    // Only a JSONDecodingError counts as a refusal and gives false; an exception of another type
    // passes through to the caller.
    try {
        (void)decodeText<T>(text);
        return true;
    } catch (const KestraneFoundation::JSONDecodingError&) {
        return false;
    }
}

template <class T>
std::string encodeText(const T& value)
{
    return KestraneFoundation::serializeJSON(KestraneFoundation::encodeJSON(value)).toStdString();
}

template <class T>
Json encodeValue(const T& value)
{
    return KestraneFoundation::encodeJSON(value);
}

// The member names of an encoded object, in order.
inline std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// A minimal valid artifact, to which a test adds or removes members.
inline Json minimalArtifactJSON()
{
    return Json::parse(R"({"artifactId":"a1","type":"note","source":"desktop_capture","title":"T","status":"ready",
        "tags":[],"timestamp":"2024-05-01T10:00:00Z","createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z"})");
}

} // namespace KestraneMacTests
