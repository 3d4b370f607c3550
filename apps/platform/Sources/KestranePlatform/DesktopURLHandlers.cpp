/*
 * Looks up the program for a URL scheme and hands it an address, calling GIO through function
 * pointers resolved at run time. Both public functions start at gio(), which loads the table on
 * first use and keeps the outcome for the life of the process. Without a table, one names no
 * handler and the other returns false.
 */
#include <KestranePlatform/DesktopURLHandlers.h>

#include <KestraneFoundation/LoadedLibrary.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

// GIO's headers name struct members after Qt's keywords.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace KestranePlatform::DesktopURLHandlers {

namespace {

Q_LOGGING_CATEGORY(desktopURLHandlersLog, "kestrane.platform.urlhandlers")

// GIO is loaded when an address is first handed to the desktop, not at every
// start; GLib itself comes with Qt.
struct GIO {
    // The types come from GIO's own declarations, so a pointer cannot drift from its function's
    // signature. Naming a function inside decltype does not make the program link to it.
    decltype(&::g_app_info_get_default_for_uri_scheme) defaultForScheme = nullptr;
    decltype(&::g_app_info_get_id) id = nullptr;
    decltype(&::g_app_info_launch_uris) launch = nullptr;
    decltype(&::g_app_info_launch_default_for_uri) launchDefault = nullptr;
    decltype(&::g_object_unref) release = nullptr;
    decltype(&::g_error_free) freeError = nullptr;
};

GIO loadGIO()
{
    namespace Loaded = KestraneFoundation::LoadedLibrary;
    const std::string what = "The desktop's application library (GIO)";
    // Its interface has kept this file name since GLib 2.0.
    void* library = Loaded::open("libgio-2.0.so.0", what);
    const auto find = [&](const char* name) { return Loaded::find({library}, name, what); };
    GIO gio;
    gio.defaultForScheme = reinterpret_cast<decltype(gio.defaultForScheme)>(find("g_app_info_get_default_for_uri_scheme"));
    gio.id = reinterpret_cast<decltype(gio.id)>(find("g_app_info_get_id"));
    gio.launch = reinterpret_cast<decltype(gio.launch)>(find("g_app_info_launch_uris"));
    gio.launchDefault = reinterpret_cast<decltype(gio.launchDefault)>(find("g_app_info_launch_default_for_uri"));
    gio.release = reinterpret_cast<decltype(gio.release)>(find("g_object_unref"));
    gio.freeError = reinterpret_cast<decltype(gio.freeError)>(find("g_error_free"));
    return gio;
}

// None when GIO cannot be loaded: then the desktop names no program.
const GIO* gio()
{
    // The exception is caught inside the initialiser, so a failed load counts as a finished
    // initialisation: the empty result stays, the warning is logged once and no later call tries
    // again.
    static const std::optional<GIO> loaded = []() -> std::optional<GIO> {
        try {
            return loadGIO();
        } catch (const std::runtime_error& error) {
            qCWarning(desktopURLHandlersLog) << error.what();
            return std::nullopt;
        }
    }();
    return loaded ? &*loaded : nullptr;
}

// Using gio() unchecked works because unique_ptr skips the deleter for null, and a non-null app
// can only have come from a loaded table.
struct AppInfoRelease {
    void operator()(GAppInfo* app) const { gio()->release(app); }
};
using AppInfo = std::unique_ptr<GAppInfo, AppInfoRelease>;

AppInfo defaultFor(const GIO& gio, const QString& scheme)
{
    // A relative URL has an empty scheme, which leaves nothing to look up.
    if (scheme.isEmpty())
        return nullptr;
    return AppInfo(gio.defaultForScheme(scheme.toUtf8().constData()));
}

bool inSandbox()
{
    return QFileInfo::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP");
}

} // namespace

std::optional<QString> handlerFor(const QString& scheme)
{
    const GIO* loaded = gio();
    if (!loaded)
        return std::nullopt;
    const AppInfo app = defaultFor(*loaded, scheme);
    // The id may be null even for an app that was found. The string belongs to the app, so it is
    // copied into a QString before the app is released on return.
    const char* id = app ? loaded->id(app.get()) : nullptr;
    return id ? std::optional<QString>(QString::fromUtf8(id)) : std::nullopt;
}

bool open(const QUrl& url)
{
    const GIO* loaded = gio();
    if (!loaded)
        return false;
    // Kept in a variable because the launch below reads the bytes through a bare pointer.
    const QByteArray address = url.toEncoded();
    const AppInfo app = defaultFor(*loaded, url.scheme());
    GError* error = nullptr;
    bool opened = false;
    if (app) {
        // A zeroed node has no neighbours, so it is a complete list of one element on the stack,
        // with nothing to free.
        GList addresses{};
        addresses.data = const_cast<char*>(address.constData());
        opened = loaded->launch(app.get(), &addresses, nullptr, &error);
    } else if (inSandbox()) {
        // Reached only without a default program; outside a sandbox that case launches nothing and
        // returns false.
        opened = loaded->launchDefault(address.constData(), nullptr, &error);
    }
    if (error) {
        // The scheme alone: the address may carry the message.
        qCWarning(desktopURLHandlersLog) << "cannot open a" << url.scheme() << "address:" << error->message;
        // The error belongs to the caller once GIO sets it, and its message is read before this
        // frees it.
        loaded->freeError(error);
    }
    return opened;
}

} // namespace KestranePlatform::DesktopURLHandlers
