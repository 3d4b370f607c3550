// The live-notes block driven by object name over the engine's coordinator
// and a scripted service: leases, hiding with undo, the row's keys, the
// banners, read-only and missing access, the add-note sheet and the
// hidden-items popover.
#include "CaptureGuideViewsTestSupport.h"

#include <KestraneMac/Views/CaptureGuide/CaptureGuideAddNoteSheet.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideCommandRegistry.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideHiddenPopover.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideLease.h>

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace CaptureGuideBlockTests {

using namespace KestraneMac;
using CaptureGuideViewsTestSupport::CaptureGuideViewsFixture;
using Access = CaptureGuideViewModel::Access;

// The mixed case matters: one test opens a second block under the lower-case spelling and expects
// both to count as the same capture.
const QString blockCapture = QStringLiteral("Cap-1");

// Polls until the model reports owner access and the "check" row is drawn. Both are needed because
// the tests go on to read rows and to make edits that a reader may not make.
bool blockLoaded(CaptureGuideDocumentSection* block)
{
    return CaptureGuideViewsFixture::waitFor([block] {
        return block->model()->access() == Access::owner && CaptureGuideViewsFixture::row(block, QStringLiteral("check"));
    });
}

// Loaded, then offline: the scripted service answers edits with a guide of
// its own, so edits stay queued and the projection shows them.
bool blockLoadedOffline(CaptureGuideViewsFixture& f, CaptureGuideDocumentSection* block)
{
    // The guide has to arrive while the coordinator is still online. Going offline first would
    // leave the block with no rows to act on.
    if (!blockLoaded(block))
        return false;
    f.engine.coordinator.setOnline(false);
    return true;
}

// Checks that leases are counted per capture and not per spelling, that they are given back as
// soon as a block stops showing the capture, and that a worker lasts only as long as some block
// holds a lease.
TEST(CaptureGuideBlock, LeasesFollowTheBlocksOnScreenAndTheirCapture)
{
    CaptureGuideViewsFixture f;
    auto* first = f.block(blockCapture);
    auto* second = f.block(blockCapture.toLower());
    // Taking a lease finishes after the block is made, so the count is polled. It reaches 2 only
    // if "Cap-1" and "cap-1" fall under one capture.
    ASSERT_TRUE(f.waitFor([&] { return f.engine.coordinator.leaseCount(blockCapture) == 2; }));
    EXPECT_TRUE(f.engine.coordinator.hasWorker(blockCapture));
    // Both blocks share the capture's one model.
    EXPECT_EQ(first->model(), second->model());

    // Releasing needs no wait: the count is read straight after the delete and must already have
    // gone from 2 to 1, with the worker kept for the first block.
    delete second;
    EXPECT_EQ(f.engine.coordinator.leaseCount(blockCapture), 1u);
    EXPECT_TRUE(f.engine.coordinator.hasWorker(blockCapture));

    // The old lease goes within this call, while the new one arrives later. Hence a direct check
    // for "Cap-1" and a polled one for "cap-2".
    first->setCaptureID(QStringLiteral("cap-2"));
    EXPECT_EQ(f.engine.coordinator.leaseCount(blockCapture), 0u);
    ASSERT_TRUE(f.waitFor([&] { return f.engine.coordinator.leaseCount(QStringLiteral("cap-2")) == 1; }));
    EXPECT_FALSE(f.engine.coordinator.hasWorker(blockCapture));
    ASSERT_TRUE(first->lease().leaseID());

    // A change of capture overtaken by the block going away takes no lease.
    first->setCaptureID(QStringLiteral("cap-3"));
    first->hide();
    // Settling lets work already under way finish before the counts are read. Without it, a late
    // lease on "cap-3" could turn up after the check had passed.
    EXPECT_TRUE(f.engine.settle());
    EXPECT_EQ(f.engine.coordinator.leaseCount(QStringLiteral("cap-2")), 0u);
    EXPECT_EQ(f.engine.coordinator.leaseCount(QStringLiteral("cap-3")), 0u);
    EXPECT_FALSE(first->lease().leaseID());
}

// A 404 for the guide must leave the block without a card but still holding its lease and still
// known to the command registry.
TEST(CaptureGuideBlock, AMissingCaptureDrawsNothingYetLeasesAndPublishes)
{
    CaptureGuideViewsFixture f;
    // With the fallback removed, the queued 404 is the only guide reply this test scripts, so no
    // ordinary guide can turn the missing state back into a loaded one.
    f.engine.api.guideFallback = nullptr;
    f.engine.api.guides.push_back(KestraneMacTests::CaptureGuideScriptedAPI::failure<CaptureGuideSnapshot>(
        KestraneMacTests::CaptureGuideScriptedAPI::http(404)));
    f.engine.sleeps.hold = [](std::chrono::milliseconds) { return true; };
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(f.waitFor([&] { return block->model()->access() == Access::missing; }));
    EXPECT_FALSE(f.child(block, QStringLiteral("captureGuide.card")));
    EXPECT_EQ(f.engine.coordinator.leaseCount(blockCapture), 1u);
    // The registry is looked up by window. A record has to exist even though nothing is drawn, and
    // it must say that editing is not possible.
    const auto record = CaptureGuideCommandRegistry::shared().actions(f.window.get());
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->canEdit);
}

