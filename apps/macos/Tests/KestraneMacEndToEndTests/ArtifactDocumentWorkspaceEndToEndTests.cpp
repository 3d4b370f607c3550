// The editing surface of one document, wired to document controllers over the
// account's repository against the built kestrane-local-service: an edit
// reads "Saving changes…" and then settles; with the service gone it reads
// "Saved on this Mac" and syncs once the service is back; an edit from a
// second client leaves a recovery card; a field removed elsewhere while its
// editor is open keeps what was typed; a missing required field's
// completeness line opens that field's editor; a failed generation during a
// capture offers "Retry", which asks the service for a new output.
#include <KestraneMacTestSupport/DocumentEndToEndTestSupport.h>
#include <KestraneTestSupport/RefusingPort.h>

#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldEditor.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentItemView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>
#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspace.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentRecoveryCard.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneDocuments;
using namespace KestraneDocumentsViews;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

// Fixed ids for the two seeded items: "Notes" holds text, while "Permit" is required and left
// empty.
const QUuid workspaceEndToEndNote(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid workspaceEndToEndPermit(QStringLiteral("22222222-2222-4222-8222-222222222222"));

// Empty text gives an unanswered value holding null, not an answer with an empty string. That is
// how "Permit" starts out as a missing required field.
DocumentItem workspaceEndToEndItem(const QUuid& id, const QString& title, bool required, const QString& text)
{
    DocumentItem item;
    item.id = id;
    // "Permit" becomes "permit", the key the guidance question below uses for its field.
    item.stableKey = title.toLower();
    item.title = title;
    item.active = true;
    item.definition.type = DocumentComponentKind::note;
    item.definition.format = DocumentTextFormat::plainText;
    item.definition.maxLength = 4000;
    item.definition.required = required;
    item.value = text.isEmpty() ? DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()}
                                : DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(text)};
    // Matches the default expected revision of `workspaceEndToEndEdit`, so a first edit is
    // current.
    item.valueRevision = 1;
    return item;
}

// The default of 1 fits the note as seeded. Once any edit of it has been accepted the value is at
// 2, and the same call makes a stale edit.
DocumentChange workspaceEndToEndEdit(const QString& text, std::int64_t expectedRevision = 1)
{
    return DocumentChange::SetValue{workspaceEndToEndNote, std::nullopt, std::nullopt, expectedRevision,
                                    DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(text)},
                                    std::nullopt};
}

// Adds a seeded document and a shown window to the shared service fixture. A test opens a
// controller, hands it to `show`, and then reads the status row as the user would while checking
// the result against the service's stored document.
class DocumentWorkspaceEndToEnd : public DocumentEndToEndTest {
protected:
    void SetUp() override
    {
        DocumentEndToEndTest::SetUp();
        // A fatal assertion in the base `SetUp` only returns from that function. Without this
        // check the seeding would go on without a working service.
        if (HasFatalFailure())
            return;
        // The tests take document revision 2 as the sign that the first edit on top of this was
        // accepted.
        seedDocument({workspaceEndToEndItem(workspaceEndToEndNote, QStringLiteral("Notes"), false, QStringLiteral("First")),
                      workspaceEndToEndItem(workspaceEndToEndPermit, QStringLiteral("Permit"), true, QString())});
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, since the surface in it shares the
        // controller. `workspace` points into that window and must not be used afterwards.
        host.reset();
        DocumentEndToEndTest::TearDown();
    }

    // A started controller of the output and its surface in a shown window.
    ArtifactDocumentWorkspace& show(const std::shared_ptr<ArtifactDocumentController>& controller,
                                    std::function<void(ArtifactDocumentWorkspaceOptions&)> adjust = {})
    {
        controller->start();
        // The surface is built on a document that has finished loading. This is an `EXPECT`
        // because fatal assertions need a function that returns nothing, and this one returns a
        // reference.
        EXPECT_TRUE(eventually([&] { return settled(*controller); }));
        ArtifactDocumentWorkspaceOptions options;
        options.controller = controller;
        options.scrollable = true;
        // Runs after the defaults and before the surface is built, so a test can override them.
        if (adjust)
            adjust(options);
        host = std::make_unique<QWidget>();
        host->resize(420, 640);
        auto* layout = new QVBoxLayout(host.get());
        // The layout gives the surface to the host window as its child, so the window deletes it.
        workspace = new ArtifactDocumentWorkspace(options);
        layout->addWidget(workspace);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return *workspace;
    }

