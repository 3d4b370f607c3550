/*
 * Tests the loading of evidence images over HTTP, from the URL check through the arriving body to
 * the scaled picture. A loopback server plays scripted answers, and the fixture joins it to a real
 * network session and the loader under test. Refused URLs and unusable answers come back as an
 * empty optional, while cancellation is thrown, so the tests check the two differently. Pictures
 * are generated in memory with known sizes, which lets the scaling be checked by exact dimensions.
 */
#include <KestraneDocuments/DocumentEvidence/DocumentEvidenceImageLoader.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <KestraneFoundation/Cancellation.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QTimer>

namespace {

using KestraneDocuments::DocumentEvidenceImageLoader;
using KestraneTestSupport::ScriptedResponse;

// One flat colour keeps the file small whatever its dimensions, which is why the test of slow
// decoding needs the detailed picture further down instead.
QByteArray evidenceImageBytes(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

struct EvidenceImageFixture {
    KestraneTestSupport::LoopbackHTTPServer server;
    QNetworkAccessManager session;
    // Declared after the session because its opener is given the session's address: members are
    // destroyed in reverse order, so the loader goes first.
    DocumentEvidenceImageLoader loader{
        KestranePlatform::networkByteStreamOpener(&session, KestranePlatform::NetworkByteStreamMode::ephemeralDownload)};

    // The default stop token has no stop source behind it, so such a load can't be cancelled.
    std::optional<QImage> load(const QString& path, int maxPixelSize = 512, std::stop_token stop = {})
    {
        return KestraneTestSupport::runTask(loader.image(server.baseURL().resolved(QUrl(path)), maxPixelSize, stop));
    }
};

TEST(DocumentEvidenceImageLoader, DecodesOnlySuccessfulImageAnswers)
{
    EvidenceImageFixture fixture;
    const QByteArray png = evidenceImageBytes(1000, 500);
    fixture.server.on("GET", QStringLiteral("/png"), ScriptedResponse::text(200, png, "image/png"));
    fixture.server.on("GET", QStringLiteral("/jpeg"), ScriptedResponse::text(200, evidenceImageBytes(300, 600, "JPEG"), "image/jpeg"));
    fixture.server.on("GET", QStringLiteral("/html"), ScriptedResponse::text(200, "<html></html>", "text/html"));
    // The content type is matched with its case, so the same valid PNG is refused when it is
    // labelled "Image/png".
    fixture.server.on("GET", QStringLiteral("/upper"), ScriptedResponse::text(200, png, "Image/png"));
    // The body is the whole picture, yet status 206 is enough to refuse it.
    fixture.server.on("GET", QStringLiteral("/partial"), ScriptedResponse::text(206, png, "image/png"));
    fixture.server.on("GET", QStringLiteral("/corrupt"), ScriptedResponse::text(200, "not a picture", "image/jpeg"));
    fixture.server.on("GET", QStringLiteral("/huge"),
                      ScriptedResponse::text(200, QByteArray(DocumentEvidenceImageLoader::maximumBytes + 1, 'x'), "image/png"));

    // The default limit of 512 applies to the longer side: 1000 by 500 becomes 512 by 256. In the
    // JPEG below the height is longer, so 300 by 600 with a limit of 200 becomes 100 by 200.
    const auto scaled = fixture.load(QStringLiteral("/png"));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(512, 256));
    const auto jpeg = fixture.load(QStringLiteral("/jpeg"), 200);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->size(), QSize(100, 200));
    // Smaller pictures are not enlarged.
    EXPECT_EQ(fixture.load(QStringLiteral("/png"), 4096)->size(), QSize(1000, 500));

    for (const char* path : {"/html", "/upper", "/partial", "/corrupt", "/huge"})
        EXPECT_FALSE(fixture.load(QString::fromLatin1(path))) << path;
}

