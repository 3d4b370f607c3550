// The application's sheets from the keyboard, opened from the pages that open
// them, as a user meets them: what is typed the moment a sheet opens lands in
// its first field after the text already there; Return in a one-line field
// and Ctrl+Return in a multi-line one complete it; Escape ends an untouched
// sheet through finished(), and it opens again; with typing, Escape asks
// "Discard changes?", where Return and Escape keep editing and only "Discard"
// ends the sheet.
#include "../CaptureGuide/CaptureGuideViewsTestSupport.h"

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Networking/AgentEventStream.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactHero.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactProjectControl.h>
#include <KestraneMac/Views/ArtifactDetail/SpeakerAttributionRow.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAddNoteSheet.h>
#include <KestraneMac/Views/DesktopShell/PrimarySidebar.h>
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>
#include <KestraneMac/Views/MeetingWorkspace/ProjectPickerPopover.h>
#include <KestraneMacTestSupport/NotePageTestSupport.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace SheetKeyboardTests {

using namespace KestraneMac;
using KestraneTestSupport::pressInWindow;
using KestraneTestSupport::typeIntoWindow;

// What Escape does to a sheet that holds typing.
enum class EscapeWithTyping {
    // Asks "Discard changes?" and keeps the sheet until "Discard" is chosen.
    asks,
    // Cancels: the sheet's Cancel button carries Escape and closes it unsaved.
    cancels,
    // Closes it: what was typed is the stored draft, which the next sheet shows.
    keepsTheDraft,
};

// A page that opens one sheet, and what reached the service from it.
struct SheetHost {
    // Opens the sheet the way the page's user does; returns it, or null.
    std::function<QDialog*()> open;
    // The writes that reached the service, each with its body.
    std::function<QStringList()> writes;
    std::shared_ptr<void> keep;
};

struct SheetKeyboardCase {
    const char* name;
    std::function<SheetHost()> host;
    QString field;
    QString typed;
    // The field's text once typed into at once.
    QString expectedText;
    // The keys that complete it, and a text the write then carries; none for
    // a sheet that is not completed here.
    std::optional<std::pair<Qt::Key, Qt::KeyboardModifiers>> complete;
    QString completedWrite;
    EscapeWithTyping escapeWithTyping = EscapeWithTyping::asks;
};

void PrintTo(const SheetKeyboardCase& c, std::ostream* out)
{
    *out << c.name;
}

QString sheetFieldText(QDialog& sheet, const QString& name)
{
    if (auto* line = sheet.findChild<QLineEdit*>(name))
        return line->text();
    if (auto* text = sheet.findChild<QPlainTextEdit*>(name))
        return text->toPlainText();
    return QStringLiteral("<no field %1>").arg(name);
}

template <class T = QWidget>
T* named(const QObject* parent, const QString& name)
{
    return parent ? parent->findChild<T*>(name) : nullptr;
}

void click(QWidget* widget)
{
    if (widget)
        QTest::mouseClick(widget, Qt::LeftButton);
}

