// The store's service operations: save, archive and review, their messages,
// and the answers they drop.
#include "SkillsModelTestSupport.h"

#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>

#include <gtest/gtest.h>

#include <stdexcept>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillLibrary;
using KestraneAssistantSkills::SkillsModel;
using KestraneAssistantSkillsTests::SkillsStoreFixture;
using KestraneAssistantSkillsTests::storeLibraryBytes;
using KestraneAssistantSkillsTests::storeSkill;
using KestraneAssistantSkillsTests::storeUUID;
using KestraneTestSupport::runTask;
using Kind = KestraneAssistantSkills::SkillsModel::Operation::Kind;

namespace {

// Used for changes to saved skills and for new personal ones. New project skills get the next
// message, which also points to Sharing.
const QString operationsSaveFailed =
    QStringLiteral("Couldn't save this change. Check for an existing command or a newer version.");
const QString operationsCreateFailed = QStringLiteral(
    "Couldn't create this skill. Check the shortcut and Sharing in Details, or try again when connected.");
// Starts with a space because it is added to the end of another message, and it can be cut off
// again when the draft is discarded.
const QString operationsDraftKept = QStringLiteral(" Your draft is still here.");
const QString operationsCopyOnly = QStringLiteral("This skill is no longer editable. You can make a personal copy.");
// Here the remark about the draft sits inside the sentence, so it cannot be cut from the end.
// Discarding has to swap the whole text for the shorter one.
const QString operationsCopyKeepingDraft =
    QStringLiteral("This skill is no longer editable. Your draft is still here; you can make a personal copy.");

// Leaves the editor open on a draft that is ready to save. Changing the name also fills in the
// shortcut, weekly-report. The instructions have to be set because a draft without them is
// invalid, and saving it would send nothing.
void operationsTypeNewSkill(SkillsModel& model, const QString& scope = QStringLiteral("personal"),
                            std::optional<QString> projectId = std::nullopt)
{
    model.edit(std::nullopt, false);
    model.updateName(QStringLiteral("Weekly Report"));
    model.updateDraft([&](SkillDraft& draft) {
        draft.prompt = QStringLiteral("Report.");
        draft.scope = scope;
        draft.projectId = projectId;
    });
}

} // namespace

TEST(SkillsOperations, SavingANewSkillClosesTheEditorAndReloads)
{
    SkillsStoreFixture f;
    f.loadLibrary({});
    operationsTypeNewSkill(*f.model);
    // An empty object is enough for the save to succeed; the new list comes from the reload that
    // follows.
    f.service.answer("{}");
    f.request(Kind::save);
    const auto& call = f.service.calls().back();
    EXPECT_EQ(call.method, "POST");
    // This shortcut was not typed. It was derived from the name while the draft was filled in.
    EXPECT_EQ(KestraneFoundation::parseJSON(*call.body)["command"], "weekly-report");
    EXPECT_FALSE(f.model->draft().has_value());
    EXPECT_FALSE(f.model->operation().has_value());
    EXPECT_FALSE(f.model->error().has_value());
    // Saving does not load the list itself. It raises the counter, which changes the load key.
    EXPECT_EQ(f.model->refresh(), 1);

    // A project skill switches the panel to its project for the reload.
    operationsTypeNewSkill(*f.model, QStringLiteral("project"), storeUUID(90));
    f.service.answer("{}");
    f.request(Kind::save);
    EXPECT_EQ(f.model->projectID(), storeUUID(90));
    // Both parts of the key have changed: the project is now the saved skill's, and this is the
    // second save to raise the counter.
    EXPECT_EQ(f.model->loadKey(), storeUUID(90) + ":2");
}