TEST(CaptureGuideBlock, HidingUndoesThroughTheStackAndTheFooterButton)
{
    CaptureGuideViewsFixture f;
    QUndoStack stack;
    // The stack is registered before the first hide so that the hide can be recorded on it. The
    // registry is shared between tests and the stack is a local, so the registration is taken back
    // at the end of the test.
    CaptureGuideCommandRegistry::shared().setUndoStack(f.window.get(), &stack);
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(blockLoadedOffline(f, block));
    ASSERT_TRUE(f.activate());

    // The inspector shows the photo note; hiding it clears the target and keeps the pane.
    CaptureGuideRow* photo = f.row(block, QStringLiteral("photo"));
    ASSERT_TRUE(photo);
    // The chip opens the piece of evidence it stands for. The target's id joins the item's id with
    // the evidence's kind and time range, here "photo" with transcript 10000 to 15000.
    QTest::mouseClick(f.child(photo, QStringLiteral("captureGuideRow.audioChip")), Qt::LeftButton);
    ASSERT_TRUE(f.inspector.target());
    EXPECT_EQ(f.inspector.target()->id(), QStringLiteral("photo/transcript-10000-15000"));
    EXPECT_TRUE(f.inspector.isPresented());

    // The Delete key acts on the focused row, so the test waits until the block itself has noted
    // the focus before sending the key.
    photo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(f.waitFor([&] { return block->focusedItemID() == QStringLiteral("photo"); }));
    QTest::keyClick(photo, Qt::Key_Delete);
    // From here on the row is looked up by id again. The earlier pointer belongs to a row that has
    // left the block and must not be used.
    ASSERT_TRUE(f.waitFor([&] { return !f.row(block, QStringLiteral("photo")); }));
    EXPECT_FALSE(f.inspector.target());
    EXPECT_TRUE(f.inspector.isPresented());
    // The model remembers which item the footer would bring back, and this must be the item just
    // hidden.
    EXPECT_EQ(block->model()->undoItemID(), QStringLiteral("photo"));
    ASSERT_TRUE(f.child<QPushButton>(block, QStringLiteral("captureGuide.undo")));
    EXPECT_EQ(f.child<QPushButton>(block, QStringLiteral("captureGuide.hiddenCount"))->text(), QStringLiteral("1 hidden"));
    ASSERT_TRUE(stack.canUndo());
    EXPECT_EQ(stack.undoText(), QStringLiteral("Hide Item"));

    stack.undo();
    ASSERT_TRUE(f.waitFor([&] { return f.row(block, QStringLiteral("photo")) != nullptr; }));
    // After the undo nothing is left to redo, the model no longer names an item to undo, and the
    // hidden count disappears because it would be zero.
    EXPECT_FALSE(stack.canRedo());
    EXPECT_FALSE(block->model()->undoItemID());
    EXPECT_FALSE(f.child(block, QStringLiteral("captureGuide.hiddenCount")));

    // Backspace hides too; the footer's "Undo ⌘Z" restores the item it names.
    CaptureGuideRow* check = f.row(block, QStringLiteral("check"));
    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Backspace);
    ASSERT_TRUE(f.waitFor([&] { return f.child(block, QStringLiteral("captureGuide.undo")) != nullptr; }));
    QPushButton* undo = f.child<QPushButton>(block, QStringLiteral("captureGuide.undo"));
    EXPECT_EQ(undo->accessibleName(), QStringLiteral("Undo Hide Item"));
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] { return f.row(block, QStringLiteral("check")) != nullptr; }));
    // Offline nothing is confirmed, so operations pile up. A restore is queued as an operation of
    // its own and does not cancel the hide before it: two items, each hidden and restored, make 4.
    EXPECT_EQ(block->model()->projection().pendingOperationIDs.size(), 4u); // hide, restore, hide, restore
    // Cleared while the window and the stack are both still alive, so that the shared registry
    // does not keep a pointer to a destroyed stack.
    CaptureGuideCommandRegistry::shared().setUndoStack(f.window.get(), nullptr);
}

