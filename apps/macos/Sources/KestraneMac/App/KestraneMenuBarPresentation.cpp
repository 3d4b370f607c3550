/*
 * Reduces the state of the application to what the menu bar item shows: a title, an indicator, a
 * spoken label and, during a capture, the elapsed time. The constructor tests its inputs in a
 * fixed order and the first match wins: recording, paused, work in progress, the next meeting,
 * then idle. Separately, the asset functions turn the icon file, or a drawn copy of it, into a
 * mask and tint it for the plain or the recording item. Both icons are built on first use and
 * kept.
 */
#include <KestraneMac/App/KestraneMenuBarPresentation.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneSupport/CaptureDurationFormatter.h>
#include <KestraneSupport/KestraneResourceBundle.h>

#include <KestraneFoundation/ApplicationFolders.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextBoundaryFinder>

namespace KestraneMac {

namespace KestraneMenuBarPresentationDetail {

// The same texts as the notes list's status of a queued capture.
QString pendingStatusTitle(PendingCaptureStatus status)
{
    return ArtifactListItem::statusText(status);
}

// User-perceived characters, not code units.
qsizetype menuBarGraphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at 0 and reports each later boundary including the end of the text, so
    // "ab" gives 1, 2, then -1, and the count is 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The boundaries are code unit offsets, which is what left() expects, so a cut never splits a
// surrogate pair or a letter from its combining accent. A text shorter than count comes back
// whole, and a count of zero or less gives an empty one.
QString menuBarGraphemePrefix(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        position = next;
    }
    return text.left(position);
}

QString menuBarTrimmed(const QString& text)
{
    // White space and line breaks, as the title is typed.
    return text.trimmed();
}

} // namespace KestraneMenuBarPresentationDetail

QString kestraneDisplayName()
{
    return KestraneFoundation::applicationFolderName(
        KestranePlatform::ApplicationBundle::main().identifier().value_or(QString()));
}

KestraneMenuBarPresentation::KestraneMenuBarPresentation(const CapturePhase& capturePhase,
                                                         std::optional<PendingCaptureStatus> pendingStatus,
                                                         const QDateTime& now,
                                                         const std::optional<QString>& nextMeetingTitle,
                                                         const std::optional<QDateTime>& nextMeetingStartAt,
                                                         const std::optional<QString>& displayName)
{
    namespace D = KestraneMenuBarPresentationDetail;
    const auto elapsed = [&] { return CaptureDurationFormatter::menuBarString(capturePhase.elapsed(now)); };
    if (capturePhase.is<CapturePhase::Recording>()) {
        title = QStringLiteral("Recording");
        // Must be set before the spoken label, which dereferences it. Only the recording and
        // paused branches fill it, and tooltip() relies on that to tell a capture from the other
        // states.
        elapsedText = elapsed();
        usesRecordingIcon = true;
        accessibilityLabel = QStringLiteral("Kestrane, recording, elapsed ") + *elapsedText;
        return;
    }
    if (capturePhase.is<CapturePhase::Paused>()) {
        title = QStringLiteral("Paused");
        elapsedText = elapsed();
        indicator = KestraneMenuBarIndicator::paused;
        accessibilityLabel = QStringLiteral("Kestrane, capture paused, elapsed ") + *elapsedText;
        return;
    }
    // A phase with its own wording beats the status of a queued capture. The status is used in the
    // queued phase and, through the last branch, in any phase not named here, so an upload still
    // shows once the phase itself has nothing to report.
    std::optional<QString> processingTitle;
    if (capturePhase.is<CapturePhase::Queued>())
        processingTitle = pendingStatus ? D::pendingStatusTitle(*pendingStatus) : QStringLiteral("Queued");
    else if (capturePhase.is<CapturePhase::RequestingPermissions>())
        processingTitle = QStringLiteral("Requesting permission");
    else if (capturePhase.is<CapturePhase::Preparing>())
        processingTitle = QStringLiteral("Preparing capture");
    else if (capturePhase.is<CapturePhase::Cancelling>())
        processingTitle = QStringLiteral("Discarding capture");
    else if (capturePhase.is<CapturePhase::Finalizing>())
        processingTitle = QStringLiteral("Finishing capture");
    else if (pendingStatus)
        processingTitle = D::pendingStatusTitle(*pendingStatus);
    // The assignment replaces the whole object with a freshly built one, so no field set earlier
    // survives.
    if (processingTitle) {
        *this = processing(*processingTitle);
        return;
    }
    // The start must be strictly later than now: a meeting that begins at this very moment already
    // falls through to the idle title.
    if (nextMeetingTitle && nextMeetingStartAt && *nextMeetingStartAt > now) {
        *this = upcomingMeeting(*nextMeetingTitle, *nextMeetingStartAt, now);
        return;
    }
    title = displayName.value_or(kestraneDisplayName());
    accessibilityLabel = QStringLiteral("Kestrane, idle");
}