TEST(SkillsOperations, UpdatingSendsTheRevisionItWasMadeFrom)
{
    SkillsStoreFixture f;
    auto skill = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"));
    // Differs from the revision 1 that the helper gives, so the number in the body must come from
    // this skill.
    skill.revision = 6;
    f.loadLibrary({skill});
    f.model->edit(skill, false);
    f.model->updateName(QStringLiteral("Plan B"));
    f.service.answer("{}");
    f.request(Kind::save);
    const auto& call = f.service.calls().back();
    // An existing skill is updated under its own id, whereas a new one is posted.
    EXPECT_EQ(call.method, "PUT");
    EXPECT_EQ(call.path, "/api/v4/assistant/skills/" + skill.id);
    EXPECT_EQ(KestraneFoundation::parseJSON(*call.body)["expectedRevision"], 6);
}

TEST(SkillsOperations, FailureMessages)
{
    // Each setup brings the store into the state that the failing operation starts from. It runs
    // after the library has loaded.
    struct Case {
        const char* label;
        std::function<void(SkillsModel&)> setUp;
        Kind kind;
        QString error;
    };
    const auto saved = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"));
    // The message depends on the operation, on whether the skill is new and on its scope. The
    // remark about the draft is added to save and review failures only while there are unsaved
    // changes. An archive failure leaves it out, even with an unsaved draft open.
    const std::vector<Case> cases{
        {"new personal", [](SkillsModel& m) { operationsTypeNewSkill(m); }, Kind::save,
         operationsSaveFailed + operationsDraftKept},
        {"new project",
         [](SkillsModel& m) { operationsTypeNewSkill(m, QStringLiteral("project"), storeUUID(90)); }, Kind::save,
         operationsCreateFailed + operationsDraftKept},
        {"edited",
         [&](SkillsModel& m) {
             m.edit(saved, false);
             m.updateName(QStringLiteral("Plan B"));
         },
         Kind::save, operationsSaveFailed + operationsDraftKept},
        // A saved skill whose draft equals its baseline has nothing unsaved.
        {"edited unchanged", [&](SkillsModel& m) { m.edit(saved, false); }, Kind::save, operationsSaveFailed},
        {"archive with unsaved draft",
         [&](SkillsModel& m) {
             operationsTypeNewSkill(m);
             m.setArchiveTarget(saved);
         },
         Kind::archive, QStringLiteral("Couldn't archive this skill. Try again.")},
        {"review, no project",
         [&](SkillsModel& m) {
             m.edit(saved, false);
             m.updateName(QStringLiteral("Plan B"));
         },
         Kind::review, QStringLiteral("Couldn't load the latest version.") + operationsDraftKept},
    };
    for (const auto& c : cases) {
        SkillsStoreFixture f;
        f.loadLibrary({saved});
        c.setUp(*f.model);
        // Kept so that the check below can show that a failure leaves the user's text exactly as
        // it was.
        const auto draftBefore = f.model->draft();
        // The service's own error text does not reach the user, since none of the expected
        // messages contains it.
        f.service.fail(std::runtime_error("409"));
        f.request(c.kind);
        EXPECT_EQ(f.model->error(), c.error) << c.label;
        EXPECT_FALSE(f.model->operation().has_value()) << c.label;
        EXPECT_EQ(f.model->draft(), draftBefore) << c.label;
        // A failed operation asks for no reload, so the list on screen stays as it is.
        EXPECT_EQ(f.model->refresh(), 0) << c.label;
        // A discard removes the remark about the draft, nothing else.
        f.model->discardDraft();
        // Cases without the remark expect the same message before and after, so discarding must
        // not clear an error altogether.
        QString expected = c.error;
        if (expected.endsWith(operationsDraftKept))
            expected.chop(operationsDraftKept.size());
        EXPECT_EQ(f.model->error(), expected) << c.label;
    }
}

