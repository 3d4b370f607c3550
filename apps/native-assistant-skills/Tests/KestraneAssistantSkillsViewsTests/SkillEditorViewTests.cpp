// The skill editor: focus per editor session, which controls show in which
// state, and a failed run's recovery block, scroll and announcement.
#include "SkillsViewsTestSupport.h"

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillEditorView.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillsModel;
using KestraneAssistantSkillsTests::storeSkill;
using KestraneAssistantSkillsTests::storeUUID;
using KestraneAssistantSkillsViews::SkillEditorView;
using KestraneAssistantSkillsViews::SkillsPanel;
using namespace KestraneAssistantSkillsViewsTests;

namespace {

// Tests the editor in two settings: alone over a loaded model through EditorHost, and inside a
// SkillsPanel for the failed save. Widgets are found by object name, and typing or clicking is
// checked against the model's draft, while changes made in the model have to reach widgets that
// were built earlier. The session lives in the model, so the editor can be destroyed and rebuilt
// without ending it. Service answers and failures are queued before the step that asks for them.
const QString editorHere = storeUUID(10);
const QString editorThere = storeUUID(11);

// An editor on a store of its own, in a shown window.
struct EditorHost {
    // First because the constructor makes the model from it. The window comes after the model, so
    // the editor inside it is destroyed while the model still exists.
    SkillsViewsFixture f;
    std::unique_ptr<SkillsModel> model;
    QWidget window;
    SkillEditorView* editor = nullptr;
    // Raised by the callback handed to the editor in build(), so a test can tell that the use
    // button got through without a panel or a composer.
    int uses = 0;

