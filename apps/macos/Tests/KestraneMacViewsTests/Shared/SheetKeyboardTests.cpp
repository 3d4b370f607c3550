// The application's sheets from the keyboard, as a user meets them: what is
// typed the moment a sheet opens lands in its first field after the text
// already there; Return in a one-line field and Ctrl+Return in a multi-line
// one complete it; Escape ends it through finished(), and it opens again.
#include <KestraneMac/Views/ArtifactDetail/ArtifactAddPersonSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTextEditing.h>
#include <KestraneMac/Views/ArtifactDetail/SpeakerAttributionRow.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAddNoteSheet.h>
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>
#include <KestraneMacTestSupport/NotePageTestSupport.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>

#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QDialog>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace SheetKeyboardTests {

using namespace KestraneMac;
using KestraneTestSupport::pressInWindow;
using KestraneTestSupport::typeIntoWindow;

// What the sheets hand to their callers, counted.
struct SheetKeyboardCalls {
    QStringList calls;
};

struct SheetKeyboardCase {
    const char* name;
    // Builds the sheet over the host and opens it.
    std::function<QDialog*(QWidget& host, SheetKeyboardCalls& calls)> open;
    QString field;
    QString typed;
    QString expectedText;
    // The keys that complete it, and what the caller then received; none for
    // a sheet that is not completed here.
    std::optional<std::pair<Qt::Key, Qt::KeyboardModifiers>> complete;
    QStringList completedCalls;
    // Whether the sheet closes on its own once completed (else its presenter closes it).
    bool closesOnCompletion = true;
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

Artifact sheetKeyboardArtifact()
{
    Artifact artifact;
    artifact.artifactId = QStringLiteral("n1");
    artifact.title = QStringLiteral("Site walk");
    ArtifactProcessing processing;
    processing.summary = QStringLiteral("Poured");
    artifact.processing = processing;
    return artifact;
}

ArtifactTextEditSheet::Operations textEditOperations(SheetKeyboardCalls& calls)
{
    ArtifactTextEditSheet::Operations operations;
    operations.rename = [&calls](Artifact, QString title) -> QCoro::Task<bool> {
        calls.calls << QStringLiteral("rename:") + title;
        co_return true;
    };
    operations.saveEdit = [&calls](Artifact, ArtifactUpdateRequest request) -> QCoro::Task<bool> {
        calls.calls << QStringLiteral("summary:")
                + (request.processing ? request.processing->summary : QString());
        co_return true;
    };
    return operations;
}

std::function<QDialog*(QWidget&, SheetKeyboardCalls&)> openTextEdit(ArtifactEditField field)
{
    return [field](QWidget& host, SheetKeyboardCalls& calls) -> QDialog* {
        auto* sheet = new ArtifactTextEditSheet(sheetKeyboardArtifact(), field, textEditOperations(calls), &host);
        sheet->open();
        return sheet;
    };
}

std::vector<SheetKeyboardCase> sheetKeyboardCases()
{
    return {
        {"new project",
         [](QWidget& host, SheetKeyboardCalls& calls) -> QDialog* {
             NewProjectSheet::Actions actions;
             actions.onCreate = [&calls] { calls.calls << QStringLiteral("create"); };
             auto* sheet = new NewProjectSheet(QStringLiteral("Harbour"), false, actions, &host);
             sheet->open();
             return sheet;
         },
         QStringLiteral("newProject.name"), QStringLiteral(" tower"), QStringLiteral("Harbour tower"),
         std::pair{Qt::Key_Return, Qt::KeyboardModifiers()}, QStringList{QStringLiteral("create")}, false},
        {"rename a note",
         openTextEdit(ArtifactEditField::title),
         QStringLiteral("textEdit.field"), QStringLiteral(" 2"), QStringLiteral("Site walk 2"),
         std::pair{Qt::Key_Return, Qt::KeyboardModifiers()}, QStringList{QStringLiteral("rename:Site walk 2")}},
        {"edit a summary",
         openTextEdit(ArtifactEditField::summary),
         QStringLiteral("textEdit.editor"), QStringLiteral(" slab"), QStringLiteral("Poured slab"),
         std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::ControlModifier)},
         QStringList{QStringLiteral("summary:Poured slab")}},
        {"add a person",
         [](QWidget& host, SheetKeyboardCalls& calls) -> QDialog* {
             ArtifactAddPersonSheet::Operations operations;
             operations.addPerson = [&calls](Artifact, QString name, QString email) -> QCoro::Task<bool> {
                 calls.calls << name + QLatin1Char('|') + email;
                 co_return true;
             };
             auto* sheet = new ArtifactAddPersonSheet(sheetKeyboardArtifact(), operations, &host);
             sheet->open();
             return sheet;
         },
         QStringLiteral("addPerson.name"), QStringLiteral("Ana Lima"), QStringLiteral("Ana Lima"),
         std::pair{Qt::Key_Return, Qt::KeyboardModifiers()}, QStringList{QStringLiteral("Ana Lima|")}},
        {"name a speaker",
         [](QWidget& host, SheetKeyboardCalls& calls) -> QDialog* {
             ArtifactSpeakerAttribution speaker;
             speaker.speakerId = QStringLiteral("s1");
             speaker.speakerLabel = QStringLiteral("2");
             speaker.name = QStringLiteral("Bo");
             auto* row = new SpeakerAttributionRow(
                 Artifact{}, speaker, {},
                 [&calls](Artifact, QString speakerID, QString name) -> QCoro::Task<bool> {
                     calls.calls << speakerID + QLatin1Char(':') + name;
                     co_return true;
                 },
                 &host);
             host.layout()->addWidget(row);
             row->enterAnotherName();
             return row->namingDialog();
         },
         QStringLiteral("speakerRow.naming.field"), QStringLiteral(" Chen"), QStringLiteral("Bo Chen"),
         std::pair{Qt::Key_Return, Qt::KeyboardModifiers()}, QStringList{QStringLiteral("s1:Bo Chen")}},
        {"add a capture note",
         [](QWidget& host, SheetKeyboardCalls&) -> QDialog* {
             auto* sheet = new CaptureGuideAddNoteSheet(CaptureGuideViewEnvironment{}, QStringLiteral("c1"), &host);
             sheet->open();
             return sheet;
         },
         QStringLiteral("captureGuideAddNote.text"), QStringLiteral(" Gate 2 "), QStringLiteral(" Gate 2 "), std::nullopt,
         {}},
    };
}

