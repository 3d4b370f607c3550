// The skills store: derived values, loading, notifications and the editor's
// transitions.
#include "SkillsModelTestSupport.h"

#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>

#include <QSignalSpy>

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

namespace {

// Keeps the order of the skills, so comparing names also checks how the list is sorted.
QStringList storeNames(const std::vector<AssistantSkill>& skills)
{
    QStringList names;
    for (const auto& skill : skills)
        names << skill.name;
    return names;
}

} // namespace

TEST(SkillsModel, LoadKey)
{
    SkillsStoreFixture plain;
    // The key is the project id, a colon and the refresh count. Without a project the first part
    // is empty.
    EXPECT_EQ(plain.model->loadKey(), ":0");
    // Created after the first read, so it counts just the three changes made below. Each step of
    // the counter changes the key and must announce it once.
    QSignalSpy keys(plain.model.get(), &SkillsModel::loadKeyChanged);
    for (int i = 0; i < 3; ++i)
        plain.model->setRefresh(plain.model->refresh() + 1);
    EXPECT_EQ(plain.model->loadKey(), ":3");
    EXPECT_EQ(keys.count(), 3);

    SkillsStoreFixture project(QStringLiteral("p-7"));
    EXPECT_EQ(project.model->loadKey(), "p-7:0");
}

TEST(SkillsModel, SearchIsCaseInsensitiveAndKeepsAccents)
{
    SkillsStoreFixture f;
    // Weekly appears in this skill's description and not in its name, so finding it shows that
    // descriptions are searched as well.
    auto digest = storeSkill(3, QStringLiteral("Digest"), QStringLiteral("dg"));
    const QString wide = QStringLiteral("\uFF37\uFF29\uFF24\uFF25 walk"); // full-width letters
    digest.description = QStringLiteral("Weekly roundup");
    f.loadLibrary({storeSkill(1, QStringLiteral("weekly report"), QStringLiteral("report")),
                   storeSkill(2, QString::fromUtf8("Caf\xC3\xA9 notes"), QStringLiteral("notes")), digest,
                   storeSkill(4, wide, QStringLiteral("fw"))});

    // A blank search filters nothing. Upper case finds lower case, with or without an accent, but
    // "cafe" does not find "Café". The text "personal/dg" is part of the invocation /personal/dg
    // that the helper builds.
    const std::vector<std::pair<QString, QStringList>> cases{
        {"", {"weekly report", QString::fromUtf8("Caf\xC3\xA9 notes"), "Digest", wide}},
        {" ", {"weekly report", QString::fromUtf8("Caf\xC3\xA9 notes"), "Digest", wide}},
        // Collation, not code points: width, like case, is not an accent.
        {"wide", {wide}},
        {"WEEKLY", {"weekly report", "Digest"}},
        {"cafe", {}},
        {QString::fromUtf8("CAF\xC3\x89"), {QString::fromUtf8("Caf\xC3\xA9 notes")}},
        {"personal/dg", {"Digest"}},
        {"dg", {"Digest"}},
    };
    for (const auto& [search, names] : cases) {
        // The model is reused across the cases, so each search replaces the one before and has to
        // start again from the full list.
        f.model->setSearch(search);
        EXPECT_EQ(storeNames(f.model->filtered()), names) << search.toStdString();
    }
}

TEST(SkillsModel, DefaultsOnlyForTheConversationsOwnProject)
{
    SkillsStoreFixture f(storeUUID(90));
    const auto skill = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"));
    SkillLibrary library;
    library.skills = {skill};
    library.defaultSkillIds = std::vector<QString>{skill.id};
    // Until a library has loaded there is no list of defaults to look in, so the answer is no.
    EXPECT_FALSE(f.model->isDefaultForConversation(skill));
    f.service.answer(KestraneFoundation::encodeJSONBytes(library));
    runTask(f.model->load(false, {}));
    EXPECT_TRUE(f.model->isDefaultForConversation(skill));
    // Another project's defaults never count for this conversation.
    f.model->setProjectID(storeUUID(91));
    // The same defaults are served again, so the project is the one thing that has changed. The
    // model still compares with the project it was created for, 90, and not with the one now
    // shown, 91.
    f.service.answer(KestraneFoundation::encodeJSONBytes(library));
    runTask(f.model->load(false, {}));
    EXPECT_FALSE(f.model->isDefaultForConversation(skill));
    // The request itself follows the project now shown, although the defaults do not count.
    EXPECT_EQ(f.service.calls().back().path, "/api/v4/assistant/skills?projectId=" + storeUUID(91));
}

