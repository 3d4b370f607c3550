// The document library: its counts, indexing pills and details as tables,
// then the page driven by object name over the application model, in US
// English in New York, with a gallery of its states.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneMac/Views/DocumentsWorkspace/DocumentsWorkspace.h>

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

using KestraneMac::Artifact;
using KestraneMac::DocumentMacRow;
using KestraneMac::DocumentsWorkspace;
using MacAppModelTestSupport::modelArtifact;

namespace {

// Locale and zone are fixed so that the expected dates and sizes do not depend on the machine that
// runs the tests.
const QLocale libraryLocale(QLocale::English, QLocale::UnitedStates);
const QTimeZone libraryZone("America/New_York");

// Builds a document titled after its id, so "a" gives "Report a.pdf". The upload time, 15:00 UTC,
// is 10:00 in New York, which keeps the shown day at Mar 5 in both zones.
Artifact libraryDocument(const QString& id, std::optional<std::int64_t> size = std::nullopt,
                         std::optional<bool> searchReady = std::nullopt, std::optional<QString> status = std::nullopt)
{
    Artifact document = modelArtifact(id, QStringLiteral("document"), QStringLiteral("2025-03-05T15:00:00Z"));
    document.title = QStringLiteral("Report ") + id + QStringLiteral(".pdf");
    document.fileSize = size;
    document.searchReady = searchReady;
    document.quellisSyncStatus = std::move(status);
    // An uploader other than the user: the missing delete button and the refused deletion further
    // down both depend on it.
    document.userId = QStringLiteral("someone-else");
    return document;
}

} // namespace

TEST(DocumentLibraryRules, CountsIndexingPillsDetailsAndOfferedTypes)
{
    // The singular is used for exactly one; zero takes the plural.
    EXPECT_EQ(DocumentsWorkspace::countText(0), "0 documents");
    EXPECT_EQ(DocumentsWorkspace::countText(1), "1 document");
    EXPECT_EQ(DocumentsWorkspace::countText(3), "3 documents");

    // Search readiness wins over the status, so a ready document with ERROR is still available.
    // Otherwise the status decides without regard to case, as "pending" and "Submitted" show, and
    // a status the row does not know counts as queued.
    const struct {
        std::optional<bool> searchReady;
        std::optional<QString> status;
        const char* label;
        const char* symbol;
    } pills[] = {
        {true, QStringLiteral("ERROR"), "Available for search", "checkmark.circle.fill"},
        {false, std::nullopt, "Queued", "minus.circle.fill"},
        {std::nullopt, QStringLiteral("pending"), "Indexing", "arrow.triangle.2.circlepath"},
        {std::nullopt, QStringLiteral("indexing"), "Indexing", "arrow.triangle.2.circlepath"},
        {std::nullopt, QStringLiteral("Submitted"), "Submitted for indexing", "checkmark.circle.fill"},
        {false, QStringLiteral("ERROR"), "Indexing delayed", "exclamationmark.circle.fill"},
        {std::nullopt, QStringLiteral("NOT_CONFIGURED"), "Queued", "minus.circle.fill"},
        {std::nullopt, QStringLiteral(""), "Queued", "minus.circle.fill"},
        {std::nullopt, QStringLiteral("SOMETHING_NEW"), "Queued", "minus.circle.fill"},
    };
    for (const auto& c : pills) {
        const auto state = DocumentMacRow::indexing(libraryDocument("d", std::nullopt, c.searchReady, c.status));
        // Prints the status of the failing row, since the loop gives no other hint of which case
        // it was.
        EXPECT_EQ(state, (DocumentMacRow::Indexing{c.label, c.symbol})) << c.status.value_or("<none>").toStdString();
    }

    const QString dot = QStringLiteral(" \u00B7 Uploaded ");
    // A document without a size says "File" in its place; the next line has 1,234,567 bytes, shown
    // with one decimal as 1.2 MB.
    EXPECT_EQ(DocumentMacRow::details(libraryDocument("d"), libraryLocale, libraryZone), "File" + dot + "Mar 5, 2025");
    EXPECT_EQ(DocumentMacRow::details(libraryDocument("d", 1234567), libraryLocale, libraryZone), "1.2 MB" + dot + "Mar 5, 2025");
    Artifact undated = libraryDocument("d", 999);
    // Not a date that can be read, so the details have to fall back.
    undated.timestamp = QStringLiteral("yesterday");
    undated.createdAt = QStringLiteral("");
    // The distant past, in the calendar's year 1.
    const QString distant = DocumentMacRow::details(undated, libraryLocale, libraryZone);
    // Only the month and the year are compared and the day is left open. 999 bytes is also small
    // enough to be shown without a larger unit.
    EXPECT_TRUE(distant.startsWith("999 bytes" + dot + "Jan ")) << distant.toStdString();
    EXPECT_TRUE(distant.endsWith(", 1")) << distant.toStdString();

    const QStringList& types = DocumentsWorkspace::documentTypes();
    for (const char* type : {"application/pdf", "text/plain", "text/csv", "application/json", "text/html"})
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
    // Apart from the PDF type, which must come first, the order of the types is free.
    EXPECT_EQ(types.first(), "application/pdf");
}