    // More than one widget can carry this name, so the one visible within the window is chosen.
    // Null means that no row is showing.
    QWidget* statusRow() const
    {
        for (QWidget* row : workspace->findChildren<QWidget*>(QStringLiteral("document.status")))
            if (row->isVisibleTo(host.get()))
                return row;
        return nullptr;
    }
    // The title is a plain label in some states and a button in others, such as the missing field
    // line, so both are tried. An empty string also stands for no visible row, which is how a
    // settled document reads.
    QString statusTitle() const
    {
        QWidget* row = statusRow();
        if (!row)
            return {};
        if (auto* label = row->findChild<QLabel*>(QStringLiteral("document.status.title")))
            return label->text();
        if (auto* button = row->findChild<QAbstractButton*>(QStringLiteral("document.status.title")))
            return button->text();
        return {};
    }
    // Null when no row is visible or the row has no such button, so tests can use it to show that
    // an action is not offered.
    QAbstractButton* statusButton(const QString& name) const
    {
        QWidget* row = statusRow();
        return row ? row->findChild<QAbstractButton*>(name) : nullptr;
    }

    std::unique_ptr<QWidget> host;
    // Owned by `host` through its layout, not by the fixture.
    ArtifactDocumentWorkspace* workspace = nullptr;
};

TEST_F(DocumentWorkspaceEndToEnd, AnEditReadsSavingAndSettles)
{
    auto controller = openController();
    auto& surface = show(controller);
    std::vector<QString> titles;
    // Connected before the edit is made, so the first title is not missed. Repeats in a row are
    // dropped, which leaves the sequence of distinct titles: its front is the saving text and its
    // back is the empty, settled row.
    QObject::connect(&surface, &ArtifactDocumentWorkspace::refreshed, &surface, [&] {
        if (titles.empty() || titles.back() != statusTitle())
            titles.push_back(statusTitle());
    });
    controller->change(workspaceEndToEndEdit(QStringLiteral("Edited")));
    // The document was settled before the edit too, so that alone proves nothing; revision 2 shows
    // that the edit went through.
    ASSERT_TRUE(eventually([&] { return settled(*controller) && controller->projection().accepted->revision == 2; }));
    // Waited for separately because the row may catch up after the projection.
    ASSERT_TRUE(eventually([&] { return statusTitle().isEmpty(); }));
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), QStringLiteral("Saving changes\u2026"));
    EXPECT_EQ(titles.back(), QString()) << "settled, the row has nothing to say";
    EXPECT_EQ(documentItem(storedDocument(), workspaceEndToEndNote)->value.data.string(), QStringLiteral("Edited"));
}

