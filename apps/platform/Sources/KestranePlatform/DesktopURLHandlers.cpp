#include <KestranePlatform/DesktopURLHandlers.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

// GIO's headers name struct members after Qt's keywords.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace KestranePlatform::DesktopURLHandlers {

namespace {

Q_LOGGING_CATEGORY(desktopURLHandlersLog, "kestrane.platform.urlhandlers")

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GAppInfo, GObjectRelease>;

AppInfo defaultFor(const QString& scheme)
{
    if (scheme.isEmpty())
        return nullptr;
    return AppInfo(g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData()));
}

bool inSandbox()
{
    return QFileInfo::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP");
}

} // namespace

std::optional<QString> handlerFor(const QString& scheme)
{
    const AppInfo app = defaultFor(scheme);
    if (!app)
        return std::nullopt;
    const char* id = g_app_info_get_id(app.get());
    return id ? std::optional<QString>(QString::fromUtf8(id)) : std::nullopt;
}

bool open(const QUrl& url)
{
    const QByteArray address = url.toEncoded();
    const AppInfo app = defaultFor(url.scheme());
    GError* error = nullptr;
    bool opened = false;
    if (app) {
        GList uris{};
        uris.data = const_cast<char*>(address.constData());
        opened = g_app_info_launch_uris(app.get(), &uris, nullptr, &error);
    } else if (inSandbox()) {
        opened = g_app_info_launch_default_for_uri(address.constData(), nullptr, &error);
    }
    if (error) {
        qCWarning(desktopURLHandlersLog) << "cannot open a" << url.scheme() << "address:" << error->message;
        g_error_free(error);
    }
    return opened;
}

} // namespace KestranePlatform::DesktopURLHandlers