namespace {

// Tests fill the model and call show() before looking anything up, because the lookups go through
// the workspace it makes. The workspace is declared after the harness, so it is destroyed before
// the model it uses.
class DocumentsWorkspaceTest : public ::testing::Test {
protected:
    KestraneMac::MacAppModel& model() { return *harness.model; }

    DocumentsWorkspace& show()
    {
        DocumentsWorkspace::Seams seams;
        seams.locale = libraryLocale;
        seams.timeZone = libraryZone;
        // Takes the place of the file dialog: it notes the types offered and hands back picked at
        // once, within the click. A test therefore sets picked before it clicks.
        seams.pickFiles = [this](QWidget*, const QStringList& types, DocumentsWorkspace::FilesChosen chosen) {
            offered = types;
            chosen(picked);
        };
        workspace = std::make_unique<DocumentsWorkspace>(model(), seams);
        workspace->resize(1000, 800);
        workspace->show();
        // Lets the layout run, since dividers() goes by the height and visibility of real widgets.
        QApplication::processEvents();
        return *workspace;
    }
    // Gives null when there is no such widget, which tests also use to show that something was not
    // made.
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return KestraneTestSupport::screenChild<T>(*workspace, name);
    }
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*workspace, name); }
    QString text(const QString& name) const { return find<QLabel>(name)->text(); }
    // Counts the visible frames one pixel high directly inside the card, less the one under the
    // title. Labels are frames in Qt too, so the height is what tells a line from a text. Three
    // rows give three such frames, so the result is 2.
    int dividers() const
    {
        int count = 0;
        // The card is reached as the parent of the count label.
        QWidget* card = find<QLabel>(QStringLiteral("documents.count"))->parentWidget();
        for (QFrame* frame : card->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
            count += frame->isVisible() && frame->height() == 1 ? 1 : 0;
        return count - 1; // the one under the title row
    }

    MacAppModelTestSupport::ModelHarness harness;
    std::unique_ptr<DocumentsWorkspace> workspace;
    std::vector<QString> picked;
    QStringList offered;
};

} // namespace