// A note's page and the sidebar over one signed-in model and a loopback
// service that answers every write with a failure, so nothing a sheet sends
// changes the page under the test. The note is editable, has a summary, one
// person and one unnamed speaker, and offers the assistant.
struct NotePages {
    NotePages()
    {
        ArtifactDetailResponse detail;
        detail.artifact.artifactId = QStringLiteral("n1");
        detail.artifact.title = QStringLiteral("Site walk");
        ArtifactProcessing processing;
        processing.summary = QStringLiteral("Poured");
        ArtifactSpeakerAttribution speaker;
        speaker.speakerId = QStringLiteral("s1");
        speaker.speakerLabel = QStringLiteral("2");
        processing.speakerAttributions = std::vector<ArtifactSpeakerAttribution>{speaker};
        detail.artifact.processing = processing;
        ArtifactPerson ana;
        ana.personId = QStringLiteral("p1");
        ana.name = QStringLiteral("Ana");
        ana.email = QStringLiteral("ana@x.test");
        detail.people = {ana};
        detail.canEditPeople = true;
        detail.assistantAvailable = true;
        note = std::make_unique<NotePageTestSupport::NotePage>(
            server.baseURL(), detail, [this](MacAppModelTestSupport::ModelHarness& harness) {
                assistant = std::make_unique<AssistantModel>(
                    *harness.api, *harness.capabilities, AgentEventStream::live(harness.api.get(), &harness.network),
                    AssistantModel::Surface::mainAssistant(), VoiceAssistantSessionFactory{});
                RemoteArtifactDetailSeams seams;
                seams.hero.assistant = assistant.get();
                return seams;
            });
        // The note's assistant draft is kept per account: an account of its own
        // starts every page with an empty one.
        UserProfile profile;
        profile.userId = QStringLiteral("sheet-keys-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        profile.name = QStringLiteral("Lee");
        model().setProfile(profile);
        page().resize(900, 700);
        sidebar = std::make_unique<PrimarySidebar>(model(), updates, SidebarUpdateStatus::Inputs{});
        sidebar->resize(PrimarySidebar::sidebarWidth, 600);
    }
    ~NotePages()
    {
        sidebar.reset();
        note->page.reset();
        assistant.reset();
    }

    MacAppModel& model() { return *note->harness.model; }
    RemoteArtifactDetail& page() { return *note->page; }

    QStringList writes() const
    {
        QStringList writes;
        // The note's assistant card asks for its suggestions with a POST, a read.
        for (const auto& request : server.requests())
            if (request.method != "GET" && !request.path.endsWith(QStringLiteral("/assistant-suggestions")))
                writes << QString::fromUtf8(request.method + ' ') + request.path + QLatin1Char(' ')
                        + QString::fromUtf8(request.body);
        return writes;
    }

    KestraneTestSupport::LoopbackHTTPServer server;
    KestraneUpdateCoordinator updates{KestraneUpdateChannel::disabled, [] { return true; }};
    std::unique_ptr<NotePageTestSupport::NotePage> note;
    std::unique_ptr<AssistantModel> assistant;
    std::unique_ptr<PrimarySidebar> sidebar;
};

// A row opened from the note page (or the sidebar beside it).
std::function<SheetHost()> fromNotePages(std::function<QDialog*(NotePages&)> open)
{
    return [open = std::move(open)] {
        auto pages = std::make_shared<NotePages>();
        NotePages* held = pages.get();
        return SheetHost{[held, open] { return open(*held); }, [held] { return held->writes(); }, pages};
    };
}

// A widget of a page once the page shows, as a user finds it.
template <class T = QWidget>
T* onTheShownPage(QWidget& page, const QString& name)
{
    page.show();
    return QTest::qWaitForWindowExposed(&page) ? named<T>(&page, name) : nullptr;
}

QDialog* fromTheNotePage(NotePages& pages, const QString& button)
{
    click(onTheShownPage(pages.page(), button));
    return pages.page().openSheet();
}

// The live notes of a capture, loaded, in their window.
std::function<SheetHost()> fromTheLiveNotes()
{
    return [] {
        auto fixture = std::make_shared<CaptureGuideViewsTestSupport::CaptureGuideViewsFixture>();
        CaptureGuideDocumentSection* block = fixture->block(QStringLiteral("Cap-1"));
        const bool loaded = fixture->waitFor(
            [block] { return block->model()->access() == CaptureGuideViewModel::Access::owner; });
        auto* f = fixture.get();
        return SheetHost{[loaded, f, block]() -> QDialog* {
                             if (!loaded)
                                 return nullptr;
                             click(named(block, QStringLiteral("captureGuide.addNote")));
                             return block->addNoteSheet();
                         },
                         [f] { return QStringList(int(f->engine.api.sent.size()), QStringLiteral("note")); }, fixture};
    };
}

std::vector<SheetKeyboardCase> sheetKeyboardCases()
{
    const auto enter = std::pair{Qt::Key_Return, Qt::KeyboardModifiers()};
    return {
        {"add a person",
         fromNotePages([](NotePages& pages) { return fromTheNotePage(pages, QStringLiteral("peopleBlock.addPerson")); }),
         QStringLiteral("addPerson.name"), QStringLiteral("Ana Lima"), QStringLiteral("Ana Lima"), enter,
         QStringLiteral("Ana Lima")},
        {"a person's e-mail",
         fromNotePages([](NotePages& pages) -> QDialog* {
             QDialog* sheet = fromTheNotePage(pages, QStringLiteral("peopleSection.person.p1"));
             click(named(sheet, QStringLiteral("personSheet.editEmail")));
             return sheet;
         }),
         QStringLiteral("personSheet.emailField"), QStringLiteral("s"), QStringLiteral("ana@x.tests"), enter,
         QStringLiteral("ana@x.tests")},
        {"name a speaker",
         fromNotePages([](NotePages& pages) -> QDialog* {
             auto* row = onTheShownPage<SpeakerAttributionRow>(pages.page(), QStringLiteral("speakerRow.s1"));
             for (QAction* action : row ? row->menu()->actions() : QList<QAction*>{})
                 if (action->objectName() == QStringLiteral("speakerRow.enterName"))
                     action->trigger();
             return row ? row->namingDialog() : nullptr;
         }),
         QStringLiteral("speakerRow.naming.field"), QStringLiteral("Bo Chen"), QStringLiteral("Bo Chen"), enter,
         QStringLiteral("Bo Chen")},
        {"new project from a note",
         fromNotePages([](NotePages& pages) -> QDialog* {
             auto* control = onTheShownPage<ArtifactProjectControl>(pages.page(), QStringLiteral("artifactProject"));
             if (!control)
                 return nullptr;
             click(control);
             click(named(control->projectPicker(), QStringLiteral("projectPicker.newProject")));
             return control->newProjectSheet();
         }),
         QStringLiteral("newProject.name"), QStringLiteral("Harbour tower"), QStringLiteral("Harbour tower"), enter,
         QStringLiteral("Harbour tower")},
        {"new project from the sidebar",
         fromNotePages([](NotePages& pages) -> QDialog* {
             click(onTheShownPage(*pages.sidebar, QStringLiteral("sidebar.projects.new")));
             return pages.sidebar->newProjectSheet();
         }),
         QStringLiteral("sidebar.newProjectSheet.name"), QStringLiteral("Harbour tower"), QStringLiteral("Harbour tower"),
         enter, QStringLiteral("Harbour tower")},
        {"ask about the note",
         fromNotePages([](NotePages& pages) -> QDialog* {
             click(onTheShownPage(pages.page(), QStringLiteral("hero.assistant")));
             return pages.page().hero() ? pages.page().hero()->assistantSheet() : nullptr;
         }),
         QStringLiteral("artifactAssistantQuestionField"), QStringLiteral("Who poured it?"),
         QStringLiteral("Who poured it?"), std::nullopt, {}, EscapeWithTyping::keepsTheDraft},
        // The edit sheets' and the live note's Cancel carries Escape.
        {"rename a note",
         fromNotePages([](NotePages& pages) { return fromTheNotePage(pages, QStringLiteral("hero.rename")); }),
         QStringLiteral("textEdit.field"), QStringLiteral(" 2"), QStringLiteral("Site walk 2"), enter,
         QStringLiteral("Site walk 2"), EscapeWithTyping::cancels},
        {"edit a summary",
         fromNotePages(
             [](NotePages& pages) { return fromTheNotePage(pages, QStringLiteral("remoteArtifact.summary.action")); }),
         QStringLiteral("textEdit.editor"), QStringLiteral(" slab"), QStringLiteral("Poured slab"),
         std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::ControlModifier)}, QStringLiteral("Poured slab"),
         EscapeWithTyping::cancels},
        {"add a live note", fromTheLiveNotes(), QStringLiteral("captureGuideAddNote.text"), QStringLiteral(" Gate 2 "),
         QStringLiteral(" Gate 2 "), std::nullopt, {}, EscapeWithTyping::cancels},
    };
}

