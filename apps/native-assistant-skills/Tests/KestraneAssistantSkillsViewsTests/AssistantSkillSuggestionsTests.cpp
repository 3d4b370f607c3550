// The suggestion list under a composer that reports its caret, in a small
// host: when it shows, what it lists, what choosing writes, its loads and
// the active command it keeps in the composer state.
#include "SkillsViewsTestSupport.h"

#include <KestraneAssistantSkillsViews/AssistantSkillComposerField/AssistantSkillSuggestions.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanelDialog.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillTextRange;
using KestraneAssistantSkillsTests::storeSkill;
using KestraneAssistantSkillsTests::storeUUID;
using KestraneAssistantSkillsViews::AssistantSkillSuggestions;
using namespace KestraneAssistantSkillsViewsTests;

namespace {

// One test takes the id from a second call to this function, so each call must describe the same
// skill.
AssistantSkill suggestionsPlan()
{
    auto skill = storeSkill(1, "Plan", "plan");
    skill.description = "Plans the day";
    return skill;
}

// A composer host: the caret follows what is typed, as a text view reports it.
struct SuggestionsHost {
    // The view keeps pointers into the fixture, such as its composer. Members are destroyed in
    // reverse order, so declaring the fixture first lets the window take its child view down while
    // the composer still exists.
    SkillsViewsFixture f;
    QWidget window;
    AssistantSkillSuggestions* view = nullptr;

