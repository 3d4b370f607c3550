/*
 * Builds the requests that list, save and archive assistant skills and passes each to the
 * transport given at construction. The three coroutines take the same path: check the IDs, build
 * path and body, await the transport, then let the context throw if the caller has cancelled. Only
 * library uses the reply, which it decodes and validates before returning it; save and archive
 * ignore theirs. Parameters are taken by value so that they live on while a coroutine is
 * suspended.
 */
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsURLError.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QStringList>

#include <algorithm>

namespace KestraneAssistantSkills {

namespace {

const QString skillsClientBasePath = QStringLiteral("/api/v4/assistant/skills");

// IDs are joined to the URL without percent-encoding, so text that is not a UUID is refused before
// a request is made. The exception reaches whoever awaits the task.
void skillsClientRequireUUID(const QString& text)
{
    if (!KestraneFoundation::isUUIDText(text))
        throw AssistantSkillsURLError(AssistantSkillsURLError::Code::badURL);
}

// A missing projectId is accepted whatever the scope, but one that is present must be a UUID. A
// revision of 0, the default of the struct, is refused.
bool skillsClientIsUsable(const AssistantSkill& skill)
{
    static const QStringList scopes{QStringLiteral("personal"), QStringLiteral("project"),
                                    QStringLiteral("organization")};
    return KestraneFoundation::isUUIDText(skill.id) && skill.revision >= 1 && scopes.contains(skill.scope)
        && (!skill.projectId || KestraneFoundation::isUUIDText(*skill.projectId));
}

} // namespace

AssistantSkillsClient::AssistantSkillsClient(AssistantSkillsTransport transport) : m_transport(std::move(transport)) {}

QCoro::Task<SkillLibrary> AssistantSkillsClient::library(QString accountID, std::optional<QString> projectID,
                                                         KestraneFoundation::RequestContext context) const
{
    QString path = skillsClientBasePath;
    if (projectID) {
        skillsClientRequireUUID(*projectID);
        path += QStringLiteral("?projectId=") + *projectID;
    }
    // Our own copy: the client may go away while the request runs.
    const auto transport = m_transport;
    const QByteArray bytes = co_await transport(accountID, path, QStringLiteral("GET"), std::nullopt, context);
    // Comes before decoding, so a cancelled caller is not told of a reply that cannot be parsed.
    context.throwIfCancelled();
    auto library = KestraneFoundation::decodeJSONBytes<SkillLibrary>(bytes);
    // One bad entry fails the whole library: nothing is returned in part.
    const bool projectsUsable = std::all_of(library.projects.begin(), library.projects.end(),
                                            [](const SkillLibrary::Project& project) {
                                                return KestraneFoundation::isUUIDText(project.id);
                                            });
    // Empty lists pass, since all_of holds for an empty range; an account without skills or
    // projects is no error.
    if (!projectsUsable || !std::all_of(library.skills.begin(), library.skills.end(), skillsClientIsUsable))
        throw AssistantSkillsURLError(AssistantSkillsURLError::Code::cannotParseResponse);
    co_return library;
}

QCoro::Task<void> AssistantSkillsClient::save(QString accountID, std::optional<QString> id, SkillDraft draft,
                                              KestraneFoundation::RequestContext context) const
{
    if (id)
        skillsClientRequireUUID(*id);
    // The ID alone decides between the two forms: with one, PUT goes to that skill's own path;
    // without, POST goes to the base path.
    const QString method = id ? QStringLiteral("PUT") : QStringLiteral("POST");
    const QString path = id ? skillsClientBasePath + QLatin1Char('/') + *id : skillsClientBasePath;
    const QByteArray body = KestraneFoundation::encodeJSONBytes(draft);
    const auto transport = m_transport;
    co_await transport(accountID, path, method, body, context);
    // The service may have applied the change, but a cancelled caller no
    // longer wants to hear of it.
    context.throwIfCancelled();
}

QCoro::Task<void> AssistantSkillsClient::archive(QString accountID, AssistantSkill skill,
                                                 KestraneFoundation::RequestContext context) const
{
    skillsClientRequireUUID(skill.id);
    const QString path = skillsClientBasePath + QLatin1Char('/') + skill.id + QStringLiteral("/archive");
    KestraneFoundation::Json body = KestraneFoundation::Json::object();
    // Sends the revision of the caller's copy, so a skill held since an earlier load goes out with
    // the number it had then.
    body["expectedRevision"] = skill.revision;
    // Copied for the same reason as in library: once suspended, the coroutine must not reach for a
    // member.
    const auto transport = m_transport;
    co_await transport(accountID, path, QStringLiteral("POST"), KestraneFoundation::serializeJSON(body), context);
    context.throwIfCancelled();
}

} // namespace KestraneAssistantSkills