// One sheet of the table over its page, which is shown.
class SheetKeyboard : public ::testing::TestWithParam<SheetKeyboardCase> {
protected:
    void SetUp() override { host = GetParam().host(); }

    // Opens the sheet from its page and waits until it shows.
    QPointer<QDialog> openShown()
    {
        QPointer<QDialog> sheet = host.open();
        EXPECT_TRUE(sheet) << "the page opened no sheet";
        if (sheet) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
        return sheet;
    }

    SheetHost host;
};

TEST_P(SheetKeyboard, TypingAtOnceLandsInTheFirstFieldAndTheKeyboardCompletes)
{
    const SheetKeyboardCase& c = GetParam();
    QPointer<QDialog> sheet = host.open();
    ASSERT_TRUE(sheet);
    // No event loop in between: the keys reach whatever the sheet focused as it opened.
    typeIntoWindow(*sheet, c.typed);
    ASSERT_TRUE(sheet && sheet->isVisible()) << "a Space closed the sheet";
    EXPECT_EQ(sheetFieldText(*sheet, c.field), c.expectedText);
    if (!c.complete)
        return;
    if (c.complete->second & Qt::ControlModifier) {
        // A plain Return in a multi-line field types a line; Ctrl+Return completes.
        pressInWindow(*sheet, Qt::Key_Return);
        EXPECT_TRUE(host.writes().isEmpty());
    }
    pressInWindow(*sheet, c.complete->first, c.complete->second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.writes().join(QLatin1Char('\n')).contains(c.completedWrite); }, 15000))
        << host.writes().join(QLatin1Char('\n')).toStdString();
}

