/*
 * Builds the JSON documents attached to an artifact by fixed rules over its stored fields, live
 * transcript, media and user notes. Sections and items are assembled by small builders that nest
 * inside one another, with ids computed from the artifact, role and key, so building again from
 * the same keys yields the same ids. One path, noteDocument, assembles a fresh document and
 * returns it without storing it. The other, writeProcessedCaptureDocuments, loads both stored
 * documents, swaps in newly generated items beside the user's own, stores the two and then raises
 * an event. The "definitionOwner" value written into each item is what lets a later run tell its
 * own items from the user's.
 */
#include <KestraneLocalService/ArtifactDocumentContent.h>

#include <KestraneLocalService/ArtifactDocumentStore.h>
#include <KestraneLocalService/ArtifactEventFeed.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/LocalService.h>

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace KestraneLocalService::ArtifactDocumentContent {

namespace {

std::string contentText(const QString& text) { return text.toStdString(); }

// Gives an empty string both for a missing member and for one that is not a string, so callers
// test isEmpty() and cannot tell those cases from a stored empty text.
QString contentMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The key must be unique within the artifact and role, not just within a section, because the
// section is not part of the hashed id. The "item/" prefix keeps an item keyed "summary" apart
// from a section keyed "summary". Owner "output" marks the item as replaceable by
// contentReplaceGenerated.
Json contentItem(const QString& artifactID, const QString& role, const QString& key, const QString& title,
                 std::int64_t position, Json definition, Json value)
{
    return Json{{"id", contentText(elementID(artifactID, role, QStringLiteral("item/") + key))},
                {"stableKey", contentText(key)},
                {"title", contentText(title)},
                {"position", position},
                {"definition", std::move(definition)},
                {"definitionRevision", 1},
                {"definitionOwner", "output"},
                {"value", {{"state", "answered"}, {"data", std::move(value)}}},
                {"valueRevision", 1},
                {"valueOwner", "output"},
                {"rows", Json::array()},
                {"hidden", false},
                {"active", true},
                {"evidence", Json::array()}};
}

// Sentences of a text, each trimmed; a line break ends one too.
// The text of a library document held as a plain-text file; nothing for
// another kind of file, or one too long to show as a note's text.
QString contentLibraryText(LocalService& service, const Json& artifact)
{
    // Counted in bytes on disk, not characters: a file of exactly 65536 bytes is still read, and
    // one byte more gives an empty text.
    constexpr qint64 longestShown = 64 * 1024;
    const QString key = contentMember(artifact, "s3Key");
    if (!contentMember(artifact, "mimeType").startsWith(QLatin1String("text/")) || !key.startsWith(QLatin1String("objects/")))
        return {};
    // The stored key carries the "objects/" prefix while objectPath gets the rest, so
    // "objects/ab/c" is passed on as "ab/c". The prefix test above must stay in step with this
    // cut.
    QFile file(ArtifactStore(service).objectPath(key.mid(int(qstrlen("objects/")))));
    // A missing file reports size 0 and passes the length test, so it is the failed open that
    // turns it into an empty text.
    if (file.size() > longestShown || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList contentSentences(const QString& text)
{
    // The lookbehind leaves the punctuation on its sentence, and whitespace must follow it, so
    // "3.5" stays whole. "Call back. Then go.\nDone" gives "Call back.", "Then go." and "Done".
    static const QRegularExpression boundary(QStringLiteral("(?<=[.!?])\\s+|\\n+"));
    QStringList sentences;
    for (const QString& part : text.split(boundary, Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only zero-length parts. A line holding just spaces still comes
        // through as a part, so it is trimmed and tested again here.
        const QString sentence = part.trimmed();
        if (!sentence.isEmpty())
            sentences << sentence;
    }
    return sentences;
}

// A sentence that says what someone is going to do becomes a follow-up.
bool contentIsFollowUp(const QString& sentence)
{
    static const QRegularExpression promise(
        QStringLiteral("\\b(I'll|I will|we'll|we will|need to|needs to|has to|have to|follow up|to do|todo)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return promise.match(sentence).hasMatch();
}

std::vector<Json> contentPhotos(LocalService& service, const QString& artifactID)
{
    std::vector<Json> photos;
    for (Json& media : ArtifactStore(service).media(artifactID)) {
        // Either test is enough, so media of another type still counts as a photo when its MIME
        // type starts with "image/".
        if (contentMember(media, "type") == QLatin1String("photo") || contentMember(media, "mimeType").startsWith(QLatin1String("image/")))
            photos.push_back(std::move(media));
    }
    return photos;
}

// One note item naming the photos, each cited as its evidence.
Json contentPhotosItem(const QString& artifactID, const QString& role, std::int64_t position, const std::vector<Json>& photos)
{
    QStringList names;
    Json evidence = Json::array();
    for (const Json& photo : photos) {
        names << contentMember(photo, "fileName");
        // The evidence key uses the media id rather than the photo's place in the list, so adding
        // or removing other photos leaves this id unchanged. The role is hashed in too, so the
        // same photo has a different evidence id in each document.
        evidence.push_back(photoEvidence(artifactID, role, QStringLiteral("photo/") + contentMember(photo, "mediaId"), photo));
    }
    Json item = noteItem(artifactID, role, QStringLiteral("photos"), QStringLiteral("Photos"), position, names.join(QStringLiteral("\n")));
    item["evidence"] = std::move(evidence);
    return item;
}

Json contentNoteDefinition()
{
    return Json{{"type", "note"}, {"required", false}, {"allowsNotApplicable", false}, {"format", "plain_text"}, {"maxLength", 32000}};
}

// The text of a note the user wrote in a document.
QStringList contentUserNotes(const std::optional<Json>& document)
{
    // Without a document the list is empty. Results follow the stored order of sections and items,
    // not their "position" members.
    QStringList notes;
    if (!document)
        return notes;
    for (const Json& section : document->value("sections", Json::array())) {
        for (const Json& item : section.value("items", Json::array())) {
            // The test for "value" has to come before item["value"] below, since indexing a const
            // object needs the key to exist.
            if (contentMember(item, "definitionOwner") != QLatin1String("user") || !item.contains("value"))
                continue;
            // Data that is not a string, such as a checkbox's boolean, reads as empty and is left
            // out.
            const QString text = contentMember(item["value"], "data").trimmed();
            if (!text.isEmpty())
                notes << text;
        }
    }
    return notes;
}

// Puts `generated` into the document's section of `key` (made at the top
// when missing) in place of what the service wrote there before; items the
// user wrote stay, after the generated ones.
void contentReplaceGenerated(Json& document, const QString& artifactID, const QString& role, const QString& key,
                             const QString& title, Json generated)
{
    Json* target = nullptr;
    for (Json& candidate : document["sections"]) {
        if (contentMember(candidate, "stableKey") == key)
            target = &candidate;
    }
    if (!target) {
        // The new section takes position 0, so the others move up by one first: positions 0 and 1
        // become 1 and 2. A section with no position counts as 0 and becomes 1.
        for (Json& later : document["sections"])
            later["position"] = later.value("position", std::int64_t(0)) + 1;
        // The insertion can move the array's elements, so the target pointer is taken only
        // afterwards.
        document["sections"].insert(document["sections"].begin(), section(artifactID, role, key, title, 0, Json::array()));
        target = &document["sections"][0];
    }
    Json items = std::move(generated);
    for (const Json& item : (*target)["items"]) {
        // Everything not owned by "output" is kept, including an item with no owner at all.
        // Generated items must therefore carry that owner, or they would pile up with each run.
        if (contentMember(item, "definitionOwner") != QLatin1String("output"))
            items.push_back(item);
    }
    // Positions are renumbered across both groups, which is why callers may pass 0 for every
    // generated item. Three generated and two kept items end up as 0 to 4.
    std::int64_t position = 0;
    for (Json& item : items)
        item["position"] = position++;
    (*target)["items"] = std::move(items);
    (*target)["revision"] = target->value("revision", std::int64_t(0)) + 1;
}

// One spoken segment, with times in milliseconds. The key becomes part of a note item's id, and
// the speaker may be empty when the segment has no label.
struct CaptureTranscriptLine {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    QString key;
    QString speaker;
    QString text;
};

// The live transcript of every recording session of the artifact, in time order.
std::vector<CaptureTranscriptLine> captureTranscript(LocalService& service, const QString& artifactID)
{
    std::vector<CaptureTranscriptLine> lines;
    // Ids are compared without regard to case, in line with elementID, which lowercases the
    // artifact id before hashing. The session order also matters later, as the tie-break of the
    // sort.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT body FROM live_meetings WHERE lower(artifact_id) = lower(?) ORDER BY recording_session"), {artifactID});
    while (q.next()) {
        const Json state = KestraneFoundation::parseJSON(q.value(0).toByteArray());
        for (const Json& segment : state.value("transcriptSegments", Json::array())) {
            CaptureTranscriptLine line;
            line.startMs = segment.value("startMs", std::int64_t(0));
            // A segment without an end time is treated as having no length, ending where it
            // starts.
            line.endMs = segment.value("endMs", line.startMs);
            line.key = contentMember(segment, "segmentId");
            line.speaker = contentMember(segment, "speakerLabel");
            line.text = contentMember(segment, "text").trimmed();
            if (line.key.isEmpty())
                line.key = QString::number(lines.size());
            // Segments with blank text are dropped and use up no number, so the fallback key is
            // free for the next line.
            if (!line.text.isEmpty())
                lines.push_back(std::move(line));
        }
    }
    // Lines from all sessions are merged on one time scale. The sort must be stable so that lines
    // with equal start times keep their session and segment order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const CaptureTranscriptLine& a, const CaptureTranscriptLine& b) { return a.startMs < b.startMs; });
    return lines;
}

QString captureLength(double seconds)
{
    // Fractions of a second are cut off, not rounded, and minutes do not roll over into hours:
    // 125.9 gives "2:05" and 3725 gives "62:05".
    const auto total = static_cast<std::int64_t>(seconds);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// A version 5 UUID is a hash of a namespace and a name, so equal inputs give equal ids with
// nothing stored. Only the artifact id is lowercased; role and key are case-sensitive.
QString elementID(const QString& artifactID, const QString& role, const QString& key)
{
    // Changing this namespace, or the way the name is put together below, would change every id
    // and break the match with documents already stored.
    static const QUuid space(QStringLiteral("6f1c3b9e-2a57-4d0b-9a61-3c2e8f4d7b15"));
    return QUuid::createUuidV5(space, artifactID.toLower() + QLatin1Char('/') + role + QLatin1Char('/') + key)
        .toString(QUuid::WithoutBraces)
        .toUpper();
}

// A new document starts at revision 1 and already reports "caught_up", since its content is
// complete when it is built.
Json document(const QString& artifactID, const QString& role, Json sections)
{
    return Json{{"schemaVersion", 1},
                {"id", contentText(elementID(artifactID, role, QStringLiteral("document")))},
                {"artifactId", contentText(artifactID)},
                {"role", contentText(role)},
                {"revision", 1},
                {"sections", std::move(sections)},
                {"generation",
                 {{"status", "caught_up"}, {"retryable", false}, {"acceptedCoverage", Json::array()}, {"availableCoverage", Json::array()}}}};
}

// The position is stored as given, so the caller keeps it consistent with the section's place in
// the document.
Json section(const QString& artifactID, const QString& role, const QString& key, const QString& title, std::int64_t position,
             Json items)
{
    return Json{{"id", contentText(elementID(artifactID, role, QStringLiteral("section/") + key))},
                {"stableKey", contentText(key)},
                {"title", contentText(title)},
                {"position", position},
                {"revision", 1},
                {"items", std::move(items)},
                {"titleEditable", false},
                {"template", false}};
}

Json noteItem(const QString& artifactID, const QString& role, const QString& key, const QString& title, std::int64_t position,
              const QString& text)
{
    return contentItem(artifactID, role, key, title, position, contentNoteDefinition(), contentText(text));
}

Json checkboxItem(const QString& artifactID, const QString& role, const QString& key, const QString& title,
                  std::int64_t position, bool checked)
{
    return contentItem(artifactID, role, key, title, position,
                       Json{{"type", "checkbox"}, {"required", false}, {"allowsNotApplicable", false}}, checked);
}

// The stored value is the option's id, not its label. Nothing here checks that the chosen id is
// among the options.
Json singleSelectItem(const QString& artifactID, const QString& role, const QString& key, const QString& title,
                      std::int64_t position, const std::vector<std::pair<QString, QString>>& options, const QString& chosen)
{
    Json listed = Json::array();
    for (const auto& [id, label] : options)
        listed.push_back(Json{{"id", contentText(id)}, {"label", contentText(label)}});
    return contentItem(artifactID, role, key, title, position,
                       Json{{"type", "single_select"}, {"required", false}, {"allowsNotApplicable", false}, {"options", listed}},
                       contentText(chosen));
}

Json photoEvidence(const QString& artifactID, const QString& role, const QString& key, const Json& media)
{
    // The media id is read with at(), which throws when it is missing, because evidence without a
    // source would point nowhere. MIME type and file name have fallbacks instead.
    return Json{{"id", contentText(elementID(artifactID, role, QStringLiteral("evidence/") + key))},
                {"locator", {{"sourceKind", "media"}, {"sourceId", media.at("mediaId")}, {"sourceRevision", 1}}},
                {"relationship", "supports"},
                {"status", "available"},
                {"mediaType", media.value("mimeType", std::string("image/png"))},
                {"sourceTitle", media.value("fileName", std::string("Photo"))}};
}

QString sourceText(LocalService& service, const Json& artifact)
{
    // A missing or null "processing" becomes an empty object, so the lookups that follow simply
    // find nothing.
    const Json processing = artifact.contains("processing") && artifact["processing"].is_object() ? artifact["processing"] : Json::object();
    const QString type = contentMember(artifact, "type");
    // The artifact's type picks the source; any type other than "note" and "document" falls
    // through to the processed transcript.
    if (type == QLatin1String("note"))
        return contentMember(artifact, "content");
    if (type == QLatin1String("document"))
        return contentLibraryText(service, artifact);
    return contentMember(processing, "transcript");
}

QString spokenBetween(LocalService& service, const QString& artifactID, std::optional<std::int64_t> startMs,
                      std::optional<std::int64_t> endMs)
{
    QStringList lines;
    for (const CaptureTranscriptLine& line : captureTranscript(service, artifactID)) {
        // Both comparisons include equality, so touching a bound is not overlap. For 1000 to 2000,
        // a segment from 500 to 1000 is skipped, 1999 to 2500 is kept and one starting at 2000 is
        // skipped. A zero-length segment at exactly 1000 is skipped too. An absent bound excludes
        // nothing.
        if ((startMs && line.endMs <= *startMs) || (endMs && line.startMs >= *endMs))
            continue;
        lines << (line.speaker.isEmpty() ? line.text : line.speaker + QStringLiteral(": ") + line.text);
    }
    return lines.join(QLatin1Char('\n'));
}

Json noteDocument(LocalService& service, const QString& account, const Json& artifact, const QString& role)
{
    Q_UNUSED(account)
    const QString artifactID = contentMember(artifact, "artifactId");
    const Json processing = artifact.contains("processing") && artifact["processing"].is_object() ? artifact["processing"] : Json::object();
    const bool written = contentMember(artifact, "type") == QLatin1String("note");
    const bool library = contentMember(artifact, "type") == QLatin1String("document");
    const QString text = sourceText(service, artifact);

    // Only this role gets the line-by-line form; any other role gets the summary, text and tasks
    // layout below.
    if (role == QLatin1String("live_notes")) {
        Json items = Json::array();
        std::int64_t position = 0;
        for (const QString& sentence : contentSentences(text)) {
            // The key is the sentence's index, so ids follow place rather than wording: a sentence
            // put in front shifts the ids of those after it.
            items.push_back(noteItem(artifactID, role, QStringLiteral("line-%1").arg(position), QStringLiteral("Note"), position, sentence));
            ++position;
        }
        return document(artifactID, role, Json::array({section(artifactID, role, QStringLiteral("notes"), QStringLiteral("Notes"), 0, items)}));
    }

    Json sections = Json::array();
    Json summaryItems = Json::array();
    // The first non-empty of summary, description and title is used. If all are empty the item is
    // still made, with empty text, so the summary section always has its first item.
    QString summary = contentMember(processing, "summary");
    if (summary.isEmpty())
        summary = contentMember(artifact, "description");
    if (summary.isEmpty())
        summary = contentMember(artifact, "title");
    summaryItems.push_back(noteItem(artifactID, role, QStringLiteral("summary"), QStringLiteral("Summary"), 0, summary));
    const std::vector<Json> photos = contentPhotos(service, artifactID);
    if (!photos.empty())
        summaryItems.push_back(contentPhotosItem(artifactID, role, 1, photos));
    sections.push_back(section(artifactID, role, QStringLiteral("summary"), QStringLiteral("Summary"), 0, summaryItems));
    if (!text.trimmed().isEmpty()) {
        const QString title = written ? QStringLiteral("Notes") : library ? QStringLiteral("Text") : QStringLiteral("Transcript");
        // Using the current section count as the position leaves no gaps when a section is
        // skipped: tasks get position 2 after a text section, and 1 without one.
        sections.push_back(section(artifactID, role, QStringLiteral("text"), title, std::int64_t(sections.size()),
                                   Json::array({noteItem(artifactID, role, QStringLiteral("text"), title, 0, text.trimmed())})));
    }
    Json tasks = Json::array();
    for (const Json& task : processing.value("extractedTasks", Json::array())) {
        // Keyed by task id, so a task keeps its item id when the list is reordered.
        const QString key = QStringLiteral("task/") + contentMember(task, "taskId");
        tasks.push_back(checkboxItem(artifactID, role, key, contentMember(task, "title"), std::int64_t(tasks.size()),
                                     task.value("completed", false)));
    }
    if (!tasks.empty())
        sections.push_back(section(artifactID, role, QStringLiteral("tasks"), QStringLiteral("Tasks"), std::int64_t(sections.size()), tasks));
    return document(artifactID, role, sections);
}

void writeProcessedCaptureDocuments(LocalService& service, const QString& account, const Json& artifact)
{
    const QString artifactID = contentMember(artifact, "artifactId");
    const QString output = QStringLiteral("output");
    const QString liveNotes = QStringLiteral("live_notes");
    // Both documents are loaded first because they are inputs as well as results: the user's items
    // in them are quoted in the report and carried over into the new versions.
    auto outputDocument = storedArtifactDocument(service.database(), account, artifactID, output);
    auto liveNotesDocument = storedArtifactDocument(service.database(), account, artifactID, liveNotes);
    if (!outputDocument)
        outputDocument = document(artifactID, output, Json::array());
    if (!liveNotesDocument)
        liveNotesDocument = document(artifactID, liveNotes, Json::array());

    const std::vector<CaptureTranscriptLine> transcript = captureTranscript(service, artifactID);
    // Notes from the live document come before those from the output, which sets their order in
    // "Your notes" and among the follow-ups.
    QStringList userNotes = contentUserNotes(liveNotesDocument);
    userNotes += contentUserNotes(outputDocument);
    const std::vector<Json> photos = contentPhotos(service, artifactID);

    // Live notes: what was said, a line per transcript segment.
    Json lines = Json::array();
    QStringList speakers;
    QStringList transcriptLines;
    QStringList followUps;
    for (const CaptureTranscriptLine& line : transcript) {
        const QString shown = line.speaker.isEmpty() ? line.text : line.speaker + QStringLiteral(": ") + line.text;
        // The speaker goes into the title and the item's text stays bare, while the joined
        // transcript in the report has no titles and so uses the "Speaker: text" form. Keying by
        // segment keeps a line's id stable between runs when the segment has an id.
        lines.push_back(noteItem(artifactID, liveNotes, QStringLiteral("segment/") + line.key,
                                 line.speaker.isEmpty() ? QStringLiteral("Note") : line.speaker, std::int64_t(lines.size()), line.text));
        transcriptLines << shown;
        // Speakers are listed once each, in the order they first speak.
        if (!line.speaker.isEmpty() && !speakers.contains(line.speaker))
            speakers << line.speaker;
        // Testing sentence by sentence keeps each follow-up short. Spoken ones come first, then
        // written ones, and a sentence that occurs twice gives two checkboxes.
        for (const QString& sentence : contentSentences(line.text)) {
            if (contentIsFollowUp(sentence))
                followUps << sentence;
        }
    }
    for (const QString& note : userNotes) {
        for (const QString& sentence : contentSentences(note)) {
            if (contentIsFollowUp(sentence))
                followUps << sentence;
        }
    }
    contentReplaceGenerated(*liveNotesDocument, artifactID, liveNotes, QStringLiteral("notes"), QStringLiteral("Notes"), lines);

    // Output: a summary by rule, the transcript, the user's notes, the
    // follow-ups said or written and the photos.
    QStringList summary;
    // The duration is in seconds; when it is missing the summary says "0:00".
    const QString length = captureLength(artifact.value("duration", 0.0));
    // The two-argument form of arg fills both places in one pass, so a "%1" inside a speaker's
    // name is not taken for a placeholder.
    summary << (speakers.isEmpty() ? QStringLiteral("Recorded for %1.").arg(length)
                                   : QStringLiteral("Recorded for %1 with %2.").arg(length, speakers.join(QStringLiteral(", "))));
    // This branch also guards front(), which needs a non-empty list. The transcript is sorted by
    // time, so its front is the earliest line.
    if (transcript.empty())
        summary << QStringLiteral("Nothing was transcribed.");
    else
        summary << QStringLiteral("It opens: \u201c%1\u201d").arg(transcript.front().text);
    if (!userNotes.isEmpty())
        summary << (userNotes.size() == 1 ? QStringLiteral("You wrote 1 note.") : QStringLiteral("You wrote %1 notes.").arg(userNotes.size()));
    if (!photos.empty())
        summary << (photos.size() == 1 ? QStringLiteral("1 photo was taken.") : QStringLiteral("%1 photos were taken.").arg(photos.size()));
    Json report = Json::array();
    // The order of these additions decides the report's layout; the zero positions are overwritten
    // by contentReplaceGenerated.
    report.push_back(noteItem(artifactID, output, QStringLiteral("summary"), QStringLiteral("Summary"), 0, summary.join(QLatin1Char(' '))));
    if (!transcriptLines.isEmpty())
        report.push_back(noteItem(artifactID, output, QStringLiteral("transcript"), QStringLiteral("Transcript"), 0,
                                  transcriptLines.join(QLatin1Char('\n'))));
    if (!userNotes.isEmpty())
        report.push_back(noteItem(artifactID, output, QStringLiteral("your-notes"), QStringLiteral("Your notes"), 0,
                                  userNotes.join(QLatin1Char('\n'))));
    // Keys are numbered by place in the list, so even identical sentences get distinct ids.
    for (int i = 0; i < followUps.size(); ++i)
        report.push_back(checkboxItem(artifactID, output, QStringLiteral("follow-up-%1").arg(i), followUps[i], 0, false));
    if (!photos.empty())
        report.push_back(contentPhotosItem(artifactID, output, 0, photos));
    contentReplaceGenerated(*outputDocument, artifactID, output, QStringLiteral("report"), QStringLiteral("Report"), report);

    // Runs after both merges so that each document's revision rises once per run, on top of the
    // revision of the section that changed. A document created above goes from 1 to 2.
    for (auto* written : {&*outputDocument, &*liveNotesDocument}) {
        (*written)["revision"] = written->value("revision", std::int64_t(0)) + 1;
        (*written)["generation"]["status"] = "caught_up";
    }
    storeArtifactDocument(service.database(), account, artifactID, output, *outputDocument);
    storeArtifactDocument(service.database(), account, artifactID, liveNotes, *liveNotesDocument);
    // Raised last, after both stores, so that a reader reacting to the event finds the new output
    // and live notes together.
    raiseArtifactEvent(service, artifactID);
}

} // namespace KestraneLocalService::ArtifactDocumentContent
