// Writes a PNG of every skills page in its states beside the test program,
// for review.
#include "SkillsViewsTestSupport.h"

#include <KestraneAssistantSkillsViews/AssistantSkillComposerField/AssistantSkillSuggestions.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsControl.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillLabel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillsModel;
using KestraneAssistantSkillsTests::storeSkill;
using KestraneAssistantSkillsTests::storeUUID;
using KestraneAssistantSkillsViews::AssistantSkillsControl;
using KestraneAssistantSkillsViews::AssistantSkillSuggestions;
using KestraneAssistantSkillsViews::SkillPage;
using KestraneAssistantSkillsViews::SkillsPanel;
using KestraneAssistantSkillsViews::paintSkillBackground;
using namespace KestraneAssistantSkillsViewsTests;

namespace {

// Order matters here: the test takes front() as the skill it can edit and [1] as the read-only
// one. The function builds fresh values on each call, so the test can change a copy, as it does
// for the newer revision, without touching later answers.
std::vector<AssistantSkill> galleryLibrary()
{
    auto plan = storeSkill(1, "Plan the day", "plan");
    plan.description = "Turns notes into a plan for today";
    plan.prompt = "Read my notes and list what to do today, most urgent first.";
    // The project id storeUUID(10) is also the one named "Tower" in galleryLibraryBytes() and the
    // one galleryPanel() gives its model, so this skill belongs to the project the panel is opened
    // for.
    auto site = storeSkill(2, "Site walk", "site-walk", "project", storeUUID(10));
    site.canEdit = false;
    site.prompt = "Summarise the site walk with open issues per trade.";
    auto safety = storeSkill(3, "Safety brief", "safety", "organization");
    return {plan, site, safety};
}

QByteArray galleryLibraryBytes()
{
    return skillsViewsLibrary(galleryLibrary(), {{storeUUID(10), "Tower"}, {storeUUID(11), "Depot"}}, storeUUID(99),
                              std::vector<QString>{storeUUID(1)});
}

// Builds a shown panel of fixed size on the fixture. The panel keeps the address of f.composer, so
// f must outlive it; the blocks below declare the fixture first, which destroys the panel before
// it.
std::unique_ptr<SkillsPanel> galleryPanel(SkillsViewsFixture& f, std::optional<QByteArray> library)
{
    // The reply is scripted before the model and panel exist, so a load they start already finds
    // it. An empty optional scripts a failure instead of a library.
    if (library)
        f.service.answer(*library);
    else
        f.service.fail(std::runtime_error("offline"));
    auto panel = std::make_unique<SkillsPanel>(f.newModel(storeUUID(10)), &f.composer, f.appearance);
    panel->resize(660, 740);
    panel->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    return panel;
}

} // namespace

