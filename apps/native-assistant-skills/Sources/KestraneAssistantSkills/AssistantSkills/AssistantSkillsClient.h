#pragma once

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsTransport.h>

#include <QCoroTask>
#include <QString>

#include <optional>

namespace KestraneAssistantSkills {

struct AssistantSkill;
struct SkillDraft;
struct SkillLibrary;

// The skills endpoints over an injected transport. Stateless: copies behave
// the same and any number of calls may run at once.
class AssistantSkillsClient {
public:
    explicit AssistantSkillsClient(AssistantSkillsTransport transport);

    QCoro::Task<SkillLibrary> library(QString accountID, std::optional<QString> projectID,
                                      KestraneFoundation::RequestContext context) const;
    // Creates a skill without an ID, updates that skill with one.
    QCoro::Task<void> save(QString accountID, std::optional<QString> id, SkillDraft draft,
                           KestraneFoundation::RequestContext context) const;
    QCoro::Task<void> archive(QString accountID, AssistantSkill skill, KestraneFoundation::RequestContext context) const;

private:
    AssistantSkillsTransport m_transport;
};

} // namespace KestraneAssistantSkills