TEST(SkillsOperations, GuardsSendNothingAndSayNothing)
{
    auto locked = storeSkill(1, QStringLiteral("Org"), QStringLiteral("org"), QStringLiteral("organization"));
    locked.canEdit = false;
    // Each case breaks one condition for saving: an open draft, valid content and permission to
    // edit. The second has a name and shortcut but no instructions.
    const std::vector<std::pair<const char*, std::function<void(SkillsModel&)>>> cases{
        {"no draft", [](SkillsModel&) {}},
        {"invalid draft",
         [](SkillsModel& m) {
             m.edit(std::nullopt, false);
             m.updateName(QStringLiteral("No instructions"));
         }},
        {"not editable",
         [&](SkillsModel& m) {
             m.edit(locked, false);
             m.updateName(QStringLiteral("Mine"));
         }},
    };
    for (const auto& [label, setUp] : cases) {
        // No library is loaded here, so a single recorded call would have to come from the save.
        SkillsStoreFixture f;
        setUp(*f.model);
        f.request(Kind::save);
        EXPECT_TRUE(f.service.calls().empty()) << label;
        // The request is still cleared. If it stayed set, the store would look busy with work that
        // never started.
        EXPECT_FALSE(f.model->operation().has_value()) << label;
        EXPECT_FALSE(f.model->error().has_value()) << label;
    }
    SkillsStoreFixture f;
    // Archiving needs a target, and none has been set.
    f.request(Kind::archive);
    EXPECT_TRUE(f.service.calls().empty());
    EXPECT_FALSE(f.model->operation().has_value());
}

TEST(SkillsOperations, ArchiveClosesTheEditorAndReloads)
{
    SkillsStoreFixture f;
    auto skill = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"));
    skill.revision = 7;
    f.loadLibrary({skill});
    f.model->edit(skill, false);
    // The target is set apart from the skill open in the editor, and archiving acts on the target.
    f.model->setArchiveTarget(skill);
    f.service.answer("{}");
    f.request(Kind::archive);
    EXPECT_EQ(f.service.calls().back().path, "/api/v4/assistant/skills/" + skill.id + "/archive");
    // Success clears the target as well as the draft, so the same archive cannot be repeated by
    // accident.
    EXPECT_FALSE(f.model->archiveTarget().has_value());
    EXPECT_FALSE(f.model->draft().has_value());
    EXPECT_EQ(f.model->refresh(), 1);
}

TEST(SkillsOperations, AReplacedSaveDropsItsLateAnswer)
{
    SkillsStoreFixture f;
    f.loadLibrary({});
    operationsTypeNewSkill(*f.model);
    // Holds back the answer to the first save so that the second can be requested while the first
    // still waits.
    const auto gate = f.service.hold();
    f.service.answer("{}");
    std::stop_source firstView;
    f.model->setOperation(SkillsModel::Operation::make(Kind::save));
    auto first = f.model->perform({firstView.get_token(), std::nullopt});

    // The user saves again: the view cancels the first run and starts another.
    const auto second = SkillsModel::Operation::make(Kind::save);
    f.model->setOperation(second);
    // Cancelled before the gate opens, so the first run's success arrives when it no longer
    // counts.
    firstView.request_stop();
    gate->request_stop();
    runTask(std::move(first));
    // A success would normally close the editor, clear the operation and raise the counter. The
    // first run may do none of these, because the second save still needs the draft.
    EXPECT_TRUE(f.model->draft().has_value());
    EXPECT_EQ(f.model->operation(), second);
    EXPECT_EQ(f.model->refresh(), 0);
    EXPECT_FALSE(f.model->error().has_value());

    // The second request now runs on the draft that was kept, and its failure is reported as
    // usual.
    f.service.stopHolding();
    f.service.fail(std::runtime_error("409"));
    runTask(f.model->perform({}));
    EXPECT_EQ(f.model->error(), operationsSaveFailed + operationsDraftKept);
    EXPECT_FALSE(f.model->operation().has_value());
}

