// The skills panel over a scripted service: loading, search, the project
// switch, the discard and archive alerts, use, duplicate, review and the
// busy state, driven by object name.
#include "SkillsViewsTestSupport.h"

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include <memory>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillsModel;
using KestraneAssistantSkillsTests::storeSkill;
using KestraneAssistantSkillsTests::storeUUID;
using KestraneAssistantSkillsViews::SkillPage;
using KestraneAssistantSkillsViews::SkillsPanel;
using KestraneMac::KestraneAlert;
using namespace KestraneAssistantSkillsViewsTests;

namespace {

// Runs the whole panel over a scripted service and checks what reaches the list, the editor, the
// composer and the service's calls. PanelHost queues the first answer and then builds the panel,
// which starts its own load. Tests queue further answers before the step that asks for them, and
// use hold() and release() around a step to look at the state in between. The model's draft,
// operation, refresh count and library are the shared state: tests change them through widgets or
// directly, and the panel has to follow. Outcomes that arrive later are waited for with a time
// limit.
AssistantSkill panelPlan()
{
    auto skill = storeSkill(1, "Plan", "plan");
    skill.prompt = "Plan the day.";
    return skill;
}

// Like panelPlan(), built anew on each call, so a test can rename or lock its copy while later
// calls still return the plain skill. The two have different ids, which is how tests tell their
// rows apart.
AssistantSkill panelDaily()
{
    return storeSkill(2, "Daily log", "daily-log");
}

// The panel is held by pointer because it can be built only after its first answer has been queued
// in the constructor body. It is declared after the fixture and so destroyed before the composer
// it was given.
struct PanelHost {
    SkillsViewsFixture f;
    std::unique_ptr<SkillsPanel> panel;

    // The first load answers with the given library; held when asked.
    explicit PanelHost(std::optional<QByteArray> library, std::optional<QString> projectID = std::nullopt,
                       bool holdFirstLoad = false)
    {
        // A missing library stands for a service that fails the first load.
        if (library)
            f.service.answer(*library);
        else
            f.service.fail(std::runtime_error("offline"));
        // Holding has to come before the panel is built, since building and showing it is what
        // starts the load.
        if (holdFirstLoad)
            f.hold();
        // The model is handed over to the panel, so model() reaches it through the panel from here
        // on.
        panel = std::make_unique<SkillsPanel>(f.newModel(std::move(projectID)), &f.composer, f.appearance);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    SkillsModel* model() const { return panel->model(); }
    QListView* list() const { return named<QListView>(panel.get(), "skillsList"); }
    template <class T = QWidget>
    T* find(const QString& name) const { return named<T>(panel.get(), name); }
    bool showing(const QString& name) const { return shows(panel->findChild<QWidget*>(name), panel.get()); }

    void release() { f.release(); }
    void hold() { f.hold(); }

    // Needs the list to be on screen, because it clicks the row. The assertion returns from this
    // helper only; the calling test carries on after a failure.
    void open(int row)
    {
        clickRow(list(), row);
        ASSERT_TRUE(model()->draft());
    }
    // Returns null for an alert that is missing and also for one that has closed but still exists
    // as a child, so a dismissed alert doesn't count as open.
    KestraneAlert* alert(const QString& name) const
    {
        auto* found = panel->findChild<KestraneAlert*>(name);
        return found && found->isVisible() ? found : nullptr;
    }
};

} // namespace

TEST(SkillsPanel, LoadsShowingProgressThenTheList)
{
    // The first load is held, so the progress row and the disabled create button can be checked
    // before any skill arrives.
    PanelHost host(skillsViewsLibrary({panelPlan(), panelDaily()}), std::nullopt, true);
    EXPECT_TRUE(host.showing("skillsLoadingRow"));
    EXPECT_FALSE(host.showing("skillsErrorRow"));
    EXPECT_FALSE(host.find<QToolButton>("skillsCreateButton")->isEnabled());
    EXPECT_EQ(labelText(host.panel.get(), "skillsPanelTitle"), "Skills");
    EXPECT_EQ(host.list()->model()->rowCount(), 0);

    host.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.list()->model()->rowCount() == 2; }, 10000));
    EXPECT_FALSE(host.showing("skillsLoadingRow"));
    EXPECT_TRUE(host.find<QToolButton>("skillsCreateButton")->isEnabled());
    const auto index = host.list()->model()->index(1, 0);
    // The row's spoken text names the action, and its description gives the scope and the full
    // command, "/personal/daily-log".
    EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), "Open Daily log");
    EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), "Personal · /personal/daily-log");
}

