#include <KestraneMac/App/KestraneMenuBarPresentation.h>

#include <KestraneMac/DesignSystem/KestraneColor.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Support/CaptureDurationFormatter.h>
#include <KestraneMac/Support/KestraneResourceBundle.h>

#include <KestraneFoundation/ApplicationFolders.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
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
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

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
    if (processingTitle) {
        *this = processing(*processingTitle);
        return;
    }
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
    qsizetype limit = 30 - D::menuBarGraphemeCount(suffix);
    if (limit < 5)
        limit = 4;
    const QString trimmed = D::menuBarTrimmed(title);
    QString shortTitle = trimmed;
    if (D::menuBarGraphemeCount(trimmed) > limit)
        shortTitle = D::menuBarGraphemePrefix(trimmed, limit - 1) + QStringLiteral("\u2026");
    KestraneMenuBarPresentation presentation;
    presentation.title = (shortTitle.isEmpty() ? QStringLiteral("Meeting") : shortTitle) + suffix;
    presentation.accessibilityLabel = QStringLiteral("Kestrane, ") + (trimmed.isEmpty() ? QStringLiteral("meeting") : trimmed)
        + QStringLiteral(", starts in ") + countdown;
    return presentation;
}

QString KestraneMenuBarPresentation::meetingCountdown(const QDateTime& from, const QDateTime& to)
{
    qint64 minutes = from.msecsTo(to) / 1000 / 60;
    if (minutes < 2)
        minutes = 1;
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
    return rest == 0 ? QString::number(hours) + QLatin1Char('h')
                     : QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + QLatin1Char('m');
}

QString KestraneMenuBarPresentation::tooltip() const
{
    if (!elapsedText)
        return title;
    return indicator == KestraneMenuBarIndicator::paused ? QStringLiteral("Paused ") + *elapsedText : *elapsedText;
}

namespace KestraneMenuBarAsset {

namespace {

QIcon menuBarAssetLoad(bool isTemplate)
{
    QIcon icon;
    if (const auto path = sourceURL()) {
        for (const int side : {18, 36, 54}) {
            QImageReader reader(*path);
            reader.setScaledSize(QSize(side, side));
            QImage mask = reader.read();
            if (mask.isNull())
                continue;
            mask = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // The mask's shape in one colour: the desktop's text colour for
            // the plain item, the recording colour while a capture records.
            QPainter painter(&mask);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            const QColor colour = isTemplate ? QGuiApplication::palette().color(QPalette::WindowText)
                                             : KestraneColor::recording();
            painter.fillRect(mask.rect(), colour);
            painter.end();
            icon.addPixmap(QPixmap::fromImage(mask));
        }
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("media-record"));
    if (icon.isNull()) {
        QPixmap empty(18, 18);
        empty.fill(Qt::transparent);
        icon.addPixmap(empty);
    }
    return icon;
}

} // namespace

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
    static const QIcon image = menuBarAssetLoad(true);
    return image;
}

const QIcon& recordingImage()
{
    static const QIcon image = menuBarAssetLoad(false);
    return image;
}

} // namespace KestraneMenuBarAsset

} // namespace KestraneMac
