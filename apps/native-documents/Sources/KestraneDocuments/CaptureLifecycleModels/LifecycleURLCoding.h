#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QUrl>

namespace KestraneDocuments {

// A URL travels as its text. Reading refuses text that does not form a URL
// (empty text, blanks, broken escapes); a relative reference still reads, so
// that the reads that need a scheme and a host can refuse it with their own code.
struct LifecycleURLCoder {
    KestraneFoundation::Json encode(const QUrl& url) const;
    QUrl decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const;
};

inline constexpr LifecycleURLCoder lifecycleURL{};

// Whether a host names this machine's loopback interface.
bool isLoopbackHost(const QString& host);

} // namespace KestraneDocuments