TEST(SkillsPanel, AFailedLoadShowsTheMessageUntilTryAgainLoads)
{
    // No library given, so the first load fails; the error row is expected without waiting.
    PanelHost host(std::nullopt);
    EXPECT_TRUE(host.showing("skillsErrorRow"));
    EXPECT_FALSE(host.showing("skillsLoadingRow"));
    EXPECT_EQ(labelText(host.panel.get(), "skillsErrorText"), "Couldn't load skills.");

    host.f.service.answer(skillsViewsLibrary({panelPlan()}));
    // Trying again raises the model's refresh count, which starts a new load. Nothing is held, so
    // the single row is expected right after the click.
    click(host.find<QPushButton>("skillsTryAgainButton"));
    EXPECT_EQ(host.model()->refresh(), 1);
    // The failed load and the retry, and no further request.
    EXPECT_EQ(host.f.service.calls().size(), 2u);
    EXPECT_FALSE(host.showing("skillsErrorRow"));
    EXPECT_EQ(host.list()->model()->rowCount(), 1);
}

TEST(SkillsPanel, SearchFocusesFiltersAndClears)
{
    PanelHost host(skillsViewsLibrary({panelPlan(), panelDaily()}));
    host.panel->activateWindow();
    // The search field can take the focus only once the panel's window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.panel.get()));
    auto* toggle = host.find<QToolButton>("skillsSearchToggle");
    auto* field = host.find<QLineEdit>("skillsSearchField");
    EXPECT_FALSE(host.showing("skillsSearchField"));
    EXPECT_EQ(toggle->accessibleName(), "Search skills");

    click(toggle);
    EXPECT_TRUE(host.panel->isSearching());
    EXPECT_TRUE(host.showing("skillsSearchField"));
    EXPECT_FALSE(host.showing("skillsPanelTitle"));
    EXPECT_EQ(toggle->accessibleName(), "Close search");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));

    QTest::keyClicks(field, "dai");
    EXPECT_EQ(host.model()->search(), "dai");
    // "dai" is found in "Daily log" and not in "Plan".
    EXPECT_EQ(host.list()->model()->rowCount(), 1);
    // Return leaves the field but keeps the filter, so the user can go on to the results.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(host.model()->search(), "dai");

    // Blanks are searched as typed.
    field->setFocus();
    // Selects "dai" so that the blanks replace it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, "   ");
    EXPECT_EQ(host.list()->model()->rowCount(), 0);
    // A search that finds nothing has its own message, apart from the one for a library without
    // skills.
    EXPECT_TRUE(host.showing("skillsNoResults"));
    EXPECT_FALSE(host.showing("skillsEmptyLibrary"));
    // Clearing empties the search but stays in search mode: the test types into the same field
    // again afterwards.
    click(host.find<QPushButton>("skillsClearSearchButton"));
    EXPECT_EQ(host.model()->search(), "");
    EXPECT_EQ(host.list()->model()->rowCount(), 2);

    QTest::keyClicks(field, "plan");
    // Closing the search also clears its text, so no hidden filter remains on the list.
    click(toggle);
    EXPECT_FALSE(host.panel->isSearching());
    EXPECT_EQ(host.model()->search(), "");
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(labelText(host.panel.get(), "skillsPanelTitle"), "Skills");
}

TEST(SkillsPanel, AnEmptyLibraryOffersToCreateASkill)
{
    PanelHost host(skillsViewsLibrary({}));
    EXPECT_TRUE(host.showing("skillsEmptyLibrary"));
    // The button in the empty state leads to the same new draft as the create button in the
    // header.
    click(host.find<QPushButton>("skillsEmptyCreateButton"));
    ASSERT_TRUE(host.model()->draft());
    EXPECT_EQ(labelText(host.panel.get(), "skillsPanelTitle"), "New skill");
    EXPECT_FALSE(host.showing("skillsLibrary"));
    EXPECT_TRUE(host.showing("skillEditor"));
    // There is no saved skill yet that the actions in this menu could apply to.
    EXPECT_FALSE(host.showing("skillsMoreButton"));
    // The same button that closes the panel at the list leads back to it from the editor, so its
    // text changes.
    EXPECT_EQ(host.find<QPushButton>("skillsCloseButton")->text(), "Back");
}

