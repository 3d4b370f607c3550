/*
 * Derives the texts shown for a capture's background work. The presentation reduces a snapshot to
 * one state and its title lines, testing staleness first, then running tasks, then waiting ones;
 * if none applies, state and titles keep their defaults. The CaptureTask methods give the wording
 * for a single task: its status, its providers and its running time.
 */
#include <KestraneDocuments/CaptureActivity/CaptureTaskStatusPresentation.h>

#include <KestraneDocuments/CaptureActivity/CaptureTaskSnapshot.h>

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace KestraneDocuments {

namespace {

const QChar taskPresentationEllipsis(0x2026);

// Strips trailing dots and ellipses because the caller appends its own ellipsis; "Reading
// plans..." becomes "Reading plans" and is shown with exactly one.
QString runningTaskTitle(const QString& title)
{
    QString text = title.trimmed();
    if (text == QStringLiteral("Finding related records"))
        text = QStringLiteral("Finding related artifacts");
    else if (text.isEmpty())
        text = QStringLiteral("Working");
    while (text.endsWith(QLatin1Char('.')) || text.endsWith(taskPresentationEllipsis))
        text.chop(1);
    return text;
}

} // namespace

CaptureTaskStatusPresentation::CaptureTaskStatusPresentation(const std::optional<CaptureTaskSnapshot>& snapshot,
                                                             bool stale)
{
    // Staleness wins even when a snapshot is held, so old running titles are not presented as
    // current.
    if (stale) {
        state = State::unavailable;
        titles = {QStringLiteral("Activity status unavailable")};
        return;
    }
    if (snapshot && snapshot->runningCount > 0) {
        state = State::running;
        QSet<QString> seen;
        for (const CaptureTask& task : snapshot->tasks) {
            if (task.status != CaptureTask::Status::running)
                continue;
            const QString text = runningTaskTitle(task.title);
            // Compared after clean-up, so "Reading plans" and "Reading plans..." share one line.
            // Titles keep the order in which the tasks first bring them up.
            if (seen.contains(text))
                continue;
            seen.insert(text);
            titles.push_back(text + taskPresentationEllipsis);
        }
        return;
    }
    // Reached only when nothing runs, so a mix of running and waiting tasks shows the running ones
    // alone.
    if (snapshot && snapshot->waitingCount > 0) {
        state = State::waiting;
        titles = {QStringLiteral("Waiting to continue") + taskPresentationEllipsis};
    }
}

QString CaptureTask::statusLabel() const
{
    switch (status) {
    case Status::waiting:
        return QStringLiteral("Waiting");
    case Status::running:
        return QStringLiteral("Running");
    case Status::complete:
        return QStringLiteral("Complete");
    case Status::failed:
        return QStringLiteral("Failed");
    case Status::cancelled:
        return QStringLiteral("Cancelled");
    case Status::expired:
        return QStringLiteral("Expired");
    case Status::superseded:
        return QStringLiteral("Replaced");
    case Status::unknown:
        // Leaves the switch for the shared fallback below, which also covers a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("Status unavailable");
}

QString CaptureTask::sourceLabel() const
{
    std::vector<QString> keys;
    // The requested providers stand in only while no source is reported; the two lists are not
    // merged.
    if (sources.empty()) {
        keys = requestedProviders;
    } else {
        for (const CaptureTaskSource& source : sources)
            keys.push_back(source.provider);
    }
    // By code point, so upper case sorts before lower case.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return a.toUcs4() < b.toUcs4();
    });
    // unique removes only neighbouring repeats, so it depends on the sort above. Keys "weather",
    // "maps", "weather" end as "Maps, Weather".
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QStringList names;
    for (const QString& key : keys)
        names.append(providerName(key));
    return names.join(QStringLiteral(", "));
}

QString CaptureTask::providerName(const QString& key)
{
    // Lowered only for matching the known keys; the fallback works on the key as given.
    const QString lowered = key.toLower();
    if (lowered == QStringLiteral("kestrane"))
        return QStringLiteral("Project calls");
    if (lowered == QStringLiteral("google_gmail") || lowered == QStringLiteral("microsoft_outlook")
        || lowered == QStringLiteral("email"))
        return QStringLiteral("Email");
    if (lowered == QStringLiteral("procore"))
        return QStringLiteral("Procore");
    if (lowered == QStringLiteral("fieldwire"))
        return QStringLiteral("Fieldwire");
    // Capitalised word by word; the white space between words is kept.
    QString result = key;
    // Only white space begins a new word: "site PHOTOS" becomes "Site Photos", but "daily_log"
    // becomes "Daily_log".
    bool wordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        result[i] = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return result;
}

std::optional<QString> CaptureTask::elapsed(const QDateTime& now) const
{
    if (!startedAt)
        return std::nullopt;
    // A finished task ignores now, so its time stands still; an unfinished one grows with each
    // later call.
    const QDateTime end = finishedAt.value_or(now);
    // Whole seconds, truncated toward zero.
    const qint64 seconds = std::max<qint64>(startedAt->msecsTo(end) / 1000, 0);
    // 125,900 ms is cut to 125 seconds and reads "2m 5s"; 59,999 ms stays below the limit as "59
    // seconds". Minutes are not folded into hours.
    if (seconds >= 60)
        return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
    return QString::number(seconds) + QStringLiteral(" seconds");
}

} // namespace KestraneDocuments
