#include <KestraneSymbol/KestraneSymbol.h>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include <cstdlib>

namespace {

int symbolTestsOpaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
    return count;
}

// A fully opaque pixel of the colour, give or take rounding.
bool symbolTestsNear(const QColor& pixel, const QColor& colour)
{
    return pixel.alpha() == 255 && std::abs(pixel.red() - colour.red()) <= 2
        && std::abs(pixel.green() - colour.green()) <= 2 && std::abs(pixel.blue() - colour.blue()) <= 2;
}

} // namespace

TEST(KestraneSymbolTests, EveryThemedSymbolComesFromAnInstalledFreeIconTheme)
{
    for (const QString& name : KestraneSymbol::names()) {
        SCOPED_TRACE(name.toStdString());
        const QStringList candidates = KestraneSymbol::themeCandidates(name);
        for (const QString& candidate : candidates)
            EXPECT_TRUE(candidate.startsWith(QStringLiteral("Adwaita/")) || candidate.startsWith(QStringLiteral("breeze/")));
        if (candidates.isEmpty())
            continue;
        const auto file = KestraneSymbol::themeFile(name);
        ASSERT_TRUE(file) << "no installed icon for " << name.toStdString();
        EXPECT_TRUE(QFileInfo(*file).isReadable());
    }
}

TEST(KestraneSymbolTests, EverySymbolDrawsSomethingInTheColourAsked)
{
    const QColor colour(0xd9, 0x2d, 0x20);
    for (const QString& name : KestraneSymbol::names()) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = KestraneSymbol::image(name, 32, colour);
        ASSERT_EQ(image.size(), QSize(32, 32));
        EXPECT_GT(symbolTestsOpaquePixels(image), 12);
        bool tinted = false;
        for (int y = 0; y < 32 && !tinted; ++y)
            for (int x = 0; x < 32 && !tinted; ++x)
                tinted = symbolTestsNear(image.pixelColor(x, y), colour);
        EXPECT_TRUE(tinted);
    }
}

TEST(KestraneSymbolTests, UnknownNamesDrawAPlaceholderAndIconsKeepTheirName)
{
    EXPECT_FALSE(KestraneSymbol::isMapped(QStringLiteral("no.such.symbol")));
    EXPECT_GT(symbolTestsOpaquePixels(KestraneSymbol::image(QStringLiteral("no.such.symbol"), 32, Qt::black)), 12);
    const QIcon icon = KestraneSymbol::icon(QStringLiteral("mic.fill"));
    EXPECT_EQ(KestraneSymbol::nameOf(icon), QStringLiteral("mic.fill"));
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    EXPECT_TRUE(KestraneSymbol::nameOf(QIcon()).isEmpty());
}