TEST(SkillsModel, FailedLoads)
{
    // A non-keeping load empties the list and says so when it fails.
    SkillsStoreFixture f;
    // Starts with a loaded list, so that the failing load has something to clear.
    f.loadLibrary({storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"))});
    f.service.fail(std::runtime_error("offline"));
    runTask(f.model->load(false, {}));
    EXPECT_FALSE(f.model->library().has_value());
    EXPECT_EQ(f.model->error(), QStringLiteral("Couldn't load skills."));

    // A keeping load leaves the list on screen and stays silent; success
    // clears the message.
    SkillsStoreFixture kept;
    // The same start as above, on a separate store. The two runs then differ only in the flag
    // passed to the second load.
    kept.loadLibrary({storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"))});
    kept.service.fail(std::runtime_error("offline"));
    runTask(kept.model->load(true, {}));
    ASSERT_TRUE(kept.model->library().has_value());
    EXPECT_EQ(kept.model->library()->skills.size(), 1u);
    EXPECT_FALSE(kept.model->error().has_value());
    // Goes back to the first store, which still holds its message from the failed load.
    f.loadLibrary({});
    EXPECT_FALSE(f.model->error().has_value());
}

TEST(SkillsModel, AStoppedLoadDropsItsLateAnswer)
{
    SkillsStoreFixture f;
    f.loadLibrary({storeSkill(1, QStringLiteral("Old"), QStringLiteral("old"))});
    // Answers wait until the gate is asked to stop. The test can then place the cancellation
    // between the request and its answer.
    const auto gate = f.service.hold();
    f.service.answer(storeLibraryBytes({storeSkill(2, QStringLiteral("Stale"), QStringLiteral("stale"))}));
    std::stop_source superseded;
    auto stale = f.model->load(true, {superseded.get_token(), std::nullopt});
    // The order matters: the load is cancelled first and the answer let through after that, so it
    // arrives for a load that no longer counts.
    superseded.request_stop();
    gate->request_stop();
    runTask(std::move(stale));
    // The stale library was a valid answer, so only the stop token can have kept it out.
    EXPECT_EQ(storeNames(f.model->library()->skills), QStringList{"Old"});

    // The same for a failure: nothing is reported.
    f.service.stopHolding();
    f.service.fail(std::runtime_error("offline"));
    std::stop_source stopped;
    // Stopped before the load begins. Even a load that would normally report its failure has to
    // stay silent.
    stopped.request_stop();
    runTask(f.model->load(false, {stopped.get_token(), std::nullopt}));
    EXPECT_FALSE(f.model->error().has_value());
}

TEST(SkillsModel, NotificationsOnlyForChanges)
{
    // The spies are attached before anything happens, so their counts cover the whole test.
    SkillsStoreFixture f;
    QSignalSpy search(f.model.get(), &SkillsModel::searchChanged);
    QSignalSpy library(f.model.get(), &SkillsModel::libraryChanged);
    QSignalSpy draft(f.model.get(), &SkillsModel::draftChanged);
    f.model->setSearch(QStringLiteral("a"));
    f.model->setSearch(QStringLiteral("a"));
    // Setting the same search text a second time announces nothing.
    EXPECT_EQ(search.count(), 1);

    f.loadLibrary({});
    f.service.answer(storeLibraryBytes({}));
    runTask(f.model->load(true, {}));
    EXPECT_EQ(library.count(), 2); // equal libraries from two loads both announce

    f.model->edit(std::nullopt, false);
    // Taken as a starting point, because the number of signals that opening the editor sends is
    // not what is tested here.
    const int afterEdit = draft.count();
    // Changes made through a callback are announced without comparing, so two that do nothing
    // still give two signals. Setting a whole draft does compare, and an equal one stays silent.
    f.model->updateDraft([](SkillDraft&) {});
    f.model->updateDraft([](SkillDraft&) {});
    EXPECT_EQ(draft.count(), afterEdit + 2);
    f.model->setDraft(f.model->draft());
    EXPECT_EQ(draft.count(), afterEdit + 2);
}

TEST(SkillsModel, NewSkillShortcutFollowsItsNameUntilEdited)
{
    SkillsStoreFixture f;
    // With no skill given, the draft starts blank and equals its baseline, so nothing is unsaved
    // yet.
    f.model->edit(std::nullopt, false);
    EXPECT_FALSE(f.model->hasUnsavedChanges());
    f.model->updateName(QStringLiteral("Weekly Report!"));
    EXPECT_EQ(f.model->draft()->command, "weekly-report");
    EXPECT_TRUE(f.model->hasUnsavedChanges());
    // Typing a shortcut ends the link with the name. The next change of name then leaves "wr"
    // alone.
    f.model->updateCommand(QStringLiteral("wr"));
    f.model->updateName(QStringLiteral("Monthly"));
    EXPECT_EQ(f.model->draft()->command, "wr");
    EXPECT_EQ(f.model->draft()->name, "Monthly");

    const auto saved = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"));
    // Opening a saved skill makes it both the selection and the baseline.
    f.model->edit(saved, false);
    EXPECT_EQ(f.model->editingID(), saved.id);
    EXPECT_EQ(f.model->selectedSkill(), saved);
    EXPECT_FALSE(f.model->hasUnsavedChanges());
    f.model->updateName(QStringLiteral("Big plan"));
    // A saved skill's shortcut does not follow its name, even though the user has not touched the
    // shortcut.
    EXPECT_EQ(f.model->draft()->command, "plan");
}

TEST(SkillsModel, DuplicatesGetAUniquePersonalShortcut)
{
    SkillsStoreFixture f;
    const QString long48 = QString(48, QLatin1Char('s'));
    // The library sets up two clashes. The first three shortcuts tried for a copy of standup are
    // all present, but the third belongs to an organization skill. The last entry holds 43 letters
    // and "-copy", the full 48 characters that a copy of the long shortcut would get.
    f.loadLibrary({storeSkill(1, QStringLiteral("Standup"), QStringLiteral("standup"), QStringLiteral("project"),
                              storeUUID(90)),
                   storeSkill(2, QStringLiteral("A"), QStringLiteral("standup-copy")),
                   storeSkill(3, QStringLiteral("B"), QStringLiteral("standup-copy-2")),
                   storeSkill(4, QStringLiteral("C"), QStringLiteral("standup-copy-3"), QStringLiteral("organization")),
                   storeSkill(5, QStringLiteral("Long"), long48),
                   storeSkill(6, QStringLiteral("D"), QString(43, QLatin1Char('s')) + QStringLiteral("-copy"))});
    const auto original = f.model->library()->skills[0];
    f.model->edit(original, true);
    // Only personal shortcuts count as taken. "standup-copy" and "standup-copy-2" are personal and
    // in use, while "standup-copy-3" exists just in the organization and is free for a personal
    // skill.
    EXPECT_EQ(f.model->draft()->command, "standup-copy-3");
    EXPECT_EQ(f.model->draft()->scope, "personal");
    // A duplicate is not tied to a saved skill, so there is neither an id being edited nor a
    // selection.
    EXPECT_FALSE(f.model->editingID().has_value());
    EXPECT_FALSE(f.model->selectedSkill().has_value());
    // The shortcut counts as chosen, so a later change of name does not replace it. The draft also
    // counts as unsaved from the start, because its baseline is blank.
    EXPECT_TRUE(f.model->commandEdited());
    EXPECT_TRUE(f.model->hasUnsavedChanges());

    f.model->edit(f.model->library()->skills[4], true);
    // The plain copy is taken, so a number is needed. The result keeps 42 letters and then "-2":
    // the base is shortened to make room, and "-copy" is lost with the part cut off.
    EXPECT_EQ(f.model->draft()->command, QString(42, QLatin1Char('s')) + QStringLiteral("-2"));
}

TEST(SkillsModel, PersonalCopyOfTheDraft)
{
    SkillsStoreFixture f;
    f.loadLibrary({storeSkill(1, QStringLiteral("Site walk"), QStringLiteral("site-walk"), QStringLiteral("project"),
                              storeUUID(90)),
                   storeSkill(2, QStringLiteral("Taken"), QStringLiteral("site-walk-copy"))});
    auto skill = f.model->library()->skills[0];
    // Set on the test's own copy of the skill and not in the library. The description can then
    // only reach the new draft by way of the one being edited.
    skill.description = QStringLiteral("desc");
    f.model->edit(skill, false);
    // Kept to compare with later, since copying has to begin a new editor session.
    const auto session = f.model->editorSession();
    f.model->copyAuthoredDraft();
    ASSERT_TRUE(f.model->draft().has_value());
    const auto& copy = *f.model->draft();
    EXPECT_EQ(copy.name, "Site walk copy");
    // "site-walk-copy" is already a personal shortcut, so the copy gets the next number.
    EXPECT_EQ(copy.command, "site-walk-copy-2");
    EXPECT_EQ(copy.description, "desc");
    EXPECT_EQ(copy.scope, "personal");
    EXPECT_FALSE(copy.projectId.has_value());
    // Without an expected revision or an id, saving the copy creates a new skill and does not
    // update the original.
    EXPECT_FALSE(copy.expectedRevision.has_value());
    EXPECT_FALSE(f.model->editingID().has_value());
    EXPECT_TRUE(f.model->commandEdited());
    EXPECT_TRUE(f.model->hasUnsavedChanges());
    EXPECT_NE(f.model->editorSession(), session);
}

TEST(SkillsModel, AcceptingAReviewedRevision)
{
    // The two versions share an id. The saved one is at revision 1 and the newer one at 5, with
    // different instructions.
    const auto saved = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"));
    auto newer = saved;
    newer.revision = 5;
    newer.prompt = QStringLiteral("Newer text.");

    // Without edits the newer text is taken.
    SkillsStoreFixture clean;
    clean.model->edit(saved, false);
    clean.model->setReviewedSkill(newer);
    clean.model->acceptReviewedRevision();
    EXPECT_EQ(clean.model->draft()->prompt, "Newer text.");
    EXPECT_EQ(clean.model->draft()->expectedRevision, 5);
    // Draft, selection and baseline all move to the newer version together, which is why nothing
    // counts as unsaved afterwards.
    EXPECT_EQ(clean.model->selectedSkill(), newer);
    EXPECT_FALSE(clean.model->reviewedSkill().has_value());
    EXPECT_FALSE(clean.model->hasUnsavedChanges());

    // With edits only the expected revision moves.
    SkillsStoreFixture edited;
    edited.model->edit(saved, false);
    // This edit is what separates this run from the one above.
    edited.model->updateDraft([](SkillDraft& draft) { draft.prompt = QStringLiteral("Mine."); });
    edited.model->setReviewedSkill(newer);
    edited.model->acceptReviewedRevision();
    EXPECT_EQ(edited.model->draft()->prompt, "Mine.");
    // The user's text stays, but a later save now names revision 5 as the one it replaces instead
    // of revision 1.
    EXPECT_EQ(edited.model->draft()->expectedRevision, 5);
    EXPECT_TRUE(edited.model->hasUnsavedChanges());

    // A revision the user may not edit is not taken.
    auto locked = newer;
    locked.canEdit = false;
    edited.model->setReviewedSkill(locked);
    edited.model->acceptReviewedRevision();
    // The refused version stays waiting as the reviewed skill, and the selection remains the one
    // accepted before.
    EXPECT_EQ(edited.model->reviewedSkill(), locked);
    EXPECT_EQ(edited.model->selectedSkill(), newer);
}

TEST(SkillsModel, ClosingAndDiscarding)
{
    SkillsStoreFixture f;
    f.model->edit(std::nullopt, false);
    f.model->closeEditor(); // no library: ask for one
    // The counter is part of the load key, so raising it is how a new load is asked for.
    EXPECT_EQ(f.model->refresh(), 1);
    EXPECT_FALSE(f.model->draft().has_value());
    EXPECT_FALSE(f.model->initialDraft().has_value());

    // With a library present there is nothing to fetch, so closing the editor leaves the counter
    // at 1.
    f.loadLibrary({});
    f.model->edit(std::nullopt, false);
    f.model->closeEditor();
    EXPECT_EQ(f.model->refresh(), 1);

    // A discard restores the baseline; a duplicate's baseline is blank.
    f.model->edit(storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan")), true);
    // The duplicate's name, shortcut and text all go, because its baseline is an empty draft and
    // not the skill it was copied from.
    f.model->discardDraft();
    EXPECT_EQ(f.model->draft(), SkillDraft());
    EXPECT_FALSE(f.model->hasUnsavedChanges());

    // Uneditable skills never count as unsaved.
    auto locked = storeSkill(2, QStringLiteral("Org"), QStringLiteral("org"), QStringLiteral("organization"));
    // Only this flag decides the outcome. The same change of name on an editable skill would count
    // as unsaved.
    locked.canEdit = false;
    f.model->edit(locked, false);
    f.model->updateName(QStringLiteral("Changed"));
    EXPECT_FALSE(f.model->hasUnsavedChanges());
}

TEST(SkillsModel, AudienceFollowsTheDraftAndTheLibrary)
{
    SkillsStoreFixture f;
    // Without a draft the audience falls back to the personal wording.
    EXPECT_EQ(f.model->audience(), "Only you");
    f.model->edit(std::nullopt, false);
    struct Case {
        QString scope;
        std::optional<QString> projectId;
        QString audience;
    };
    // A project can be named only once the library lists it, so before the load even a draft with
    // a project id asks for a choice. An unknown scope is shown as personal.
    const Case beforeLoad[] = {
        {"personal", std::nullopt, "Only you"},
        {"organization", std::nullopt, "Organization"},
        {"project", storeUUID(7), "Choose project"},
        {"team", std::nullopt, "Only you"},
    };
    for (const auto& c : beforeLoad) {
        f.model->updateDraft([&](SkillDraft& d) { d.scope = c.scope; d.projectId = c.projectId; });
        EXPECT_EQ(f.model->audience(), c.audience) << c.scope.toStdString();
    }
    // Two projects share id 7, and the first in the list gives the name, Tower and not Twin. The
    // load runs with the editor open, and the draft stays in place.
    f.service.answer(storeLibraryBytes({}, {{storeUUID(6), "Site"}, {storeUUID(7), "Tower"}, {storeUUID(7), "Twin"}}));
    runTask(f.model->load(true, {}));
    // A missing id and an id that the library does not list give the same prompt to choose.
    const Case afterLoad[] = {
        {"project", storeUUID(7), "Tower"},
        {"project", std::nullopt, "Choose project"},
        {"project", storeUUID(8), "Choose project"},
    };
    for (const auto& c : afterLoad) {
        f.model->updateDraft([&](SkillDraft& d) { d.scope = c.scope; d.projectId = c.projectId; });
        EXPECT_EQ(f.model->audience(), c.audience) << (c.projectId ? c.projectId->toStdString() : "none");
    }
}

TEST(SkillsModel, DuplicatingTheSelectedSkillCopiesItBeforeTheSelectionClears)
{
    SkillsStoreFixture f;
    const auto skill = storeSkill(1, QStringLiteral("Plan"), QStringLiteral("plan"));
    f.loadLibrary({skill});
    f.model->edit(skill, false);
    // The argument comes from the model's own selection, which duplicating clears. The skill has
    // to be copied before that happens, or the new draft would be built from nothing.
    f.model->edit(f.model->selectedSkill(), true);
    ASSERT_TRUE(f.model->draft());
    EXPECT_EQ(f.model->draft()->name, "Plan copy");
    EXPECT_EQ(f.model->draft()->command, "plan-copy");
    EXPECT_EQ(f.model->draft()->prompt, skill.prompt);
}
