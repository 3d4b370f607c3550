/*
 * Sets up a skills model over a scripted service, so tests can drive it without a network. Small
 * builders make skills with predictable ids and encode them as the library JSON that the service
 * returns. An answer or failure has to be queued before the call that uses it; the fixture then
 * runs the model's task, and the test reads the outcome from the model and the recorded calls.
 * Loading and performing an operation share the same service, so queued replies and recorded calls
 * run on from one to the next.
 */
#pragma once

#include "SkillsScriptedTransport.h"

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneAssistantSkillsTests {

inline QString storeUUID(int n)
{
    // The number is padded with zeros to 12 decimal digits: 90 gives a last group of 000000000090.
    // Equal numbers therefore mean equal ids across a test.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

inline KestraneAssistantSkills::AssistantSkill storeSkill(int n, const QString& name, const QString& command,
                                                          const QString& scope = QStringLiteral("personal"),
                                                          std::optional<QString> projectId = std::nullopt)
{
    // Only the organization scope is shortened in the invocation. A shortcut plan gives /org/plan
    // there, but /personal/plan or /project/plan otherwise.
    const QString qualifier = scope == QLatin1String("organization") ? QStringLiteral("org") : scope;
    return {storeUUID(n), name, command, {}, QStringLiteral("Do it."), scope, std::move(projectId), 1, true,
            QLatin1Char('/') + qualifier + QLatin1Char('/') + command};
}

inline QByteArray storeLibraryBytes(std::vector<KestraneAssistantSkills::AssistantSkill> skills,
                                    std::vector<KestraneAssistantSkills::SkillLibrary::Project> projects = {})
{
    // Default skill ids stay unset, so a test that needs them has to encode a library of its own.
    KestraneAssistantSkills::SkillLibrary library;
    library.skills = std::move(skills);
    library.projects = std::move(projects);
    return KestraneFoundation::encodeJSONBytes(library);
}

// A store over a scripted service, with a helper to load a library into it.
struct SkillsStoreFixture {
    // Declared before the model because the constructor takes the transport from it, and members
    // are initialised in this order. It is also destroyed after the model.
    SkillsScriptedTransport service;
    std::unique_ptr<KestraneAssistantSkills::SkillsModel> model;

    explicit SkillsStoreFixture(std::optional<QString> projectID = std::nullopt)
        : model(std::make_unique<KestraneAssistantSkills::SkillsModel>(
            KestraneAssistantSkills::AssistantSkillsClient(service.transport()), QStringLiteral("acc"),
            std::move(projectID)))
    {
    }

    void loadLibrary(std::vector<KestraneAssistantSkills::AssistantSkill> skills,
                     std::vector<KestraneAssistantSkills::SkillLibrary::Project> projects = {})
    {
        // Queued before the load starts, so that the load has a reply to take.
        service.answer(storeLibraryBytes(std::move(skills), std::move(projects)));
        KestraneTestSupport::runTask(model->load(false, {}));
    }

    void request(KestraneAssistantSkills::SkillsModel::Operation::Kind kind)
    {
        // The model performs whatever operation is set at that moment, so it has to be set first.
        model->setOperation(KestraneAssistantSkills::SkillsModel::Operation::make(kind));
        KestraneTestSupport::runTask(model->perform({}));
    }
};

} // namespace KestraneAssistantSkillsTests