TEST(SkillsOperations, AFinishingRunLeavesANewerRequestInPlace)
{
    SkillsStoreFixture f;
    f.loadLibrary({});
    operationsTypeNewSkill(*f.model);
    // Unlike the test before, the run here is not cancelled. It finishes by itself after a newer
    // request has taken its place.
    const auto gate = f.service.hold();
    f.service.fail(std::runtime_error("offline"));
    f.model->setOperation(SkillsModel::Operation::make(Kind::save));
    auto run = f.model->perform({});
    const auto newer = SkillsModel::Operation::make(Kind::save);
    f.model->setOperation(newer);
    gate->request_stop();
    runTask(std::move(run));
    // A finishing run may clear only its own request. Both are saves, so comparing the kind would
    // not be enough to tell them apart.
    EXPECT_EQ(f.model->operation(), newer);
}

TEST(SkillsOperations, ReviewFindsANewerEditableRevision)
{
    SkillsStoreFixture f;
    const auto saved = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"), QStringLiteral("project"),
                                  storeUUID(90));
    const auto other = storeSkill(2, QStringLiteral("Other"), QStringLiteral("other"));
    // The skill under review stands second, so the check below also shows that its place in the
    // list is kept.
    f.loadLibrary({other, saved});
    f.model->edit(saved, false);
    auto newer = saved;
    newer.revision = 3;
    newer.name = QStringLiteral("Plan v3");
    // The answer holds just the reviewed skill. If the review took it over as the new library, the
    // other skill would disappear.
    f.service.answer(storeLibraryBytes({newer}));
    f.request(Kind::review);
    // The review asks for the skill's own project.
    EXPECT_EQ(f.service.calls().back().path, "/api/v4/assistant/skills?projectId=" + storeUUID(90));
    // The newer version is offered for the user to accept and does not replace the draft by
    // itself.
    EXPECT_EQ(f.model->reviewedSkill(), newer);
    EXPECT_TRUE(f.model->refreshOnClose());
    // One entry is swapped in place and the rest of the list is left alone.
    EXPECT_EQ(f.model->library()->skills, (std::vector<AssistantSkill>{other, newer}));
    EXPECT_FALSE(f.model->operation().has_value());
    EXPECT_FALSE(f.model->error().has_value());

    // The full reload waits for the editor to close.
    f.model->closeEditor();
    // The library is loaded, so closing alone would not raise the counter. The postponed refresh
    // does, and it is then used up.
    EXPECT_EQ(f.model->refresh(), 1);
    EXPECT_FALSE(f.model->refreshOnClose());
}

TEST(SkillsOperations, ReviewOfASkillNoLongerEditable)
{
    // Both runs end in the same state and differ only in the message, which mentions the draft
    // when there are unsaved changes.
    for (const bool edited : {false, true}) {
        SkillsStoreFixture f;
        const auto saved = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"));
        f.loadLibrary({saved});
        f.model->edit(saved, false);
        if (edited)
            f.model->updateName(QStringLiteral("Plan B"));
        auto locked = saved;
        locked.canEdit = false;
        f.service.answer(storeLibraryBytes({locked}));
        f.request(Kind::review);
        // The version found cannot be edited, so it is not offered for acceptance. A personal copy
        // is the way left to keep the text.
        EXPECT_TRUE(f.model->needsPersonalCopy());
        EXPECT_FALSE(f.model->reviewedSkill().has_value());
        EXPECT_EQ(f.model->error(), edited ? operationsCopyKeepingDraft : operationsCopyOnly);
        EXPECT_EQ(f.model->library()->skills, std::vector<AssistantSkill>{locked});

        // Only a personal copy can be saved now.
        f.request(Kind::save);
        // The two calls are the first load and the review. The save after them sent nothing.
        EXPECT_EQ(f.service.calls().size(), 2u);
        f.model->discardDraft();
        // In the edited run this replaces the longer message; in the other run the text was
        // already this one.
        EXPECT_EQ(f.model->error(), operationsCopyOnly);
    }

    // With no saved skill being edited no revision can be found.
    SkillsStoreFixture fresh;
    fresh.loadLibrary({});
    operationsTypeNewSkill(*fresh.model);
    // The new draft has no id to look for, so the review ends as it does for a skill that can no
    // longer be edited, with the draft kept.
    fresh.service.answer(storeLibraryBytes({}));
    fresh.request(Kind::review);
    EXPECT_TRUE(fresh.model->needsPersonalCopy());
    EXPECT_EQ(fresh.model->error(), operationsCopyKeepingDraft);
}