KestraneMenuBarPresentation KestraneMenuBarPresentation::processing(const QString& title)
{
    KestraneMenuBarPresentation presentation;
    presentation.title = title;
    presentation.indicator = KestraneMenuBarIndicator::processing;
    presentation.accessibilityLabel = QStringLiteral("Kestrane, processing capture, ") + title;
    return presentation;
}

KestraneMenuBarPresentation KestraneMenuBarPresentation::upcomingMeeting(const QString& title, const QDateTime& startAt,
                                                                         const QDateTime& now)
{
    namespace D = KestraneMenuBarPresentationDetail;
    const QString countdown = meetingCountdown(now, startAt);
    const QString suffix = QStringLiteral(" \u00b7 in ") + countdown;
    // Title and countdown share 30 characters. For a start in 12 minutes the suffix " · in 12m"
    // takes 9, which leaves 21: "Quarterly planning with design" has 30, so its first 20 are kept
    // and the ellipsis makes 21. The floor of 4 keeps three characters and the ellipsis.
    qsizetype limit = 30 - D::menuBarGraphemeCount(suffix);
    if (limit < 5)
        limit = 4;
    // Trimming comes before counting, so outer spaces use up none of the limit and a title of
    // spaces alone becomes "Meeting".
    const QString trimmed = D::menuBarTrimmed(title);
    QString shortTitle = trimmed;
    if (D::menuBarGraphemeCount(trimmed) > limit)
        shortTitle = D::menuBarGraphemePrefix(trimmed, limit - 1) + QStringLiteral("\u2026");
    KestraneMenuBarPresentation presentation;
    presentation.title = (shortTitle.isEmpty() ? QStringLiteral("Meeting") : shortTitle) + suffix;
    // The spoken label has no width to respect and carries the full title instead of the shortened
    // one.
    presentation.accessibilityLabel = QStringLiteral("Kestrane, ") + (trimmed.isEmpty() ? QStringLiteral("meeting") : trimmed)
        + QStringLiteral(", starts in ") + countdown;
    return presentation;
}

QString KestraneMenuBarPresentation::meetingCountdown(const QDateTime& from, const QDateTime& to)
{
    // Division drops the started minute, so 119 seconds gives 1. Anything shorter, even a start in
    // the past, also reads "1m" and never "0m".
    qint64 minutes = from.msecsTo(to) / 1000 / 60;
    if (minutes < 2)
        minutes = 1;
    // From one day on, the minutes are left out: 1500 minutes reads "1d 1h" and 2885 reads "2d".
    if (minutes >= 1440) {
        const qint64 days = minutes / 1440;
        const qint64 hours = (minutes % 1440) / 60;
        return hours == 0 ? QString::number(days) + QLatin1Char('d')
                          : QString::number(days) + QStringLiteral("d ") + QString::number(hours) + QLatin1Char('h');
    }
    if (minutes < 60)
        return QString::number(minutes) + QLatin1Char('m');
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    // 90 minutes reads "1h 30m" and 120 reads "2h".
    return rest == 0 ? QString::number(hours) + QLatin1Char('h')
                     : QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + QLatin1Char('m');
}

