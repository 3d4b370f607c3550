/*
 * Builds each logging category on the first call of its function and returns the same object from
 * then on. The category's name starts with the subsystem text, which is itself worked out once, by
 * whichever caller needs it first.
 */
#include "KestraneLog.h"

#include <KestraneFoundation/BuildSettings.h>
#include <KestranePlatform/ApplicationBundle.h>

#include <string>

namespace KestraneLog {

namespace {

// QLoggingCategory keeps the pointer to its name: the text lives as long as
// the category.
struct Category {
    // Must stay declared before category: members are initialised in declaration order, and
    // category is given the pointer from name.c_str().
    std::string name;
    QLoggingCategory category;
    explicit Category(const char* suffix)
        : name((subsystem() + QLatin1Char('.') + QLatin1String(suffix)).toStdString()), category(name.c_str())
    {
    }
};

} // namespace

const QString& subsystem()
{
    static const QString value = KestranePlatform::ApplicationBundle::main().identifier().value_or(
        QString::fromLatin1(KestraneFoundation::BuildSettings::developmentBundleIdentifier));
    return value;
}

#define KESTRANE_LOG_CATEGORY(function, text)      \
    const QLoggingCategory& function()             \
    {                                              \
        static const Category instance(text);     \
        return instance.category;                  \
    }

KESTRANE_LOG_CATEGORY(app, "App")
KESTRANE_LOG_CATEGORY(capture, "Capture")
KESTRANE_LOG_CATEGORY(sync, "Sync")
KESTRANE_LOG_CATEGORY(assistant, "Assistant")
KESTRANE_LOG_CATEGORY(phone, "Phone")
KESTRANE_LOG_CATEGORY(updates, "Updates")

#undef KESTRANE_LOG_CATEGORY

} // namespace KestraneLog