// Guards against the footer and the undo stack drifting apart when both can undo the same hide.
TEST(CaptureGuideBlock, TheFooterUndoTakesItsHideOffTheStack)
{
    CaptureGuideViewsFixture f;
    QUndoStack stack;
    CaptureGuideCommandRegistry::shared().setUndoStack(f.window.get(), &stack);
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(blockLoadedOffline(f, block));
    ASSERT_TRUE(f.activate());

    // Hide two items; the footer brings back the second, the stack's next undo the first.
    for (const char* id : {"check", "single"}) {
        // Each row is fetched afresh in its own pass, since hiding the previous item changes the
        // block's rows.
        CaptureGuideRow* row = f.row(block, QString::fromLatin1(id));
        ASSERT_TRUE(row) << id;
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Delete);
        ASSERT_TRUE(f.waitFor([&] { return !f.row(block, QString::fromLatin1(id)); })) << id;
    }
    ASSERT_EQ(stack.count(), 2);
    ASSERT_TRUE(f.waitFor([&] { return f.child(block, QStringLiteral("captureGuide.undo")) != nullptr; }));
    QTest::mouseClick(f.child<QPushButton>(block, QStringLiteral("captureGuide.undo")), Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] { return f.row(block, QStringLiteral("single")) != nullptr; }));
    // Two hides put the index at 2 and the footer's undo must bring it to 1. If the footer
    // restored the item without the stack, the index would stay at 2 and the next undo would aim
    // at "single" again instead of "check".
    EXPECT_EQ(stack.index(), 1) << "the footer's undo is the stack's";
    ASSERT_TRUE(stack.canUndo());
    stack.undo();
    ASSERT_TRUE(f.waitFor([&] { return f.row(block, QStringLiteral("check")) != nullptr; }));
    EXPECT_FALSE(stack.canUndo());
    CaptureGuideCommandRegistry::shared().setUndoStack(f.window.get(), nullptr);
}

// The same two results as the audio chip and the Delete key, reached by action name alone. No
// window activation or keyboard focus is needed for this route.
TEST(CaptureGuideBlock, ARowOffersHideAndShowSourceToAssistiveTechnology)
{
    CaptureGuideViewsFixture f;
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(blockLoadedOffline(f, block));
    CaptureGuideRow* photo = f.row(block, QStringLiteral("photo"));
    ASSERT_TRUE(photo);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(photo);
    ASSERT_TRUE(accessible);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains(QStringLiteral("Hide Item")));
    EXPECT_TRUE(actions->actionNames().contains(QStringLiteral("Show Source")));

    // Show Source comes first because Hide Item removes the row, and with it the interface these
    // calls go through.
    actions->doAction(QStringLiteral("Show Source"));
    ASSERT_TRUE(f.inspector.target());
    EXPECT_EQ(f.inspector.target()->id(), QStringLiteral("photo/transcript-10000-15000"));
    actions->doAction(QStringLiteral("Hide Item"));
    ASSERT_TRUE(f.waitFor([&] { return !f.row(block, QStringLiteral("photo")); }));
    EXPECT_EQ(block->model()->undoItemID(), QStringLiteral("photo"));
}

