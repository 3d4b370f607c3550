// The details, shortcut, sharing and project pages: what they show for each
// kind of draft and what they write into it.
#include "SkillsViewsTestSupport.h"

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillDetailsView.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillRowButton.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <memory>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillLibrary;
using KestraneAssistantSkills::SkillsModel;
using KestraneAssistantSkillsTests::storeSkill;
using KestraneAssistantSkillsTests::storeUUID;
using KestraneAssistantSkillsViews::SkillDetailsView;
using KestraneAssistantSkillsViews::SkillPage;
using KestraneAssistantSkillsViews::SkillRowButton;
using KestraneAssistantSkillsViews::SkillsPanel;
using namespace KestraneAssistantSkillsViewsTests;

namespace {

// Builds single pages over a model fed by a scripted service and reads their labels, rows and
// fields by object name. A test gives the model a draft when it needs one, has DetailsHost build
// the page, then drives it with clicks and keys and checks the model's draft as well as the
// widgets. Tests that need projects or an organization load a library before the draft is made.
// The last test uses the whole panel instead, because going back changes the panel's path and
// stack.
const std::vector<SkillLibrary::Project> detailsProjects{
    {storeUUID(10), "Tower"}, {storeUUID(11), "Depot"}, {storeUUID(12), "Yard"}};

// Declaration order matters here: the model is made from the fixture, so f has to come first.
// Destruction runs the other way, so the window goes first and takes the page with it while the
// model and the fixture are still alive.
struct DetailsHost {
    SkillsViewsFixture f;
    std::unique_ptr<SkillsModel> model{f.newModel()};
    QWidget window;
    // Owned by the window as its child and null until show() runs, so the lookups below need a
    // page to have been shown first.
    SkillDetailsView* page = nullptr;

