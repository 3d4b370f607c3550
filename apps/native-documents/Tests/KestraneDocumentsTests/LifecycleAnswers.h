/*
 * Loads the recorded lifecycle commands and gives each kind of command a matching service answer
 * as JSON. Most answers are recorded files returned as they are. Where an answer must refer to its
 * command, the operation id is taken from the command fixture. Every call reads the files again,
 * so a test may change what it gets.
 */
#pragma once

#include "LifecycleFixtures.h"

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneDocumentsTests {

// The fixture commands in journal form, in case order.
inline std::vector<KestraneDocuments::CaptureLifecycleCommand> fixtureLifecycleCommands()
{
    std::vector<KestraneDocuments::CaptureLifecycleCommand> commands;
    for (const KestraneFoundation::Json& entry : lifecycleFixture(QStringLiteral("commands.json")))
        commands.push_back(KestraneFoundation::decodeJSON<KestraneDocuments::CaptureLifecycleCommand>(entry));
    return commands;
}

// Uses the enum value as the index, so commands.json must list its commands in the order of Kind.
// A kind beyond the end of the list makes at() throw std::out_of_range.
inline KestraneDocuments::CaptureLifecycleCommand fixtureLifecycleCommand(
    KestraneDocuments::CaptureLifecycleCommand::Kind kind)
{
    return fixtureLifecycleCommands().at(static_cast<std::size_t>(kind));
}

// A service answer, built from the recorded fixtures, that truly answers the
// fixture command of the given case.
inline KestraneFoundation::Json lifecycleAnswerFor(KestraneDocuments::CaptureLifecycleCommand::Kind kind)
{
    using Kind = KestraneDocuments::CaptureLifecycleCommand::Kind;
    using KestraneFoundation::Json;
    const auto command = fixtureLifecycleCommand(kind);
    const std::string operation = command.operationID().toStdString();
    switch (kind) {
    // The recorded submission belongs to another operation, so it takes on the command's operation
    // id. The retry below uses the recording unchanged.
    case Kind::submitOutput: {
        Json submission = lifecycleFixture(QStringLiteral("submission.json"));
        submission["operationId"] = operation;
        return submission;
    }
    case Kind::retrySubmission:
        return lifecycleFixture(QStringLiteral("submission.json"));
    case Kind::create:
        return lifecycleFixture(QStringLiteral("create-response.json"));
    case Kind::applyAction:
        return lifecycleFixture(QStringLiteral("apply-action-response.json"));
    case Kind::setProject:
        return Json{{"projectId", "30000000-0000-4000-8000-000000000002"},
                    {"boundDestinations", 2},
                    {"destinationIssue", "One destination needs a company."}};
    case Kind::begin: {
        Json session = lifecycleFixture(QStringLiteral("recording-session.json"));
        // Replaces the recorded client session id; the finish, abandon and retry answers keep the
        // recorded one.
        session["clientSessionId"] = "7b2e8c1d-2f1c-4c4a-9f49-3c7d1e2f0a21";
        return session;
    }
    case Kind::finish:
    case Kind::abandon:
    case Kind::retrySession:
        return lifecycleFixture(QStringLiteral("recording-session.json"));
    case Kind::attach:
    case Kind::refreshInput:
    case Kind::excludeInput:
        // Wraps the first recorded input together with the command's own operation id.
        return Json{{"operationId", operation},
                    {"input", lifecycleFixture(QStringLiteral("artifact-inputs.json"))["inputs"][0]}};
    case Kind::bind:
        return lifecycleFixture(QStringLiteral("destination.json"));
    case Kind::prepare:
    case Kind::confirm:
    case Kind::cancel:
    case Kind::resume:
    case Kind::resolve:
    case Kind::recreate:
        return lifecycleFixture(QStringLiteral("publication.json"));
    }
    return {};
}

} // namespace KestraneDocumentsTests