// Goes from no documents to one and then three on the same page, so it also shows that the page
// follows the model while it is on screen.
TEST_F(DocumentsWorkspaceTest, CountRowsDividersAndTheEmptyState)
{
    show();
    EXPECT_EQ(text("documents.count"), "0 documents");
    EXPECT_TRUE(shown("documents.empty"));
    EXPECT_FALSE(shown("documents.status"));
    KestraneTestSupport::saveScreenImage(*workspace, QStringLiteral("documents-empty.png"));

    // The text is read on the next line without running the event loop, so the page has to update
    // within the setter.
    model().setArtifacts({libraryDocument("a", 1234567, true)});
    EXPECT_EQ(text("documents.count"), "1 document");
    EXPECT_FALSE(shown("documents.empty"));
    EXPECT_TRUE(shown("documents.row.a"));
    EXPECT_EQ(dividers(), 0);

    // Four entries go in but three are counted: the audio recording is not a document. Three rows
    // need two dividers between them.
    model().setArtifacts({libraryDocument("a", 1234567, true), libraryDocument("b", std::nullopt, false, QStringLiteral("INDEXING")),
                          libraryDocument("c", 52000, std::nullopt, QStringLiteral("ERROR")),
                          modelArtifact("note", "audio_recording", "2025-03-05T15:00:00Z")});
    EXPECT_EQ(text("documents.count"), "3 documents");
    EXPECT_EQ(dividers(), 2);
    // Each row uses the same names for its parts, so the lookup is made inside row b and not on
    // the whole page.
    QWidget* row = find("documents.row.b");
    EXPECT_EQ(KestraneTestSupport::screenChild<QLabel>(*row, "documents.row.details")->text(),
              "File \u00B7 Uploaded Mar 5, 2025");
    // Row b is still indexing, so the pill carries this name whatever its state.
    EXPECT_TRUE(KestraneTestSupport::screenShows(*row, "documents.row.ready"));
    // Signed out, and uploaded by someone else: no delete button anywhere.
    EXPECT_FALSE(find("documents.row.delete"));
    KestraneTestSupport::saveScreenImage(*workspace, QStringLiteral("documents-list.png"));
}

// The message is set without clearing the error first, so the banner has to choose between them;
// its symbol must change along with the text.
TEST_F(DocumentsWorkspaceTest, TheBannerPrefersTheMessageAndTheUploadButtonWaitsForTheUpload)
{
    model().setArtifacts({libraryDocument("a", 1234567, true)});
    show();
    model().setDocumentError(QStringLiteral("Upload failed."));
    EXPECT_TRUE(shown("documents.status"));
    EXPECT_EQ(text("documents.status.text"), "Upload failed.");
    // The symbol's name is read from a property of the widget, which spares the test from
    // comparing pixels.
    EXPECT_EQ(find("documents.status.symbol")->property("symbol").toString(), "exclamationmark.triangle.fill");
    KestraneTestSupport::saveScreenImage(*workspace, QStringLiteral("documents-error.png"));
    model().setDocumentMessage(QStringLiteral("Documents saved and queued for automatic indexing."));
    EXPECT_EQ(text("documents.status.text"), "Documents saved and queued for automatic indexing.");
    EXPECT_EQ(find("documents.status.symbol")->property("symbol").toString(), "checkmark.circle.fill");

    // While the upload runs the button is both renamed and disabled, and both must be undone when
    // it ends.
    model().setIsUploadingDocument(true);
    EXPECT_EQ(find<QAbstractButton>("documents.upload")->text(), "Uploading\u2026");
    EXPECT_FALSE(find<QAbstractButton>("documents.upload")->isEnabled());
    model().setIsUploadingDocument(false);
    EXPECT_EQ(find<QAbstractButton>("documents.upload")->text(), "Upload documents");
    EXPECT_TRUE(find<QAbstractButton>("documents.upload")->isEnabled());
}

TEST_F(DocumentsWorkspaceTest, PickedFilesGoToTheModelsUploadWhichReportsInTheBanner)
{
    const QString empty = harness.folder.filePath(QStringLiteral("empty.md"));
    QFile file(empty);
    // Opening the file for writing creates it; closing it with nothing written leaves zero bytes.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    picked = {empty};
    show();
    // This button belongs to the empty state. The second half of the test uses the page's regular
    // upload button, so both ways in are covered.
    QTest::mouseClick(find<QAbstractButton>("documents.empty.upload"), Qt::LeftButton);
    EXPECT_EQ(offered, DocumentsWorkspace::documentTypes());
    // The upload ends later than the click, so the test waits until the error is set and the model
    // no longer says it is uploading.
    ASSERT_TRUE(harness.waitUntil([&] { return model().documentError().has_value() && !model().isUploadingDocument(); }));
    EXPECT_EQ(text("documents.status.text"), "empty.md is empty.");

    // A cancelled pick hands nothing on.
    picked.clear();
    // Clears the earlier error; otherwise the banner would still be up and its absence could not
    // be checked.
    model().setDocumentError(std::nullopt);
    QTest::mouseClick(find<QAbstractButton>("documents.upload"), Qt::LeftButton);
    EXPECT_FALSE(model().isUploadingDocument());
    EXPECT_FALSE(shown("documents.status"));
}