TEST(CaptureGuideBlock, SpaceAnswersAFocusedCheckboxAndOptionsAnswerQuestions)
{
    CaptureGuideViewsFixture f;
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(blockLoadedOffline(f, block));
    // The key press below depends on keyboard focus, which needs an active window.
    ASSERT_TRUE(f.activate());
    CaptureGuideRow* check = f.row(block, QStringLiteral("check"));
    EXPECT_EQ(check->accessibleName(), QStringLiteral("Gate closed, checkbox"));
    EXPECT_EQ(check->property("accessibilityValue").toString(), QStringLiteral("Not checked"));
    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Space);
    ASSERT_TRUE(f.waitFor([&] {
        // The row is looked up on every poll, with a null check, because an answer may replace the
        // row and leave the earlier pointer stale.
        CaptureGuideRow* now = f.row(block, QStringLiteral("check"));
        return now && now->property("accessibilityValue").toString() == QStringLiteral("Checked");
    }));

    // The second option of the single select, then the first of the multiple select.
    CaptureGuideRow* single = f.row(block, QStringLiteral("single"));
    // The buttons share one object name, so they are told apart by position: index 1 is the one
    // announced as "option 2 of 3".
    auto options = single->findChildren<QAbstractButton*>(QStringLiteral("captureGuideOption"));
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[1]->accessibleName(), QStringLiteral("Label b, option 2 of 3"));
    QTest::mouseClick(options[1], Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] {
        return f.row(block, QStringLiteral("single"))->property("accessibilityValue").toString() == QStringLiteral("Answered: Label b");
    }));
    // Tapping the chosen option clears it; "Clear answer" shows only while something is chosen.
    EXPECT_TRUE(f.child(f.row(block, QStringLiteral("single")), QStringLiteral("captureGuideRow.clearAnswer")));
    // Clearing is announced as "Answer cleared", which is its own state and not a return to
    // silence. The button goes away with the answer.
    QTest::mouseClick(f.child(f.row(block, QStringLiteral("single")), QStringLiteral("captureGuideRow.clearAnswer")), Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] {
        return f.row(block, QStringLiteral("single"))->property("accessibilityValue").toString() == QStringLiteral("Answer cleared");
    }));
    EXPECT_FALSE(f.child(f.row(block, QStringLiteral("single")), QStringLiteral("captureGuideRow.clearAnswer")));
}

// The footer shows one state at a time: conflict first, then failure, then syncing. The test
// starts with all three due and removes them from the top.
TEST(CaptureGuideBlock, TheConflictBannerComesBeforeTheFailedOne)
{
    CaptureGuideViewsFixture f;
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(blockLoaded(block));
    CaptureGuideViewModel* model = block->model();
    // This is a copy, so edits to it take effect only through setProjection. The block redraws
    // within that call, which is why the checks here do not wait.
    auto projection = model->projection();
    projection.conflictedResponses[QStringLiteral("check")] = QStringLiteral("op-1");
    projection.failedResponses[QStringLiteral("single")] = QStringLiteral("op-2");
    // Both operations also count as pending, so the syncing line would be due as well. It must
    // stay out of sight while a banner is shown.
    projection.pendingOperationIDs = {QStringLiteral("op-1"), QStringLiteral("op-2")};
    model->setProjection(projection);
    EXPECT_TRUE(f.child(block, QStringLiteral("captureGuide.conflictBanner")));
    EXPECT_FALSE(f.child(block, QStringLiteral("captureGuide.failedBanner")));
    EXPECT_FALSE(f.child(block, QStringLiteral("captureGuide.syncing")));
    CaptureGuideRow* check = f.row(block, QStringLiteral("check"));
    EXPECT_TRUE(f.child(check, QStringLiteral("captureGuideRow.conflictNote")));
    // A conflicted answer locks its control until the conflict is settled, while the failed answer
    // on "single" shows only a note in its own row.
    EXPECT_FALSE(f.child<QAbstractButton>(check, QStringLiteral("captureGuideRow.check"))->isEnabled());
    EXPECT_TRUE(f.child(f.row(block, QStringLiteral("single")), QStringLiteral("captureGuideRow.syncFailure")));

    projection.conflictedResponses.clear();
    model->setProjection(projection);
    EXPECT_FALSE(f.child(block, QStringLiteral("captureGuide.conflictBanner")));
    EXPECT_TRUE(f.child(block, QStringLiteral("captureGuide.failedBanner")));
    // The pending ids were never removed, so with both banners gone the syncing line finally
    // appears.
    projection.failedResponses.clear();
    model->setProjection(projection);
    EXPECT_TRUE(f.child(block, QStringLiteral("captureGuide.syncing")));
}

