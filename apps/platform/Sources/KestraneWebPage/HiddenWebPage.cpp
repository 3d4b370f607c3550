#include <KestraneWebPage/HiddenWebPage.h>
#include <KestraneWebPage/HiddenWebPageEngine.h>

#include <KestraneFoundation/LoadedModule.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QPointer>
#include <QUrl>

// Qt's own setter of the application-wide shared graphics context (exported by
// Qt GUI, declared in no public header).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace KestraneWebPage {

namespace {

Q_LOGGING_CATEGORY(hiddenWebPageLog, "kestrane.webpage")

struct HiddenWebPageEngineModule {
    HiddenWebPageEngineFactory factory = nullptr;
    QString failure;
};

// The web engine draws with a graphics context shared with the application's.
// Linked into the program, it makes that context before the application
// starts; loaded later, it expects to find it made. Made here, once, on the
// main thread of a GUI application, as the engine would make it.
void makeSharedGraphicsContext()
{
    if (QOpenGLContext::globalShareContext() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    auto* context = new QOpenGLContext;
    context->create();
    qt_gl_set_global_share_context(context);
}

// Loaded once, on the first page, and kept for the life of the process (the
// engine cannot be unloaded once it ran).
const HiddenWebPageEngineModule& hiddenWebPageEngineModule()
{
    static const HiddenWebPageEngineModule module = [] {
        HiddenWebPageEngineModule loaded;
        makeSharedGraphicsContext();
        const auto symbol = KestraneFoundation::LoadedModule::load(
            KestraneFoundation::LoadedModule::candidates(QStringLiteral(KESTRANE_WEBPAGE_ENGINE_FILE_NAME),
                                                         QStringLiteral(KESTRANE_WEBPAGE_ENGINE_MODULE)),
            hiddenWebPageEngineFactoryName, QStringLiteral("the web engine module"));
        loaded.factory = reinterpret_cast<HiddenWebPageEngineFactory>(symbol.address);
        if (loaded.factory)
            return loaded;
        loaded.failure = symbol.failure;
        qCWarning(hiddenWebPageLog) << loaded.failure;
        return loaded;
    }();
    return module;
}

} // namespace

HiddenWebPage::HiddenWebPage(QObject* parent)
    : QObject(parent)
{
    const HiddenWebPageEngineModule& module = hiddenWebPageEngineModule();
    if (!module.factory)
        return;
    // The engine's events reach this page's signals while the page lives.
    QPointer<HiddenWebPage> self(this);
    HiddenWebPageEvents events;
    events.messageReceived = [self](const QString& handler, const QString& json) {
        if (self)
            Q_EMIT self->messageReceived(handler, json);
    };
    events.scriptFailed = [self](const QString& error) {
        if (self)
            Q_EMIT self->scriptFailed(error);
    };
    events.loadFinished = [self](bool ok) {
        if (self)
            Q_EMIT self->loadFinished(ok);
    };
    m_engine.reset(module.factory(std::move(events)));
}

HiddenWebPage::~HiddenWebPage() = default;

QString HiddenWebPage::engineUnavailableReason()
{
    return hiddenWebPageEngineModule().failure;
}

void HiddenWebPage::load(const QUrl& url)
{
    if (m_engine) {
        m_engine->load(url);
        return;
    }
    // As a page that failed to load: later, never inside the caller's call.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT loadFinished(false); }, Qt::QueuedConnection);
}

void HiddenWebPage::runScript(const QString& script)
{
    if (m_engine) {
        m_engine->runScript(script);
        return;
    }
    QMetaObject::invokeMethod(this, [this] { Q_EMIT scriptFailed(engineUnavailableReason()); }, Qt::QueuedConnection);
}

void HiddenWebPage::evaluate(const QString& script, Completion completion)
{
    if (m_engine) {
        m_engine->evaluate(script, std::move(completion));
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [completion = std::move(completion)] {
            if (completion)
                completion(engineUnavailableReason());
        },
        Qt::QueuedConnection);
}

} // namespace KestraneWebPage