    DetailsHost()
    {
        // The layout installs itself on the window, which owns it from then on; show() reaches it
        // again through window.layout().
        new QVBoxLayout(&window);
        window.resize(500, 640);
        window.show();
        // An ASSERT_ macro returns from its function and can't be used in a constructor, so a
        // window that is never exposed is recorded as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The answer has to be queued before the task runs, since the task is what asks the service
    // for it. Tests read the loaded state straight afterwards without waiting.
    void load(const QByteArray& library)
    {
        f.service.answer(library);
        KestraneTestSupport::runTask(model->load(false, {}));
    }
    // Replaces the current page but keeps the model, so a draft carries over from one page to the
    // next. Widget pointers taken from the previous page dangle after this call and must be looked
    // up again. On the first call page is null and the delete does nothing.
    SkillDetailsView* show(SkillPage which)
    {
        delete page;
        page = new SkillDetailsView(model.get(), f.appearance, which, &window);
        window.layout()->addWidget(page);
        // A widget added to a parent that is already visible doesn't appear at once; showing it
        // here lets visibility be checked without running the event loop first.
        page->show();
        return page;
    }
    template <class T = QWidget>
    T* find(const QString& name) const { return named<T>(page, name); }
    bool showing(const QString& name) const { return shows(page->findChild<QWidget*>(name), page); }
    // Serves both the sharing and the project page. Rows without an object name are skipped, and
    // isHidden() looks at whether the row itself was hidden, not at whether its ancestors are on
    // screen.
    QStringList choices() const
    {
        QStringList titles;
        for (auto* row : page->findChildren<SkillRowButton*>())
            if (!row->objectName().isEmpty() && !row->isHidden())
                titles << row->text();
        return titles;
    }
    // The dividers share one object name, so they are counted, leaving out the hidden ones. Three
    // visible rows are expected to give two.
    int dividers() const
    {
        int count = 0;
        for (auto* divider : page->findChildren<QWidget*>("skillCardDivider"))
            count += divider->isHidden() ? 0 : 1;
        return count;
    }
};

} // namespace

TEST(SkillDetailsView, WithoutADraftThePagesShowTheirDefaults)
{
    // edit() is never called in this test, so the model has no draft behind any of the three
    // pages.
    DetailsHost host;
    host.show(SkillPage::details);
    EXPECT_EQ(labelText(host.page, "skillDetailsTitle"), "New skill");
    EXPECT_EQ(host.find<SkillRowButton>("skillShortcutRow")->value(), "/");
    EXPECT_EQ(labelText(host.page, "skillAudienceHelp"), "Only you can read and use this skill.");
    auto* description = host.find<QPlainTextEdit>("skillDescriptionField");
    // There is no draft to take the text, so the field is expected to be empty again as soon as it
    // has been set.
    description->setPlainText("dropped");
    EXPECT_EQ(description->toPlainText(), "");
    EXPECT_FALSE(host.showing("skillPageLengthIssue"));
    EXPECT_TRUE(host.showing("skillPageSavedNote"));

    host.show(SkillPage::shortcut);
    // A missing draft is not an invalid shortcut, whereas a draft whose command is empty does show
    // the message, as the shortcut test further down checks.
    EXPECT_FALSE(host.showing("skillInvalidShortcut"));
    EXPECT_EQ(labelText(host.page, "skillPageTitle"), "Shortcut");

    host.show(SkillPage::sharing);
    EXPECT_EQ(host.choices(), QStringList{"Only you"});
    // The row is offered but not marked, as there is no draft whose scope it could stand for. With
    // a new draft the same row is selected.
    EXPECT_FALSE(host.find<SkillRowButton>("skillSharingPersonal")->isSelected());
}

TEST(SkillDetailsView, TheTitleIsTheNameAsTyped)
{
    DetailsHost host;
    host.model->edit(std::nullopt, false);
    // A single blank is a name as typed: it is neither trimmed nor replaced by "New skill".
    host.model->updateName(" ");
    host.show(SkillPage::details);
    EXPECT_EQ(labelText(host.page, "skillDetailsTitle"), " ");
    // The page is not rebuilt from here on, so the title and the row have to follow the model by
    // themselves. The command comes from the name: "Daily" gives "daily", shown as "/daily".
    host.model->updateName("Daily");
    EXPECT_EQ(labelText(host.page, "skillDetailsTitle"), "Daily");
    EXPECT_EQ(host.find<SkillRowButton>("skillShortcutRow")->value(), "/daily");
    EXPECT_EQ(host.find<SkillRowButton>("skillShortcutRow")->accessibleDescription(), "/daily");
    QTest::keyClicks(host.find<QPlainTextEdit>("skillDescriptionField"), "Notes");
    EXPECT_EQ(host.model->draft()->description, "Notes");
}

TEST(SkillDetailsView, ASkillTheUserMayNotChangeIsReadOnly)
{
    DetailsHost host;
    auto skill = storeSkill(1, "Plan", "plan");
    // This flag alone turns the pages read-only: the description becomes a text instead of a
    // field, the sharing row loses its chevron and the shortcut field is disabled.
    skill.canEdit = false;
    host.model->edit(skill, false);
    host.show(SkillPage::details);
    EXPECT_TRUE(host.showing("skillDescriptionText"));
    EXPECT_FALSE(host.showing("skillDescriptionField"));
    EXPECT_EQ(labelText(host.page, "skillDescriptionText"), "No description");
    EXPECT_FALSE(host.showing("skillPageSavedNote"));
    EXPECT_FALSE(host.find<SkillRowButton>("skillSharingRow")->showsChevron());
    host.show(SkillPage::shortcut);
    EXPECT_FALSE(host.find<QLineEdit>("skillShortcutField")->isEnabled());
    EXPECT_FALSE(host.showing("skillPageSavedNote"));
}

TEST(SkillDetailsView, SharingIsFixedOnceASkillExists)
{
    DetailsHost host;
    host.load(skillsViewsLibrary({}, detailsProjects, storeUUID(99)));
    // The skill belongs to storeUUID(11), which the loaded library lists as "Depot". The pages
    // turn the id into that name, so the library has to be loaded first.
    host.model->edit(storeSkill(1, "Plan", "plan", "project", storeUUID(11)), false);
    host.show(SkillPage::details);
    auto* sharing = host.find<SkillRowButton>("skillSharingRow");
    EXPECT_FALSE(sharing->showsChevron());
    EXPECT_EQ(sharing->value(), "Depot");
    // The spy is attached before the click, so a page request sent during the click would be
    // counted.
    QSignalSpy pages(host.page, &SkillDetailsView::pageRequested);
    sharing->click();
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(labelText(host.page, "skillAudienceHelp"),
              "Everyone in Depot can read and use this skill. Sharing can't be changed after creation.");

    // The row no longer leads to these pages, but they can still be built directly, so each has to
    // disable its own choices.
    host.show(SkillPage::sharing);
    EXPECT_FALSE(host.find<QWidget>("skillSharingChoices")->isEnabled());
    host.show(SkillPage::projects);
    EXPECT_FALSE(host.find<QWidget>("skillProjectChoices")->isEnabled());
    // Disabling the container disables the buttons in it, and click() does nothing on a disabled
    // button. The draft therefore stays with storeUUID(11) and doesn't move to storeUUID(10).
    host.find<QAbstractButton>("skillProjectChoice-" + storeUUID(10))->click();
    EXPECT_EQ(host.model->draft()->projectId, storeUUID(11));
}

TEST(SkillDetailsView, TheSharingChoicesFollowTheLibrary)
{
    struct Case {
        const char* what;
        // nullopt means load() is not called at all, which is a different state from a loaded
        // library with no projects.
        std::optional<QByteArray> library;
        QStringList choices;
        // One fewer than the visible choices: three choices need two dividers, and a lone choice
        // needs none.
        int dividers;
    };
    const Case cases[] = {
        {"no library", std::nullopt, {"Only you"}, 0},
        {"organization and projects", skillsViewsLibrary({}, detailsProjects, storeUUID(99)),
         {"Only you", "Organization", "Project"}, 2},
        {"projects only", skillsViewsLibrary({}, detailsProjects), {"Only you", "Project"}, 1},
        {"organization only", skillsViewsLibrary({}, {}, storeUUID(99)), {"Only you", "Organization"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so that no library loaded by an earlier case remains.
        DetailsHost host;
        if (c.library)
            host.load(*c.library);
        host.model->edit(std::nullopt, false);
        host.show(SkillPage::sharing);
        EXPECT_EQ(host.choices(), c.choices);
        EXPECT_EQ(host.dividers(), c.dividers);
        EXPECT_TRUE(host.find<SkillRowButton>("skillSharingPersonal")->isSelected());
    }
}

TEST(SkillDetailsView, ANewSkillChoosesItsAudience)
{
    DetailsHost host;
    host.load(skillsViewsLibrary({}, detailsProjects, storeUUID(99)));
    host.model->edit(std::nullopt, false);
    host.show(SkillPage::projects);
    EXPECT_EQ(host.choices(), (QStringList{"Tower", "Depot", "Yard"}));
    // Dividers after the first and second rows only.
    EXPECT_EQ(host.dividers(), 2);
    // One click sets two parts of the draft, the scope and the project id. The row marks are
    // checked on the same page, without building it again.
    click(host.find<QAbstractButton>("skillProjectChoice-" + storeUUID(11)));
    EXPECT_EQ(host.model->draft()->scope, "project");
    EXPECT_EQ(host.model->draft()->projectId, storeUUID(11));
    EXPECT_TRUE(host.find<SkillRowButton>("skillProjectChoice-" + storeUUID(11))->isSelected());
    EXPECT_FALSE(host.find<SkillRowButton>("skillProjectChoice-" + storeUUID(10))->isSelected());

    // Another page built on the same model picks the choice up from the draft: storeUUID(11)
    // appears as "Depot".
    host.show(SkillPage::sharing);
    EXPECT_EQ(host.find<SkillRowButton>("skillSharingProject")->value(), "Depot");
    click(host.find<QAbstractButton>("skillSharingOrganization"));
    flushDeletes();
    EXPECT_EQ(host.model->draft()->scope, "organization");
    // Leaving the project scope also clears the project id, so the project row goes back to
    // "Choose project".
    EXPECT_FALSE(host.model->draft()->projectId);
    EXPECT_TRUE(host.find<SkillRowButton>("skillSharingOrganization")->isSelected());
    EXPECT_EQ(host.find<SkillRowButton>("skillSharingProject")->value(), "Choose project");
    QSignalSpy pages(host.page, &SkillDetailsView::pageRequested);
    // The project row asks for a page, because a project still has to be picked there.
    click(host.find<QAbstractButton>("skillSharingProject"));
    ASSERT_EQ(pages.count(), 1);

    host.show(SkillPage::details);
    EXPECT_TRUE(host.find<SkillRowButton>("skillSharingRow")->showsChevron());
    EXPECT_EQ(labelText(host.page, "skillAudienceHelp"), "Everyone in your organization can read and use this skill.");
}

TEST(SkillDetailsView, TheShortcutPageChecksWhatIsTyped)
{
    struct Case {
        QString command;
        bool valid;
    };
    // The refused commands are an empty one, one starting with a digit, one with an underscore,
    // one with a capital, and one of 49 characters, an "a" followed by 48 times "b". A hyphen
    // inside the command is accepted.
    const Case cases[] = {
        {"a", true}, {"daily-log", true}, {"", false}, {"1a", false},
        {"a_b", false}, {"Daily", false}, {"a" + QString(48, QLatin1Char('b')), false},
    };
    DetailsHost host;
    host.model->edit(std::nullopt, false);
    host.show(SkillPage::shortcut);
    auto* field = host.find<QLineEdit>("skillShortcutField");
    EXPECT_EQ(field->placeholderText(), "daily-log");
    for (const auto& c : cases) {
        // The cases share one field, so the previous command is removed first. For the empty case
        // this deletion of "daily-log" is itself the edit under test.
        field->selectAll();
        field->del();
        if (!c.command.isEmpty())
            QTest::keyClicks(field, c.command);
        // An invalid command still reaches the draft as typed; the check shows a message and
        // doesn't hold back the text.
        EXPECT_EQ(host.model->draft()->command, c.command);
        EXPECT_EQ(host.showing("skillInvalidShortcut"), !c.valid) << c.command.toStdString();
    }
    EXPECT_TRUE(host.model->commandEdited());
}

TEST(SkillDetailsView, ALengthProblemShowsOnEveryPage)
{
    DetailsHost host;
    host.model->edit(std::nullopt, false);
    // One character more than the 100 that the editor tests accept for a name.
    host.model->updateName(QString(101, QLatin1Char('n')));
    for (const auto which : {SkillPage::details, SkillPage::shortcut, SkillPage::sharing, SkillPage::projects}) {
        host.show(which);
        EXPECT_TRUE(host.showing("skillPageLengthIssue"));
        // lengthIssue() is an optional, and it is the overlong name that gives it a value to
        // dereference here.
        EXPECT_EQ(labelText(host.page, "skillPageLengthIssue"), *host.model->draft()->lengthIssue());
        EXPECT_TRUE(host.showing("skillPageSavedNote"));
    }
}

TEST(SkillDetailsView, PagesAreInertWhileTheStoreWorksButBackGoes)
{
    SkillsViewsFixture f;
    // Queued before the panel exists, because the panel loads its library without being told to;
    // the test then reads library() without starting a load.
    f.service.answer(skillsViewsLibrary({storeSkill(1, "Plan", "plan")}));
    SkillsPanel panel(f.newModel(), &f.composer, f.appearance);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.model()->edit(panel.model()->library()->skills.front(), false);
    click(named<QAbstractButton>(&panel, "skillDetailsRow"));
    // The pages are numbered by their depth in the path, so details is 0 and the shortcut page
    // opened from it is 1.
    auto* details = named<SkillDetailsView>(&panel, "skillDetailsPage-0");
    click(named<QAbstractButton>(details, "skillShortcutRow"));
    ASSERT_EQ(panel.path(), (std::vector<SkillPage>{SkillPage::details, SkillPage::shortcut}));
    auto* shortcut = named<SkillDetailsView>(&panel, "skillDetailsPage-1");
    EXPECT_EQ(named<QStackedWidget>(&panel, "skillsPanelStack")->currentWidget(), shortcut);

    f.service.answer("{}");
    // Holding the answer keeps the review running, so the disabled field can be checked before the
    // operation ends.
    f.hold();
    panel.model()->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::review));
    EXPECT_FALSE(named<QWidget>(shortcut, "skillShortcutField")->isEnabled());
    click(named<QPushButton>(shortcut, "skillPageBackButton"));
    EXPECT_EQ(panel.path(), std::vector<SkillPage>{SkillPage::details});
    // Going back returns to the same details page object as before, not to a new one.
    EXPECT_EQ(named<QStackedWidget>(&panel, "skillsPanelStack")->currentWidget(), details);
    f.release();
    // The operation is brought to its end before the panel and the fixture are destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.model()->operation(); }, 10000));
}