// The service is stopped before the edit and started again on the same port, so the edit first has
// to live in the local queue and then reach the stored document.
TEST_F(DocumentWorkspaceEndToEnd, WithTheServiceGoneTheEditWaitsOnThisMacAndSyncsOnItsReturn)
{
    auto controller = openController();
    show(controller);
    // Read while the service is up, because the client keeps using this address after the restart.
    const int port = service->url().port();
    service->stop();
    // Kept from a server another test starts meanwhile, which would answer in
    // the service's place and leave it nowhere to come back to.
    const KestraneTestSupport::RefusingPort kept(static_cast<quint16>(port));
    ASSERT_TRUE(kept.isValid());
    controller->change(workspaceEndToEndEdit(QStringLiteral("Offline edit")));
    ASSERT_TRUE(eventually([&] { return statusTitle() == QStringLiteral("Saved on this Mac"); }));
    EXPECT_EQ(statusButton(QStringLiteral("document.status.retry")), nullptr) << "the edit waits; nothing to retry";
    // The projection's document includes edits that have not been sent, so the surface shows the
    // new text while offline.
    EXPECT_EQ(documentItem(controller->projection().document, workspaceEndToEndNote)->value.data.string(),
              QStringLiteral("Offline edit"));

    // Back on the same address; "Refresh" wakes the sync at once.
    service->setExtraArguments({QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(service->start());
    auto* options = workspace->findChild<QToolButton*>(QStringLiteral("document.options"));
    ASSERT_TRUE(options && options->menu());
    // The action is triggered directly, so the menu never has to open.
    options->menu()->findChild<QAction*>(QStringLiteral("document.refresh"))->trigger();
    // The failure from the outage has to clear as well, not just the queue.
    ASSERT_TRUE(eventually([&] { return settled(*controller) && !controller->failure(); }, 30000));
    EXPECT_EQ(documentItem(storedDocument(), workspaceEndToEndNote)->value.data.string(), QStringLiteral("Offline edit"));
    // Only the offline wording has to be gone; what the row says next is not judged here.
    EXPECT_TRUE(eventually([&] { return statusTitle() != QStringLiteral("Saved on this Mac"); }));
}

// The other client's edit takes the note from value revision 1 to 2. The edit made here still
// expects 1, so the service refuses it and the surface turns the conflict into a card.
TEST_F(DocumentWorkspaceEndToEnd, AnEditFromASecondClientLeavesARecoveryCard)
{
    auto mine = openController();
    auto& surface = show(mine);
    // A second controller without a surface is enough to play the other client.
    auto other = openController();
    other->start();
    ASSERT_TRUE(eventually([&] { return settled(*other); }));
    other->change(workspaceEndToEndEdit(QStringLiteral("Theirs")));
    // Waits until their edit is accepted; otherwise the two edits would race and either could be
    // the stale one.
    ASSERT_TRUE(eventually([&] { return settled(*other) && other->projection().accepted->revision == 2; }));

    // This surface still shows the first version: its edit is stale.
    mine->change(workspaceEndToEndEdit(QStringLiteral("Mine")));
    ASSERT_TRUE(eventually([&] { return surface.recoveryCards().size() == 1; }));
    DocumentRecoveryCard* card = surface.recoveryCards().front();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("document.recovery.title"))->text(),
              QStringLiteral("This note changed on another device"));
    EXPECT_EQ(card->button()->objectName(), QStringLiteral("document.recovery.discard"));
    EXPECT_EQ(statusTitle(), QStringLiteral("Changes need review"));
    // The stale edit changed nothing on the service while the card waits for a decision.
    EXPECT_EQ(documentItem(storedDocument(), workspaceEndToEndNote)->value.data.string(), QStringLiteral("Theirs"));
}

