// The signed-in application's memory, as the run command starts it: the built
// application on a display of its own (Xvfb) against the local service with
// the run command's options and 1,000 notes in the list, signed in, its call
// page loaded, left idle until its memory settles. The figure is the
// proportional set size of the application and of every process it started
// (the web engine's helpers); the reference is the same figure of a bare Qt
// Widgets window holding one hidden web page with an empty document (this
// program run again as a child), measured in the same way in the same run.
// It prints where the memory goes: the application's own heap, the web engine
// inside it, the other libraries, and each helper process.
// Goal: the reference + 25 MB at most.
// Usage: bench_desktop_memory [--keep]   (--keep leaves the folders for a look)
#include "BenchDisplay.h"
#include "BenchSummary.h"
#include "LocalServiceBenchSupport.h"

#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneWebPage/HiddenWebPage.h>

#include <KestraneFoundation/BuildSettings.h>
#include <KestraneFoundation/FirstFrameReport.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

namespace DesktopMemoryBench {

using Json = nlohmann::ordered_json;

// One process of a measured tree.
struct ProcessFigure {
    qint64 pid = 0;
    QString kind; // "application", or the web engine helper's --type
    double pssMB = 0;
};

// Where one process's memory lies, from its mappings.
struct MappingShares {
    double heapMB = 0;      // the allocator's heap and anonymous memory
    double webEngineMB = 0; // the web engine's libraries and the files it maps
    double otherMB = 0;     // every other library and file
    std::map<QByteArray, double> otherByPath; // otherMB, file by file
};

double pssMBOf(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

qint64 parentOf(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

// The web engine helper's --type. A process forked by a zygote keeps the
// zygote's command line: forked by the sandboxed zygote it is a renderer, by
// the other one a utility process.
QString helperKind(qint64 pid, const QString& parentKind)
{
    if (parentKind == QLatin1String("zygote"))
        return QStringLiteral("renderer");
    if (parentKind == QLatin1String("zygote-unsandboxed"))
        return QStringLiteral("utility");
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The engine rewrites its helpers' titles: their arguments may be
    // parted by spaces instead of nulls.
    const QList<QByteArray> arguments = file.readAll().replace('\0', ' ').split(' ');
    for (const QByteArray& argument : arguments) {
        if (argument == "--type=zygote" && arguments.contains("--no-zygote-sandbox"))
            return QStringLiteral("zygote-unsandboxed");
        if (argument.startsWith("--type="))
            return QString::fromLatin1(argument.mid(7));
    }
    return QStringLiteral("process");
}

// The process and all its descendants, the process first.
std::vector<ProcessFigure> processTree(qint64 root)
{
    std::multimap<qint64, qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            children.emplace(parentOf(entry), pid);
    }
    std::vector<ProcessFigure> tree{{root, QStringLiteral("application"), pssMBOf(root)}};
    for (size_t next = 0; next < tree.size(); ++next) {
        const auto [first, last] = children.equal_range(tree[next].pid);
        for (auto it = first; it != last; ++it)
            tree.push_back({it->second, helperKind(it->second, tree[next].kind), pssMBOf(it->second)});
    }
    return tree;
}

double totalMB(const std::vector<ProcessFigure>& tree)
{
    double total = 0;
    for (const ProcessFigure& process : tree)
        total += process.pssMB;
    return total;
}

bool hasRenderer(const std::vector<ProcessFigure>& tree)
{
    for (const ProcessFigure& process : tree) {
        if (process.kind == QLatin1String("renderer"))
            return true;
    }
    return false;
}

MappingShares mappingShares(qint64 pid)
{
    MappingShares shares;
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return shares;
    double* current = &shares.otherMB;
    double* currentPath = nullptr;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const bool header = !line.contains(':') || (line.indexOf('-') > 0 && line.indexOf('-') < line.indexOf(' '));
        if (header && !line.startsWith("Pss") && !line.startsWith("VmFlags")) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            const QByteArray path = fields.size() > 5 ? fields.mid(5).join(' ') : QByteArray();
            if (path.isEmpty() || path == "[heap]" || path.startsWith("[anon"))
                current = &shares.heapMB;
            else if (path.contains("WebEngine") || path.contains("Qt6Quick") || path.contains("Qt6Qml")
                     || path.contains("Qt6WebChannel") || path.contains("qtwebengine") || path.endsWith(".pak")
                     || path.contains("icudtl") || path.contains("v8_context_snapshot"))
                current = &shares.webEngineMB;
            else
                current = &shares.otherMB;
            currentPath = current == &shares.otherMB ? &shares.otherByPath[path] : nullptr;
        } else if (line.startsWith("Pss:")) {
            const double mb = line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
            *current += mb;
            if (currentPath)
                *currentPath += mb;
        }
    }
    return shares;
}