TEST_P(SheetKeyboard, EscapeEndsAnUntouchedSheetThroughFinishedAndItOpensAgain)
{
    const SheetKeyboardCase& c = GetParam();
    QPointer<QDialog> sheet = openShown();
    ASSERT_TRUE(sheet);
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    pressInWindow(*sheet, Qt::Key_Escape);
    EXPECT_FALSE(named<QDialog>(sheet.data(), QStringLiteral("sheet.discard-confirmation"))) << "nothing was typed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000));
    // The page learnt that it closed: the next one opens and takes the keys.
    QPointer<QDialog> again = openShown();
    ASSERT_TRUE(again);
    EXPECT_NE(again, sheet);
    typeIntoWindow(*again, c.typed);
    EXPECT_EQ(sheetFieldText(*again, c.field), c.expectedText);
    EXPECT_TRUE(host.writes().isEmpty()) << "Escape completes nothing: " << host.writes().join(QLatin1Char('\n')).toStdString();
}

TEST_P(SheetKeyboard, EscapeAfterTypingKeepsTheTyping)
{
    const SheetKeyboardCase& c = GetParam();
    QPointer<QDialog> sheet = openShown();
    ASSERT_TRUE(sheet);
    const QString before = sheetFieldText(*sheet, c.field);
    typeIntoWindow(*sheet, c.typed);
    ASSERT_EQ(sheetFieldText(*sheet, c.field), c.expectedText);
    QSignalSpy finished(sheet.data(), &QDialog::finished);

    if (c.escapeWithTyping == EscapeWithTyping::asks) {
        for (const Qt::Key answer : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(answer == Qt::Key_Return ? "Return in the prompt" : "Escape in the prompt");
            pressInWindow(*sheet, Qt::Key_Escape);
            QPointer<QDialog> prompt = named<QDialog>(sheet.data(), QStringLiteral("sheet.discard-confirmation"));
            ASSERT_TRUE(prompt) << "Escape dropped the typing";
            ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
            pressInWindow(*prompt, answer);
            EXPECT_TRUE(!prompt || !prompt->isVisible());
            ASSERT_TRUE(sheet && sheet->isVisible());
            EXPECT_EQ(sheetFieldText(*sheet, c.field), c.expectedText);
        }
        EXPECT_EQ(finished.count(), 0);
        pressInWindow(*sheet, Qt::Key_Escape);
        QPointer<QDialog> prompt = named<QDialog>(sheet.data(), QStringLiteral("sheet.discard-confirmation"));
        ASSERT_TRUE(prompt);
        click(named(prompt.data(), QStringLiteral("sheet.discard")));
    } else {
        pressInWindow(*sheet, Qt::Key_Escape);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000));
    EXPECT_TRUE(host.writes().isEmpty()) << "nothing was saved";

    // Discarded or cancelled typing is gone; a draft kept as typed comes back.
    QPointer<QDialog> again = openShown();
    ASSERT_TRUE(again);
    EXPECT_EQ(sheetFieldText(*again, c.field),
              c.escapeWithTyping == EscapeWithTyping::keepsTheDraft ? c.expectedText : before);
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetKeyboard, ::testing::ValuesIn(sheetKeyboardCases()),
                         [](const ::testing::TestParamInfo<SheetKeyboardCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace SheetKeyboardTests