    // The view makes one load by the time this constructor returns, so its outcome is scripted
    // before the view is built. Passing std::nullopt scripts a failure in place of a library. A
    // call that finds the script empty gets a logic_error, so each further load needs its own
    // queued answer.
    explicit SuggestionsHost(std::optional<QByteArray> firstLibrary, bool active = true, bool holdFirst = false)
    {
        if (firstLibrary)
            f.service.answer(*firstLibrary);
        else
            f.service.fail(std::runtime_error("offline"));
        // Holding has to start before the view is built, because a call decides whether to wait at
        // the moment it arrives.
        if (holdFirst)
            f.hold();
        view = new AssistantSkillSuggestions(
            f.client(), QStringLiteral("acc"), std::nullopt, f.appearance,
            [](QWidget* panel) {
                // A child widget does not paint its palette's window colour unless it fills its
                // own background, so both settings are needed for an opaque white panel.
                panel->setAutoFillBackground(true);
                QPalette palette = panel->palette();
                palette.setColor(QPalette::Window, Qt::white);
                panel->setPalette(palette);
            },
            active, &f.composer, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        // The stretch takes the spare height of the window, so the view is not pulled taller than
        // its content and the list height can be measured.
        layout->addStretch(1);
        window.resize(420, 400);
        window.show();
        // A fatal assertion cannot be used in a constructor, so a window that never appears is
        // recorded as a failure and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Without a caret position the caret goes to the end, so "/pl" puts it at 3. A length of 0 in
    // the range means a bare caret with nothing selected.
    void type(const QString& text, std::optional<qsizetype> caret = std::nullopt)
    {
        f.composer.setText(text);
        // Setting the state replaces the caret and the command together. The command is read back
        // after the text change, so whatever the view worked out for the new text is kept.
        f.composer.setState({SkillTextRange{caret.value_or(text.size()), 0}, f.composer.state().command});
    }
    void release() { f.release(); }
    bool panelShown() const { return shows(window.findChild<QWidget*>("skillSuggestionsPanel"), &window); }
    bool showing(const QString& name) const { return shows(window.findChild<QWidget*>(name), &window); }
    QListView* list() const { return named<QListView>(&window, "skillSuggestionsList"); }
    // Names are read from the model in row order, so rows scrolled out of sight are included.
    QStringList names() const
    {
        QStringList result;
        for (int i = 0; i < list()->model()->rowCount(); ++i)
            result << list()->model()->index(i, 0).data().toString();
        return result;
    }
};

} // namespace

TEST(AssistantSkillSuggestions, InactiveShowsNothingAndLoadsNothingMore)
{
    SuggestionsHost host(skillsViewsLibrary({suggestionsPlan()}), false);
    // The first load runs even for an inactive view. The count is therefore one before any typing,
    // and the slash must leave it there.
    EXPECT_EQ(host.f.service.calls().size(), 1u);
    host.type("/");
    EXPECT_FALSE(host.view->token());
    EXPECT_FALSE(host.panelShown());
    EXPECT_EQ(host.f.service.calls().size(), 1u);
}

TEST(AssistantSkillSuggestions, ALeadingSlashShowsLoadingUntilTheLibraryArrives)
{
    // Both loads wait here: the one made on construction and the one the slash starts. Each call
    // takes its answer from the script before it waits, so the first is bound to the empty library
    // and the second to the one with Plan, whichever finishes first.
    SuggestionsHost host(skillsViewsLibrary({}), true, true);
    host.f.service.answer(skillsViewsLibrary({suggestionsPlan()}));
    host.type("/");
    EXPECT_TRUE(host.panelShown());
    EXPECT_TRUE(host.showing("skillSuggestionsLoading"));
    EXPECT_FALSE(host.showing("skillSuggestionsList"));
    // The load made on construction leaves the generation at 0, and the slash raises it to 1.
    EXPECT_EQ(host.view->loadGeneration(), 1);
    // The newer load wins; the first, cancelled, is dropped.
    host.release();
    // Released calls may finish only once the event loop runs, so the test polls. If the empty
    // library had won, the name would not appear and the wait would time out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.names() == QStringList{"Plan"}; }, 10000));
    EXPECT_FALSE(host.showing("skillSuggestionsLoading"));
    auto* panel = named<QWidget>(&host.window, "skillSuggestionsPanel");
    EXPECT_EQ(panel->accessibleName(), "Skills");
    EXPECT_EQ(host.list()->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(),
              "Adds /personal/plan to your message");
    auto* manage = named<QPushButton>(&host.window, "skillSuggestionsManageButton");
    EXPECT_EQ(manage->text(), "Manage skills");
    EXPECT_EQ(manage->accessibleDescription(), "Create, edit, or archive skills");
}

TEST(AssistantSkillSuggestions, WhatShowsForEachSlashWord)
{
    const QByteArray library = skillsViewsLibrary({suggestionsPlan(), storeSkill(2, "Daily log", "daily-log")});
    struct Case {
        QString text;
        bool shown;
        QStringList rows;
        QString message; // empty: rows or nothing
    };
    // A word without a match is treated by its place: "/zz" at the start shows a message, while
    // "note /zz" shows no panel at all. The bare slash lists Daily log before Plan although the
    // library gives Plan first.
    const Case cases[] = {
        {"note /zz", false, {}, ""},
        {"note /pl", true, {"Plan"}, ""},
        {"/zz", true, {}, "No matching skills"},
        {"/da", true, {"Daily log"}, ""},
        {"note /", true, {"Daily log", "Plan"}, ""},
        {"plain words", false, {}, ""},
    };
    // Each case gets a new host with two answers, one for construction and one for the load a
    // slash word starts. Plain text leaves the second unused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SuggestionsHost host(library);
        host.f.service.answer(library);
        host.type(c.text);
        EXPECT_EQ(host.panelShown(), c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(host.names(), c.rows);
        EXPECT_EQ(host.showing("skillSuggestionsMessage"), !c.message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(labelText(&host.window, "skillSuggestionsMessage"), c.message);
        }
    }

    // The same word "/zz" gets a different message when the library holds no skills at all, so an
    // empty library is told apart from a failed match.
    SuggestionsHost empty(skillsViewsLibrary({}));
    empty.f.service.answer(skillsViewsLibrary({}));
    empty.type("/zz");
    EXPECT_EQ(labelText(&empty.window, "skillSuggestionsMessage"), "No skills yet");
}

TEST(AssistantSkillSuggestions, ChoosingWritesTheInvocationAndMovesTheCaret)
{
    auto daily = storeSkill(2, "Daily log", "daily-log");
    // Only Plan's id is passed in the last argument, and only Plan is then written in the short
    // form "/plan". Daily log gets the longer "/personal/daily-log".
    const QByteArray library =
        skillsViewsLibrary({suggestionsPlan(), daily}, {}, std::nullopt, std::vector<QString>{suggestionsPlan().id});
    struct Case {
        QString text;
        qsizetype caret;
        QString name;
        QString after;
        qsizetype caretAfter;
    };
    // The caret lands after the space that follows the invocation: "/plan " is 6 characters and
    // "/personal/daily-log " is 20. In the last case the space before "tomorrow" is reused, so no
    // second one is added and the caret still ends at 6.
    const Case cases[] = {
        {"/pl", 3, "Plan", "/plan ", 6},
        {"/da", 3, "Daily log", "/personal/daily-log ", 20},
        {"/pl tomorrow", 3, "Plan", "/plan tomorrow", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SuggestionsHost host(library);
        host.f.service.answer(library);
        host.type(c.text, c.caret);
        const int row = int(host.names().indexOf(c.name));
        // A missing name gives -1, and stopping here avoids clicking a row that does not exist.
        ASSERT_GE(row, 0);
        clickRow(host.list(), row);
        EXPECT_EQ(host.f.composer.text(), c.after);
        EXPECT_EQ(host.f.composer.state().selection, (SkillTextRange{c.caretAfter, 0}));
        EXPECT_FALSE(host.panelShown());
    }
}

TEST(AssistantSkillSuggestions, TheActiveCommandFollowsTheText)
{
    SuggestionsHost host(skillsViewsLibrary({suggestionsPlan()}));
    host.type("hello");
    // Only the text is set here, so the command has to come from the view. The range {0, 5} is a
    // start and a length, covering "/plan". No skill answers to "/zzz", which clears the command.
    host.f.composer.setText("/plan do it");
    EXPECT_EQ(host.f.composer.state().command, (SkillTextRange{0, 5}));
    host.f.composer.setText("/zzz do it");
    EXPECT_FALSE(host.f.composer.state().command);
}

TEST(AssistantSkillSuggestions, AFailedLoadOffersTryAgain)
{
    // The load on construction and the one from the slash both fail, so the view has no earlier
    // list to fall back on and must show the failure.
    SuggestionsHost host(std::nullopt);
    host.f.service.fail(std::runtime_error("offline"));
    host.type("/");
    EXPECT_TRUE(host.showing("skillSuggestionsFailed"));
    EXPECT_EQ(labelText(&host.window, "skillSuggestionsFailure"), "Couldn't load skills.");
    host.f.service.answer(skillsViewsLibrary({suggestionsPlan()}));
    click(named<QPushButton>(&host.window, "skillSuggestionsTryAgainButton"));
    EXPECT_EQ(host.view->loadGeneration(), 2);
    EXPECT_EQ(host.names(), QStringList{"Plan"});
    EXPECT_FALSE(host.showing("skillSuggestionsFailed"));

    // A failed reload keeps the list on screen.
    host.f.service.fail(std::runtime_error("offline"));
    // Leaving the slash word and typing it again starts another load, which takes the generation
    // from 2 to 3.
    host.type("plain ");
    host.type("/");
    EXPECT_EQ(host.view->loadGeneration(), 3);
    EXPECT_EQ(host.names(), QStringList{"Plan"});
}

TEST(AssistantSkillSuggestions, ManagingOpensThePanelAndClosingItReloads)
{
    SuggestionsHost host(skillsViewsLibrary({suggestionsPlan()}));
    host.f.service.answer(skillsViewsLibrary({suggestionsPlan()}));
    host.type("/");
    // Two loads have happened by now, from construction and from the slash. The panel adds a third
    // of its own when it opens.
    const auto loads = host.f.service.calls().size();
    host.f.service.answer(skillsViewsLibrary({suggestionsPlan()}));
    click(named<QPushButton>(&host.window, "skillSuggestionsManageButton"));
    EXPECT_TRUE(host.view->isManaging());
    auto* dialog = host.view->panelDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(host.f.service.calls().size(), loads + 1);

    // The answer is queued before the click because closing starts the reload at once. The
    // generation ends at 2, as the panel's own load is not counted in it.
    host.f.service.answer(skillsViewsLibrary({suggestionsPlan(), storeSkill(2, "Daily log", "daily-log")}));
    click(named<QPushButton>(dialog, "skillsCloseButton"));
    EXPECT_FALSE(host.view->isManaging());
    EXPECT_EQ(host.view->loadGeneration(), 2);
    EXPECT_EQ(host.names(), (QStringList{"Daily log", "Plan"}));
}

TEST(AssistantSkillSuggestions, TheRowsGrowUpToTheCapThenScroll)
{
    std::vector<AssistantSkill> few{suggestionsPlan(), storeSkill(2, "Daily log", "daily-log")};
    std::vector<AssistantSkill> many;
    for (int i = 0; i < 9; ++i)
        many.push_back(storeSkill(10 + i, QStringLiteral("Skill %1").arg(i), QStringLiteral("skill-%1").arg(i)));
    // Two rows fit below the cap and nine do not. With rows at least 44 high, nine need 396 or
    // more, so the list must stop at maximumRowsHeight, while two rows take exactly their own
    // height.
    for (const auto& [skills, capped] : {std::pair{few, false}, std::pair{many, true}}) {
        SuggestionsHost host(skillsViewsLibrary(skills));
        host.f.service.answer(skillsViewsLibrary(skills));
        host.type("/");
        const int rowsHeight = host.list()->sizeHintForRow(0) * int(skills.size());
        EXPECT_EQ(host.list()->height(), capped ? AssistantSkillSuggestions::maximumRowsHeight : rowsHeight);
        EXPECT_GE(host.list()->sizeHintForRow(0), 44);
        // The manage button must stay visible in the capped case too, so it cannot scroll away
        // with the rows.
        EXPECT_TRUE(host.showing("skillSuggestionsManageButton"));
    }
}