// Waits until the tree has its renderer (the page loaded) and its size has
// held within a megabyte for five seconds in a row; none when the process
// ended or five minutes went by first.
QCoro::Task<std::optional<std::vector<ProcessFigure>>> settledTree(QProcess& process)
{
    QElapsedTimer waited;
    waited.start();
    std::vector<double> recent;
    while (waited.elapsed() < 300000 && process.state() != QProcess::NotRunning) {
        co_await QCoro::sleepFor(std::chrono::seconds(1));
        const auto tree = processTree(process.processId());
        if (!hasRenderer(tree)) {
            recent.clear();
            continue;
        }
        recent.push_back(totalMB(tree));
        if (recent.size() > 5)
            recent.erase(recent.begin());
        if (recent.size() == 5 && *std::max_element(recent.begin(), recent.end()) -
                                          *std::min_element(recent.begin(), recent.end()) < 1.0)
            co_return tree;
    }
    co_return std::nullopt;
}

void printTree(const char* title, const std::vector<ProcessFigure>& tree, const MappingShares& own)
{
    std::printf("%s: %.1f MB proportional in %zu processes\n", title, totalMB(tree), tree.size());
    std::printf("  %-28s %8.1f MB  (own heap %.1f, web engine's libraries %.1f, other libraries %.1f)\n",
                "the process itself", tree.front().pssMB, own.heapMB, own.webEngineMB, own.otherMB);
    // The largest of the other libraries and files, by their file's name.
    std::vector<std::pair<double, QByteArray>> largest;
    for (const auto& [path, mb] : own.otherByPath)
        largest.emplace_back(mb, path.mid(path.lastIndexOf('/') + 1));
    std::sort(largest.begin(), largest.end(), std::greater<>());
    for (size_t i = 0; i < largest.size() && i < 12; ++i)
        std::printf("      %-40s %6.1f MB\n", largest[i].second.constData(), largest[i].first);
    for (size_t i = 1; i < tree.size(); ++i)
        std::printf("  web engine helper %-18s %8.1f MB\n", qPrintable(tree[i].kind), tree[i].pssMB);
}

// The reference: a bare window holding one hidden web page with an empty
// document. Says "ready" once the page loaded, then waits to be stopped.
int reference(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1200, 800);
    window.show();
    KestraneWebPage::HiddenWebPage page;
    QObject::connect(&page, &KestraneWebPage::HiddenWebPage::loadFinished, &app, [](bool ok) {
        std::printf(ok ? "ready\n" : "failed\n");
        std::fflush(stdout);
    });
    page.load(QUrl(QStringLiteral("data:text/html,<html><body></body></html>")));
    return QApplication::exec();
}

QCoro::Task<bool> signIn(KestraneMac::KestraneAPIClient& client, QString password)
{
    try {
        co_await client.login(QStringLiteral("local@kestrane.test"), password);
        co_return true;
    } catch (const std::exception& error) {
        std::printf("sign-in failed: %s\n", error.what());
        co_return false;
    }
}

// The notes' seed for the service's feed-notes control.
QByteArray notesSeed(const Json& who, int first, int count)
{
    Json notes = Json::array();
    for (int i = first; i < first + count; ++i)
        notes.push_back(Json{{"title", QStringLiteral("Site walk %1").arg(i).toStdString()}});
    return KestraneFoundation::serializeJSON(Json{{"userId", who.at("sub")}, {"notes", notes}});
}