// No pixels are compared: the test fails only when a widget is missing or disabled, a wait runs
// out or a PNG can't be saved. Each block has its own fixture, so scripted replies left over from
// one can't be used up by the next.
TEST(SkillsViewsGallery, WritesEveryPageInItsStates)
{
    {
        SkillsViewsFixture f;
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(new AssistantSkillsControl(f.client(), "acc", std::nullopt, f.appearance, &f.composer));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        saveSkillsGallery(&host, "control");
    }
    {
        SkillsViewsFixture f;
        // The hold has to come before the panel is built; otherwise the load could finish before
        // the loading picture is taken.
        f.hold();
        auto panel = galleryPanel(f, galleryLibraryBytes());
        saveSkillsGallery(panel.get(), "panel-loading");
        f.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->model()->library().has_value(); }, 10000));
        saveSkillsGallery(panel.get(), "panel-library");
        click(named<QToolButton>(panel.get(), "skillsSearchToggle"));
        // None of the three names, prompts or commands contains "zzz", so the list has nothing to
        // show. The second click on the toggle leaves search again before the editor opens.
        panel->model()->setSearch("zzz");
        saveSkillsGallery(panel.get(), "panel-search-no-results");
        click(named<QToolButton>(panel.get(), "skillsSearchToggle"));

        // The editor of a saved skill, then its failed save and recovery.
        panel->model()->edit(galleryLibrary().front(), false);
        saveSkillsGallery(panel.get(), "editor-saved");
        panel->model()->updateName("Plan the week");
        // The failure is scripted and the gate closed before the save starts. The save then hangs
        // long enough for the "editor-saving" picture, and release() lets it run into the failure.
        f.service.fail(std::runtime_error("conflict"));
        f.hold();
        panel->model()->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::save));
        saveSkillsGallery(panel.get(), "editor-saving");
        f.release();
        // An empty operation marks the end of the save, and by then the failure has been dealt
        // with and the recovery state can be drawn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->model()->operation(); }, 10000));
        saveSkillsGallery(panel.get(), "editor-recovery");

        // The renamed draft was never saved, so asking for the library brings up the discard alert
        // rather than leaving at once.
        panel->request(SkillsPanel::SkillAction::library);
        auto* discard = panel->findChild<KestraneMac::KestraneAlert*>("skillsDiscardAlert");
        ASSERT_TRUE(discard);
        saveSkillsGallery(discard, "alert-discard");
        click(named<QPushButton>(discard, "skillsDiscardChangesButton"));
        // Lets the closed alert really go, so later lookups by name search only what is still on
        // the panel.
        flushDeletes();

        panel->model()->edit(galleryLibrary().front(), false);
        named<QAction>(panel.get(), "skillsArchiveAction")->trigger();
        auto* archive = panel->findChild<KestraneMac::KestraneAlert*>("skillsArchiveAlert");
        ASSERT_TRUE(archive);
        saveSkillsGallery(archive, "alert-archive");
        // Keeping the skill closes the alert with the editor still on it, which the review step
        // below goes on to change.
        click(named<QPushButton>(archive, "skillsKeepSkillButton"));
        flushDeletes();

        // The review sheet beside an unsaved draft.
        panel->model()->updateDraft([](SkillDraft& d) { d.prompt = "List what to do this week."; });
        // A copy keeps the id of the skill being edited, so revision 2 stands for the same skill
        // changed elsewhere. Its prompt differs from both the draft's and the first revision's,
        // which gives the sheet two distinct texts.
        auto newer = galleryLibrary().front();
        newer.revision = 2;
        newer.prompt = "Read my notes and list today's three most urgent tasks.";
        f.service.answer(skillsViewsLibrary({newer}, {{storeUUID(10), "Tower"}}));
        panel->model()->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::review));
        // The review fetches the library first, so the sheet appears only some turns after the
        // operation is set.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->findChild<QDialog*>("skillsReviewSheet"); }, 10000));
        auto* sheet = panel->findChild<QDialog*>("skillsReviewSheet");
        sheet->resize(520, 720);
        saveSkillsGallery(sheet, "review-sheet");
        click(named<QPushButton>(sheet, "skillsReviewBackButton"));
        flushDeletes();

        // The details pages of a new project skill; leaving the reviewed skill reloads.
        f.service.answer(galleryLibraryBytes());
        f.service.answer(galleryLibraryBytes());
        panel->model()->discardDraft();
        // Without a skill to start from, the editor opens on a new draft.
        panel->model()->edit(std::nullopt, false);
        saveSkillsGallery(panel.get(), "editor-new");
        panel->model()->updateName("Daily log");
        // Scope and project id are set together, as a project skill needs both; storeUUID(10) is
        // "Tower" in the scripted library.
        panel->model()->updateDraft([](SkillDraft& d) {
            d.scope = "project";
            d.projectId = storeUUID(10);
        });
        // The pages are pushed on top of one another and never popped: details, shortcut, sharing,
        // then projects.
        panel->push(SkillPage::details);
        saveSkillsGallery(panel.get(), "details");
        panel->push(SkillPage::shortcut);
        // Capitals and an underscore set this command apart from ones such as "site-walk", and it
        // is the rejected entry the picture shows.
        panel->model()->updateCommand("Daily_Log");
        saveSkillsGallery(panel.get(), "shortcut-invalid");
        panel->push(SkillPage::sharing);
        saveSkillsGallery(panel.get(), "sharing");
        panel->push(SkillPage::projects);
        saveSkillsGallery(panel.get(), "projects");
    }
    {
        SkillsViewsFixture f;
        auto panel = galleryPanel(f, galleryLibraryBytes());
        // The skill is handed to edit() directly, so there is no need to wait for the library to
        // load first.
        panel->model()->edit(galleryLibrary()[1], false);
        saveSkillsGallery(panel.get(), "editor-read-only");
    }
    {
        SkillsViewsFixture f;
        auto panel = galleryPanel(f, std::nullopt);
        saveSkillsGallery(panel.get(), "panel-failed");
    }
    {
        SkillsViewsFixture f;
        // An empty library is a successful answer, unlike the failure in the block above, and so
        // leads to a different page.
        auto panel = galleryPanel(f, skillsViewsLibrary({}));
        saveSkillsGallery(panel.get(), "panel-empty");
    }
    {
        SkillsViewsFixture f;
        f.service.answer(galleryLibraryBytes());
        f.service.answer(galleryLibraryBytes());
        QWidget host;
        host.resize(420, 360);
        paintSkillBackground(&host, f.appearance.canvas);
        auto* layout = new QVBoxLayout(&host);
        auto* suggestions = new AssistantSkillSuggestions(
            f.client(), "acc", storeUUID(10), f.appearance,
            [&](QWidget* panel) { paintSkillBackground(panel, Qt::white); }, true, &f.composer);
        layout->addWidget(suggestions);
        layout->addStretch(1);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // The text goes in before the state, because the state's position refers to it: 1 is the
        // offset just after "/".
        f.composer.setText("/");
        f.composer.setState({{1, 0}, std::nullopt});
        // The panel has a graphics effect while it appears; waiting until it is gone keeps a
        // half-finished transition out of the picture.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !named<QWidget>(&host, "skillSuggestionsPanel")->graphicsEffect(); }, 10000));
        saveSkillsGallery(&host, "suggestions");
        f.service.answer(galleryLibraryBytes());
        f.composer.setText("/zz ");
        // 3 is the offset just past "/zz" and before the trailing space, so the query is "zz",
        // which matches no skill.
        f.composer.setState({{3, 0}, std::nullopt});
        saveSkillsGallery(&host, "suggestions-no-match");
    }
}