TEST(SkillsPanel, AnotherProjectClearsTheListAndLoadsIt)
{
    const std::vector<KestraneAssistantSkills::SkillLibrary::Project> projects{{storeUUID(10), "Tower"},
                                                                               {storeUUID(11), "Depot"}};
    PanelHost host(skillsViewsLibrary({panelPlan()}, projects));
    auto* picker = host.find<QComboBox>("skillsProjectPicker");
    // "No project" and the two projects, which puts "Depot" at index 2.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "No project");
    EXPECT_EQ(picker->itemText(2), "Depot");
    EXPECT_EQ(picker->currentIndex(), 0);

    host.f.service.answer(skillsViewsLibrary({panelPlan(), panelDaily()}, projects));
    // Held so that the time between the switch and the answer can be looked at.
    host.hold();
    picker->setCurrentIndex(2);
    // Setting the index in code doesn't emit activated(), which Qt reserves for a choice by the
    // user, so the test emits it.
    emit picker->activated(2);
    EXPECT_EQ(host.model()->projectID(), storeUUID(11));
    EXPECT_EQ(host.f.service.calls().back().path, "/api/v4/assistant/skills?projectId=" + storeUUID(11));
    // The former project's rows go at once and don't stay up under the new project's name while it
    // loads.
    EXPECT_EQ(host.list()->model()->rowCount(), 0);
    EXPECT_TRUE(host.showing("skillsLoadingRow"));
    host.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.list()->model()->rowCount() == 2; }, 10000));
    // The picker is still on the chosen project after the library has come back.
    EXPECT_EQ(picker->currentText(), "Depot");
}

TEST(SkillsPanel, UnsavedChangesAskBeforeTheyAreLost)
{
    PanelHost host(skillsViewsLibrary({panelPlan()}));
    // Gives the composer some text, so that the later use can show it is kept behind the command.
    host.f.composer.setText("hello");
    host.open(0);
    EXPECT_EQ(labelText(host.panel.get(), "skillsPanelTitle"), "Edit skill");
    host.model()->updateName("Plan it");

    // In the editor this button asks for the library, and the unsaved name turns that into a
    // question.
    click(host.find<QPushButton>("skillsCloseButton"));
    auto* alert = host.alert("skillsDiscardAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Discard changes?");
    EXPECT_EQ(alert->informativeText(), "Your changes haven't been saved.");
    // The panel remembers what was asked for while the alert is open; keeping the edits drops it
    // again.
    EXPECT_EQ(host.panel->pending(), SkillsPanel::SkillAction::library);
    // Return keeps the edits.
    QTest::keyClick(alert, Qt::Key_Return);
    EXPECT_FALSE(host.panel->pending());
    ASSERT_TRUE(host.model()->draft());
    EXPECT_EQ(host.model()->draft()->name, "Plan it");
    // Clears away the closed alert before the next one of the same name is looked up.
    flushDeletes();

    // The held action runs once the changes are discarded: the saved skill
    // goes into the composer, not the edited one.
    QSignalSpy dismissed(host.panel.get(), &SkillsPanel::dismissRequested);
    named<QAction>(host.panel.get(), "skillsUseSavedAction")->trigger();
    alert = host.alert("skillsDiscardAlert");
    ASSERT_TRUE(alert);
    click(named<QPushButton>(alert, "skillsDiscardChangesButton"));
    // The command is put in front of the text already there: "hello" becomes "/personal/plan
    // hello".
    EXPECT_EQ(host.f.composer.text(), "/personal/plan hello");
    EXPECT_EQ(dismissed.count(), 1);
    flushDeletes();

    click(host.find<QPushButton>("skillsCloseButton"));
    alert = host.alert("skillsDiscardAlert");
    // Discarding has already put the draft back to the saved skill, so leaving it needs no
    // question and the click goes straight to the list.
    ASSERT_FALSE(alert) << "no changes are left to lose";
    EXPECT_FALSE(host.model()->draft());
    EXPECT_TRUE(host.panel->path().empty());
}