// Another client removes the note while its editor is open here: what was
// typed stays, the editor says the entry is gone and saves nothing, and the
// text can still be copied, added to and discarded.
TEST_F(DocumentWorkspaceEndToEnd, AFieldRemovedElsewhereKeepsWhatWasTypedInItsEditor)
{
    auto mine = openController(true);
    auto& surface = show(mine);
    // Nothing below calls refresh, so the removal has to arrive through the subscription, which
    // must be in place first.
    ASSERT_TRUE(eventually([&] { return mine->isSubscribed() && !mine->isWorking(); }));
    DocumentItemView* item = surface.documentView()->itemView(workspaceEndToEndNote);
    ASSERT_TRUE(item && item->fieldView()->rowButton());
    QTest::mouseClick(item->fieldView()->rowButton(), Qt::LeftButton);
    // The surface owns the sheet and the editor and may delete them. A `QPointer` turns null then,
    // so the later checks fail instead of touching freed memory.
    QPointer<KestraneSheetFrame> sheet = item->fieldView()->editorSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QPointer<DocumentFieldEditor> editor = item->fieldView()->editor();
    auto* text = sheet->findChild<QPlainTextEdit*>(QStringLiteral("document.field.text"));
    ASSERT_TRUE(editor && text);
    text->setFocus();
    // Typing has to continue after "First" rather than land wherever the cursor started.
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral(", gate code 4411"));
    ASSERT_EQ(text->toPlainText(), QStringLiteral("First, gate code 4411"));

    // Takes the stored document, drops the note from the section the items were seeded in, and
    // raises the revision by one so that it counts as newer than the one on screen.
    DocumentSnapshot removed = storedDocument();
    std::erase_if(removed.sections[0].items, [](const DocumentItem& i) { return i.id == workspaceEndToEndNote; });
    removed.revision += 1;
    writeDocument(removed);
    // The lookup forgets the note as soon as it leaves the document, although its view is kept for
    // as long as the editor is open.
    ASSERT_TRUE(eventually([&] { return surface.documentView()->itemView(workspaceEndToEndNote) == nullptr; }));
    // Checked before `text` is used again, because the text field lives inside the sheet.
    ASSERT_TRUE(sheet && sheet->isVisible()) << "the editor stays open";
    EXPECT_EQ(text->toPlainText(), QStringLiteral("First, gate code 4411"));
    auto* notice = sheet->findChild<QLabel*>(QStringLiteral("document.field.unavailable"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("This entry is no longer available."));
    QAbstractButton* save = sheet->findChild<QAbstractButton*>(QStringLiteral("document.field.save"));
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->isEnabled());
    QAbstractButton* clear = sheet->findChild<QAbstractButton*>(QStringLiteral("document.field.clear"));
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->isVisible());

    // The text can be added to and copied; Ctrl+Return saves nothing.
    QTest::keyClicks(text, QStringLiteral(" (north)"));
    text->selectAll();
    // Qt maps `ControlModifier` to the Command key on macOS, so this is the usual copy shortcut
    // there.
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("First, gate code 4411 (north)"));
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(sheet && sheet->isVisible());
    // An edit could be waiting in either list, so both have to be empty.
    EXPECT_TRUE(mine->projection().pending.empty() && mine->admittingEdits().empty()) << "no change for a removed field";

    // Closing asks first; discarding ends the editor and its kept view.
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    QPointer<KestraneMac::KestraneAlert> prompt = sheet->discardConfirmation();
    ASSERT_TRUE(prompt);
    QTest::mouseClick(prompt->findChild<QAbstractButton*>(QStringLiteral("sheet.discard")), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !sheet; }));
    // Searches the widget tree because `itemView` already returned null while the kept view was
    // still holding the editor.
    ASSERT_TRUE(eventually([&] {
        const auto views = surface.documentView()->findChildren<DocumentItemView*>();
        return std::none_of(views.begin(), views.end(),
                            [](DocumentItemView* view) { return view->inputs().item.id == workspaceEndToEndNote; });
    }));
    // Discarding must not write the note back to the service.
    EXPECT_FALSE(documentItem(storedDocument(), workspaceEndToEndNote).has_value());
}

// Answering "Permit" moves its value from revision 1 to 2 while the question about it stays open.
// Dismissing the question then has to go out with 2; with the 1 it was first shown with, the
// service could refuse it as stale.
TEST_F(DocumentWorkspaceEndToEnd, DismissingAQuestionAfterAnsweringItsFieldIsNoConflict)
{
    CaptureGuidancePrompt prompt;
    prompt.id = makeUUID();
    prompt.itemId = workspaceEndToEndPermit;
    prompt.fieldKey = QStringLiteral("permit");
    prompt.text = QStringLiteral("Is the permit on site?");
    // Seeds again over the document from `SetUp`, with the same two items and the question added.
    seedDocument({workspaceEndToEndItem(workspaceEndToEndNote, QStringLiteral("Notes"), false, QStringLiteral("First")),
                  workspaceEndToEndItem(workspaceEndToEndPermit, QStringLiteral("Permit"), true, QString())},
                 prompt);
    auto controller = openController();
    auto& surface = show(controller);
    auto* dismiss = surface.findChild<QAbstractButton*>(QStringLiteral("document.guidance.dismiss"));
    ASSERT_TRUE(dismiss && dismiss->isVisibleTo(host.get()));

    // Answering the asked field raises its revision; the question stays.
    controller->change(DocumentChange::SetValue{workspaceEndToEndPermit, std::nullopt, std::nullopt, 1,
                                                DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(QStringLiteral("On site"))},
                                                std::nullopt});
    // The dismissal is clicked only once the answer is accepted, so that the surface has the newer
    // revision to send.
    ASSERT_TRUE(eventually([&] {
        return settled(*controller) && controller->projection().accepted &&
               controller->projection().accepted->valueRevision(workspaceEndToEndPermit) == 2;
    }));
    // Looked up again, because the refresh after the answer may have replaced the button.
    dismiss = surface.findChild<QAbstractButton*>(QStringLiteral("document.guidance.dismiss"));
    ASSERT_TRUE(dismiss && dismiss->isVisibleTo(host.get()));
    QTest::mouseClick(dismiss, Qt::LeftButton);
    // Either the service takes the dismissal or it refuses it as stale.
    ASSERT_TRUE(eventually([&] {
        return !surface.recoveryCards().empty() || (settled(*controller) && controller->projection().accepted &&
                                                    !controller->projection().accepted->generation.guidance);
    }));
    EXPECT_TRUE(surface.recoveryCards().empty()) << "the dismissal carries the answered field's revision";
    EXPECT_NE(statusTitle(), QStringLiteral("Changes need review"));
    EXPECT_FALSE(storedDocument().generation.guidance) << "the service took the dismissal";
}