// Covers both answers to the confirmation, one after the other, on the same document.
TEST_F(DocumentsWorkspaceTest, DeletionIsConfirmedFirstAndCancelLeavesTheDocument)
{
    const Artifact report = libraryDocument("a", 1234567, true);
    model().setArtifacts({report});
    show();
    // Called directly because the row offers no delete button here: nobody is signed in and the
    // document is someone else's.
    workspace->confirmDeletion(report);
    KestraneMac::KestraneAlert* alert = workspace->deleteConfirmation();
    ASSERT_TRUE(alert);
    // The alert has to be on screen before it is drawn to an image and clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    EXPECT_EQ(alert->text(), "Delete document?");
    EXPECT_EQ(alert->informativeText(), "This removes Report a.pdf from your Kestrane account, search, and Assistant chat.");
    KestraneTestSupport::saveScreenImage(*alert, QStringLiteral("documents-delete-confirmation.png"));
    QTest::mouseClick(alert->findChild<QAbstractButton*>(QStringLiteral("documents.delete.cancel")), Qt::LeftButton);
    // A deletion passed to the model would be refused with an error, as the second half shows, so
    // no error here means that Cancel did not ask for one.
    EXPECT_FALSE(model().documentError());
    EXPECT_EQ(model().documents().size(), 1u);

    // Confirmed, the deletion is the model's, which refuses one the user may
    // not make and says so in the banner.
    workspace->confirmDeletion(report);
    // The alert is fetched again, as the second question need not use the same window as the
    // first.
    alert = workspace->deleteConfirmation();
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert->findChild<QAbstractButton*>(QStringLiteral("documents.delete.confirm")), Qt::LeftButton);
    // The refusal arrives after the click, so it is waited for; the document must still be in the
    // model afterwards.
    ASSERT_TRUE(harness.waitUntil([&] { return model().documentError().has_value(); }));
    EXPECT_EQ(text("documents.status.text"), "Only the person who uploaded this document can delete it.");
    EXPECT_EQ(model().documents().size(), 1u);
}

TEST_F(DocumentsWorkspaceTest, ARowBeingDeletedShowsProgressInPlaceOfItsButton)
{
    // Drawn directly: the row takes whether it may delete from the page.
    int asked = 0;
    // The first flag says that a deletion is running, the second that the user may delete. Here
    // only the second is set, so the button is live.
    DocumentMacRow idle(libraryDocument("a", 1234567, true), false, true, [&] { ++asked; }, libraryLocale, libraryZone);
    idle.show();
    auto* remove = KestraneTestSupport::screenChild<QAbstractButton>(idle, "documents.row.delete");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->accessibleName(), "Delete Report a.pdf");
    EXPECT_EQ(remove->accessibleDescription(), "Removes this document from your account, search, and Assistant chat");
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(asked, 1);

    // Shares the counter with the idle row, so a click that got through here would make it 2.
    DocumentMacRow deleting(libraryDocument("a", 1234567, true), true, true, [&] { ++asked; }, libraryLocale, libraryZone);
    deleting.show();
    remove = KestraneTestSupport::screenChild<QAbstractButton>(deleting, "documents.row.delete");
    // The button still exists while the deletion runs, but disabled, with the progress shown
    // beside this check.
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(KestraneTestSupport::screenShows(deleting, "documents.row.deleting"));
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
}