TEST(SkillsPanel, BackAfterDiscardingReturnsToTheRootFromADetailsPage)
{
    PanelHost host(skillsViewsLibrary({panelPlan()}));
    host.open(0);
    click(host.find<QAbstractButton>("skillDetailsRow"));
    ASSERT_EQ(host.panel->path(), std::vector<SkillPage>{SkillPage::details});
    // Changed in the model directly, because the name field is on the editor beneath the details
    // page now shown.
    host.model()->updateName("Changed");
    host.panel->request(SkillsPanel::SkillAction::library);
    auto* alert = host.alert("skillsDiscardAlert");
    ASSERT_TRUE(alert);
    click(named<QPushButton>(alert, "skillsDiscardChangesButton"));
    EXPECT_FALSE(host.model()->draft());
    // Discarding leads all the way to the list and not one page up to the editor, so both the
    // draft and the path are gone.
    EXPECT_TRUE(host.panel->path().empty());
    EXPECT_EQ(host.find<QStackedWidget>("skillsPanelStack")->currentIndex(), 0);
    // The discarded name never reached the list.
    EXPECT_EQ(host.list()->model()->index(0, 0).data().toString(), "Plan");
}

TEST(SkillsPanel, ArchiveAsksThenRunsBusyAndReloads)
{
    PanelHost host(skillsViewsLibrary({panelPlan(), panelDaily()}));
    host.open(0);
    EXPECT_TRUE(host.showing("skillsMoreButton"));
    auto* archive = named<QAction>(host.panel.get(), "skillsArchiveAction");
    ASSERT_TRUE(archive->isVisible());

    archive->trigger();
    auto* alert = host.alert("skillsArchiveAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Archive this skill?");
    EXPECT_EQ(alert->informativeText(), "It will no longer appear for new requests.");
    // The model holds the skill to be archived while the question is open; this compares it with a
    // newly built panelPlan() by value.
    EXPECT_EQ(host.model()->archiveTarget(), panelPlan());
    QTest::keyClick(alert, Qt::Key_Return);
    // Return chooses the button that keeps the skill, so a stray key press archives nothing.
    EXPECT_EQ(alert->clickedButton(), named<QPushButton>(alert, "skillsKeepSkillButton"));
    EXPECT_FALSE(host.model()->archiveTarget());
    // Still just the first load: nothing was sent to the service.
    EXPECT_EQ(host.f.service.calls().size(), 1u);
    flushDeletes();

    archive->trigger();
    alert = host.alert("skillsArchiveAlert");
    ASSERT_TRUE(alert);
    // Two answers in the order they are needed: the archive request takes the empty object, and
    // the reload after it takes the library without the skill.
    host.f.service.answer("{}");
    host.f.service.answer(skillsViewsLibrary({panelDaily()}));
    host.hold();
    click(named<QPushButton>(alert, "skillsArchiveConfirmButton"));
    ASSERT_TRUE(host.model()->operation());
    EXPECT_EQ(host.f.service.calls().back().path, "/api/v4/assistant/skills/" + storeUUID(1) + "/archive");
    // Busy: nothing leaves the panel and every action waits.
    EXPECT_FALSE(host.find<QPushButton>("skillsCloseButton")->isEnabled());
    EXPECT_FALSE(host.find<QToolButton>("skillsMoreButton")->isEnabled());
    EXPECT_FALSE(host.panel->allowsInteractiveDismissal());
    // The save button shows "Saving…" during an archive too, not just during a save.
    EXPECT_EQ(host.find<QPushButton>("skillSaveButton")->text(), "Saving…");
    // Goes past the disabled button and asks the panel directly; the request has to be ignored
    // there as well.
    host.panel->request(SkillsPanel::SkillAction::close);
    EXPECT_FALSE(host.alert("skillsDiscardAlert"));

    host.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.model()->operation(); }, 10000));
    // Archiving closes the editor on the skill that is gone, and the reloaded list has one row
    // left.
    EXPECT_FALSE(host.model()->draft());
    EXPECT_EQ(host.list()->model()->rowCount(), 1);
    EXPECT_TRUE(host.panel->allowsInteractiveDismissal());
    EXPECT_EQ(labelText(host.panel.get(), "skillsPanelTitle"), "Skills");
}

