#pragma once

#include <QLoggingCategory>

namespace KestraneDocuments {

// The documents package logs under "com.kestrane.document-cache".
const QLoggingCategory& documentsLog();

} // namespace KestraneDocuments
