#include <KestraneMac/Models/Artifact.h>

#include <KestraneSupport/KestraneDate.h>

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace KestraneMac {

namespace {

bool isRecordingType(const QString& type)
{
    return type == QLatin1String("call_recording") || type == QLatin1String("audio_recording");
}

bool isTextType(const QString& type)
{
    return type == QLatin1String("note") || type == QLatin1String("text_message");
}

bool isCaptureSource(const QString& source)
{
    return source == QLatin1String("mobile_capture") || source == QLatin1String("desktop_capture");
}

} // namespace

bool isPlaceholderCallSummary(const QString& trimmedSummary)
{
    static const std::array<QLatin1String, 6> placeholders{
        QLatin1String("No summary available."),
        QLatin1String("No summary available"),
        QLatin1String("Call too short for summary."),
        QLatin1String("Call too short for summary"),
        QLatin1String("AI features were disabled for this call."),
        QLatin1String("AI features were disabled for this call"),
    };
    if (std::find(placeholders.begin(), placeholders.end(), trimmedSummary) != placeholders.end())
        return true;
    return trimmedSummary.contains(QLatin1String("non-business call"), Qt::CaseInsensitive)
        && trimmedSummary.contains(QLatin1String("no summary generated"), Qt::CaseInsensitive);
}

QDateTime Artifact::displayDate() const
{
    if (auto date = kestraneFromISO8601(timestamp))
        return *date;
    if (auto date = kestraneFromISO8601(createdAt))
        return *date;
    // The start of year 1: such artifacts sort after every dated one.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

bool Artifact::hasVisibleTaskPayload() const
{
    if (!processing || !processing->extractedTasks)
        return false;
    const auto& tasks = *processing->extractedTasks;
    return std::any_of(tasks.begin(), tasks.end(),
                       [](const ArtifactTask& task) { return trimmedNonEmpty(task.title).has_value(); });
}

bool Artifact::hasVisibleTextPayload() const
{
    if (processing) {
        if (const auto summary = trimmedNonEmpty(processing->summary)) {
            if (type != QLatin1String("call_recording") || !isPlaceholderCallSummary(*summary))
                return true;
        }
    }
    return trimmedNonEmpty(description).has_value() || trimmedNonEmpty(content).has_value();
}

bool Artifact::hasNativeNotePayload() const
{
    if (isRecordingType(type)) {
        if (processing) {
            if (const auto summary = trimmedNonEmpty(processing->summary)) {
                if (type == QLatin1String("audio_recording") || !isPlaceholderCallSummary(*summary))
                    return true;
                return hasVisibleTaskPayload();
            }
        }
        return hasVisibleTaskPayload();
    }
    if (isTextType(type))
        return hasVisibleTextPayload() || hasVisibleTaskPayload();
    return false;
}

bool Artifact::isPlayableVoicemail() const
{
    if (type != QLatin1String("call_recording"))
        return false;
    const bool voicemail = status.toLower() == QLatin1String("voicemail")
        || std::find(tags.begin(), tags.end(), QStringLiteral("voicemail")) != tags.end();
    return voicemail && trimmedNonEmpty(s3Key).has_value();
}

bool Artifact::isVisibleInNativeHome() const
{
    if (isRecordingType(type))
        return hasNativeNotePayload() || isPlayableVoicemail();
    if (isTextType(type))
        return hasNativeNotePayload();
    return true;
}

bool Artifact::canBeRemoved(const std::optional<QString>& userID) const
{
    if (!userID || userID->isEmpty() || !userId || userId->isEmpty())
        return false;
    return *userID == *userId;
}

std::optional<QString> Artifact::captureGuideID() const
{
    if (sourceRef && sourceRef->type == QLatin1String("capture") && !sourceRef->id.isEmpty() && isCaptureSource(source))
        return sourceRef->id.toLower();
    if (source == QLatin1String("mobile_capture") && processing && processing->captureGuideRevision)
        return artifactId.toLower();
    return std::nullopt;
}

} // namespace KestraneMac