// Sets up every owner control first and then takes access away, so that their absence can only
// come from the change of access.
TEST(CaptureGuideBlock, AReaderGetsNoControls)
{
    CaptureGuideViewsFixture f;
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(blockLoaded(block));
    ASSERT_TRUE(f.activate());
    CaptureGuideViewModel* model = block->model();
    auto projection = model->projection();
    // One hidden item and an item to undo are what make the footer offer "restore all" and "undo"
    // to an owner.
    projection.snapshot.sections[0].items[1].hidden = true;
    model->setProjection(projection);
    model->setUndoItemID(QStringLiteral("single"));
    EXPECT_TRUE(f.child(block, QStringLiteral("captureGuide.restoreAll")));
    model->setAccess(Access::readOnly);
    EXPECT_FALSE(f.child(block, QStringLiteral("captureGuide.addNote")));
    EXPECT_FALSE(f.child(block, QStringLiteral("captureGuide.undo")));
    EXPECT_FALSE(f.child(block, QStringLiteral("captureGuide.restoreAll")));
    // A reader may still see how many items are hidden, just not bring them back.
    EXPECT_TRUE(f.child(block, QStringLiteral("captureGuide.hiddenCount")));
    auto* status = f.child(block, QStringLiteral("captureGuide.statusLine"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->property("symbolName").toString(), QStringLiteral("lock"));
    CaptureGuideRow* check = f.row(block, QStringLiteral("check"));
    EXPECT_FALSE(f.child<QAbstractButton>(check, QStringLiteral("captureGuideRow.check"))->isEnabled());
    check->setFocus(Qt::TabFocusReason);
    // Both keys are sent to a focused row and must do nothing. The proof comes at the end of the
    // test, where no request was sent and the row is still there.
    QTest::keyClick(check, Qt::Key_Space);
    QTest::keyClick(check, Qt::Key_Delete);
    // The menu is made without a parent, so the test owns it and the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(check->makeContextMenu(nullptr));
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("captureGuideRow.menu.hide"))->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("captureGuideRow.menu.showSource"))->isEnabled());
    menu->findChild<QAction*>(QStringLiteral("captureGuideRow.menu.copy"))->trigger();
    EXPECT_EQ(f.clipboard->texts, (std::vector<QString>{QStringLiteral("Gate closed")}));
    // Settling first gives a wrongly queued edit time to reach the service. An empty list read too
    // early would prove nothing.
    EXPECT_TRUE(f.engine.settle());
    EXPECT_TRUE(f.engine.api.sent.empty());
    EXPECT_TRUE(f.row(block, QStringLiteral("check")));
}

