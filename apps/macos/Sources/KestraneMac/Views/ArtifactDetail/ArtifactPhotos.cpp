/*
 * Fetches a note's photos and shows them as a grid of tiles and as a single large sheet. Tiles and
 * sheet both turn the media's address into a URL and hand it, with an image loader, to the same
 * image widget, tiles cropping and the sheet letterboxing. That widget loads in a coroutine which
 * writes the result back only while the widget lives and its stop token is unset. Phase, held
 * image and decoded size then steer layout and painting, and showing or resizing the widget may
 * shrink the held image or start another load.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactPhotos.h>

#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <utility>

namespace KestraneMac {

std::optional<QUrl> photoURL(const ArtifactMedia& media)
{
    if (!media.viewUrl)
        return std::nullopt;
    // Strict parsing makes a malformed address invalid instead of repairing it. A relative one
    // such as "photos/a.jpg" can still be valid, so the scheme is tested as well.
    const QUrl url(*media.viewUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// ---- Image

ArtifactPhotoImage::ArtifactPhotoImage(std::optional<QUrl> url, int maxPixelSize, Mode mode,
                                       CaptureGuideViewEnvironment::ImageLoader loader, QWidget* parent)
    : QWidget(parent), m_url(std::move(url)), m_maxPixelSize(maxPixelSize), m_mode(mode), m_loader(std::move(loader)),
      m_spinner(ArtifactDetailParts::progressBar(QString(), this))
{
    // An empty range makes the bar a busy indicator, since no progress figure is available.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedWidth(32);
    // A photo that cannot be loaded says so instead of loading for ever: the
    // lightbox with its title, a tile with the symbol alone.
    m_unavailable = new QWidget(this);
    m_unavailable->setObjectName(QStringLiteral("photo.unavailable"));
    auto* column = new QVBoxLayout(m_unavailable);
    const bool fits = mode == Mode::fit;
    column->addWidget(ScreenParts::symbol(QStringLiteral("photo.badge.exclamationmark"), fits ? 32 : 24,
                                          fits ? QColor(Qt::white) : KestraneColor::textSecondary(), m_unavailable),
                      0, Qt::AlignHCenter);
    // The tile look has no text, so the wording goes into the accessible name instead.
    if (fits)
        column->addWidget(ScreenParts::label(QStringLiteral("Photo unavailable"), ArtifactDetailParts::headline(), Qt::white,
                                             QStringLiteral("photo.unavailable.title"), m_unavailable),
                          0, Qt::AlignHCenter);
    else
        m_unavailable->setAccessibleName(QStringLiteral("Photo unavailable"));
    m_unavailable->hide();
    // Must come last: without an address load() lays out at once, which uses both the spinner and
    // the unavailable widget.
    load();
}

ArtifactPhotoImage::~ArtifactPhotoImage()
{
    // Tells a load still under way to stop; its coroutine also tests its QPointer before touching
    // the widget.
    m_stop.request_stop();
}

void ArtifactPhotoImage::load()
{
    if (!m_url || !m_loader) {
        // No address: nothing will load.
        m_phase = Phase::failed;
        // Called directly to swap the spinner for the failure look. No phaseChanged is emitted on
        // this path, so callers read phase() after construction.
        resizeEvent(nullptr);
        return;
    }
    // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
    // coroutine's frame, whereas captures would vanish with the temporary lambda at the first
    // suspension.
    m_running.keep([](QPointer<ArtifactPhotoImage> self, CaptureGuideViewEnvironment::ImageLoader loader, QUrl url,
                      int maxPixelSize, std::stop_token stop) -> QCoro::Task<void> {
        std::optional<QImage> image;
        try {
            image = co_await loader(std::move(url), maxPixelSize, stop);
        } catch (...) {
            // An exception counts as no image, so it ends in the same branch as an empty result.
            image.reset();
        }
        // The token belongs to this run alone. A run stopped in favour of a newer one sees its own
        // token set and leaves the newer run's state untouched.
        if (!self || stop.stop_requested())
            co_return;
        // Cleared whatever the outcome, so that after a failed refetch a later resize may try
        // again.
        const bool reloading = std::exchange(self->m_reloading, false);
        if (image && !image->isNull()) {
            self->m_image = std::move(*image);
            self->m_decodedSize = self->m_image.size();
            self->m_phase = Phase::loaded;
            // Needs the decoded size and the loaded phase set just above; otherwise it would
            // return early or measure against old values.
            self->keepWhatIsShown();
        } else if (reloading) {
            // The picture shown so far stays.
            co_return;
        } else {
            self->m_phase = Phase::failed;
        }
        // The null event asks for layout only, as the image has already been matched to the
        // widget.
        self->resizeEvent(nullptr);
        self->update();
        // A refetch leaves the phase at loaded, so listeners hear only about the first result.
        if (!reloading)
            emit self->phaseChanged();
    }(QPointer<ArtifactPhotoImage>(this), m_loader, *m_url, m_maxPixelSize, m_stop.get_token()));
}

// Compares the pixels held with the pixels the current size needs, then shrinks the image, starts
// a refetch or leaves it alone. Shrinking discards detail for good, which is why growth needs the
// loader again.
void ArtifactPhotoImage::keepWhatIsShown()
{
    // A hidden or empty widget has no size worth matching; the full decoded image is kept until it
    // is shown.
    if (m_phase != Phase::loaded || m_image.isNull() || !isVisible() || width() <= 0 || height() <= 0)
        return;
    // Measured in device pixels: a widget of 200 by 130 at a ratio of 2 needs 400 by 260.
    const QSizeF area = QSizeF(size()) * devicePixelRatioF();
    // Filling 400 by 260 from a decoded 640 by 480 gives 400 by 300: the width sets the scale and
    // the surplus height is cropped when painting.
    QSizeF needed = m_decodedSize.toSizeF();
    needed.scale(area, m_mode == Mode::fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // Never more than was decoded: a small picture is scaled up when drawn.
    const QSize wanted = needed.toSize().boundedTo(m_decodedSize).expandedTo(QSize(1, 1));
    // Both sides must be smaller, so a difference in one side alone does not cause another
    // resampling. The wanted size already has the picture's proportions, hence the ignored aspect
    // ratio.
    if (wanted.width() < m_image.width() && wanted.height() < m_image.height()) {
        m_image = m_image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return;
    }
    // Outgrown by a tenth or more: the picture is fetched again at its size.
    if (!m_reloading && m_image.size() != m_decodedSize && wanted.width() * 10 >= m_image.width() * 11) {
        m_reloading = true;
        m_stop.request_stop();
        // A stop source cannot be reset once stopped, so the new run needs a fresh one before
        // load() takes its token.
        m_stop = std::stop_source();
        load();
    }
}

void ArtifactPhotoImage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up on the reduction that was skipped if the image arrived while the widget was
    // hidden.
    keepWhatIsShown();
}

// Also serves as the layout step for load(), which passes null. It places the spinner and failure
// look by phase, and only a real resize reconsiders the held image.
void ArtifactPhotoImage::resizeEvent(QResizeEvent* event)
{
    if (event)
        keepWhatIsShown();
    m_spinner->setVisible(m_phase == Phase::loading);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    if (m_unavailable) {
        m_unavailable->setVisible(m_phase == Phase::failed);
        m_unavailable->adjustSize();
        m_unavailable->move((width() - m_unavailable->width()) / 2, (height() - m_unavailable->height()) / 2);
    }
}

void ArtifactPhotoImage::paintEvent(QPaintEvent*)
{
    if (m_phase != Phase::loaded || m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF area = size();
    QSizeF drawn = m_image.size().toSizeF();
    // Works in widget units. A 400 by 300 image filling 200 by 130 is drawn 200 by 150 from y =
    // -10, losing 10 at top and bottom; fitted, it is about 173 by 130 with bars at the sides.
    drawn.scale(area, m_mode == Mode::fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRectF target((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter.drawImage(target, m_image);
}

// ---- Tile

QString ArtifactPhotoTile::accessibilityLabel(const QString& fileName, const QString& artifactTitle)
{
    return QStringLiteral("Open ") + fileName + QStringLiteral(", attached to ") + artifactTitle;
}

ArtifactPhotoTile::ArtifactPhotoTile(const ArtifactMedia& media, const QString& artifactTitle,
                                     CaptureGuideViewEnvironment::ImageLoader loader, QWidget* parent)
    : QPushButton(parent),
      m_image(new ArtifactPhotoImage(photoURL(media), 640, ArtifactPhotoImage::Mode::fill, std::move(loader), this))
{
    setObjectName(QStringLiteral("photoTile.") + media.mediaId);
    setFixedHeight(130);
    // An explicit minimum overrides the button's own size hint, so the grid's columns can become
    // narrow.
    setMinimumWidth(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFlat(true);
    setAccessibleName(accessibilityLabel(media.fileName, artifactTitle));
    // The image covers the whole button; without this it would take the clicks meant for the tile.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Created after the image, so it is stacked above it.
    auto* badge = new QLabel(this);
    badge->setObjectName(QStringLiteral("photoTile.badge"));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    QImage glyph(24, 24, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the circle is drawn.
    glyph.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the glyph is converted to a pixmap.
        QPainter painter(&glyph);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.42)));
        painter.drawEllipse(QRectF(0, 0, 24, 24));
        KestraneSymbol::paint(painter, QStringLiteral("arrow.up.left.and.arrow.down.right"), QRectF(7, 7, 10, 10), Qt::white);
    }
    badge->setPixmap(QPixmap::fromImage(glyph));
    badge->setFixedSize(24, 24);
}

void ArtifactPhotoTile::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    m_image->setGeometry(rect());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // A child widget is not clipped by its parent's rounded shape, so the corners are cut with a
    // mask that has to be rebuilt at each size.
    m_image->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    if (auto* badge = findChild<QLabel*>(QStringLiteral("photoTile.badge")))
        badge->move(width() - 8 - badge->width(), 8);
}

// The base class is not called, so no button frame or text is drawn; the inset colour shows until
// the photo covers it.
void ArtifactPhotoTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, KestraneColor::surfaceInset());
}

// ---- Grid

ArtifactPhotoGrid::ArtifactPhotoGrid(const std::vector<ArtifactMedia>& photos, const QString& artifactTitle,
                                     CaptureGuideViewEnvironment::ImageLoader loader,
                                     std::function<void(const ArtifactMedia&)> open, QWidget* parent)
    : QWidget(parent), m_columns(columns(photos.size()))
{
    setObjectName(QStringLiteral("photoGrid"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(10);
    // Equal stretch gives equal widths. With no photos there are zero columns, but then the loop
    // that divides by the count does not run either.
    for (int column = 0; column < m_columns; ++column)
        grid->setColumnStretch(column, 1);
    for (std::size_t i = 0; i < photos.size(); ++i) {
        auto* tile = new ArtifactPhotoTile(photos[i], artifactTitle, loader, this);
        // The photo is captured by value because the vector belongs to the caller and may be gone
        // by the time of a click.
        connect(tile, &QAbstractButton::clicked, this, [open, photo = photos[i]] {
            if (open)
                open(photo);
        });
        // Fills row by row: with five photos in three columns, index 4 lands in row 1, column 1.
        grid->addWidget(tile, int(i) / m_columns, int(i) % m_columns);
    }
}

// ---- Lightbox

QString PhotoLightbox::imageAccessibilityLabel(const QString& fileName, const QString& artifactTitle)
{
    return fileName + QStringLiteral(", attached to ") + artifactTitle;
}

PhotoLightbox::PhotoLightbox(const ArtifactMedia& media, const QString& artifactTitle,
                             CaptureGuideViewEnvironment::ImageLoader loader, std::function<void(const QUrl&)> openURL,
                             QWidget* parent)
    : QDialog(parent)
{
    namespace Parts = ArtifactDetailParts;
    setObjectName(QStringLiteral("lightbox"));
    setWindowTitle(media.fileName);
    setWindowModality(Qt::WindowModal);
    setMinimumSize(720, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, KestraneColor::sheet());
    header->setPalette(palette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* fileName = ScreenParts::label(media.fileName, Parts::headline(), KestraneColor::textHeading(),
                                        QStringLiteral("lightbox.fileName"), header);
    // The ignored width keeps a long file name from widening the sheet; the same holds for the
    // line below it.
    fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(fileName);
    auto* attached = ScreenParts::label(QStringLiteral("Attached to ") + artifactTitle, Parts::caption(),
                                        KestraneColor::textSecondary(), QStringLiteral("lightbox.attachedTo"), header);
    attached->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(attached);
    row->addLayout(names, 1);
    // One address serves both uses, but the extra test below governs only the button; the image
    // widget receives the address either way.
    const std::optional<QUrl> url = photoURL(media);
    // Only an address images may be fetched from is opened outside.
    if (url && captureGuideOpensURL(*url)) {
        auto* open = new QPushButton(KestraneSymbol::icon(QStringLiteral("arrow.up.right.square")), QStringLiteral("Open Original"),
                                     header);
        open->setObjectName(QStringLiteral("lightbox.openOriginal"));
        open->setFlat(true);
        // Buttons in a dialog are auto-default, so Return could press this one; the same is
        // switched off for "Done".
        open->setAutoDefault(false);
        connect(open, &QAbstractButton::clicked, this, [openURL = std::move(openURL), target = *url] {
            if (openURL)
                openURL(target);
        });
        row->addWidget(open);
    }
    auto* done = new QPushButton(QStringLiteral("Done"), header);
    done->setObjectName(QStringLiteral("lightbox.done"));
    done->setAutoDefault(false);
    KestraneSecondaryButtonStyle::apply(done);
    // Escape also ends in reject(), so both ways of closing give the same result.
    connect(done, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(done);
    // Nothing to type: the sheet itself holds the focus, so a Space opens nothing.
    KestraneSheetKeys::install(this, nullptr);
    column->addWidget(header);

    auto* area = new QWidget(this);
    area->setAutoFillBackground(true);
    QPalette black = area->palette();
    black.setColor(QPalette::Window, QColor(0, 0, 0, int(255 * 0.9)));
    area->setPalette(black);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    // The last use of the loader, so it can be moved. A missing address is passed on as it is and
    // shows the unavailable look.
    m_image = new ArtifactPhotoImage(url, 2048, ArtifactPhotoImage::Mode::fit, std::move(loader), area);
    m_image->setObjectName(QStringLiteral("lightbox.image"));
    m_image->setAccessibleName(imageAccessibilityLabel(media.fileName, artifactTitle));
    areaLayout->addWidget(m_image);
    column->addWidget(area, 1);
}

} // namespace KestraneMac