QString KestraneMenuBarPresentation::tooltip() const
{
    if (!elapsedText)
        return title;
    // While recording, the time stands alone; when paused it needs the word in front, as the time
    // by itself would read as a running capture.
    return indicator == KestraneMenuBarIndicator::paused ? QStringLiteral("Paused ") + *elapsedText : *elapsedText;
}

namespace KestraneMenuBarAsset {

namespace {

// The mask's shape in one colour: the desktop's text colour for the plain
// item, the recording colour while a capture records.
QPixmap menuBarAssetTinted(QImage mask, bool isTemplate)
{
    mask = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&mask);
    // SourceIn keeps the alpha already in the image and takes the colour from the fill, so only
    // the mask's coverage matters and its own colours are lost. This needs a format with an alpha
    // channel, hence the conversion above.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    const QColor colour = isTemplate ? QGuiApplication::palette().color(QPalette::WindowText) : KestraneColor::recording();
    painter.fillRect(mask.rect(), colour);
    painter.end();
    return QPixmap::fromImage(mask);
}

} // namespace

QImage drawnMask(int side)
{
    QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, and any leftover alpha would be tinted as part of the
    // shape.
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    // KestraneMenuBarIcon.svg, in its 18 x 18 box: the bird over five level bars.
    painter.scale(side / 18.0, side / 18.0);
    QPainterPath bird;
    bird.moveTo(9, 1.5);
    bird.cubicTo(10.6, 1.5, 11.6, 2.5, 11.8, 3.8);
    bird.lineTo(15.8, 2.9);
    bird.cubicTo(15.1, 5.6, 13.1, 7.2, 10.5, 7.7);
    bird.lineTo(9, 11.2);
    bird.lineTo(7.5, 7.7);
    bird.cubicTo(4.9, 7.2, 2.9, 5.6, 2.2, 2.9);
    bird.lineTo(6.2, 3.8);
    bird.cubicTo(6.4, 2.5, 7.4, 1.5, 9, 1.5);
    bird.closeSubpath();
    painter.fillPath(bird, Qt::black);
    // Each bar is centred on y = 14 and their centres lie 3 units apart, from x = 3 to 15. The
    // corner radius of 0.8 is half the width, which makes the ends round.
    const QRectF bars[] = {{2.2, 12.2, 1.6, 3.6}, {5.2, 11.2, 1.6, 5.6}, {8.2, 12.8, 1.6, 2.4},
                           {11.2, 11.2, 1.6, 5.6}, {14.2, 12.2, 1.6, 3.6}};
    for (const QRectF& bar : bars) {
        QPainterPath rounded;
        rounded.addRoundedRect(bar, 0.8, 0.8);
        painter.fillPath(rounded, Qt::black);
    }
    painter.end();
    return mask;
}

QIcon make(bool isTemplate, const std::optional<QString>& source)
{
    QIcon icon;
    // One, two and three times the 18 unit box, so QIcon has a sharp pixmap for the usual display
    // scales.
    for (const int side : {18, 36, 54}) {
        QImage mask;
        if (source) {
            QImageReader reader(*source);
            // Set before read() so that the vector file is rendered at the target size instead of
            // being enlarged afterwards.
            reader.setScaledSize(QSize(side, side));
            mask = reader.read();
        }
        // Without the resource bundle (or its image plugin) the same mask is
        // drawn: never a theme icon, which could read as recording while idle.
        if (mask.isNull())
            mask = drawnMask(side);
        icon.addPixmap(menuBarAssetTinted(std::move(mask), isTemplate));
    }
    return icon;
}

std::optional<QString> sourceURL()
{
    const auto bundle = KestraneResourceBundle::resolve();
    if (!bundle)
        return std::nullopt;
    const QString path = QDir(*bundle).filePath(QStringLiteral("KestraneMenuBarIcon.svg"));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

const QIcon& templateImage()
{
    // The first call has to come after the QGuiApplication exists, because both the pixmaps and
    // the palette colour depend on it.
    static const QIcon image = make(true, sourceURL());
    return image;
}

const QIcon& recordingImage()
{
    static const QIcon image = make(false, sourceURL());
    return image;
}

} // namespace KestraneMenuBarAsset

} // namespace KestraneMac