// One sheet of the table, opened over a shown host with nothing run in between.
class SheetKeyboard : public ::testing::TestWithParam<SheetKeyboardCase> {
protected:
    void SetUp() override
    {
        new QVBoxLayout(host.get());
        host->resize(640, 480);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        sheet = GetParam().open(*host, calls);
        ASSERT_TRUE(sheet);
    }

    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    SheetKeyboardCalls calls;
    QPointer<QDialog> sheet;
};

TEST_P(SheetKeyboard, TypingAtOnceLandsInTheFirstFieldAndTheKeyboardCompletes)
{
    const SheetKeyboardCase& c = GetParam();
    // No event loop in between: the keys reach whatever the sheet focused as it opened.
    typeIntoWindow(*sheet, c.typed);
    ASSERT_TRUE(sheet && sheet->isVisible()) << "a Space closed the sheet";
    EXPECT_EQ(sheetFieldText(*sheet, c.field), c.expectedText);
    if (!c.complete)
        return;
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    if (c.complete->second & Qt::ControlModifier) {
        // A plain Return in a multi-line field types a line; Ctrl+Return completes.
        pressInWindow(*sheet, Qt::Key_Return);
        EXPECT_TRUE(calls.calls.isEmpty());
    }
    pressInWindow(*sheet, c.complete->first, c.complete->second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.calls.size() >= c.completedCalls.size(); }, 5000));
    EXPECT_EQ(calls.calls, c.completedCalls);
    if (c.closesOnCompletion) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000)) << "the completed sheet closes";
    }
}