TEST(SkillsPanel, DefaultSkillsAreUsedByTheirCommandAndOtherProjectsCannotBeUsed)
{
    const QString here = storeUUID(10);
    auto site = storeSkill(3, "Site walk", "site", "project", storeUUID(11));
    auto local = storeSkill(4, "Punch list", "punch", "project", here);
    // The last list makes panelPlan() a default skill, and the host works in "Tower". The skill
    // "Site walk" belongs to "Depot", so it is the one that can't be used here.
    PanelHost host(skillsViewsLibrary({panelPlan(), site, local}, {{here, "Tower"}, {storeUUID(11), "Depot"}}, std::nullopt,
                                      std::vector<QString>{panelPlan().id}),
                   here);
    // A default skill goes by its bare command, "/plan"; the others carry their scope in front, as
    // in "/project/site".
    EXPECT_EQ(host.panel->metadata(panelPlan()), "Personal · Default for /plan");
    EXPECT_EQ(host.panel->metadata(site), "Project · /project/site");
    // This skill is not in the library; its line is made from the skill passed in.
    auto org = storeSkill(5, "Safety", "safety", "organization");
    EXPECT_EQ(host.panel->metadata(org), "Organization · /org/safety");

    // "Site walk" belongs to another project.
    const auto rows = host.list()->model();
    // Rows are looked up by name so that the test doesn't depend on the order of the list.
    int siteRow = -1;
    for (int i = 0; i < rows->rowCount(); ++i)
        if (rows->index(i, 0).data().toString() == "Site walk")
            siteRow = i;
    host.open(siteRow);
    EXPECT_FALSE(host.panel->canUse());
    EXPECT_FALSE(named<QAction>(host.panel.get(), "skillsUseSavedAction")->isEnabled());
    // The action is disabled, so the request is made directly to check that the panel itself
    // refuses it.
    host.panel->request(SkillsPanel::SkillAction::use);
    EXPECT_EQ(host.f.composer.text(), "");
    // Back to the list, as the next row can be clicked only there. Nothing was edited, so nothing
    // is asked.
    host.panel->request(SkillsPanel::SkillAction::library);

    QSignalSpy dismissed(host.panel.get(), &SkillsPanel::dismissRequested);
    // The composer starts with a command typed only in part.
    host.f.composer.setText("/pl tomorrow");
    int planRow = -1;
    for (int i = 0; i < rows->rowCount(); ++i)
        if (rows->index(i, 0).data().toString() == "Plan")
            planRow = i;
    host.open(planRow);
    named<QAction>(host.panel.get(), "skillsUseSavedAction")->trigger();
    // The unfinished "/pl" is replaced by "/plan" and the rest of the text stays, whereas plain
    // text such as "hello" would be kept whole behind the command.
    EXPECT_EQ(host.f.composer.text(), "/plan tomorrow");
    EXPECT_EQ(dismissed.count(), 1);
}

TEST(SkillsPanel, DuplicateOpensANewDraftAtTheRoot)
{
    PanelHost host(skillsViewsLibrary({panelPlan()}));
    host.open(0);
    // A details page is opened first so that there is a path for the duplicate to clear.
    click(host.find<QAbstractButton>("skillDetailsRow"));
    ASSERT_EQ(host.panel->path().size(), 1u);
    named<QAction>(host.panel.get(), "skillsDuplicateAction")->trigger();
    ASSERT_TRUE(host.model()->draft());
    // The copy is named after the original, "Plan" giving "Plan copy", and is a new draft: the
    // title says so and the menu for saved skills is gone.
    EXPECT_EQ(host.model()->draft()->name, "Plan copy");
    EXPECT_TRUE(host.panel->path().empty());
    EXPECT_EQ(host.find<QStackedWidget>("skillsPanelStack")->currentIndex(), 0);
    EXPECT_EQ(labelText(host.panel.get(), "skillsPanelTitle"), "New skill");
    EXPECT_FALSE(host.showing("skillsMoreButton"));
}

