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
    DocumentEvidenceImageLoader loader{
        KestranePlatform::networkByteStreamOpener(&session, KestranePlatform::NetworkByteStreamMode::ephemeralDownload)};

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
    fixture.server.on("GET", QStringLiteral("/upper"), ScriptedResponse::text(200, png, "Image/png"));
    fixture.server.on("GET", QStringLiteral("/partial"), ScriptedResponse::text(206, png, "image/png"));
    fixture.server.on("GET", QStringLiteral("/corrupt"), ScriptedResponse::text(200, "not a picture", "image/jpeg"));
    fixture.server.on("GET", QStringLiteral("/huge"),
                      ScriptedResponse::text(200, QByteArray(DocumentEvidenceImageLoader::maximumBytes + 1, 'x'), "image/png"));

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

TEST(DocumentEvidenceImageLoader, FetchesOnlyOverSecureOrLoopbackURLs)
{
    EXPECT_TRUE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("https://cdn.example.com/a.png"))));
    EXPECT_TRUE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("HTTPS://cdn.example.com/a.png"))));
    EXPECT_TRUE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("http://127.0.0.1:8080/a.png"))));
    EXPECT_TRUE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("http://localhost/a.png"))));
    EXPECT_FALSE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("http://cdn.example.com/a.png"))));
    EXPECT_FALSE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("http://127.0.0.1.example.com/a.png"))));
    EXPECT_FALSE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("file:///tmp/a.png"))));
    EXPECT_FALSE(DocumentEvidenceImageLoader::isAllowedURL(QUrl(QStringLiteral("a.png"))));

    EvidenceImageFixture fixture;
    EXPECT_FALSE(KestraneTestSupport::runTask(fixture.loader.image(QUrl(QStringLiteral("http://cdn.example.com/a.png")), 512)));
    EXPECT_FALSE(KestraneTestSupport::runTask(fixture.loader.image(QUrl(QStringLiteral("file:///tmp/a.png")), 512)));
}

TEST(DocumentEvidenceImageLoader, CancelledWhileTheBodyArrives)
{
    EvidenceImageFixture fixture;
    const QByteArray png = evidenceImageBytes(64, 64);
    ScriptedResponse slow = ScriptedResponse::eventStream({{png.left(20), 0}, {png.mid(20), 2000}});
    slow.headers = {{"Content-Type", "image/png"}};
    fixture.server.on("GET", QStringLiteral("/slow"), slow);
    std::stop_source stop;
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
    if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
        GTEST_SKIP() << "the JPEG writer cannot tag an orientation";
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    const auto upright = DocumentEvidenceImageLoader::downsample(bytes, 100);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(50, 100));
}

} // namespace