TEST(SkillsOperations, ReviewWhenTheProjectIsGone)
{
    SkillsStoreFixture f(storeUUID(90));
    const auto saved = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"), QStringLiteral("project"),
                                  storeUUID(90));
    f.loadLibrary({saved}, {{storeUUID(90), QStringLiteral("Site")}});
    f.model->edit(saved, false);
    // The replies are used in order: the request for project 90 fails, and the second request,
    // without a project, returns a list that no longer has it.
    f.service.fail(std::runtime_error("403"));
    f.service.answer(storeLibraryBytes({}, {{storeUUID(91), QStringLiteral("Other")}}));
    f.request(Kind::review);
    // The first load, the failed review and the follow-up that checks whether the project still
    // exists.
    ASSERT_EQ(f.service.calls().size(), 3u);
    EXPECT_EQ(f.service.calls()[2].path, "/api/v4/assistant/skills");
    EXPECT_EQ(f.model->unavailableProjectID(), storeUUID(90));
    // The project's skills are removed from the list, since the project cannot be shown any more.
    EXPECT_TRUE(f.model->library()->skills.empty());
    EXPECT_TRUE(f.model->needsPersonalCopy());
    EXPECT_EQ(f.model->error(), operationsCopyOnly);

    // Closing leaves the project the panel can no longer show.
    f.model->closeEditor();
    // The project is dropped only when the editor closes. The load key then has an empty project
    // part and a raised counter, so the next load asks for the general list.
    EXPECT_FALSE(f.model->projectID().has_value());
    EXPECT_FALSE(f.model->unavailableProjectID().has_value());
    EXPECT_EQ(f.model->loadKey(), ":1");
}

TEST(SkillsOperations, ReviewWhoseProjectIsStillThereReportsTheFailure)
{
    SkillsStoreFixture f;
    const auto saved = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"), QStringLiteral("project"),
                                  storeUUID(90));
    f.loadLibrary({saved});
    f.model->edit(saved, false);
    f.service.fail(std::runtime_error("500"));
    // This time the follow-up still lists project 90, so the failure cannot be put down to a
    // missing project.
    f.service.answer(storeLibraryBytes({}, {{storeUUID(90), QStringLiteral("Site")}}));
    f.request(Kind::review);
    // The draft was not changed after it was opened, so the message has no remark about it.
    EXPECT_EQ(f.model->error(), QStringLiteral("Couldn't load the latest version."));
    EXPECT_FALSE(f.model->unavailableProjectID().has_value());
    EXPECT_FALSE(f.model->needsPersonalCopy());
    // The follow-up answer holds no skills, but it serves only to look for the project and does
    // not replace the list.
    EXPECT_EQ(f.model->library()->skills, std::vector<AssistantSkill>{saved});
}

TEST(SkillsOperations, TheStoreMayGoAwayWhileARunWaits)
{
    SkillsStoreFixture f;
    operationsTypeNewSkill(*f.model);
    // Keeps the save waiting, so that the store can be destroyed in the middle of it.
    const auto gate = f.service.hold();
    f.service.answer("{}");
    f.model->setOperation(SkillsModel::Operation::make(Kind::save));
    auto run = f.model->perform({});
    // Destroys the model but not the service, which belongs to the fixture. When the answer comes,
    // the run has to end without touching the model.
    f.model.reset();
    gate->request_stop();
    runTask(std::move(run));
    // The one call is the save itself, and its late answer leads to no further request.
    EXPECT_EQ(f.service.calls().size(), 1u);
}