TEST(SkillsPanel, ReviewShowsTheLatestVersionBesideTheDraft)
{
    PanelHost host(skillsViewsLibrary({panelPlan()}));
    host.open(0);
    // An unsaved prompt, so the draft and the stored skill differ in both directions once the
    // newer version arrives.
    host.model()->updateDraft([](SkillDraft& d) { d.prompt = "Plan the week."; });
    auto newer = panelPlan();
    // The stored skill has moved on to revision 2 while the draft was made from revision 1.
    newer.revision = 2;
    newer.prompt = "Plan the month.";

    // Back leaves the draft and its revision as they were.
    host.f.service.answer(skillsViewsLibrary({newer}));
    // Setting the operation starts it, as the review button would; the sheet appears when the
    // answer has come in.
    host.model()->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::review));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.panel->findChild<QDialog*>("skillsReviewSheet"); }, 10000));
    auto* sheet = host.panel->findChild<QDialog*>("skillsReviewSheet");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(labelText(sheet, "skillsReviewLatestInstructions"), "Plan the month.");
    EXPECT_EQ(labelText(sheet, "skillsReviewDraftInstructions"), "Plan the week.");
    EXPECT_EQ(labelText(sheet, "skillsReviewDraftHeading"), "Your draft");
    EXPECT_EQ(named<QPushButton>(sheet, "skillsReviewAcceptButton")->text(), "Keep my draft");
    click(named<QPushButton>(sheet, "skillsReviewBackButton"));
    EXPECT_FALSE(host.model()->reviewedSkill());
    // The draft still expects revision 1, so going back settles nothing about the newer version.
    EXPECT_EQ(host.model()->draft()->expectedRevision, 1);
    EXPECT_EQ(host.model()->draft()->prompt, "Plan the week.");
    // The closed sheet must be gone before the second round; otherwise the search by name could
    // find it instead of the new one.
    flushDeletes();
    EXPECT_FALSE(host.panel->findChild<QDialog*>("skillsReviewSheet"));

    // The first review used up its answer, so the second needs one of its own.
    host.f.service.answer(skillsViewsLibrary({newer}));
    host.model()->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::review));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.panel->findChild<QDialog*>("skillsReviewSheet"); }, 10000));
    sheet = host.panel->findChild<QDialog*>("skillsReviewSheet");
    click(named<QPushButton>(sheet, "skillsReviewAcceptButton"));
    EXPECT_FALSE(host.model()->reviewedSkill());
    // Accepting moves the expected revision from 1 to 2 and leaves the prompt alone, so the user's
    // text is now based on the latest version.
    EXPECT_EQ(host.model()->draft()->expectedRevision, 2);
    EXPECT_EQ(host.model()->draft()->prompt, "Plan the week.");
    // Checked before any further flushDeletes(), while the closed sheet still exists to be asked.
    EXPECT_FALSE(sheet->isVisible());
}

TEST(SkillsPanel, ASkillNoLongerEditableIsDuplicatedWithoutAsking)
{
    PanelHost host(skillsViewsLibrary({panelPlan()}));
    host.open(0);
    host.model()->updateDraft([](SkillDraft& d) { d.prompt = "Mine now."; });
    auto locked = panelPlan();
    locked.revision = 2;
    // The newer version may no longer be changed by this user, which turns the review into an
    // offer to copy.
    locked.canEdit = false;
    host.f.service.answer(skillsViewsLibrary({locked}));
    host.model()->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::review));
    // This flag is what the test waits for, because no sheet opens in this case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.model()->needsPersonalCopy(); }, 10000));
    EXPECT_FALSE(host.panel->findChild<QDialog*>("skillsReviewSheet"));
    EXPECT_TRUE(host.showing("skillMakePersonalCopyButton"));
    EXPECT_FALSE(host.find<QPushButton>("skillSaveButton")->isEnabled());

    // Opens a page on top of the editor, so that the empty path at the end shows the copy returned
    // to the root.
    click(host.find<QAbstractButton>("skillDetailsRow"));
    named<QAction>(host.panel.get(), "skillsDuplicateAction")->trigger();
    // The copy takes the edited prompt with it, so there is nothing to lose and nothing to ask.
    EXPECT_FALSE(host.alert("skillsDiscardAlert"));
    ASSERT_TRUE(host.model()->draft());
    EXPECT_EQ(host.model()->draft()->prompt, "Mine now.");
    EXPECT_EQ(host.model()->draft()->scope, "personal");
    // No id is being edited any more: saving this draft would create a skill instead of changing
    // the locked one.
    EXPECT_FALSE(host.model()->editingID());
    EXPECT_TRUE(host.panel->path().empty());
    EXPECT_EQ(labelText(host.panel.get(), "skillsPanelTitle"), "New skill");
}

TEST(SkillsPanel, ASkillTheUserCannotEditIsOnlyRead)
{
    auto locked = panelPlan();
    locked.canEdit = false;
    PanelHost host(skillsViewsLibrary({locked}));
    host.open(0);
    EXPECT_EQ(labelText(host.panel.get(), "skillsPanelTitle"), "Skill");
    EXPECT_FALSE(named<QAction>(host.panel.get(), "skillsArchiveAction")->isVisible());
    // The double negative means that dismissal must be allowed: there are no edits here to
    // protect.
    EXPECT_FALSE(host.panel->allowsInteractiveDismissal() == false);
    QSignalSpy dismissed(host.panel.get(), &SkillsPanel::dismissRequested);
    click(host.find<QPushButton>("skillUseButton"));
    // The composer was empty, so it gets just the command and a blank after which the user can go
    // on typing.
    EXPECT_EQ(host.f.composer.text(), "/personal/plan ");
    EXPECT_EQ(dismissed.count(), 1);
}

