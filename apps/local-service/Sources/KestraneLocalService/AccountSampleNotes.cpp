#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactDocumentContent.h>
#include <KestraneLocalService/ArtifactDocumentStore.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/RecordingMedia.h>
#include <KestraneLocalService/RecordingSessionSettlement.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/DateCoding.h>

#include <QDateTime>
#include <QDir>
#include <QStringList>
#include <QtEndian>

#include <cmath>
#include <cstddef>

namespace KestraneLocalService {

namespace {

using KestraneFoundation::formatISO8601;

// A 2x2 PNG in the colours of a site photo.
const QByteArray samplePhoto = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGPomrXiRI8XQ1xe1IIJFQAtxgY5x2WmPwAAAABJRU5ErkJggg==");

// Two seconds of a soft 440 Hz tone.
QByteArray sampleRecording()
{
    constexpr int rate = 48000;
    QByteArray pcm(rate * 2 * 2, Qt::Uninitialized);
    for (int i = 0; i < rate * 2; ++i) {
        const auto sample = static_cast<qint16>(3000 * std::sin(2 * M_PI * 440 * i / rate));
        qToLittleEndian(sample, pcm.data() + i * 2);
    }
    return monoWAV(pcm);
}

// Stored under a name of the service's own, as uploads are; the file name and
// type travel with the artifact or media entry.
QString storeSampleFile(ArtifactStore& store, const QByteArray& bytes)
{
    QDir().mkpath(store.objectPath(QString()));
    const QString name = ArtifactStore::newID() + QStringLiteral(".bin");
    KestraneFoundation::writeFileAtomically(store.objectPath(name), bytes);
    return name;
}

// A finished note as the service's processing leaves it, dated `at`.
Json sampleArtifact(ArtifactStore& store, const AccountUser& user, const char* type, const QString& title,
                    const QDateTime& at, Json fields = Json::object())
{
    Json artifact = store.createArtifact(user.userId, Json{{"type", type},
                                                           {"source", "desktop"},
                                                           {"title", title.toStdString()},
                                                           {"deferProcessing", true},
                                                           {"shouldSaveRecording", true},
                                                           {"tags", Json::array()},
                                                           {"titleSource", "user"}});
    artifact["status"] = "ready";
    artifact["timestamp"] = formatISO8601(at).toStdString();
    artifact["createdAt"] = artifact["timestamp"];
    for (auto& [key, value] : fields.items())
        artifact[key] = value;
    store.saveArtifact(artifact);
    return artifact;
}

Json samplePerson(const char* name, const char* email)
{
    return Json{{"personId", ArtifactStore::newID().toStdString()},
                {"name", name},
                {"email", email},
                {"state", "external"},
                {"isSelf", false}};
}

using SpokenLine = std::pair<const char*, const char*>;

const SpokenLine walkSaid[] = {
    {"Dana", "The formwork on the east side still needs bracing."},
    {"Marcus", "I'll have the crew on it tomorrow."},
    {"Marcus", "I'll book the rebar inspection for Wednesday."},
    {"Dana", "Then the pour moves to Thursday."},
};

const SpokenLine callSaid[] = {
    {"Priya", "The crane is confirmed for Monday, first thing."},
    {"You", "Good. Do you need anything else from us before then?"},
    {"Priya", "The updated lift plan, by Friday at the latest."},
    {"You", "I'll send it over on Thursday."},
};

// What was said, "Speaker: text" a line each, as a transcript reads.
template <std::size_t N>
QString sampleTranscript(const SpokenLine (&said)[N])
{
    QStringList lines;
    for (const auto& [speaker, text] : said)
        lines << QString::fromUtf8(speaker) + QStringLiteral(": ") + QString::fromUtf8(text);
    return lines.join(QLatin1Char('\n'));
}

// A note's live notes: a line per thing said, under its speaker.
template <std::size_t N>
void seedSpokenLines(LocalService& service, const AccountUser& user, const QString& artifactID, const SpokenLine (&said)[N])
{
    namespace Content = ArtifactDocumentContent;
    const QString liveNotes = QStringLiteral("live_notes");
    Json lines = Json::array();
    for (const auto& [speaker, text] : said)
        lines.push_back(Content::noteItem(artifactID, liveNotes, QStringLiteral("line-%1").arg(lines.size()),
                                          QString::fromUtf8(speaker), std::int64_t(lines.size()), QString::fromUtf8(text)));
    storeArtifactDocument(service.database(), user.userId, artifactID, liveNotes,
                          Content::document(artifactID, liveNotes,
                                            Json::array({Content::section(artifactID, liveNotes, QStringLiteral("notes"),
                                                                          QStringLiteral("Notes"), 0, lines)})));
}

// The site walk's output, as its site-walk report would be filled in from
// the walk, with the photo of the formwork as the evidence of its state and
// the walk's tasks, and its live notes, a line per thing said.
void seedSiteWalkDocuments(LocalService& service, const AccountUser& user, const QString& walkID, const Json& photo,
                           const std::vector<std::pair<QString, QString>>& tasks)
{
    namespace Content = ArtifactDocumentContent;
    const QString output = QStringLiteral("output");
    Json formwork = Content::singleSelectItem(walkID, output, QStringLiteral("formwork"), QStringLiteral("Formwork"), 1,
                                              {{QStringLiteral("ready"), QStringLiteral("Ready")},
                                               {QStringLiteral("needs-bracing"), QStringLiteral("Needs bracing")},
                                               {QStringLiteral("not-started"), QStringLiteral("Not started")}},
                                              QStringLiteral("needs-bracing"));
    formwork["evidence"].push_back(Content::photoEvidence(walkID, output, QStringLiteral("formwork-photo"), photo));
    const Json walk = Json::array({
        Content::noteItem(walkID, output, QStringLiteral("area"), QStringLiteral("Area"), 0, QStringLiteral("North yard")),
        formwork,
        Content::noteItem(walkID, output, QStringLiteral("pour-date"), QStringLiteral("Pour date"), 2,
                          QStringLiteral("Thursday, once the rebar inspection is signed off")),
        Content::checkboxItem(walkID, output, QStringLiteral("inspection-booked"), QStringLiteral("Rebar inspection booked"), 3, false),
    });
    const Json summary = Json::array({Content::noteItem(
        walkID, output, QStringLiteral("summary"), QStringLiteral("Summary"), 0,
        QStringLiteral("Dana and Marcus walked the north yard. The formwork is ready except on the east side; the pour "
                       "moves to Thursday once the rebar inspection is signed off."))});
    Json taskItems = Json::array();
    for (const auto& [taskID, title] : tasks)
        taskItems.push_back(Content::checkboxItem(walkID, output, QStringLiteral("task/") + taskID, title,
                                                  std::int64_t(taskItems.size()), false));
    storeArtifactDocument(service.database(), user.userId, walkID, output,
                          Content::document(walkID, output,
                                            Json::array({Content::section(walkID, output, QStringLiteral("summary"), QStringLiteral("Summary"), 0, summary),
                                                         Content::section(walkID, output, QStringLiteral("site-walk"), QStringLiteral("Site walk"), 1, walk),
                                                         Content::section(walkID, output, QStringLiteral("tasks"), QStringLiteral("Tasks"), 2, taskItems)})));

    seedSpokenLines(service, user, walkID, walkSaid);
}

} // namespace

void seedSampleNotes(LocalService& service, const AccountUser& user)
{
    ArtifactStore store(service);
    ServiceDatabase& db = service.database();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The account's own mobile number, verified, so that calls can be placed
    // from the keypad at once.
    db.run(QStringLiteral("UPDATE user_profiles SET device_phone_number = ?, device_phone_validated = 1 WHERE user_id = ?"),
           {QStringLiteral("+14155550177"), user.userId});
    const QString created = formatISO8601(now);

    // A document in the library, whose text its page shows.
    const QByteArray plan = QByteArrayLiteral("North yard site plan\n\nPour sequence: east bay, then west bay.\n"
                                              "Pump position: gate 2. Washout: south-west corner.\n");
    Json document = sampleArtifact(store, user, "document", QStringLiteral("North yard site plan.txt"), now.addDays(-7),
                                   Json{{"searchReady", true},
                                        {"quellisSyncStatus", "SUBMITTED"},
                                        {"description", "The pour sequence, the pump position and the washout of the north yard."}});
    store.recordMainFile(document, QStringLiteral("North yard site plan.txt"), QStringLiteral("text/plain"), plan.size(),
                         storeSampleFile(store, plan));
    const QString documentID = QString::fromStdString(document["artifactId"].get<std::string>());

    // A walk-through recorded this morning as a capture, processed: summary,
    // transcript, tasks, the people in it, its recording and a photo, with
    // the site plan as its source, filed under the organisation's project.
    const QString firstTask = ArtifactStore::newID();
    const QString secondTask = ArtifactStore::newID();
    const QDateTime walkedAt = now.addSecs(-2 * 3600);
    Json walk = sampleArtifact(
        store, user, "audio_recording", QStringLiteral("Site walk with Dana"), walkedAt,
        Json{{"description", "Walk-through of the north yard before the concrete pour."},
             {"duration", 2.0},
             {"processing",
              Json{{"summary", "Dana and Marcus walked the north yard. The formwork is ready except on the east "
                               "side; the pour moves to Thursday once the rebar inspection is signed off."},
                   {"transcript", sampleTranscript(walkSaid).toStdString()},
                   {"extractedTasks",
                    Json::array({Json{{"taskId", firstTask.toStdString()},
                                      {"title", "Brace the east formwork"},
                                      {"completed", false}},
                                 Json{{"taskId", secondTask.toStdString()},
                                      {"title", "Book the rebar inspection for Wednesday"},
                                      {"completed", false}}})}}}});
    const QString walkID = QString::fromStdString(walk["artifactId"].get<std::string>());
    const QByteArray recording = sampleRecording();
    store.recordMainFile(walk, QStringLiteral("Site walk.wav"), QStringLiteral("audio/wav"), recording.size(),
                         storeSampleFile(store, recording));
    const Json photo = store.addMedia(walkID, ArtifactStore::newID(), QStringLiteral("East formwork.png"), QStringLiteral("image/png"),
                                      samplePhoto.size(), QStringLiteral("photo"), storeSampleFile(store, samplePhoto),
                                      std::nullopt);
    store.savePerson(walkID, samplePerson("Dana Whitfield", "dana.whitfield@example.com"));
    store.savePerson(walkID, samplePerson("Marcus Ortega", "marcus.ortega@example.com"));
    for (const auto& [taskID, title] : {std::pair{firstTask, QStringLiteral("Brace the east formwork")},
                                        std::pair{secondTask, QStringLiteral("Book the rebar inspection for Wednesday")}})
        db.run(QStringLiteral("INSERT INTO account_tasks (task_id, owner_user_id, title, completed, source, artifact_id, "
                              "created_at, updated_at) VALUES (?, ?, ?, 0, 'artifact', ?, ?, ?)"),
               {taskID, user.userId, title, walkID, taskCreatedText(now), created});
    seedSiteWalkDocuments(service, user, walkID, photo, {{firstTask, QStringLiteral("Brace the east formwork")},
                                                         {secondTask, QStringLiteral("Book the rebar inspection for Wednesday")}});
    const QString captureID = seedRecordedCapture(service, user.userId, walkID, QStringLiteral("Site walk with Dana"),
                                                  formatISO8601(walkedAt), 2000, recording, {documentID});
    walk = *store.artifact(user.userId, walkID);
    walk["source"] = "desktop_capture";
    walk["sourceRef"] = Json{{"type", "capture"}, {"id", captureID.toStdString()}};
    store.saveArtifact(walk);
    if (const auto project = db.scalar(QStringLiteral("SELECT active_project_id FROM project_organization WHERE user_id = ?"),
                                       {user.userId}))
        fileArtifactUnderProject(service, walkID, project->toString());

    sampleArtifact(store, user, "note", QStringLiteral("Concrete pour checklist"), now.addDays(-1),
                   Json{{"content", "Pump booked for 7:00. Test cylinders on site. Curing blankets in the container."},
                        {"processing", Json{{"summary", "Everything Thursday's pour needs on site: the pump at 7:00, "
                                                        "the test cylinders and the curing blankets."}}}});

    // A call, with what each side said.
    const Json call = sampleArtifact(store, user, "call_recording", QStringLiteral("Call with Priya Raman"), now.addDays(-3),
                                     Json{{"contactName", "Priya Raman"},
                                          {"phoneNumber", "+15550142"},
                                          {"duration", 240.0},
                                          {"processing", Json{{"summary", "Priya confirmed the crane for Monday and asked "
                                                                          "for the updated lift plan by Friday."},
                                                              {"transcript", sampleTranscript(callSaid).toStdString()}}}});
    seedSpokenLines(service, user, QString::fromStdString(call["artifactId"].get<std::string>()), callSaid);

    // A task already done.
    db.run(QStringLiteral("INSERT INTO account_tasks (task_id, owner_user_id, title, completed, completed_at, source, "
                          "created_at, updated_at) VALUES (?, ?, ?, 1, ?, 'seed', ?, ?)"),
           {ArtifactStore::newID(), user.userId, QStringLiteral("Order the curing blankets"), created, taskCreatedText(now), created});
}

} // namespace KestraneLocalService