    // The id is the project the model works in, "Tower" by default. The library loaded here has
    // two projects and an organization but no skills; tests hand their skills straight to edit().
    explicit EditorHost(std::optional<QString> projectID = editorHere) : model(f.newModel(std::move(projectID)))
    {
        f.service.answer(skillsViewsLibrary({}, {{editorHere, "Tower"}, {editorThere, "Depot"}}, storeUUID(99)));
        KestraneTestSupport::runTask(model->load(false, {}));
        new QVBoxLayout(&window);
        window.resize(520, 640);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // May be called before or after a draft exists, and again within a session. The old editor is
    // deleted first so that lookups from the window can't find its widgets; pointers taken from it
    // are no longer valid.
    void build()
    {
        delete editor;
        editor = new SkillEditorView(model.get(), f.appearance, [this] { ++uses; }, &window);
        window.layout()->addWidget(editor);
        editor->show();
    }
    template <class T = QWidget>
    T* find(const QString& name) const { return named<T>(&window, name); }
    bool showing(const QString& name) const { return shows(window.findChild<QWidget*>(name), &window); }
};

} // namespace

TEST(SkillEditorView, ANewSkillFocusesTheNameOncePerSession)
{
    EditorHost host;
    host.window.activateWindow();
    // Keyboard focus is given only within the active window, so the focus checks below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    host.model->edit(std::nullopt, false);
    host.build();
    auto* name = host.find<QLineEdit>("skillNameField");
    // The focus may arrive through the event loop, so it is waited for instead of being checked at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 10000));
    // The model remembers that the name was focused. An editor rebuilt in the same session can
    // therefore know not to take the focus again.
    EXPECT_TRUE(host.model->didFocusName());
    EXPECT_EQ(name->placeholderText(), "Name your skill");
    EXPECT_EQ(name->accessibleName(), "Name");

    QTest::keyClicks(name, "Daily Log");
    EXPECT_EQ(host.model->draft()->name, "Daily Log");
    // The command follows the name while it is typed: "Daily Log" becomes "daily-log".
    EXPECT_EQ(host.model->draft()->command, "daily-log");
    // Return in the name field moves on to the instructions.
    QTest::keyClick(name, Qt::Key_Return);
    auto* instructions = host.find<QPlainTextEdit>("skillInstructionsField");
    EXPECT_TRUE(instructions->hasFocus());
    QTest::keyClicks(instructions, "Write it.");
    EXPECT_EQ(host.model->draft()->prompt, "Write it.");

    // Rebuilt within the session: the focus stays where the user put it.
    host.build();
    instructions = host.find<QPlainTextEdit>("skillInstructionsField");
    instructions->setFocus();
    // Lets a queued focus change run first; without it the next check could pass merely because it
    // came too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.find<QLineEdit>("skillNameField")->hasFocus());
    EXPECT_EQ(host.find<QLineEdit>("skillNameField")->text(), "Daily Log");

    // A new session (a duplicate) focuses the name again; a saved skill never.
    host.model->edit(storeSkill(1, "Plan", "plan"), true);
    // There is no build() before this wait, so the editor already on screen has to notice the new
    // session itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.find<QLineEdit>("skillNameField")->hasFocus(); }, 10000));
    host.find<QPlainTextEdit>("skillInstructionsField")->setFocus();
    host.model->edit(storeSkill(1, "Plan", "plan"), false);
    host.build();
    QCoreApplication::processEvents();
    EXPECT_FALSE(host.find<QLineEdit>("skillNameField")->hasFocus());
}

TEST(SkillEditorView, WhatShowsForEachKindOfSkill)
{
    struct Case {
        const char* what;
        AssistantSkill skill;
        bool readOnly;
        // The hint depends on the skill's project differing from the model's, whether or not the
        // skill can be edited.
        bool hint;
        // Refers to the one action button that shows: use for a read-only skill, save for an
        // editable one. Another project disables use but not save.
        bool actionEnabled;
        QString audience;
        QString sentence; // empty: none
    };
    // Takes the skill by value, so only the copy put in the table is locked.
    auto locked = [](AssistantSkill s) {
        s.canEdit = false;
        return s;
    };
    // The last case has a project id, storeUUID(12), that the library doesn't list. Its name falls
    // back to "Choose project", and the sentence takes that text as if it were a name.
    const Case cases[] = {
        {"read-only, other project", locked(storeSkill(1, "A", "a", "project", editorThere)), true, true, false, "Depot",
         "Everyone in Depot can read and use this skill."},
        {"read-only, this project", locked(storeSkill(2, "B", "b", "project", editorHere)), true, false, true, "Tower",
         "Everyone in Tower can read and use this skill."},
        {"read-only, personal", locked(storeSkill(3, "C", "c")), true, false, true, "Only you", ""},
        {"read-only, organization", locked(storeSkill(4, "D", "d", "organization")), true, false, true, "Organization",
         "Everyone in your organization can read and use this skill."},
        {"editable, other project", storeSkill(5, "E", "e", "project", editorThere), false, true, true, "Depot",
         "Everyone in Depot can read and use this skill."},
        {"editable, project gone", storeSkill(6, "F", "f", "project", storeUUID(12)), false, true, true, "Choose project",
         "Everyone in Choose project can read and use this skill."},
    };
    for (const auto& c : cases) {
        EditorHost host;
        host.model->edit(c.skill, false);
        host.build();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host.showing("skillNameText"), c.readOnly);
        EXPECT_EQ(host.showing("skillNameField"), !c.readOnly);
        EXPECT_EQ(host.showing("skillInstructionsText"), c.readOnly);
        EXPECT_EQ(host.showing("skillProjectHint"), c.hint);
        EXPECT_EQ(host.showing("skillUseButton"), c.readOnly);
        EXPECT_EQ(host.showing("skillSaveButton"), !c.readOnly);
        auto* action = host.find<QPushButton>(c.readOnly ? "skillUseButton" : "skillSaveButton");
        EXPECT_EQ(action->isEnabled(), c.actionEnabled);
        auto* details = host.find<QAbstractButton>("skillDetailsRow");
        EXPECT_EQ(details->accessibleName(), "Details");
        EXPECT_EQ(details->accessibleDescription(), c.audience);
        // Of these cases only the personal skill has no sentence; its audience appears just on the
        // details row.
        EXPECT_EQ(host.showing("skillAudienceSentence"), !c.sentence.isEmpty());
        if (!c.sentence.isEmpty()) {
            EXPECT_EQ(labelText(&host.window, "skillAudienceSentence"), c.sentence);
        }
        if (c.readOnly) {
            EXPECT_EQ(labelText(&host.window, "skillInstructionsText"), "Do it.");
            if (c.actionEnabled) {
                click(action);
                // Each case has its own host, so the count starts at zero and one click makes it
                // one.
                EXPECT_EQ(host.uses, 1);
            }
        }
    }
}