TEST(SkillsPanel, ASavedDraftClosesTheEditorAndItsPages)
{
    PanelHost host(skillsViewsLibrary({}));
    click(host.find<QToolButton>("skillsCreateButton"));
    host.model()->updateName("Weekly report");
    host.model()->updateDraft([](SkillDraft& d) { d.prompt = "Report."; });
    click(host.find<QAbstractButton>("skillDetailsRow"));
    ASSERT_EQ(host.panel->path().size(), 1u);
    // The first answer is for the save itself, the second for the reload that follows it.
    host.f.service.answer("{}");
    host.f.service.answer(skillsViewsLibrary({storeSkill(9, "Weekly report", "weekly-report")}));
    // Started through the model because the details page covers the editor and its save button.
    host.model()->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::save));
    // The draft going away is the sign that the save succeeded; after a failed one it would
    // remain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.model()->draft(); }, 10000));
    EXPECT_TRUE(host.panel->path().empty());
    EXPECT_EQ(host.find<QStackedWidget>("skillsPanelStack")->currentIndex(), 0);
    EXPECT_EQ(host.list()->model()->rowCount(), 1);
}

// After a review the panel reloads the library once the editor changes; the
// copy's shortcut is still made unique against the library the user saw.
TEST(SkillsPanel, ACopyMadeAfterAReviewGetsAShortcutNotYetTaken)
{
    // Takes the command that a copy of "Plan" would get first, so the copy has to find another.
    const auto planCopy = storeSkill(3, "Plan copy", "plan-copy");
    // The two ways to a copy after a review: the recovery button when the skill is locked, and the
    // menu's duplicate action when it can still be edited.
    const struct {
        const char* name;
        bool editable;
    } cases[] = {
        {"make personal copy of a skill no longer editable", false},
        {"duplicate after reviewing a newer version", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHost host(skillsViewsLibrary({panelPlan(), planCopy}));
        host.open(0);
        // Makes sure row 0 is the skill to be copied and not the existing copy.
        ASSERT_EQ(host.model()->draft()->command, "plan");
        auto newer = panelPlan();
        newer.revision = 2;
        newer.canEdit = c.editable;
        newer.prompt = "Plan the month.";
        // One answer is for the review and the second, equal to it, for the reload that follows
        // the copy.
        host.f.service.answer(skillsViewsLibrary({newer, planCopy}));
        host.f.service.answer(skillsViewsLibrary({newer, planCopy}));
        host.model()->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::review));
        // An editable skill brings up the sheet, which has to be accepted before duplicating; a
        // locked one goes straight to the copy button.
        if (c.editable) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return host.panel->findChild<QDialog*>("skillsReviewSheet"); }, 10000));
            click(named<QPushButton>(host.panel->findChild<QDialog*>("skillsReviewSheet"), "skillsReviewAcceptButton"));
            ASSERT_FALSE(host.model()->reviewedSkill());
            click(host.find<QAbstractButton>("skillDetailsRow"));
            // The reload the copy starts is answered only later, as the network does.
            host.hold();
            named<QAction>(host.panel.get(), "skillsDuplicateAction")->trigger();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return host.model()->needsPersonalCopy(); }, 10000));
            host.hold();
            click(host.find<QPushButton>("skillMakePersonalCopyButton"));
        }
        ASSERT_TRUE(host.model()->draft());
        EXPECT_FALSE(host.model()->editingID());
        // "plan" is the original's and "plan-copy" is taken, so the next free one is
        // "plan-copy-2". It has to be right already here, with the reload still held.
        EXPECT_EQ(host.model()->draft()->command, "plan-copy-2");
        host.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.model()->library().has_value(); }, 10000)) << "the library is reloaded";
        // The reloaded library must not make the command be worked out a second time.
        EXPECT_EQ(host.model()->draft()->command, "plan-copy-2");
    }
}