TEST(CaptureGuideBlock, TheAddNoteSheetKeepsItsLimitAndShowsFailures)
{
    CaptureGuideViewsFixture f;
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(blockLoaded(block));
    QTest::mouseClick(f.child(block, QStringLiteral("captureGuide.addNote")), Qt::LeftButton);
    CaptureGuideAddNoteSheet* sheet = block->addNoteSheet();
    ASSERT_TRUE(sheet);
    auto* text = sheet->findChild<QPlainTextEdit*>(QStringLiteral("captureGuideAddNote.text"));
    auto* save = sheet->findChild<QPushButton*>(QStringLiteral("captureGuideAddNote.save"));
    auto* section = sheet->findChild<QComboBox*>(QStringLiteral("captureGuideAddNote.section"));
    EXPECT_EQ(section->count(), 1); // the test guide's section ids are not UUIDs: only "Notes"
    EXPECT_EQ(section->itemText(0), QStringLiteral("Notes"));
    // 4001 characters is already too long, and the sheet answers by disabling Save, not by cutting
    // the text.
    text->setPlainText(QString(4001, QLatin1Char('x')));
    EXPECT_FALSE(save->isEnabled());
    text->setPlainText(QStringLiteral("  Bring the ladder  "));
    EXPECT_TRUE(save->isEnabled());

    // Access is lost while the sheet is open. Save stays clickable and the refusal comes back as
    // an error, after which the sheet must still hold the text exactly as typed, spaces included,
    // for another try.
    block->model()->setAccess(Access::readOnly);
    QTest::mouseClick(save, Qt::LeftButton);
    const QString owner = QStringLiteral("You can read these notes, but only the capture’s owner can change them.");
    ASSERT_TRUE(f.waitFor([&] { return sheet->error() == owner; }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("  Bring the ladder  "));

    // Offline the note is queued and the sheet closes at once.
    block->model()->setAccess(Access::owner);
    f.engine.coordinator.setOnline(false);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] { return !block->isAddingNote(); }));
    // The queued note appears in the projection without its outer spaces: "  Bring the ladder  "
    // becomes "Bring the ladder".
    const auto notes = block->model()->projection().snapshot.items();
    ASSERT_TRUE(std::any_of(notes.begin(), notes.end(), [](const CaptureGuideItem& item) { return item.title == QStringLiteral("Bring the ladder"); }));
}

TEST(CaptureGuideBlock, WithoutAnAccountTheSheetAsksToSignIn)
{
    // The false argument gives a fixture without an account. Access is then set to owner by hand
    // so that the sheet opens and the refusal comes from saving.
    CaptureGuideViewsFixture f(false);
    auto* block = f.block(blockCapture);
    block->model()->setAccess(Access::owner);
    block->setAddingNote(true);
    CaptureGuideAddNoteSheet* sheet = block->addNoteSheet();
    sheet->findChild<QPlainTextEdit*>(QStringLiteral("captureGuideAddNote.text"))->setPlainText(QStringLiteral("note"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("captureGuideAddNote.save")), Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] { return sheet->error().has_value(); }));
    EXPECT_EQ(*sheet->error(), QStringLiteral("Sign in to change Live notes."));
    // A failed save must not close the sheet, or the typed note would be lost.
    EXPECT_TRUE(block->isAddingNote());
    auto* error = sheet->findChild<QWidget*>(QStringLiteral("captureGuideAddNote.error"));
    EXPECT_TRUE(error->isVisible());
}

TEST(CaptureGuideBlock, ThePopoverListsAndRestoresHiddenItems)
{
    CaptureGuideViewsFixture f;
    auto* block = f.block(blockCapture);
    ASSERT_TRUE(blockLoadedOffline(f, block));
    // Taken by value, because hiding removes the row that holds the item.
    const CaptureGuideItem multi = f.row(block, QStringLiteral("multi"))->inputs().item;
    block->hide(multi);
    ASSERT_TRUE(f.waitFor([&] { return f.child(block, QStringLiteral("captureGuide.hiddenCount")) != nullptr; }));
    QTest::mouseClick(f.child(block, QStringLiteral("captureGuide.hiddenCount")), Qt::LeftButton);
    CaptureGuideHiddenPopover* popover = block->hiddenPopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(f.waitFor([&] { return f.child(popover, QStringLiteral("captureGuideHidden.row")) != nullptr; }));
    EXPECT_FALSE(f.child(popover, QStringLiteral("captureGuideHidden.empty")));
    QTest::mouseClick(f.child(popover, QStringLiteral("captureGuideHidden.restore")), Qt::LeftButton);
    // Restoring the last item swaps the list for the empty note and leaves the popover open.
    ASSERT_TRUE(f.waitFor([&] { return f.child(popover, QStringLiteral("captureGuideHidden.empty")) != nullptr; }));
    EXPECT_TRUE(popover->isVisible());
    // The restore also drops the pending undo, so the footer does not offer to bring back an item
    // that is already there.
    EXPECT_FALSE(block->model()->undoItemID());
    EXPECT_TRUE(f.row(block, QStringLiteral("multi")));
}

} // namespace CaptureGuideBlockTests
