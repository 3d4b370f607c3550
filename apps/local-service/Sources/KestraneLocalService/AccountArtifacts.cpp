/*
 * Lets project and task code read artifacts and keep their project lists in step with the link
 * table. Reads first find the owning user in the artifacts table, or take a given user, and then
 * load the JSON record from the artifact store. Writes go the other way: the links in
 * project_artifact_links are the source, and the record's "projects" member is rebuilt from them.
 */
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactStore.h>

#include <QSqlQuery>

// How the project and task groups see the artifact store.
namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace {

std::optional<QString> artifactOwner(LocalService& service, const QString& artifactId)
{
    const auto owner = service.database().scalar(QStringLiteral("SELECT user_id FROM artifacts WHERE artifact_id = ?"), {artifactId});
    return owner ? std::optional<QString>(owner->toString()) : std::nullopt;
}

// The artifact as its owner's store holds it.
std::optional<Json> ownedArtifactRecord(LocalService& service, const QString& artifactId)
{
    const auto owner = artifactOwner(service, artifactId);
    return owner ? ArtifactStore(service).artifact(*owner, artifactId) : std::nullopt;
}

// A missing member and one that is not a string both give an empty text, so callers cannot tell
// the two apart.
QString textMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// Reads through the owner's store whoever is asking, so a caller that must restrict access has to
// check that itself.
std::optional<Json> linkedArtifactJSON(LocalService& service, const QString& artifactId)
{
    const auto owner = artifactOwner(service, artifactId);
    if (!owner)
        return std::nullopt;
    return ArtifactStore(service).artifact(*owner, artifactId);
}

bool userOwnsArtifact(LocalService& service, const AccountUser& user, const QString& artifactId)
{
    return ArtifactStore(service).artifact(user.userId, artifactId).has_value();
}

// All six keys are always present; one the artifact lacks, or holds as something other than text,
// becomes an empty string.
std::optional<Json> taskArtifactLinkJSON(LocalService& service, const QString& artifactId)
{
    const auto artifact = linkedArtifactJSON(service, artifactId);
    if (!artifact)
        return std::nullopt;
    Json link = Json::object();
    for (const char* key : {"artifactId", "title", "type", "source", "status", "timestamp"})
        link[key] = textMember(*artifact, key).toStdString();
    return link;
}

// The name wins and the email stands in when the name is empty; a person with neither gives
// nothing, just like an unknown person.
std::optional<QString> artifactPersonName(LocalService& service, const QString& artifactId, const QString& personId)
{
    const auto person = ArtifactStore(service).person(artifactId, personId);
    if (!person)
        return std::nullopt;
    for (const char* key : {"name", "email"}) {
        const QString text = textMember(*person, key);
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

void updateArtifactProjects(LocalService& service, const QString& artifactId)
{
    auto artifact = ownedArtifactRecord(service, artifactId);
    if (!artifact)
        return;
    ArtifactStore store(service);
    // The inner join leaves out links whose project row no longer exists, and seq lists the rest
    // in the order they were linked.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT p.project_id, p.name, p.status FROM project_artifact_links l "
                       "JOIN projects p ON p.project_id = l.project_id WHERE l.artifact_id = ? ORDER BY l.seq"),
        {artifactId});
    Json projects = Json::array();
    while (q.next())
        projects.push_back({{"projectId", q.value(0).toString().toStdString()},
                            {"name", q.value(1).toString().toStdString()},
                            {"status", q.value(2).toString().toStdString()}});
    // An artifact without projects has no "projects" member at all, rather than an empty array.
    if (projects.empty())
        artifact->erase("projects");
    else
        (*artifact)["projects"] = std::move(projects);
    store.saveArtifact(*artifact);
}

// The record is saved before the links change because updateArtifactProjects loads it afresh from
// the store; saving this local copy last would overwrite the rebuilt list.
void fileArtifactUnderProject(LocalService& service, const QString& artifactId, const QString& projectId)
{
    auto artifact = ownedArtifactRecord(service, artifactId);
    if (!artifact)
        return;
    (*artifact)["primaryProjectId"] = projectId.toStdString();
    ArtifactStore(service).saveArtifact(*artifact);
    // Only links made by filing are replaced; a link to another project from a different source
    // stays.
    service.database().run(QStringLiteral("DELETE FROM project_artifact_links WHERE artifact_id = ? AND source = 'filed' AND project_id <> ?"),
                           {artifactId, projectId});
    // If the project is already linked, the unique pair makes this a no-op, so that row keeps its
    // source, date and place in the order.
    service.database().run(QStringLiteral("INSERT OR IGNORE INTO project_artifact_links (project_id, artifact_id, source, linked_at) "
                                          "VALUES (?, ?, 'filed', ?)"),
                           {projectId, artifactId, ArtifactStore::now()});
    updateArtifactProjects(service, artifactId);
}

} // namespace KestraneLocalService