TEST_P(SheetKeyboard, EscapeEndsTheSheetThroughFinishedAndItOpensAgain)
{
    const SheetKeyboardCase& c = GetParam();
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    pressInWindow(*sheet, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_TRUE(calls.calls.isEmpty()) << "Escape completes nothing";
    // The sheet the presenter opens next takes the keys again.
    QPointer<QDialog> again = c.open(*host, calls);
    ASSERT_TRUE(again);
    typeIntoWindow(*again, c.typed);
    EXPECT_EQ(sheetFieldText(*again, c.field), c.expectedText);
}

// The sheets a note's page opens, as a user meets them there: a name typed,
// then Escape asks "Discard changes?" rather than dropping it; Return and
// Escape in the prompt keep the sheet with the typing, only "Discard" ends it.
TEST(SheetKeyboardThroughThePage, EscapeAfterTypingAsksAndKeepsTheTyping)
{
    KestraneTestSupport::LoopbackHTTPServer server;
    ArtifactDetailResponse detail;
    detail.artifact = sheetKeyboardArtifact();
    ArtifactSpeakerAttribution speaker;
    speaker.speakerId = QStringLiteral("s1");
    speaker.speakerLabel = QStringLiteral("2");
    detail.artifact.processing->speakerAttributions = std::vector<ArtifactSpeakerAttribution>{speaker};
    ArtifactPerson ana;
    ana.personId = QStringLiteral("p1");
    ana.name = QStringLiteral("Ana");
    ana.email = QStringLiteral("ana@x.test");
    detail.people = {ana};
    detail.canEditPeople = true;
    NotePageTestSupport::NotePage note(server.baseURL(), detail);
    RemoteArtifactDetail& page = *note.page;
    page.resize(900, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    const auto writes = [&] {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.method != "GET";
        return count;
    };
    const struct {
        const char* name;
        // Opens the sheet the way the page's user does; returns it.
        std::function<QDialog*()> open;
        QString field;
    } cases[] = {
        {"add a person",
         [&] {
             page.setAddingPerson(true);
             return page.openSheet();
         },
         QStringLiteral("addPerson.name")},
        {"a person's e-mail",
         [&]() -> QDialog* {
             page.setSelectedPerson(ana);
             QDialog* sheet = page.openSheet();
             if (auto* edit = sheet ? sheet->findChild<QPushButton*>(QStringLiteral("personSheet.editEmail")) : nullptr)
                 QTest::mouseClick(edit, Qt::LeftButton);
             return sheet;
         },
         QStringLiteral("personSheet.emailField")},
        {"name a speaker",
         [&]() -> QDialog* {
             auto* row = page.findChild<SpeakerAttributionRow*>(QStringLiteral("speakerRow.s1"));
             if (!row)
                 return nullptr;
             for (QAction* action : row->menu()->actions())
                 if (action->objectName() == QStringLiteral("speakerRow.enterName"))
                     action->trigger();
             return row->namingDialog();
         },
         QStringLiteral("speakerRow.naming.field")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QDialog> sheet = c.open();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        auto* field = sheet->findChild<QLineEdit*>(c.field);
        ASSERT_TRUE(field);
        const QString before = field->text();
        field->setFocus();
        typeIntoWindow(*sheet, QStringLiteral("Lee"));
        ASSERT_EQ(field->text(), before + QStringLiteral("Lee"));
        for (const Qt::Key answer : {Qt::Key_Return, Qt::Key_Escape}) {
            pressInWindow(*sheet, Qt::Key_Escape);
            QPointer<QDialog> prompt = sheet->findChild<QDialog*>(QStringLiteral("sheet.discard-confirmation"));
            ASSERT_TRUE(prompt) << "Escape dropped the typing";
            ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
            pressInWindow(*prompt, answer);
            EXPECT_TRUE(!prompt || !prompt->isVisible());
            ASSERT_TRUE(sheet && sheet->isVisible());
            EXPECT_EQ(field->text(), before + QStringLiteral("Lee"));
        }
        EXPECT_EQ(writes(), 0) << "nothing was saved";
        pressInWindow(*sheet, Qt::Key_Escape);
        QPointer<QDialog> prompt = sheet->findChild<QDialog*>(QStringLiteral("sheet.discard-confirmation"));
        ASSERT_TRUE(prompt);
        QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("sheet.discard")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 5000));
        EXPECT_EQ(writes(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.openSheet(); }, 5000));
    }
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
