// The skills control: its button and a lone slash present the panel, each
// presentation with a new store, replaced when the project changes.
#include "SkillsViewsTestSupport.h"

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsControl.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsLibraryView.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanelDialog.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

using KestraneAssistantSkillsTests::storeSkill;
using KestraneAssistantSkillsTests::storeUUID;
using KestraneAssistantSkillsViews::AssistantSkillsControl;
using KestraneAssistantSkillsViews::SkillsPanel;
using namespace KestraneAssistantSkillsViewsTests;

namespace {

// The window owns the control, which points at the fixture's composer. The fixture is declared
// first so that it is destroyed last.
struct ControlHost {
    SkillsViewsFixture f;
    QWidget window;
    AssistantSkillsControl* control = nullptr;

    explicit ControlHost(std::optional<QString> projectID = std::nullopt, const QString& initialText = QString())
    {
        // The text is set before the control exists, so the control meets it as its starting text
        // and not as a change.
        f.composer.setText(initialText);
        control = new AssistantSkillsControl(f.client(), QStringLiteral("acc"), std::move(projectID), f.appearance,
                                             &f.composer, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(control);
        window.resize(300, 100);
        window.show();
    }

    // Call this before each step that presents or replaces a panel, since the load takes its
    // answer as soon as it is made. Building the control alone needs no answer.
    void queueLibrary() { f.service.answer(skillsViewsLibrary({storeSkill(1, "Plan", "plan")})); }
};

} // namespace

TEST(AssistantSkillsControl, TheButtonPresentsAPanelWithAHint)
{
    ControlHost host;
    QToolButton* button = named<QToolButton>(&host.window, "assistantSkillsButton");
    EXPECT_EQ(button->text(), "Skills");
    EXPECT_EQ(button->accessibleDescription(), "Choose or create reusable Assistant instructions");
    EXPECT_GE(button->minimumHeight(), 44);
    EXPECT_FALSE(host.control->presentation());

    host.queueLibrary();
    click(button);
    ASSERT_TRUE(host.control->presentation());
    auto* dialog = host.control->panelDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_TRUE(dialog->isVisible());
    // A single call shows that the control loads nothing until its panel is presented.
    EXPECT_EQ(host.f.service.calls().size(), 1u);
    // A second press while it is shown changes nothing.
    const auto first = *host.control->presentation();
    click(button);
    EXPECT_EQ(*host.control->presentation(), first);
    EXPECT_EQ(host.control->panelDialog(), dialog);
}

TEST(AssistantSkillsControl, ALoneSlashOpensThePanel)
{
    struct Case {
        QString text;
        bool opens;
    };
    // White space around the slash is ignored, including tabs and line breaks. Any other character
    // beside it, even a second slash, keeps the panel closed.
    const Case cases[] = {
        {"/", true}, {" / ", true}, {"/\n", true}, {"\t/", true},
        {"/s", false}, {"//", false}, {"a /", false}, {"", false}, {"x", false},
    };
    for (const auto& c : cases) {
        // Starting from other text makes each case a real change, the empty one included.
        ControlHost host(std::nullopt, QStringLiteral("start"));
        host.queueLibrary();
        host.f.composer.setText(c.text);
        EXPECT_EQ(host.control->presentation().has_value(), c.opens) << c.text.toStdString();
        // The slash stays in the composer.
        EXPECT_EQ(host.f.composer.text(), c.text);
    }
}

TEST(AssistantSkillsControl, TypingOnOpensOnceAndATextHeldAtTheStartWaitsForAChange)
{
    ControlHost typed;
    typed.queueLibrary();
    typed.f.composer.setText("/");
    auto* dialog = typed.control->panelDialog();
    ASSERT_TRUE(dialog);
    // The text becomes a lone slash twice while the panel is up. Only one library is queued, and
    // the unchanged dialog and call count show that the second slash starts nothing.
    typed.f.composer.setText("/p");
    typed.f.composer.setText("/");
    EXPECT_EQ(typed.control->panelDialog(), dialog);
    EXPECT_EQ(typed.f.service.calls().size(), 1u);

    ControlHost held(std::nullopt, QStringLiteral("/"));
    EXPECT_FALSE(held.control->presentation());
    held.queueLibrary();
    // The added space makes this a change of text that is still a lone slash, so the panel opens
    // now although the starting "/" did not open it.
    held.f.composer.setText(" /");
    EXPECT_TRUE(held.control->presentation());
}

TEST(AssistantSkillsControl, ClosingAndPressingAgainLoadsANewStore)
{
    ControlHost host;
    host.queueLibrary();
    click(host.control->button());
    auto* dialog = host.control->panelDialog();
    auto* firstModel = dialog->panel()->model();
    ASSERT_TRUE(firstModel->library());
    // The spy is made after the panel has opened, so its count of 1 belongs to the closing alone.
    QSignalSpy presentation(host.control, &AssistantSkillsControl::presentationChanged);
    click(named<QPushButton>(dialog, "skillsCloseButton"));
    EXPECT_FALSE(host.control->presentation());
    EXPECT_EQ(presentation.count(), 1);
    // The closed dialog and its model may be gone after this, so the later checks ask the control
    // for the dialog again and do not use the old pointers.
    flushDeletes();

    host.queueLibrary();
    click(host.control->button());
    ASSERT_TRUE(host.control->panelDialog());
    // The second call shows that the new panel loaded for itself and did not reuse the first
    // library.
    EXPECT_EQ(host.f.service.calls().size(), 2u);
    EXPECT_TRUE(host.control->panelDialog()->panel()->model()->library());
}

TEST(AssistantSkillsControl, ANewProjectReplacesTheShownPanel)
{
    ControlHost host(storeUUID(1));
    host.queueLibrary();
    click(host.control->button());
    auto* first = host.control->panelDialog();
    // This is a copy taken before the change. It is compared later to show that the dialog is
    // replaced while the presentation stays the same.
    const auto presentation = host.control->presentation();
    // The replacement panel loads inside setProjectID, so its answer has to be waiting already.
    host.queueLibrary();
    host.control->setProjectID(storeUUID(2));
    auto* second = host.control->panelDialog();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(host.control->presentation(), presentation);
    EXPECT_EQ(second->panel()->model()->invocationProjectID(), storeUUID(2));
    EXPECT_EQ(host.f.service.calls().back().path, "/api/v4/assistant/skills?projectId=" + storeUUID(2));
    // Pending deletion of the old dialog is run here, so that anything its end might do to the
    // control shows in the checks below.
    flushDeletes();
    // The replaced panel's end is no dismissal.
    EXPECT_TRUE(host.control->presentation());
    EXPECT_TRUE(second->isVisible());
}

TEST(AssistantSkillsControl, UsingASkillPutsItsInvocationBeforeTheText)
{
    struct Case {
        QString before;
        QString after;
    };
    // Plain text gets the invocation and a space in front. A slash word at the start is replaced,
    // so "/pl" does not remain after "/personal/plan".
    const Case cases[] = {
        {"summarise this", "/personal/plan summarise this"},
        {"/pl summarise this", "/personal/plan summarise this"},
    };
    for (const auto& c : cases) {
        ControlHost host;
        // Neither text is a lone slash, so setting it does not open the panel and the button press
        // does.
        host.f.composer.setText(c.before);
        host.queueLibrary();
        click(host.control->button());
        auto* dialog = host.control->panelDialog();
        // The row is clicked by its place on screen, so the dialog has to be showing first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        clickRow(named<QListView>(dialog, "skillsList"), 0);
        // Clicking the row opens the skill as a draft, which the action then uses. Without a draft
        // the test stops before triggering it.
        ASSERT_TRUE(dialog->panel()->model()->draft());
        named<QAction>(dialog, "skillsUseSavedAction")->trigger();
        EXPECT_EQ(host.f.composer.text(), c.after);
        EXPECT_FALSE(host.control->presentation());
    }
}

TEST(AssistantSkillsControl, ThePanelRefusesToBeDismissedOverUnsavedEdits)
{
    ControlHost host;
    host.queueLibrary();
    click(host.control->button());
    auto* dialog = host.control->panelDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    clickRow(named<QListView>(dialog, "skillsList"), 0);
    // The row click alone leaves the draft equal to the saved skill. Changing the name from "Plan"
    // to "Plan it" makes the edit that blocks dismissal.
    dialog->panel()->model()->updateName("Plan it");
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    // Escape and close() reach a dialog by different paths, so both are tried. close() returns
    // false when the dialog refuses the close event.
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(host.control->presentation());

    // Once the draft is discarded, the same key that was refused before closes the panel and ends
    // the presentation.
    dialog->panel()->model()->discardDraft();
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(host.control->presentation());
}

TEST(AssistantSkillsLibraryView, ShowsThePanelInPlace)
{
    // The view is given the fixture's composer, so the fixture is declared first and outlives it.
    SkillsViewsFixture f;
    f.service.answer(skillsViewsLibrary({storeSkill(1, "Plan", "plan")}));
    KestraneAssistantSkillsViews::AssistantSkillsLibraryView view(f.client(), "acc", storeUUID(3), f.appearance,
                                                                  &f.composer);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(f.service.calls().back().path, "/api/v4/assistant/skills?projectId=" + storeUUID(3));
    EXPECT_EQ(named<QListView>(&view, "skillsList")->model()->rowCount(), 1);
    // The search covers all descendants, so this shows that the panel sits inside the view with no
    // dialog around it.
    EXPECT_FALSE(view.findChild<QDialog*>());
}