// The list beneath the editor is left alone while the user types, and keeps
// its rows by skill: a reload while the editor is open that brings the same
// skills back leaves every row where it was, and one whose name changed is
// updated in place.
TEST(SkillsPanel, TheListKeepsItsRowsBySkillWhileTheEditorIsOpen)
{
    PanelHost host(skillsViewsLibrary({panelPlan(), panelDaily()}));
    QAbstractItemModel* rows = host.list()->model();
    ASSERT_EQ(rows->rowCount(), 2);
    // A persistent index moves along with its row and becomes invalid when the row is removed or
    // the model is reset, so it shows whether a row is still the same one.
    const QPersistentModelIndex plan(rows->index(0, 0));
    const QPersistentModelIndex daily(rows->index(1, 0));
    // The spies are attached after the first load, so they count only what happens while the
    // editor is open and when it closes.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy removals(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertions(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);

    host.open(0);
    for (const QString& name : {QStringLiteral("P"), QStringLiteral("Pl"), QStringLiteral("Pla")})
        host.model()->updateName(name);
    EXPECT_EQ(changes.count(), 0) << "typing does not touch the list";

    // A reload that clears the library first, then brings back the same skills.
    host.hold();
    host.f.service.answer(skillsViewsLibrary({panelPlan(), panelDaily()}));
    // Raising the count is how a reload is asked for, as the try again button does.
    host.model()->setRefresh(host.model()->refresh() + 1);
    EXPECT_FALSE(host.model()->library());
    host.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.model()->library().has_value(); }, 10000));

    // Another reload in which one skill was renamed.
    auto renamed = panelDaily();
    renamed.name = "Daily site log";
    host.f.service.answer(skillsViewsLibrary({panelPlan(), renamed}));
    host.model()->setRefresh(host.model()->refresh() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.model()->library().has_value(); }, 10000));

    // The typed name is dropped first, and then the editor is closed, which brings the list back
    // on screen.
    host.model()->discardDraft();
    host.model()->closeEditor();
    ASSERT_FALSE(host.model()->draft());
    EXPECT_TRUE(host.showing("skillsList"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removals.count(), 0);
    EXPECT_EQ(insertions.count(), 0);
    ASSERT_TRUE(plan.isValid());
    ASSERT_TRUE(daily.isValid());
    EXPECT_EQ(plan.row(), 0);
    EXPECT_EQ(daily.row(), 1);
    EXPECT_EQ(plan.data().toString(), "Plan");
    EXPECT_EQ(daily.data().toString(), "Daily site log");
    EXPECT_EQ(daily.data(Qt::AccessibleTextRole).toString(), "Open Daily site log");
    // One change over two reloads: the first brought equal skills and is silent, and the second
    // differs in the name of one skill.
    ASSERT_EQ(changes.count(), 1) << "only the renamed row is announced";
    EXPECT_EQ(changes.front().at(0).value<QModelIndex>().row(), 1);
}

// Rows follow their skills when the library comes back reordered, with a
// skill dropped and one added.
TEST(SkillsPanel, TheListMovesDropsAndAddsRowsBySkill)
{
    const auto third = storeSkill(3, "Inspection", "inspection");
    // The rows start as "Plan", "Daily log" and "Inspection".
    PanelHost host(skillsViewsLibrary({panelPlan(), panelDaily(), third}));
    QAbstractItemModel* rows = host.list()->model();
    ASSERT_EQ(rows->rowCount(), 3);
    const QPersistentModelIndex plan(rows->index(0, 0));
    const QPersistentModelIndex inspection(rows->index(2, 0));
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);

    // The skill opened in the editor is "Daily log", the very one that the next library leaves
    // out.
    host.open(1);
    const auto added = storeSkill(4, "Handover", "handover");
    // The first and last skills trade places around a new one, so a move, a removal and an
    // insertion are all needed.
    host.f.service.answer(skillsViewsLibrary({third, added, panelPlan()}));
    host.model()->setRefresh(host.model()->refresh() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.model()->library().has_value(); }, 10000));
    host.model()->closeEditor();
    ASSERT_FALSE(host.model()->draft());
    // A reset would also give the right names in the end, but it would invalidate the persistent
    // indexes, and with them a view's selection.
    EXPECT_EQ(resets.count(), 0);
    QStringList names;
    for (int i = 0; i < rows->rowCount(); ++i)
        names << rows->index(i, 0).data().toString();
    EXPECT_EQ(names, QStringList({"Inspection", "Handover", "Plan"}));
    ASSERT_TRUE(plan.isValid());
    ASSERT_TRUE(inspection.isValid());
    // "Inspection" went from row 2 to row 0 and "Plan" from row 0 to row 2, each still tracked by
    // the index taken before the reload.
    EXPECT_EQ(inspection.row(), 0);
    EXPECT_EQ(plan.row(), 2);
}