TEST(SkillEditorView, TheSaveButtonWaitsForAValidDraft)
{
    EditorHost host;
    host.model->edit(std::nullopt, false);
    host.build();
    auto* save = host.find<QPushButton>("skillSaveButton");
    EXPECT_FALSE(save->isEnabled());
    // An empty command is not complained about while the skill has no name either.
    EXPECT_FALSE(host.showing("skillShortcutMessage"));

    host.model->updateName("Plan");
    // The name already gave the command "plan", so the prompt is the last part missing and the
    // save button becomes enabled.
    host.model->updateDraft([](SkillDraft& d) { d.prompt = "Do."; });
    EXPECT_TRUE(save->isEnabled());
    // A command may not start with a digit. The message and the button change on the existing
    // editor, with no rebuild.
    host.model->updateCommand("1plan");
    EXPECT_TRUE(host.showing("skillShortcutMessage"));
    EXPECT_FALSE(save->isEnabled());
    // A name of blanks counts as a name for the message.
    host.model->updateName("  ");
    EXPECT_TRUE(host.showing("skillShortcutMessage"));

    // The command is made valid again first, which leaves the 101-character name as the reason the
    // button is disabled.
    host.model->updateCommand("plan");
    host.model->updateName(QString(101, QLatin1Char('n')));
    EXPECT_TRUE(host.showing("skillLengthIssue"));
    EXPECT_FALSE(save->isEnabled());

    QSignalSpy pages(host.editor, &SkillEditorView::pageRequested);
    // The details row still asks for its page while the draft can't be saved.
    click(host.find<QAbstractButton>("skillDetailsRow"));
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(0).value<KestraneAssistantSkillsViews::SkillPage>(),
              KestraneAssistantSkillsViews::SkillPage::details);
}

TEST(SkillEditorView, TypingWithoutADraftChangesNothing)
{
    EditorHost host;
    // edit() was not called, so there is a field on screen with no draft behind it.
    host.build();
    auto* instructions = host.find<QPlainTextEdit>("skillInstructionsField");
    instructions->setPlainText("lost");
    EXPECT_FALSE(host.model->draft());
    // The field goes back to the empty text instead of keeping words that would never be saved.
    EXPECT_EQ(instructions->toPlainText(), "");
}