// A picture with detail everywhere, so its file is far larger than what the
// loader lets wait for its decoder.
QByteArray evidenceDetailedJPEG(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run. The noise in red and blue compresses
    // badly, which is what makes the file large.
    quint32 state = 12345u;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Unsigned 32-bit arithmetic wraps around on overflow, which this generator relies on;
            // a signed type would make the overflow undefined.
            state = state * 1664525u + 1013904223u;
            // The noise is taken from the upper bits of the state, as the low bits of such a
            // generator repeat after short cycles.
            line[x] = qRgb(int(state >> 24), (x + y) & 255, int(state >> 16) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// The body in pieces of the given sizes (the last one takes the rest), sent
// chunked without a declared length.
ScriptedResponse evidencePieces(const QByteArray& body, std::vector<int> sizes, const QByteArray& contentType)
{
    std::vector<ScriptedResponse::Chunk> chunks;
    qsizetype at = 0;
    // Each piece starts where the one before it ended, so joining them gives back the body. For
    // 200 bytes and sizes {20} the pieces are 20 and 180 bytes long.
    for (int size : sizes) {
        chunks.push_back({body.mid(at, size), 0});
        at += size;
    }
    chunks.push_back({body.mid(at), 0});
    ScriptedResponse response = ScriptedResponse::eventStream(std::move(chunks));
    // Sets the content type to that of the image, because the loader judges the answer by it.
    response.headers = {{"Content-Type", contentType}};
    return response;
}

TEST(DocumentEvidenceImageLoader, DecodesABodyAsItArrivesInAnyPieces)
{
    EvidenceImageFixture fixture;
    const QByteArray jpeg = evidenceDetailedJPEG(1600, 1200);
    // A precondition of the test, not a result: with a smaller file the download would never have
    // to wait for the decoder.
    ASSERT_GT(jpeg.size(), 4 * DocumentEvidenceImageLoader::bufferedBytes) << "the decoder must fall behind the download";
    const QByteArray png = evidenceImageBytes(900, 300);
    // A complete picture followed by zero bytes, which makes the body longer than the maximum by
    // exactly the size of the JPEG.
    QByteArray overlong = jpeg;
    overlong.append(QByteArray(DocumentEvidenceImageLoader::maximumBytes, '\0'));

    struct Case {
        const char* path;
        ScriptedResponse response;
        std::optional<QSize> size;
    };
    // Single-byte pieces split even the two-byte marker at the start of a JPEG, so the format
    // can't be told from the first piece. With a limit of 400, 1600 by 1200 becomes 400 by 300,
    // and 900 by 300 becomes 400 by 133, from 133.3.
    const std::vector<Case> cases{
        {"/jpeg-bytes", evidencePieces(jpeg, {1, 1, 5, 300, 70000}, "image/jpeg"), QSize(400, 300)},
        {"/jpeg-large", evidencePieces(jpeg, {1048576}, "image/jpeg"), QSize(400, 300)},
        {"/png-bytes", evidencePieces(png, {3, 9, 100}, "image/png"), QSize(400, 133)},
        {"/truncated", evidencePieces(jpeg.left(200), {20}, "image/jpeg"), std::nullopt},
        // The picture decodes before the body ends; the body is still too long.
        {"/overlong", evidencePieces(overlong, {int(jpeg.size())}, "image/jpeg"), std::nullopt},
    };
    for (const Case& c : cases)
        fixture.server.on("GET", QString::fromLatin1(c.path), c.response);
    for (const Case& c : cases) {
        const auto image = fixture.load(QString::fromLatin1(c.path), 400);
        // Whether there is a picture is settled first, so the size is only read when both sides
        // have one.
        ASSERT_EQ(image.has_value(), c.size.has_value()) << c.path;
        if (image) {
            EXPECT_EQ(image->size(), *c.size) << c.path;
        }
    }
}

TEST(DocumentEvidenceImageLoader, FetchesOnlyOverSecureOrLoopbackURLs)
{
    EXPECT_TRUE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("https://cdn.example.com/a.png"))));
    EXPECT_TRUE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("HTTPS://cdn.example.com/a.png"))));
    EXPECT_TRUE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("http://127.0.0.1:8080/a.png"))));
    EXPECT_TRUE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("http://localhost/a.png"))));
    EXPECT_FALSE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("http://cdn.example.com/a.png"))));
    // The host has to be compared as a whole: this one merely begins with the loopback address and
    // belongs to another domain.
    EXPECT_FALSE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("http://127.0.0.1.example.com/a.png"))));
    EXPECT_FALSE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("file:///tmp/a.png"))));
    EXPECT_FALSE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("a.png"))));

    EvidenceImageFixture fixture;
    // The image call applies the same URL rule itself and answers with an empty result, so callers
    // need not ask isAllowedURL beforehand.
    EXPECT_FALSE(KestraneTestSupport::runTask(fixture.loader.image(QUrl(QStringLiteral("http://cdn.example.com/a.png")), 512)));
    EXPECT_FALSE(KestraneTestSupport::runTask(fixture.loader.image(QUrl(QStringLiteral("file:///tmp/a.png")), 512)));
}

TEST(DocumentEvidenceImageLoader, CancelledWhileTheBodyArrives)
{
    EvidenceImageFixture fixture;
    const QByteArray png = evidenceImageBytes(64, 64);
    // Only the first 20 bytes come at once. The long delay before the rest leaves room for the
    // stop request at 200 ms to fall in the middle of the body.
    ScriptedResponse slow = ScriptedResponse::eventStream({{png.left(20), 0}, {png.mid(20), 2000}});
    slow.headers = {{"Content-Type", "image/png"}};
    fixture.server.on("GET", QStringLiteral("/slow"), slow);
    std::stop_source stop;
    // A single-shot timer fires from a running event loop, so it has to be set before the load
    // starts. The stop source is captured by reference and outlives the load.
    QTimer::singleShot(200, [&stop] { stop.request_stop(); });
    EXPECT_THROW(fixture.load(QStringLiteral("/slow"), 512, stop.get_token()), KestraneFoundation::CancellationError);
}

TEST(DocumentEvidenceImageLoader, TurnsOrientedPhotosUpright)
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    // Support for writing an orientation depends on the image plugin, so its absence skips the
    // test and does not fail it.
    if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
        GTEST_SKIP() << "the JPEG writer cannot tag an orientation";
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    // The stored pixels are 400 by 200, and the quarter turn makes the upright picture 200 by 400,
    // so a limit of 100 gives 50 by 100. Ignoring the tag would give 100 by 50.
    const auto upright = DocumentEvidenceImageLoader::downsample(bytes, 100);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(50, 100));
}

} // namespace
