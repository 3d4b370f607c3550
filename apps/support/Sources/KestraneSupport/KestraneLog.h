#pragma once

#include <QLoggingCategory>
#include <QString>

// The application's logging categories, all under one subsystem: the main
// bundle's identifier, or the development identifier when it has none.
// Category names are "<subsystem>.<Category>", e.g. "com.kestrane.mac.dev.Sync".
namespace KestraneLog {

const QString& subsystem();

const QLoggingCategory& app();
const QLoggingCategory& capture();
const QLoggingCategory& sync();
const QLoggingCategory& assistant();
const QLoggingCategory& phone();
const QLoggingCategory& updates();

} // namespace KestraneLog
