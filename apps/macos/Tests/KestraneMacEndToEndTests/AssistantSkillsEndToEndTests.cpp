// The skills store over the API client's document transport against the
// built kestrane-local-service: creating, a taken shortcut, a change made
// elsewhere found by review, archiving, and a chosen skill written into a
// composer text.
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneAssistantSkills/AssistantSkillComposerField/AssistantSkillQuery.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace AssistantSkillsEndToEndTests {

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::AssistantSkillQuery;
using KestraneAssistantSkills::AssistantSkillsClient;
using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillsModel;
using KestraneFoundation::Json;
using KestraneTestSupport::runTask;
using Kind = SkillsModel::Operation::Kind;

const QString savedAgainMessage =
    QStringLiteral("Couldn't save this change. Check for an existing command or a newer version. Your draft is still here.");

class AssistantSkillsEndToEnd : public KestraneMacTests::SignedInLocalServiceTest {
protected:
    void SetUp() override
    {
        SignedInLocalServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        SkillsModel probe(skillsClient(), account, std::nullopt);
        runTask(probe.load(false, {}));
        ASSERT_TRUE(probe.library());
        ASSERT_EQ(probe.library()->projects.size(), 1u) << "the organisation's first project";
        project = probe.library()->projects.front().id;
    }

    AssistantSkillsClient skillsClient() { return AssistantSkillsClient(client->documentRequestOperation()); }
    std::unique_ptr<SkillsModel> makeModel(std::optional<QString> projectID)
    {
        auto model = std::make_unique<SkillsModel>(skillsClient(), account, std::move(projectID));
        runTask(model->load(false, {}));
        return model;
    }
    void control(const QString& path, const QByteArray& method, const Json& body)
    {
        runTask(client->requestData(path, method, KestraneFoundation::serializeJSON(body),
                                 KestraneMac::APIRequestOptions{.requiresAuth = false}));
    }
    static void run(SkillsModel& model, Kind kind)
    {
        model.setOperation(SkillsModel::Operation::make(kind));
        runTask(model.perform({}));
        EXPECT_FALSE(model.operation()) << "a finished run clears its request";
    }
    // A new skill typed into the editor and saved.
    static void create(SkillsModel& model, const QString& name, const QString& prompt,
                       std::optional<QString> projectID = std::nullopt)
    {
        model.edit(std::nullopt, false);
        model.updateName(name);
        model.updateDraft([&](SkillDraft& draft) {
            draft.prompt = prompt;
            if (projectID) {
                draft.scope = QStringLiteral("project");
                draft.projectId = projectID;
            }
        });
        run(model, Kind::save);
    }
    static std::optional<AssistantSkill> find(const SkillsModel& model, const QString& command)
    {
        if (!model.library())
            return std::nullopt;
        const auto& skills = model.library()->skills;
        const auto it = std::find_if(skills.begin(), skills.end(), [&](const AssistantSkill& s) { return s.command == command; });
        return it == skills.end() ? std::nullopt : std::optional<AssistantSkill>(*it);
    }
    // What the skills panel writes into its composer when the user uses the
    // selected skill: the library's invocation while the conversation's own
    // project is shown.
    static QString use(const SkillsModel& model, const QString& composer)
    {
        const auto& skill = *model.selectedSkill();
        const bool ownProject = model.projectID() == model.invocationProjectID() && model.library();
        return skill.inserting(composer, ownProject ? std::optional<QString>(model.library()->invocation(skill)) : std::nullopt);
    }

    QString project;
};

TEST_F(AssistantSkillsEndToEnd, CreatesRefusesATakenShortcutReviewsArchivesAndUses)
{
    auto model = makeModel(project);

    // A personal and a project skill; the shortcut follows the name.
    create(*model, QStringLiteral("Weekly Report!"), QStringLiteral("Write the weekly report."));
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_FALSE(model->draft()) << "a saved skill closes the editor";
    create(*model, QStringLiteral("Site walk"), QStringLiteral("List what to check on site."), project);
    EXPECT_EQ(model->error(), std::nullopt);
    runTask(model->load(false, {}));
    const auto personal = find(*model, QStringLiteral("weekly-report"));
    const auto shared = find(*model, QStringLiteral("site-walk"));
    ASSERT_TRUE(personal && shared);
    EXPECT_EQ(personal->invocation, QStringLiteral("/weekly-report"));
    EXPECT_EQ(shared->invocation, QStringLiteral("/project/site-walk"));
    EXPECT_EQ(shared->projectId, project);
    EXPECT_TRUE(personal->canEdit && shared->canEdit);

    // The same shortcut again: the service refuses, the draft stays.
    struct Taken {
        std::optional<QString> projectID;
        QString message;
    };
    const Taken taken[] = {
        {std::nullopt, savedAgainMessage},
        {project, QStringLiteral("Couldn't create this skill. Check the shortcut and Sharing in Details, or try again "
                                 "when connected. Your draft is still here.")},
    };
    for (const auto& c : taken) {
        create(*model, c.projectID ? QStringLiteral("Site walk") : QStringLiteral("Weekly report"), QStringLiteral("Again."),
               c.projectID);
        EXPECT_EQ(model->error(), c.message);
        ASSERT_TRUE(model->draft()) << "the draft is still there to fix";
        model->closeEditor();
    }

    // A change made elsewhere while the user edits: the save is refused, a
    // review brings the newer revision, and saving on it goes through.
    model->edit(*personal, false);
    model->updateDraft([](SkillDraft& draft) { draft.description = QStringLiteral("Edited here"); });
    control(QStringLiteral("/__local/assistant/skills/") + personal->id, "PATCH",
            {{"prompt", "Changed elsewhere."}});
    run(*model, Kind::save);
    EXPECT_EQ(model->error(), savedAgainMessage);
    run(*model, Kind::review);
    ASSERT_TRUE(model->reviewedSkill());
    EXPECT_EQ(model->reviewedSkill()->revision, 2);
    EXPECT_EQ(model->reviewedSkill()->prompt, QStringLiteral("Changed elsewhere."));
    model->acceptReviewedRevision();
    EXPECT_EQ(model->draft()->expectedRevision, 2);
    EXPECT_EQ(model->draft()->description, QStringLiteral("Edited here")) << "the user's edits stay";
    run(*model, Kind::save);
    EXPECT_EQ(model->error(), std::nullopt);
    runTask(model->load(false, {}));
    ASSERT_TRUE(find(*model, QStringLiteral("weekly-report")));
    EXPECT_EQ(find(*model, QStringLiteral("weekly-report"))->revision, 3);
    EXPECT_EQ(find(*model, QStringLiteral("weekly-report"))->description, QStringLiteral("Edited here"));

    // Use: the project's default is invoked by its bare shortcut, in place of
    // the slash word the user was typing.
    control(QStringLiteral("/__local/assistant/projects/%1/default-skills").arg(project), "PUT",
            {{"skillIds", {shared->id.toStdString()}}});
    runTask(model->load(false, {}));
    model->edit(find(*model, QStringLiteral("site-walk")), false);
    EXPECT_EQ(use(*model, QStringLiteral("/si check the scaffold")), QStringLiteral("/site-walk check the scaffold"));
    model->closeEditor();
    model->edit(find(*model, QStringLiteral("weekly-report")), false);
    EXPECT_EQ(use(*model, QString()), QStringLiteral("/weekly-report "));
    model->closeEditor();
    // Typed mid-text: the suggestion under the caret replaces its slash word,
    // and the sent text then names an active command.
    const QString typed = QStringLiteral("Please /wee");
    const auto token = AssistantSkillQuery::token(typed, {typed.size(), 0});
    ASSERT_TRUE(token);
    const auto suggestions = model->library()->suggestions(token->query);
    ASSERT_FALSE(suggestions.empty());
    EXPECT_EQ(suggestions.front().command, QStringLiteral("weekly-report"));
    const auto applied = token->applying(model->library()->invocation(suggestions.front()), typed);
    EXPECT_EQ(applied.text, QStringLiteral("Please /weekly-report "));
    EXPECT_TRUE(model->library()->activeCommand(applied.text));

    // Archive: the skill leaves the listing and the shortcut is free again.
    model->setArchiveTarget(find(*model, QStringLiteral("weekly-report")));
    run(*model, Kind::archive);
    EXPECT_EQ(model->error(), std::nullopt);
    runTask(model->load(false, {}));
    EXPECT_FALSE(find(*model, QStringLiteral("weekly-report")));
    create(*model, QStringLiteral("Weekly report"), QStringLiteral("Again."));
    EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(AssistantSkillsEndToEnd, ReviewFindsASkillNoLongerEditableOrItsProjectGone)
{
    auto model = makeModel(project);
    create(*model, QStringLiteral("Site walk"), QStringLiteral("List what to check."), project);
    create(*model, QStringLiteral("Punch list"), QStringLiteral("List what is left."), project);
    runTask(model->load(false, {}));
    const auto walk = find(*model, QStringLiteral("site-walk"));
    const auto punch = find(*model, QStringLiteral("punch-list"));
    ASSERT_TRUE(walk && punch);

    // Taken out of the user's hands elsewhere.
    model->edit(walk, false);
    control(QStringLiteral("/__local/assistant/skills/") + walk->id, "PATCH", {{"canEdit", false}});
    run(*model, Kind::review);
    EXPECT_TRUE(model->needsPersonalCopy());
    EXPECT_EQ(model->error(), QStringLiteral("This skill is no longer editable. You can make a personal copy."));
    model->copyAuthoredDraft();
    run(*model, Kind::save);
    EXPECT_EQ(model->error(), std::nullopt);
    runTask(model->load(false, {}));
    ASSERT_TRUE(find(*model, QStringLiteral("site-walk-copy")));
    EXPECT_EQ(find(*model, QStringLiteral("site-walk-copy"))->scope, QStringLiteral("personal"));

    // The account is taken out of the project: the project's library is
    // refused, the review falls back to the account's own and leaves it.
    model->edit(punch, false);
    control(QStringLiteral("/__local/projects/%1/members/%2").arg(project, account), "DELETE", Json::object());
    run(*model, Kind::review);
    EXPECT_EQ(model->unavailableProjectID(), project);
    EXPECT_TRUE(model->needsPersonalCopy());
    model->closeEditor();
    EXPECT_EQ(model->projectID(), std::nullopt);
    runTask(model->load(false, {}));
    ASSERT_TRUE(model->library());
    EXPECT_TRUE(model->library()->projects.empty());
    EXPECT_FALSE(find(*model, QStringLiteral("punch-list")));
}

} // namespace AssistantSkillsEndToEndTests
