/*
 * Finds the package's image folder and decodes its images once per process. The first call of
 * image() runs the chain: resolve() takes the first root from defaultSearchRoots() that holds the
 * folder, and loadImages() tries several places for each name. A failure on the way is passed on
 * as an absence, not an error, and ends in the blank image.
 */
#include <KestraneDocumentsViews/Resources/DocumentResourceBundle.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace KestraneDocumentsViews::DocumentResourceBundle {

namespace {

// The package's compiled resources: the bundle that holds the package's code.
constexpr const char compiledRoot[] = ":/";

// 20 x 20 points, drawn at twice the pixels for sharp edges.
QImage readImage(const QString& path)
{
    QImageReader reader(path);
    // The size is set before reading, so the SVG is rendered at 40 x 40 and not enlarged
    // afterwards. Other formats keep their own pixels.
    if (path.endsWith(QLatin1String(".svg")))
        reader.setScaledSize(QSize(40, 40));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // The ratio makes the image 20 points wide whatever its pixels: 40 pixels give 2, 60 give 3.
    image.setDevicePixelRatio(qreal(image.width()) / 20.0);
    return image;
}

} // namespace

QStringList imageNames()
{
    return {QStringLiteral("DocumentSources"), QStringLiteral("DocumentAddEntry"), QStringLiteral("DocumentRemoveEntry")};
}

QStringList defaultSearchRoots()
{
    const KestranePlatform::ApplicationBundle main = KestranePlatform::ApplicationBundle::main();
    QStringList roots;
    if (const auto resources = main.resourcesPath(); resources && QFileInfo(*resources).isDir())
        roots.append(*resources);
    roots.append(QLatin1String(compiledRoot));
    roots.append(main.bundlePath());
    roots.append(QCoreApplication::applicationDirPath());
    return roots;
}

std::optional<QString> resolve(const std::optional<QStringList>& searchRoots)
{
    // An empty list is still a given list: it searches nowhere and yields none, while no list
    // means the default roots.
    const QStringList roots = searchRoots ? *searchRoots : defaultSearchRoots();
    for (const QString& root : roots) {
        const QString candidate = QDir(root).filePath(QLatin1String(bundleName));
        const QFileInfo info(candidate);
        // Qt's file classes read ":/" paths like folders, so the compiled root needs no case of
        // its own. An unreadable folder is passed over for the next root.
        if (info.isDir() && info.isReadable())
            return candidate;
    }
    return std::nullopt;
}

std::map<QString, QImage> loadImages(const std::optional<QString>& bundlePath)
{
    std::map<QString, QImage> images;
    if (!bundlePath)
        return images;
    const QDir bundle(*bundlePath);
    for (const QString& name : imageNames()) {
        const QStringList candidates{
            bundle.filePath(QStringLiteral("DocumentIcons/") + name + QStringLiteral(".svg")),
            bundle.filePath(QStringLiteral("DocumentIcons/") + name + QStringLiteral(".png")),
            bundle.filePath(name + QStringLiteral(".svg")),
            bundle.filePath(name + QStringLiteral(".png")),
            bundle.filePath(QStringLiteral("DocumentIcons.xcassets/") + name + QStringLiteral(".imageset/") + name
                            + QStringLiteral(".png")),
        };
        // Order is preference, SVG before PNG in each folder. A file that exists but can't be
        // decoded doesn't end the search; the next candidate gets its turn.
        for (const QString& candidate : candidates) {
            if (!QFileInfo::exists(candidate))
                continue;
            QImage loaded = readImage(candidate);
            if (!loaded.isNull()) {
                images.emplace(name, std::move(loaded));
                break;
            }
        }
    }
    return images;
}

QImage emptyImage()
{
    static const QImage blank = [] {
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
    return blank;
}

// An unknown name and an image that failed to load give the same blank result, so callers can't
// tell them apart.
QImage image(const QString& name)
{
    // Looked up once for the life of the process.
    static const std::map<QString, QImage> images = loadImages(resolve());
    const auto found = images.find(name);
    return found != images.end() ? found->second : emptyImage();
}

} // namespace KestraneDocumentsViews::DocumentResourceBundle