namespace {

// The symbol names the application's sources use: every string literal that
// has the shape of a symbol name (lower-case words joined by dots) and starts
// with a word symbol names start with, and every literal handed straight to
// the symbol table or to a view that draws a symbol. Names are collected with
// the files that use them.
std::map<QString, QStringList> symbolTestsNamesInSources()
{
    static const QSet<QString> symbolWords{
        QStringLiteral("arrow"),       QStringLiteral("bell"),        QStringLiteral("bolt"),
        QStringLiteral("bubble"),      QStringLiteral("calendar"),    QStringLiteral("camera"),
        QStringLiteral("checkmark"),   QStringLiteral("chevron"),     QStringLiteral("circle"),
        QStringLiteral("clock"),       QStringLiteral("doc"),         QStringLiteral("ellipsis"),
        QStringLiteral("envelope"),    QStringLiteral("exclamationmark"), QStringLiteral("eye"),
        QStringLiteral("folder"),      QStringLiteral("gearshape"),   QStringLiteral("hammer"),
        QStringLiteral("hand"),        QStringLiteral("icloud"),      QStringLiteral("info"),
        QStringLiteral("link"),        QStringLiteral("lock"),        QStringLiteral("macbook"),
        QStringLiteral("magnifyingglass"), QStringLiteral("mic"),     QStringLiteral("minus"),
        QStringLiteral("pause"),       QStringLiteral("pencil"),      QStringLiteral("person"),
        QStringLiteral("phone"),       QStringLiteral("photo"),       QStringLiteral("play"),
        QStringLiteral("plus"),        QStringLiteral("questionmark"), QStringLiteral("record"),
        QStringLiteral("shield"),      QStringLiteral("slash"),       QStringLiteral("slider"),
        QStringLiteral("sparkles"),    QStringLiteral("speaker"),
        QStringLiteral("square"),      QStringLiteral("star"),        QStringLiteral("stop"),
        QStringLiteral("text"),        QStringLiteral("trash"),       QStringLiteral("tray"),
        QStringLiteral("video"),       QStringLiteral("waveform"),    QStringLiteral("xmark"),
    };
    // A dotted name: "text.bubble", "mic.fill".
    static const QRegularExpression dotted(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)")re"));
    // A literal handed to the table or to a symbol-drawing view on the same line.
    static const QRegularExpression handed(QStringLiteral(
        R"re(\b(?:KestraneSymbol::(?:icon|image|mask|paint|themeFile)|KestraneIconButton|KestraneCircleButton|)re"
        R"re(KestraneStatusPill|CaptureSymbolView|CaptureGlyphButton|ScreenParts::symbol|setSymbol|setSystemImage)\s*\([^;]*?)re"
        R"re(QStringLiteral\("([a-z][a-z0-9.]*)"\))re"));

    // An object name set in a file: "calendar.workspace". Dotted literals that
    // share its first word are that file's object names, not symbols, unless
    // handed to a symbol-drawing call.
    static const QRegularExpression objectName(
        QStringLiteral(R"re(setObjectName\(\s*QStringLiteral\("([a-z][a-zA-Z0-9]*)\.)re"));

    std::map<QString, QStringList> names;
    const QStringList roots{QStringLiteral(KESTRANE_SYMBOL_APP_SOURCES), QStringLiteral(KESTRANE_SYMBOL_DOCUMENTS_SOURCES),
                              QStringLiteral(KESTRANE_SYMBOL_SKILLS_SOURCES)};
    for (const QString& root : roots) {
        EXPECT_TRUE(QFileInfo(root).isDir()) << root.toStdString();
        QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            const QString shown = QFileInfo(path).fileName();
            QSet<QString> objectNameWords;
            for (auto it = objectName.globalMatch(text); it.hasNext();)
                objectNameWords.insert(it.next().captured(1));
            for (auto it = dotted.globalMatch(text); it.hasNext();) {
                const QString name = it.next().captured(1);
                const QString word = name.section(QLatin1Char('.'), 0, 0);
                if (symbolWords.contains(word) && !objectNameWords.contains(word))
                    names[name].append(shown);
            }
            for (auto it = handed.globalMatch(text); it.hasNext();)
                names[it.next().captured(1)].append(shown);
        }
    }
    return names;
}

} // namespace

TEST(KestraneSymbolTests, EverySymbolNameTheSourcesUseIsInTheTable)
{
    const auto used = symbolTestsNamesInSources();
    // The scan finds what it is meant to find.
    ASSERT_TRUE(used.count(QStringLiteral("mic.fill")));
    ASSERT_TRUE(used.count(QStringLiteral("xmark")));
    ASSERT_TRUE(used.count(QStringLiteral("text.bubble")));
    EXPECT_FALSE(used.count(QStringLiteral("login.email")));
    // An object name whose first word is also a symbol's is not a symbol...
    EXPECT_FALSE(used.count(QStringLiteral("calendar.event.time")));
    // ...while a symbol handed to a drawing call in the same file still is.
    EXPECT_TRUE(used.count(QStringLiteral("calendar.badge.plus")));
    for (const auto& [name, files] : used) {
        EXPECT_TRUE(KestraneSymbol::isMapped(name))
            << "\"" << name.toStdString() << "\" (used in " << files.join(QStringLiteral(", ")).toStdString()
            << ") is not in the symbol table: it draws as a placeholder";
    }
}
