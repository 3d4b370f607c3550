/*
 * Builds the rows of a list that mixes service artifacts with captures still pending locally, and
 * gives each row its id, status text and sort date. The builder takes both record lists, drops
 * artifacts that a pending capture already names, sorts light rows of pointers by date and only
 * then copies the records. Apart from that, a small check decides from a caught exception whether
 * a failed lookup still permits creating an artifact.
 */
#include <KestraneMac/Models/ArtifactListItem.h>

#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <algorithm>
#include <set>

namespace KestraneMac {

namespace ArtifactListItemDetail {

// Each word's first letter upper case, the rest lower case.
QString capitalisedWords(const QString& text)
{
    QString out = text;
    // Only white space starts a new word: "in PROGRESS" becomes "In Progress", but "in_progress"
    // becomes "In_progress".
    bool wordStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isSpace()) {
            wordStart = true;
            continue;
        }
        out[i] = wordStart ? out[i].toUpper() : out[i].toLower();
        wordStart = false;
    }
    return out;
}

} // namespace ArtifactListItemDetail

QString ArtifactListItem::statusText(PendingCaptureStatus status)
{
    // Without a default label the compiler can warn when a new status has no text here; a value
    // outside the enumerators gets a null string.
    switch (status) {
    case PendingCaptureStatus::finalizing:
        return QStringLiteral("Saving capture");
    case PendingCaptureStatus::queued:
        return QStringLiteral("Queued");
    case PendingCaptureStatus::creatingArtifact:
        return QStringLiteral("Creating note");
    case PendingCaptureStatus::uploading:
        return QStringLiteral("Uploading");
    case PendingCaptureStatus::processing:
        return QStringLiteral("Generating notes");
    case PendingCaptureStatus::failed:
        return QStringLiteral("Needs attention");
    }
    return {};
}

QString ArtifactListItem::id() const
{
    if (const auto* a = artifact())
        return a->artifactId;
    // The row holds one of two alternatives, so once artifact() gives null the pending capture is
    // the one to read. The prefix keeps a capture's row id apart from a bare artifact id.
    return QStringLiteral("local-") + KestraneFoundation::upperUUIDString(pendingCapture()->id);
}

QString ArtifactListItem::status() const
{
    if (const auto* a = artifact())
        return ArtifactListItemDetail::capitalisedWords(a->status);
    return statusText(pendingCapture()->status);
}

double ArtifactListItem::sortDate() const
{
    // Both branches count seconds from the same reference date, which makes the two kinds of row
    // comparable.
    if (const auto* a = artifact())
        return KestraneFoundation::secondsSinceReferenceDate(a->displayDate());
    return pendingCapture()->createdAt.secondsSinceReferenceDate;
}

std::vector<ArtifactListItem> ArtifactListBuilder::make(const std::vector<Artifact>& remote,
                                                       const std::vector<PendingCapture>& pending)
{
    return make(remote, pending, [](const Artifact&) { return true; });
}

std::vector<ArtifactListItem> ArtifactListBuilder::make(const std::vector<Artifact>& remote,
                                                       const std::vector<PendingCapture>& pending,
                                                       const std::function<bool(const Artifact&)>& keep)
{
    // Captures that have no service id yet hide nothing. The keep filter is asked about artifacts
    // only, so a pending row stays even if its artifact would be rejected.
    std::set<QString> named;
    for (const auto& capture : pending) {
        if (capture.serverArtifactID)
            named.insert(*capture.serverArtifactID);
    }
    // Sorted as (date, index) pairs so that the records are copied once, in
    // their final order, and never moved around by the sort.
    struct Row {
        double date;
        // One of the two pointers is set in each row. They point into the caller's vectors, so
        // rows must not outlive this call.
        const PendingCapture* capture;
        const Artifact* artifact;
    };
    std::vector<Row> rows;
    rows.reserve(remote.size() + pending.size());
    // Pending rows go in first because the stable sort keeps insertion order on equal dates. With
    // a capture at 100 and artifacts at 200 and 100, the result is artifact 200, capture 100,
    // artifact 100.
    for (const auto& capture : pending)
        rows.push_back({capture.createdAt.secondsSinceReferenceDate, &capture, nullptr});
    for (const auto& artifact : remote) {
        if (!keep(artifact) || named.contains(artifact.artifactId))
            continue;
        rows.push_back({KestraneFoundation::secondsSinceReferenceDate(artifact.displayDate()), nullptr, &artifact});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date > b.date; });
    // Each record is copied straight into its row, not into a temporary that
    // is then moved twice.
    std::vector<ArtifactListItem> items(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].capture)
            items[i].value.emplace<PendingCapture>(*rows[i].capture);
        else
            items[i].value.emplace<Artifact>(*rows[i].artifact);
    }
    return items;
}

bool CaptureDuplicateLookup::canCreateAfterListFailure(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it has to be ruled out first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const KestraneAPIError& apiError) {
        // 500 and 599 both pass; 404, or an API error of another kind, does not.
        return apiError.kind() == KestraneAPIError::Kind::httpError && apiError.statusCode() >= 500
            && apiError.statusCode() <= 599;
    } catch (...) {
        // Exceptions of other types end here as a plain no, so the rethrown error doesn't reach
        // the caller.
        return false;
    }
}

} // namespace KestraneMac
