// Renders one SVG of the repository's artwork into a square PNG at build time,
// or into the raw pixels the first window reads when the output ends in ".argb":
// kestrane-render-svg <input.svg> <output.png|output.argb> <side in pixels>
#include <KestraneDesignSystem/KestraneRawImage.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestrane-render-svg <input.svg> <output.png|output.argb> <side>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int side = QByteArray(argv[3]).toInt();
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid() || side <= 0) {
        std::fprintf(stderr, "kestrane-render-svg: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    const QString output = QString::fromLocal8Bit(argv[2]);
    bool written = false;
    if (output.endsWith(QLatin1String(".argb"))) {
        QFile file(output);
        const QByteArray bytes = KestraneMac::KestraneRawImage::encode(image);
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    } else {
        written = image.save(output, "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "kestrane-render-svg: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