// The service is told to report one unanswered issue, for "Permit", which gives the count of 1 in
// the status line. Clicking the line sets the focus on that item, and the document view receives
// the same focus.
TEST_F(DocumentWorkspaceEndToEnd, TheCompletenessLineOpensTheMissingFieldsEditor)
{
    local(QStringLiteral("/__local/artifacts/%1/readiness").arg(artifactID),
          serializeJSON(Json{{"userId", account.toStdString()},
                             {"issues", Json::array({Json{{"code", "unanswered"},
                                                         {"itemId", upperUUIDString(workspaceEndToEndPermit).toStdString()},
                                                         {"message", "Answer the permit."}}})}}));
    auto controller = openController();
    auto& surface = show(controller);
    // The readiness is set on the service and not through the document, so the controller is made
    // to fetch it.
    controller->refresh();
    ASSERT_TRUE(eventually([&] { return statusTitle() == QStringLiteral("1 required field missing"); }));
    // In this state the title is a button; were it a plain label, this would be null.
    QAbstractButton* title = statusButton(QStringLiteral("document.status.title"));
    ASSERT_TRUE(title);
    QTest::mouseClick(title, Qt::LeftButton);
    ASSERT_TRUE(surface.fieldFocus());
    EXPECT_EQ(surface.fieldFocus()->itemID, workspaceEndToEndPermit);
    // Focus alone would just point at the field; this flag asks for its editor as well.
    EXPECT_TRUE(surface.fieldFocus()->opensEditor);
    EXPECT_EQ(surface.documentView()->inputs().focus, surface.fieldFocus()) << "the document view is told to open it";
}

TEST_F(DocumentWorkspaceEndToEnd, AFailedGenerationDuringACaptureOffersRetry)
{
    auto controller = openController();
    // Set before the surface is built, since the options are handed to its constructor.
    auto& surface = show(controller, [](ArtifactDocumentWorkspaceOptions& options) { options.activeCapture = true; });
    // A copy of what the controller shows, with just the generation state changed, so that items
    // and revision stay the same.
    DocumentSnapshot failed = *controller->projection().document;
    failed.generation.status = DocumentGenerationStatus::failed;
    // The failure is marked as retryable, since the test expects the row to offer a retry for it.
    failed.generation.retryable = true;
    failed.generation.errorCode = QStringLiteral("processing_failed");
    local(QStringLiteral("/__local/documents/%1/output").arg(artifactID),
          serializeJSON(Json{{"userId", account.toStdString()}, {"document", encodeJSON(failed)}}));
    controller->refresh();
    ASSERT_TRUE(eventually([&] { return statusTitle() == QStringLiteral("Couldn\u2019t update"); }));
    QAbstractButton* retry = statusButton(QStringLiteral("document.status.retry"));
    ASSERT_TRUE(retry);
    // Marks the end of the log before the click. Only what is logged later counts, so an earlier
    // refresh request cannot satisfy the check.
    const QByteArray before = service->log();
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        const QByteArray log = service->log();
        return log.mid(before.size()).contains("/output/refresh");
    }));
    (void)surface;
}

} // namespace