QCoro::Task<bool> seedNotes(KestraneMac::KestraneAPIClient& client, int count)
{
    // No literals in the coroutine's own expressions: GCC 12 cannot take a
    // string literal's array into a coroutine's frame.
    const QByteArray get("GET");
    const QByteArray post("POST");
    const QString whoami = QStringLiteral("/__local/whoami");
    // Any signed-in call sets the account up, its sample notes included.
    const QString tasks = QStringLiteral("/api/v3/tasks");
    const QString feedNotes = QStringLiteral("/__local/feed-notes");
    KestraneMac::APIRequestOptions control;
    control.requiresAuth = false;
    try {
        co_await client.requestData(tasks, get, std::nullopt, KestraneMac::APIRequestOptions());
        const QByteArray who = co_await client.requestData(whoami, get, std::nullopt, KestraneMac::APIRequestOptions());
        // A hundred at a time: each note is a write of the service's own.
        for (int first = 0; first < count; first += 100)
            co_await client.requestData(feedNotes, post,
                                        notesSeed(KestraneFoundation::parseJSON(who), first, std::min(100, count - first)),
                                        control);
        co_return true;
    } catch (const std::exception& error) {
        std::printf("seeding the notes failed: %s\n", error.what());
        co_return false;
    }
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

QCoro::Task<int> measure(bool keep)
{
    QTemporaryDir folder;
    folder.setAutoRemove(!keep);
    QProcess xvfb;
    const QString display = BenchDisplay::startXvfb(xvfb);
    if (display.isEmpty()) {
        std::printf("Xvfb did not start\n");
        co_return 1;
    }
    // As the run command starts it, with its data in a folder of its own.
    QProcess service;
    const QString serviceData = folder.filePath(QStringLiteral("service"));
    const auto started = LocalServiceBench::startServiceWithAccount(
        service, QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), serviceData,
        {QStringLiteral("--living-captures"), QStringLiteral("on"), QStringLiteral("--sample-notes"), QStringLiteral("on")});
    if (!started)
        co_return 1;

    // The session the application restores is the one in its own keychain item.
    QNetworkAccessManager network;
    auto credentials = std::make_shared<KestraneMac::CredentialStore>(
        QString::fromLatin1(KestraneFoundation::BuildSettings::bundleIdentifier));
    KestraneMac::KestraneAPIClient client(started->root, credentials, &network, {});
    if (!co_await signIn(client, started->password) || !co_await seedNotes(client, 1000))
        co_return 1;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("KESTRANE_API_BASE_URL"), started->root.toString());
    environment.insert(QStringLiteral("KESTRANE_UPDATE_BASE_URL"), started->root.toString());
    environment.insert(QStringLiteral("KESTRANE_CALL_BRIDGE_RESOURCE_ROOT"), serviceData + QStringLiteral("/call-bridge-resources"));
    environment.insert(QStringLiteral("KESTRANE_VOICE_BRIDGE_RESOURCE_ROOT"), serviceData + QStringLiteral("/voice-bridge-resources"));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        environment.insert(QString::fromLatin1(name), path);
    }
    // The web engine's flags as the run command gives them: its sandbox off
    // when running as root, which it refuses otherwise, and nothing else.
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    if (::geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox"));
    const QString log = folder.filePath(QStringLiteral("programs.log"));

    QProcess bare;
    bare.setProgram(QCoreApplication::applicationFilePath());
    bare.setArguments({QStringLiteral("--reference")});
    bare.setProcessEnvironment(environment);
    bare.setStandardErrorFile(log, QIODevice::Append);
    bare.start();
    const auto referenceTree = co_await settledTree(bare);
    const MappingShares referenceShares = referenceTree ? mappingShares(bare.processId()) : MappingShares{};
    stop(bare);

    QProcess application;
    application.setProgram(QStringLiteral(KESTRANE_APPLICATION_EXECUTABLE));
    application.setProcessEnvironment(environment);
    application.setStandardErrorFile(log, QIODevice::Append);
    application.setStandardOutputFile(QProcess::nullDevice());
    application.start();
    const auto applicationTree = co_await settledTree(application);
    const MappingShares applicationShares = applicationTree ? mappingShares(application.processId()) : MappingShares{};
    stop(application);

    co_await credentials->remove();
    stop(service);
    stop(xvfb);
    if (!referenceTree || !applicationTree) {
        std::printf("the %s never settled with its page loaded; see %s\n", referenceTree ? "application" : "reference",
                    qPrintable(log));
        folder.setAutoRemove(false);
        co_return 1;
    }
    printTree("reference, a window with one hidden web page", *referenceTree, referenceShares);
    printTree("the application signed in, 1,000 notes, its call page loaded", *applicationTree, applicationShares);
    const double figure = totalMB(*applicationTree);
    const double referenceMB = totalMB(*referenceTree);
    std::printf("difference: %+.1f MB (the process itself %+.1f MB, its helpers %+.1f MB)\n", figure - referenceMB,
                applicationTree->front().pssMB - referenceTree->front().pssMB,
                (figure - applicationTree->front().pssMB) - (referenceMB - referenceTree->front().pssMB));
    BenchSummary::print("desktop_memory.proportional", figure, referenceMB, "MB", BenchSummary::Goal::Difference, 25);
    BenchSummary::print("desktop_memory.own_heap", applicationShares.heapMB, referenceShares.heapMB, "MB");
    BenchSummary::print("desktop_memory.helpers", figure - applicationTree->front().pssMB,
                        referenceMB - referenceTree->front().pssMB, "MB");
    co_return 0;
}

} // namespace DesktopMemoryBench

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--reference") == 0)
        return DesktopMemoryBench::reference(argc, argv);
    QCoreApplication app(argc, argv);
    const bool keep = argc > 1 && qstrcmp(argv[1], "--keep") == 0;
    int status = 1;
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(DesktopMemoryBench::measure(keep), &app, [&](int result) {
            status = result;
            app.quit();
        });
    });
    app.exec();
    return status;
}