TEST(SkillEditorView, AFailedSaveShowsScrollsToAndAnnouncesItsMessage)
{
    SkillsViewsFixture f;
    auto skill = storeSkill(1, "Plan", "plan");
    // "Long" followed by 41 line breaks, which makes the editor's content taller than the
    // 600-pixel panel. Without that height there would be nothing to scroll.
    skill.prompt = QString(40, QLatin1Char('\n')).prepend("Long\n");
    f.service.answer(skillsViewsLibrary({skill}));
    SkillsPanel panel(f.newModel(), &f.composer, f.appearance);
    panel.resize(500, 600);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.model()->edit(skill, false);
    panel.model()->updateName("Plan B");
    auto* editor = panel.findChild<SkillEditorView*>("skillEditor");
    ASSERT_TRUE(editor);
    // Attached before the save starts, so the count covers the whole run.
    QSignalSpy announcements(editor, &SkillEditorView::announced);

    f.service.fail(std::runtime_error("conflict"));
    // Holds the failure back so that the busy state can be seen: the changed button text, the
    // disabled fields and no announcement yet.
    f.hold();
    click(named<QPushButton>(&panel, "skillSaveButton"));
    auto* save = named<QPushButton>(&panel, "skillSaveButton");
    EXPECT_EQ(save->text(), "Saving…");
    EXPECT_FALSE(named<QWidget>(&panel, "skillNameField")->isEnabled());
    EXPECT_FALSE(named<QWidget>(&panel, "skillDetailsRow")->isEnabled());
    EXPECT_EQ(announcements.count(), 0);
    f.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.model()->operation(); }, 10000));

    const QString message =
        "Couldn't save this change. Check for an existing command or a newer version. Your draft is still here.";
    EXPECT_EQ(labelText(&panel, "skillRecoveryMessage"), message);
    EXPECT_EQ(save->text(), "Save skill");
    EXPECT_TRUE(named<QWidget>(&panel, "skillNameField")->isEnabled());
    ASSERT_EQ(announcements.count(), 1);
    EXPECT_EQ(announcements.at(0).at(0).toString(), message);
    auto* review = named<QPushButton>(&panel, "skillReviewLatestButton");
    EXPECT_TRUE(shows(review, &panel));
    // A personal copy is not offered after an ordinary failure; that button appears once a review
    // finds the skill no longer editable.
    EXPECT_FALSE(shows(panel.findChild<QWidget*>("skillMakePersonalCopyButton"), &panel));
    // The block's bottom is in view.
    auto* scroll = named<QScrollArea>(&panel, "skillEditorScroll");
    auto* block = named<QWidget>(&panel, "skillRecovery");
    // Measured in the viewport's coordinates, where a bottom edge beyond the viewport's height
    // would be out of sight. The comparison allows one pixel of rounding.
    const QPoint bottom = block->mapTo(scroll->viewport(), QPoint(0, block->height()));
    EXPECT_LE(bottom.y(), scroll->viewport()->height() + 1);
    // Shows that the view really moved; a block that fitted without scrolling would also pass the
    // check above.
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);

    // A run that ends without a message announces nothing.
    f.service.answer(skillsViewsLibrary({skill}));
    click(review);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.model()->operation(); }, 10000));
    // Still the one announcement from the failed save, so the review that succeeded added none.
    EXPECT_EQ(announcements.count(), 1);
}

TEST(SkillEditorView, AFailedNewSkillOffersNoRecoveryButton)
{
    EditorHost host;
    // The draft was never saved, so there is no stored version to review or to copy from; the
    // message block appears without either button.
    host.model->edit(std::nullopt, false);
    host.model->updateName("Plan");
    host.model->updateDraft([](SkillDraft& d) { d.prompt = "Do."; });
    host.build();
    host.f.service.fail(std::runtime_error("offline"));
    click(host.find<QPushButton>("skillSaveButton"));
    // No panel surrounds this editor, so the test itself runs the operation that the click set.
    KestraneTestSupport::runTask(host.model->perform({}));
    EXPECT_TRUE(host.showing("skillRecovery"));
    EXPECT_FALSE(host.showing("skillReviewLatestButton"));
    EXPECT_FALSE(host.showing("skillMakePersonalCopyButton"));
}

TEST(SkillEditorView, ASavedSkillTooLongToSaveKeepsItsTextUntilShortened)
{
    EditorHost host;
    // A stored name can be longer than a draft may be when saved; the skill still has to open.
    auto skill = storeSkill(1, QString(120, QLatin1Char('n')), "plan");
    host.model->edit(skill, false);
    host.build();
    // The field must not cut the name to the permitted length, as that would change the skill
    // without the user typing anything.
    EXPECT_EQ(host.find<QLineEdit>("skillNameField")->text(), skill.name);
    EXPECT_TRUE(host.showing("skillLengthIssue"));
    auto* save = host.find<QPushButton>("skillSaveButton");
    EXPECT_FALSE(save->isEnabled());
    host.find<QLineEdit>("skillNameField")->setFocus();
    // The cursor goes to the end so that each backspace removes one of the 120 characters.
    host.find<QLineEdit>("skillNameField")->setCursorPosition(120);
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(host.find<QLineEdit>("skillNameField"), Qt::Key_Backspace);
    // 120 less 20 backspaces is 100, the longest name these tests see accepted, as 101 is refused.
    // The message goes and the save button comes back with that last deletion.
    EXPECT_EQ(host.model->draft()->name, QString(100, QLatin1Char('n')));
    EXPECT_FALSE(host.showing("skillLengthIssue"));
    EXPECT_TRUE(save->isEnabled());
}
