/*
 * Drives a live ArtifactDocumentView with simulated mouse and keyboard input and compares what it
 * shows and reports with exact expectations. A builder makes a DocumentSnapshot, DocumentViewRig
 * shows it in an active window, the test acts on widgets found by object name, and the rig's
 * ChangeRecorder collects the changes the view emits. Those changes do not flow back into the
 * snapshot: a refresh is played by altering the test's own copy and handing it over with
 * setInputs(). Keyboard steps need the window active first, and results are read after settle().
 * Widgets that must survive a refresh are compared by pointer with those found before it.
 */
#include "DocumentEvidenceViewsTestSupport.h"
#include "DocumentFieldViewsTestSupport.h"

#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>
#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentEntryPage.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldEditor.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentItemView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentRepeatableGroup.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>

#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <KestraneTestSupport/LocalPicture.h>

#include <QAbstractButton>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <memory>

using namespace DocumentFieldViewsTestSupport;
using KestraneFoundation::Json;

namespace {

// The revisions come from the support helper: the expected changes below quote value revision 3
// and definition revision 7 for items built this way. A test that moves a revision on therefore
// uses 4 or 8.
DocumentItem answeredNote(int id, const QString& title, const QString& text)
{
    return fieldItem(id, title, fieldDefinition(DocumentComponentKind::note), answeredText(text));
}

// The value defaults to unchecked, so one click on the row must report data true.
DocumentItem answeredCheck(int id, const QString& title, bool value = false)
{
    return fieldItem(id, title, fieldDefinition(DocumentComponentKind::checkbox), answered(DocumentJSON::fromBool(value)));
}

// The destructor body runs before the members are destroyed, so a change emitted while the sheets
// are dismissed still finds the recorder alive. A test that passes its own callbacks in the
// environment declares what they capture before the rig, for the same reason.
struct DocumentViewRig {
    SheetKitTestSupport::ActiveHost host;
    ChangeRecorder recorder;
    // A plain pointer to a view handed to the host with hold(). One test later moves the view to
    // another window and deletes that window, after which this pointer must not be used.
    ArtifactDocumentView* view = nullptr;

    // Builds a complete set of inputs with a new options map on each call. setInputs() replaces
    // the set as a whole, so a test that wants a focus request, a pending item or a lost edit
    // right must set it on the result before passing it on. The document is taken by value, which
    // leaves the caller's copy free to change.
    ArtifactDocumentView::Inputs inputs(DocumentSnapshot document)
    {
        ArtifactDocumentView::Inputs in;
        in.document = std::move(document);
        in.editable = true;
        in.firstSectionTopSpacing = 12;
        in.options = std::make_shared<DocumentOptionsMap>();
        in.actions = recorder.actions();
        return in;
    }
    // The environment goes in here, at construction; a refresh passes inputs and no environment. A
    // test that needs capture mode, source callbacks or delivery marks therefore sets them up
    // before calling this. The window must become active, since the rename tests depend on
    // keyboard focus.
    ArtifactDocumentView* show(DocumentSnapshot document,
                               DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment())
    {
        view = host.hold(new ArtifactDocumentView(environment, inputs(std::move(document))));
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // this function returns the view.
        EXPECT_TRUE(host.showActive());
        return view;
    }
    // The document as a later snapshot brings it.
    void refresh(DocumentSnapshot& document, const std::function<void(DocumentSnapshot&)>& change)
    {
        // The change is made in the caller's document, not in a copy. Expectations written after a
        // refresh can then read the current revision from it, and a second refresh builds on the
        // first.
        change(document);
        view->setInputs(inputs(document));
        settle();
    }
    // Sheets are top-level windows, so they are looked up through the application and not under
    // the host. Without this a sheet left open by one case would be counted or focused in the
    // next. The search covers the whole application, so a second rig alive at the same time would
    // lose its sheets too.
    ~DocumentViewRig()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<KestraneSheetFrame*>(widget))
                sheet->dismiss();
        settle();
    }
};

// Section 100 holds an unchecked box (1) and a note (2); section 200 holds a checked box (4) and a
// hidden note (3). A hidden item stays in its section's list and differs by its flag, so
// sections[1] has two items of which one shows in place. Section 100 has its title marked
// editable.
DocumentSnapshot twoSections()
{
    DocumentSection site = fieldSection(100, QStringLiteral("Site"), {answeredCheck(1, QStringLiteral("Gate locked")),
                                                                      answeredNote(2, QStringLiteral("Access"), QStringLiteral("North road"))});
    site.titleEditable = true;
    DocumentItem hidden = answeredNote(3, QStringLiteral("Weather"), QStringLiteral("Rain"));
    hidden.hidden = true;
    DocumentSection safety = fieldSection(200, QStringLiteral("Safety"), {answeredCheck(4, QStringLiteral("Harness checked"), true), hidden});
    return fieldDocument({site, safety});
}

} // namespace

// Four gestures must give four changes in this order, compared as one list, so an extra, missing
// or repeated change fails too. The view gets no refresh in between, so the revisions quoted are
// those of the first snapshot: 3 for values and 4 for the section.
TEST(ArtifactDocumentViewTests, EditsLeaveAsExactChanges)
{
    DocumentViewRig rig;
    rig.show(twoSections());

    // A checkbox toggle.
    QTest::mouseClick(rig.view->itemView(fieldID(1))->fieldView()->rowButton(), Qt::LeftButton);
    // Hiding an item and restoring a hidden one carry the value revision.
    std::unique_ptr<QMenu> menu(rig.view->itemView(fieldID(2))->contextMenu());
    // The caller owns the menu that contextMenu() returns, hence the unique_ptr. The count is
    // asserted because index 0 is used right after it.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Hide Access"));
    menu->actions()[0]->trigger();
    // A hidden item has no view while the hidden group is collapsed, so the group has to be opened
    // before item 3 can be looked up and restored.
    rig.view->setShowsHidden(true);
    settle();
    DocumentItemView* hidden = rig.view->hiddenItemView(fieldID(3));
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->findChild<QLabel*>(QStringLiteral("document.item.hidden"))->text(), QStringLiteral("Hidden: Weather"));
    QTest::mouseClick(hidden->findChild<QAbstractButton*>(QStringLiteral("document.item.restore")), Qt::LeftButton);
    // A section renamed to 200 characters keeps the first 160.
    auto* heading = rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + QString::fromStdString(fieldIDText(100)).toUpper());
    // Object names carry the ID in upper case, while the JSON of a change carries it as
    // fieldIDText() gives it. A lookup with the wrong case finds nothing.
    ASSERT_NE(heading, nullptr);
    auto* title = heading->findChild<DocumentEditableTitle*>();
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title->titleButton(), Qt::LeftButton);
    ASSERT_NE(title->input(), nullptr);
    // The text goes in at once, 40 characters over the limit, and Return commits it. The expected
    // title is 160 times 'x': an overlong name is cut and still sent, not refused.
    title->input()->setText(QString(200, QLatin1Char('x')));
    QTest::keyClick(title->input(), Qt::Key_Return);
    settle();

    const std::vector<Json> expected{
        setValueJSON(1, 3, Json::parse(R"({"state":"answered","data":true})")),
        Json{{"kind", "set_visibility"}, {"itemId", fieldIDText(2)}, {"expectedValueRevision", 3}, {"hidden", true}},
        Json{{"kind", "set_visibility"}, {"itemId", fieldIDText(3)}, {"expectedValueRevision", 3}, {"hidden", false}},
        Json{{"kind", "rename_section"}, {"sectionId", fieldIDText(100)}, {"expectedSectionRevision", 4},
             {"title", std::string(160, 'x')}},
    };
    EXPECT_EQ(rig.recorder.json(), expected);
}

// renameChange() is static and takes the item, the document's right to rename and a callback, so
// the rule is tested without a window. Three conditions must hold together: the document allows
// renames, the item reports its title as editable, and the user owns its definition. A title whose
// editability is not reported counts as not editable.
TEST(ArtifactDocumentViewTests, ItemRenamesAreNormalisedAndOfferedOnlyWhereAllowed)
{
    struct Case {
        const char* name;
        bool renames;
        std::optional<bool> reported;
        DocumentDefinitionOwner owner;
        bool offered;
    };
    for (const Case& c : std::vector<Case>{{"user item", true, true, DocumentDefinitionOwner::user, true},
                                           {"not reported", true, std::nullopt, DocumentDefinitionOwner::user, false},
                                           {"action-owned", true, true, DocumentDefinitionOwner::action, false},
                                           {"document not editable", false, true, DocumentDefinitionOwner::user, false}}) {
        SCOPED_TRACE(c.name);
        DocumentItem item = answeredNote(1, QStringLiteral("Access"), QStringLiteral("North road"));
        item.reportedTitleEditable = c.reported;
        item.definitionOwner = c.owner;
        std::vector<DocumentChange> changes;
        auto rename = DocumentItemView::renameChange(item, c.renames, [&](const DocumentChange& change) { changes.push_back(change); });
        // An empty result is how renameChange() says that no rename is offered, so the cases
        // without one stop here and do not call it.
        EXPECT_EQ(bool(rename), c.offered);
        if (!rename)
            continue;
        // The blank title comes first, while the list is still empty. The count of one after the
        // second call then shows that the blank one added nothing, either at once or later.
        rename(QStringLiteral("   \t "));
        EXPECT_TRUE(changes.empty()) << "a blank title renames nothing";
        rename(QStringLiteral("  Site   access road "));
        // Outer spaces are trimmed and inner runs shrink to one space: "  Site   access road "
        // becomes "Site access road". The change quotes definition revision 7, not the value
        // revision, because a title belongs to the definition.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].toJSON(), (Json{{"kind", "rename_item"}, {"itemId", fieldIDText(1)},
                                             {"expectedDefinitionRevision", 7}, {"title", "Site access road"}}));
    }
}

// The first part covers documents without sections, where the role, photos, an attached file and
// pending output decide the message. The second covers a document that has a section but shows
// none of its items, which must not be taken for an empty one.
TEST(ArtifactDocumentViewTests, EmptyDocumentsAndHiddenItemsReadAsTheUserSeesThem)
{
    struct Case {
        const char* name;
        DocumentRole role;
        bool hasPhotos;
        bool hasFile;
        bool processing;
        // No value means that the message label must not exist at all, which is a stricter demand
        // than an empty text.
        std::optional<QString> message;
    };
    for (const Case& c : std::vector<Case>{
             {"output", DocumentRole::output, false, false, false, QStringLiteral("This document has no content yet.")},
             {"output with a file", DocumentRole::output, false, true, false, QStringLiteral("No notes added to this file yet.")},
             {"output on its way", DocumentRole::output, false, false, true, QStringLiteral("Your summary is on its way.")},
             {"output with photos", DocumentRole::output, true, false, false, std::nullopt},
             {"live notes", DocumentRole::liveNotes, false, false, false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
        environment.documentHasPhotos = c.hasPhotos;
        environment.documentHasAttachedFile = c.hasFile;
        environment.documentOutputIsProcessing = c.processing;
        DocumentViewRig rig;
        rig.show(fieldDocument({}, c.role), environment);
        auto* message = rig.view->findChild<QLabel*>(QStringLiteral("document.empty-message"));
        // Both sides are optionals, so one comparison tells apart a missing label, a label with
        // the wrong words and a label where none belongs.
        EXPECT_EQ(message ? std::optional(message->text()) : std::nullopt, c.message);
        EXPECT_EQ(rig.view->objectName(),
                  c.role == DocumentRole::output ? QStringLiteral("document.output") : QStringLiteral("document.live_notes"));
    }

    // Sections whose items are all hidden: no message, no section, the group collapsed with its count.
    DocumentItem a = answeredNote(1, QStringLiteral("A"), QStringLiteral("a"));
    DocumentItem b = answeredNote(2, QStringLiteral("B"), QStringLiteral("b"));
    a.hidden = b.hidden = true;
    DocumentViewRig rig;
    rig.show(fieldDocument({fieldSection(100, QStringLiteral("Only"), {a, b})}));
    EXPECT_EQ(rig.view->findChild<QLabel*>(QStringLiteral("document.empty-message")), nullptr);
    auto* toggle = rig.view->findChild<QAbstractButton*>(QStringLiteral("document.hidden-items"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("2 hidden items"));
    // While the group is collapsed, item 1 has neither an ordinary view nor a hidden one. Code
    // that looks up a view has to expect null for an item that is in the document.
    EXPECT_EQ(rig.view->itemView(fieldID(1)), nullptr);
    EXPECT_EQ(rig.view->hiddenItemView(fieldID(1)), nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_TRUE(rig.view->showsHidden());
    EXPECT_NE(rig.view->hiddenItemView(fieldID(2)), nullptr);
}

// Follows one view through three sets of inputs: an editor is opened, the value moves under it,
// then the item vanishes. The pointers taken at the start are compared later, because open editors
// and drafts hang on the item's view and would be lost if it were rebuilt.
TEST(ArtifactDocumentViewTests, StateSurvivesASnapshotRefresh)
{
    DocumentViewRig rig;
    DocumentSnapshot document = twoSections();
    rig.show(document);
    rig.view->setShowsHidden(true);
    DocumentItemView* access = rig.view->itemView(fieldID(2));
    DocumentFieldView* field = access->fieldView();
    // An editor opened by a request, and a title being renamed elsewhere.
    ArtifactDocumentView::Inputs focused = rig.inputs(document);
    // The focus names item 2 and carries the request ID 700; with true as its last value it opens
    // the field's editor. The field remembers the ID it has handled, so the same request can
    // arrive again with a later snapshot without opening a second sheet.
    focused.focus = DocumentFieldFocus{fieldID(2), std::nullopt, fieldID(700), true};
    rig.view->setInputs(std::move(focused));
    settle();
    ASSERT_TRUE(field->draft());
    // Planted directly in the view's drafts, with no input on screen, for an item other than the
    // one being edited. It shows that a refresh keeps a draft as long as its item can still be
    // renamed.
    rig.view->titleDraft(fieldID(1)).set(DocumentTitleDraft(QStringLiteral("Gate locked")));

    // The service answers with a moved value and revision; the request is sent again.
    document.sections[0].items[1].value = answeredText(QStringLiteral("South road"));
    // Value and revision move together, from 3 to 4, as they do when another client has stored a
    // value.
    document.sections[0].items[1].valueRevision = 4;
    ArtifactDocumentView::Inputs refreshed = rig.inputs(document);
    refreshed.focus = DocumentFieldFocus{fieldID(2), std::nullopt, fieldID(700), true};
    rig.view->setInputs(std::move(refreshed));
    settle();
    EXPECT_EQ(rig.view->itemView(fieldID(2)), access) << "the item keeps its view";
    EXPECT_EQ(access->fieldView(), field);
    EXPECT_TRUE(field->draft());
    // The snapshot is at 4 by now. Keeping 3 makes a later save quote the revision the user
    // started from, so that a newer value is not overwritten unnoticed.
    EXPECT_EQ(field->draft()->revision, 3) << "the draft stays the one the editor opened on";
    EXPECT_EQ(field->handledEditRequest(), fieldID(700));
    EXPECT_EQ(openSheetCount(), 1) << "the same request opens nothing more";
    EXPECT_TRUE(rig.view->showsHidden());
    EXPECT_EQ(rig.view->titleDrafts().count(fieldID(1)), 1u);
    EXPECT_NE(rig.view->hiddenItemView(fieldID(3)), nullptr);

    // A vanished item's view goes; its editor stays to say so until closed.
    document.sections[0].items.pop_back();
    rig.view->setInputs(rig.inputs(document));
    settle();
    // itemView() no longer finds item 2, yet the field pointer stays usable: the view is taken out
    // of the document but kept alive for as long as its editor sheet is open.
    EXPECT_EQ(rig.view->itemView(fieldID(2)), nullptr);
    EXPECT_EQ(openSheetCount(), 1);
    ASSERT_TRUE(field->editor());
    EXPECT_TRUE(field->editor()->isUnavailable());
    QTest::mouseClick(field->editorSheet()->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(openSheetCount(), 0) << "unchanged, it closes without asking";
}

// Focus and pending items are both addressed by item ID, so each must leave the other items alone:
// the focus goes to item 4 and the lock to item 1.
TEST(ArtifactDocumentViewTests, AFocusReachesOnlyItsItemAndPendingItemsAreLocked)
{
    DocumentViewRig rig;
    DocumentSnapshot document = twoSections();
    ArtifactDocumentView::Inputs in = rig.inputs(document);
    in.focus = DocumentFieldFocus{fieldID(4), std::nullopt, fieldID(701), false};
    in.pendingItems = {fieldID(1)};
    // Built by hand and not with show(), so that the focus and the pending item are there from
    // construction on. The view is stored in the rig as well, for the checks that follow.
    rig.view = rig.host.hold(new ArtifactDocumentView(SheetKitTestSupport::distinctEnvironment(), std::move(in)));
    ASSERT_TRUE(rig.host.showActive());
    EXPECT_TRUE(rig.view->itemView(fieldID(4))->focusMark());
    EXPECT_FALSE(rig.view->itemView(fieldID(1))->focusMark());
    EXPECT_FALSE(rig.view->itemView(fieldID(1))->inputs().editable);
    // A pending item locks its value, not its title: editable is false while renames stays true.
    // Merging the two flags would block renames during a pending store.
    EXPECT_TRUE(rig.view->itemView(fieldID(1))->inputs().renames);
    EXPECT_FALSE(rig.view->itemView(fieldID(1))->fieldView()->rowButton()->isEnabled());
    // For an item in the document, scrollTarget() is given the bare ID as fieldIDText() writes it.
    // An outline row is asked for by its full object name, with the ID in upper case.
    EXPECT_NE(rig.view->scrollTarget(QString::fromStdString(fieldIDText(4))), nullptr);
}

// Delivery marks come from the environment, keyed by section ID. Three states share two looks: an
// unconfirmed delivery has the suffix, symbol and hint of one not sent, and differs in its label,
// "Not confirmed". Code that treats the two as the same state would read out the wrong name.
TEST(ArtifactDocumentViewTests, SectionDeliveryMarksReadTheirState)
{
    struct Case {
        DocumentRowDelivery::State state;
        QString suffix;
        QString label;
        QString hint;
    };
    for (const Case& c : std::vector<Case>{{DocumentRowDelivery::State::sent, ".sent", "Sent", "Shows when it was sent"},
                                           {DocumentRowDelivery::State::notSent, ".not-sent", "Not sent", "Shows why"},
                                           {DocumentRowDelivery::State::unconfirmed, ".not-sent", "Not confirmed", "Shows why"}}) {
        SCOPED_TRACE(c.label.toStdString());
        std::vector<QUuid> opened;
        DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
        environment.documentRowDeliveries[fieldID(200)] = DocumentRowDelivery{c.state, {}, {}, {}};
        // The callback holds a reference to opened, which is declared before the rig and so
        // outlives the view that calls it. The click must pass the ID of the section, 200, not
        // that of an item in it.
        environment.documentRowDeliveryOpen = [&](const QUuid& id) { opened.push_back(id); };
        DocumentViewRig rig;
        rig.show(twoSections(), environment);
        auto* mark = rig.view->findChild<QAbstractButton*>(
            QStringLiteral("document.section.") + QString::fromStdString(fieldIDText(200)).toUpper() + c.suffix);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->property("symbol").toString(),
                  c.state == DocumentRowDelivery::State::sent ? QStringLiteral("checkmark.circle") : QStringLiteral("xmark.circle"));
        EXPECT_EQ(mark->accessibleName(), c.label);
        EXPECT_EQ(mark->accessibleDescription(), c.hint);
        QTest::mouseClick(mark, Qt::LeftButton);
        EXPECT_EQ(opened, (std::vector<QUuid>{fieldID(200)}));
    }
}

namespace {

// The view writes IDs in upper case in its object names. Lookups by name go through this helper;
// changes and expected JSON use fieldIDText() unaltered.
QString upperID(int n)
{
    return QString::fromStdString(fieldIDText(n)).toUpper();
}

// Site holds a note with a header photo still processing and nothing
// answered yet; Visits holds a log of one visit.
DocumentSnapshot siteAndVisits()
{
    // Tests reach these items by index: sections[0].items[0] is item 1, sections[0].items[1] is
    // item 2, and sections[1].items[0] is the group 10 with its row 11. A new item put in front
    // would silently point the refreshes at another one. Item 1 does not report an editable title;
    // items 2 and 10 do.
    DocumentItem gate = fieldItem(1, QStringLiteral("Gate code"), fieldDefinition(DocumentComponentKind::note));
    gate.valueOwner = DocumentValueOwner::user;
    DocumentItem access = fieldItem(2, QStringLiteral("Access"), fieldDefinition(DocumentComponentKind::note));
    access.valueOwner = DocumentValueOwner::user;
    access.reportedTitleEditable = true;
    // Left in processing so that a refresh can make it available. itemRefreshes() writes to
    // evidence[0], so an item passed to it needs at least one entry.
    access.evidence = {DocumentEvidenceViewsTestSupport::mediaEvidence(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"),
                                                                       DocumentEvidenceStatus::processing)};
    DocumentSection site = fieldSection(100, QStringLiteral("Site"), {gate, access});
    site.titleEditable = true;

    DocumentDefinition log = fieldDefinition(DocumentComponentKind::repeatableGroup);
    log.columns = std::vector<DocumentColumn>{fieldColumn(QStringLiteral("place"), QStringLiteral("Place"), DocumentComponentKind::note)};
    DocumentItem visits = fieldItem(10, QStringLiteral("Site visits"), log, answered(DocumentJSON::fromArray({})), 8);
    visits.reportedTitleEditable = true;
    visits.rows = {fieldRow(11, 0, {fieldCell(111, QStringLiteral("place"), answeredText(QStringLiteral("North gate")))})};
    // The group gets the same evidence as item 2, so that itemRefreshes() works for either of
    // them.
    visits.evidence = access.evidence;
    return fieldDocument({site, fieldSection(200, QStringLiteral("Visits"), {visits})});
}

// What other clients and the capture do to a document while the user is in it.
struct Refresh {
    const char* name;
    std::function<void(DocumentSnapshot&)> apply;
};

// Lists three refreshes that touch the title, the section and the evidence of an item but leave
// its value alone, so an open editor has no reason to lose its text. The indices are captured by
// value because the functions outlive this call. The rename has to stay first: a later test takes
// entry 0 for it.
std::vector<Refresh> itemRefreshes(std::size_t section, std::size_t item)
{
    return {
        {"the item renamed elsewhere",
         [=](DocumentSnapshot& d) {
             d.sections[section].items[item].title = QStringLiteral("Renamed elsewhere");
             // A title belongs to the definition, so a rename elsewhere moves this revision, from
             // 7 to 8 for a plain item, and leaves the value revision as it was.
             d.sections[section].items[item].definitionRevision = 8;
         }},
        {"its section renamed", [=](DocumentSnapshot& d) { d.sections[section].title = QStringLiteral("Renamed section"); }},
        {"its header photo ready",
         [=](DocumentSnapshot& d) { d.sections[section].items[item].evidence[0].status = DocumentEvidenceStatus::available; }},
    };
}

// Gives null when nothing has the focus and also when the focus is on another kind of widget. The
// waits below rely on this to tell that a rename input has really opened.
DocumentInlineTextInput* focusedInput()
{
    return qobject_cast<DocumentInlineTextInput*>(QApplication::focusWidget());
}

} // namespace

// An answered item, a moved revision and a new title each reach the heading through a refresh. In
// none of the cases may the heading be rebuilt, because the half-typed title, the cursor and the
// focus live in its input.
TEST(ArtifactDocumentViewTests, ASectionTitleBeingEditedOutlivesARefresh)
{
    std::vector<Refresh> refreshes{
        {"an item of the section answered during the capture",
         [](DocumentSnapshot& d) {
             d.sections[0].items[0].value = answeredText(QStringLiteral("4411"));
             d.sections[0].items[0].valueRevision = 4;
         }},
        {"the section moved by another client", [](DocumentSnapshot& d) { d.sections[0].revision = 5; }},
        {"the section renamed by another client",
         [](DocumentSnapshot& d) {
             d.sections[0].title = QStringLiteral("Site entrance");
             d.sections[0].revision = 5;
         }},
    };
    for (const Refresh& refresh : refreshes) {
        SCOPED_TRACE(refresh.name);
        DocumentViewRig rig;
        DocumentSnapshot document = siteAndVisits();
        // Without its photo the section has neither an answer nor evidence, so the first refresh
        // takes it from empty to filled while its title is being typed.
        document.sections[0].items[1].evidence.clear();
        rig.show(document);
        auto* heading = rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(100));
        ASSERT_NE(heading, nullptr);
        // A QPointer turns null when its widget is deleted. The assertion after the refresh can
        // then detect a rebuilt title, where a plain pointer would dangle.
        QPointer<DocumentEditableTitle> title = heading->findChild<DocumentEditableTitle*>();
        ASSERT_TRUE(title);
        QTest::mouseClick(title->titleButton(), Qt::LeftButton);
        ASSERT_NE(title->input(), nullptr);
        // Moves the cursor to the end and drops a selection, so the typed " acc" is added to
        // "Site" and does not replace it.
        title->input()->end(false);
        QTest::keyClicks(title->input(), QStringLiteral(" acc"));
        ASSERT_EQ(focusedInput(), title->input());

        rig.refresh(document, refresh.apply);
        EXPECT_TRUE(rig.recorder.changes.empty()) << "nothing half-typed is sent";
        EXPECT_EQ(rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(100)), heading);
        ASSERT_TRUE(title) << "the title is kept";
        ASSERT_TRUE(title->draft());
        EXPECT_EQ(title->draft()->text, QStringLiteral("Site acc"));
        ASSERT_NE(title->input(), nullptr);
        EXPECT_EQ(focusedInput(), title->input()) << "the input keeps the focus";

        // Finished, it renames the section as it stands now.
        QTest::keyClick(title->input(), Qt::Key_Return);
        settle();
        // The revision is read after the refresh: 4 when just an item was answered, 5 in the other
        // two cases. In the last one the typed "Site acc" is sent although the section is now
        // called "Site entrance"; the user's text wins, but it quotes the current revision.
        const std::vector<Json> expected{Json{{"kind", "rename_section"}, {"sectionId", fieldIDText(100)},
                                              {"expectedSectionRevision", document.sections[0].revision},
                                              {"title", "Site acc"}}};
        EXPECT_EQ(rig.recorder.json(), expected);
    }
}

// Covers the heading in its read-only form, which must take a new title and a new colour without
// being rebuilt. It then covers the one change that does swap the title widget, from read-only to
// editable.
TEST(ArtifactDocumentViewTests, ASectionHeadingFollowsItsSectionInPlace)
{
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    DocumentViewRig rig;
    DocumentSnapshot document = siteAndVisits();
    document.sections[0].titleEditable = false;
    document.sections[0].items[1].evidence.clear();
    rig.show(document, environment);
    auto* heading = rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(100));
    ASSERT_NE(heading, nullptr);
    QPointer<QLabel> title = heading->findChild<QLabel*>(QStringLiteral("document.section-title"));
    ASSERT_TRUE(title);
    // The comparison is with the theme's text colour, so it holds whatever shade the dimming uses.
    // It becomes an equality once item 1 has an answer.
    EXPECT_NE(title->palette().color(QPalette::WindowText), environment.documentTheme.text) << "dimmed while empty";

    document.sections[0].title = QStringLiteral("Site entrance");
    document.sections[0].items[0].value = answeredText(QStringLiteral("4411"));
    rig.view->setInputs(rig.inputs(document));
    settle();
    EXPECT_EQ(rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(100)), heading);
    ASSERT_TRUE(title) << "the title is kept";
    EXPECT_EQ(title->text(), QStringLiteral("Site entrance"));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), environment.documentTheme.text) << "filled once answered";
    EXPECT_EQ(heading->property("sectionTitle").toString(), QStringLiteral("Site entrance"));

    // A section that may now be renamed gets an editable title.
    document.sections[0].titleEditable = true;
    rig.view->setInputs(rig.inputs(document));
    settle();
    // Looked up again, because the heading pointer from before need not survive the change from a
    // plain label to an editable title.
    auto* editable = rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(100));
    ASSERT_NE(editable, nullptr);
    ASSERT_NE(editable->findChild<DocumentEditableTitle*>(), nullptr);
    EXPECT_EQ(editable->findChild<DocumentEditableTitle*>()->readText(), QStringLiteral("Site entrance"));
}

// The item view, the field row, the sheet and the text box must each be the same object
// afterwards. Restoring the text into a new box would pass a check on the words alone and still
// lose the cursor and the undo history.
TEST(ArtifactDocumentViewTests, AnOpenEditorKeepsItsTypedTextThroughARefresh)
{
    for (const Refresh& refresh : itemRefreshes(0, 1)) {
        SCOPED_TRACE(refresh.name);
        DocumentViewRig rig;
        DocumentSnapshot document = siteAndVisits();
        rig.show(document);
        DocumentItemView* access = rig.view->itemView(fieldID(2));
        ASSERT_NE(access, nullptr);
        QPointer<DocumentFieldView> field = access->fieldView();
        ASSERT_TRUE(field);
        QTest::mouseClick(field->rowButton(), Qt::LeftButton);
        QPointer<KestraneSheetFrame> sheet = field->editorSheet();
        ASSERT_TRUE(sheet);
        QPointer<QPlainTextEdit> text = field->editor()->findChild<QPlainTextEdit*>(QStringLiteral("document.field.text"));
        ASSERT_TRUE(text);
        // Typed but not saved, so the text exists in the editor and nowhere in the document. The
        // empty recorder at the end shows that the refresh did not store it early.
        text->insertPlainText(QStringLiteral("Use the north road"));

        rig.refresh(document, refresh.apply);
        EXPECT_EQ(rig.view->itemView(fieldID(2)), access);
        ASSERT_TRUE(field) << "the row is kept";
        EXPECT_EQ(access->fieldView(), field.data());
        ASSERT_TRUE(sheet && sheet->isVisible()) << "the editor stays open";
        ASSERT_TRUE(text);
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Use the north road"));
        EXPECT_TRUE(rig.recorder.changes.empty());
    }
}

// Does for a group what the previous test does for a field: the entry page belongs to the group,
// so the group has to outlive the refresh for the page to stay open.
TEST(ArtifactDocumentViewTests, AnOpenEntryPageOutlivesARefreshOfItsItem)
{
    for (const Refresh& refresh : itemRefreshes(1, 0)) {
        SCOPED_TRACE(refresh.name);
        DocumentViewRig rig;
        DocumentSnapshot document = siteAndVisits();
        rig.show(document);
        QPointer<DocumentRepeatableGroup> group = rig.view->itemView(fieldID(10))->group();
        ASSERT_TRUE(group);
        QAbstractButton* summary = nullptr;
        // More than one button in the group may carry the row's name, so the one that shows is
        // picked. isVisibleTo() asks whether it would show once the group does, which does not
        // depend on the window's own state.
        for (QAbstractButton* button : group->findChildren<QAbstractButton*>(QStringLiteral("document.row.") + upperID(11)))
            if (button->isVisibleTo(group))
                summary = button;
        ASSERT_NE(summary, nullptr);
        QTest::mouseClick(summary, Qt::LeftButton);
        // The page may open after the click has returned, so the test waits for it, for up to ten
        // seconds. The sheet is asked for afresh on each try, since it is null until it exists.
        ASSERT_TRUE(QTest::qWaitFor([&] { return group->entrySheet() && group->entrySheet()->isVisible(); }, 10000));
        QPointer<KestraneSheetFrame> sheet = group->entrySheet();
        QPointer<DocumentEntryPage> page = group->entryPage();

        rig.refresh(document, refresh.apply);
        ASSERT_TRUE(group) << "the group is kept";
        EXPECT_EQ(rig.view->itemView(fieldID(10))->group(), group.data());
        EXPECT_TRUE(sheet && sheet->isVisible()) << "the page stays open";
        EXPECT_TRUE(page && group->entryPage() == page.data());
    }
}

// Two kinds of title times three refreshes give six runs. A field's label and a group's title are
// drawn by different widgets but share the drafts kept by the view under the item's ID, so the
// same rules must hold for both.
TEST(ArtifactDocumentViewTests, ARenameUnderWayOutlivesARefresh)
{
    struct Case {
        const char* name;
        int item;
        std::size_t section;
        std::size_t index;
    };
    for (const Case& c : std::vector<Case>{{"a field's label", 2, 0, 1}, {"a group's title", 10, 1, 0}}) {
        for (const Refresh& refresh : itemRefreshes(c.section, c.index)) {
            SCOPED_TRACE(std::string(c.name) + ", " + refresh.name);
            DocumentViewRig rig;
            DocumentSnapshot document = siteAndVisits();
            rig.show(document);
            DocumentItemView* item = rig.view->itemView(fieldID(c.item));
            ASSERT_NE(item, nullptr);
            QAbstractButton* rename = nullptr;
            for (QAbstractButton* button : item->findChildren<QAbstractButton*>(QStringLiteral("document.item-title")))
                if (button->isVisibleTo(item))
                    rename = button;
            ASSERT_NE(rename, nullptr);
            QTest::mouseClick(rename, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([] { return focusedInput() != nullptr; }, 10000));
            focusedInput()->end(false);
            QTest::keyClicks(focusedInput(), QStringLiteral(" ro"));
            // Read back from the input and not spelled out, since the two cases start from
            // different titles: "Access" gives "Access ro" and "Site visits" gives "Site visits
            // ro".
            const QString typed = focusedInput()->text();

            rig.refresh(document, refresh.apply);
            EXPECT_TRUE(rig.recorder.changes.empty()) << "nothing half-typed is sent";
            EXPECT_EQ(rig.view->titleDrafts().count(fieldID(c.item)), 1u) << "the rename is still under way";
            ASSERT_NE(focusedInput(), nullptr) << "the input keeps the focus";
            EXPECT_TRUE(item->isAncestorOf(focusedInput()));
            EXPECT_EQ(focusedInput()->text(), typed);

            // Finished, it renames the item as it stands now.
            QTest::keyClick(focusedInput(), Qt::Key_Return);
            settle();
            // Taken from the document after the refresh, so the expected revision follows the
            // rename made elsewhere. The typed title is still the one sent, not "Renamed
            // elsewhere".
            const auto& now = document.sections[c.section].items[c.index];
            const std::vector<Json> expected{Json{{"kind", "rename_item"}, {"itemId", fieldIDText(c.item)},
                                                  {"expectedDefinitionRevision", now.definitionRevision},
                                                  {"title", typed.toStdString()}}};
            EXPECT_EQ(rig.recorder.json(), expected);
        }
    }
}

// Closing a window takes the focus from its input, and losing the focus would end a rename. Ending
// it at once would rebuild widgets in the middle of the close, so the end is put off until events
// run again. If the window is destroyed instead, the editor is gone by then and nothing may be
// sent.
TEST(ArtifactDocumentViewTests, ATitleBeingEditedWhenItsWindowGoesEndsAfterTheWindowHasGone)
{
    struct Editor {
        const char* name;
        // Finds the button to click, by way of the view at the time of the call. It returns null
        // when there is none, which the test asserts against.
        std::function<QWidget*(ArtifactDocumentView*)> title;
        std::function<Json(const DocumentSnapshot&)> rename;
    };
    const std::vector<Editor> editors{
        {"a field's label",
         [](ArtifactDocumentView* view) -> QWidget* {
             DocumentItemView* item = view->itemView(fieldID(2));
             for (QAbstractButton* button : item->findChildren<QAbstractButton*>(QStringLiteral("document.item-title")))
                 if (button->isVisibleTo(item))
                     return button;
             return nullptr;
         },
         [](const DocumentSnapshot& d) {
             return Json{{"kind", "rename_item"}, {"itemId", fieldIDText(2)},
                         {"expectedDefinitionRevision", d.sections[0].items[1].definitionRevision}, {"title", "Access ro"}};
         }},
        {"a section's title",
         [](ArtifactDocumentView* view) -> QWidget* {
             auto* heading = view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(100));
             auto* title = heading ? heading->findChild<DocumentEditableTitle*>() : nullptr;
             return title ? title->titleButton() : nullptr;
         },
         [](const DocumentSnapshot& d) {
             return Json{{"kind", "rename_section"}, {"sectionId", fieldIDText(100)},
                         {"expectedSectionRevision", d.sections[0].revision}, {"title", "Site ro"}};
         }},
    };
    for (const Editor& editor : editors) {
        for (const bool destroyed : {false, true}) {
            SCOPED_TRACE(std::string(editor.name) + (destroyed ? ", window destroyed" : ", window closed"));
            DocumentViewRig rig;
            DocumentSnapshot document = siteAndVisits();
            document.sections[0].items[1].evidence.clear();
            rig.show(document);
            // The view moves to a window of its own that the test can take down.
            auto* window = new SheetKitTestSupport::ActiveHost;
            // hold() moves the view over, so the new window now takes it along when it is deleted.
            // The rig, and with it the recorder, stays alive in either case and can be asked for
            // changes afterwards.
            window->hold(rig.view);
            ASSERT_TRUE(window->showActive());
            QWidget* title = editor.title(rig.view);
            ASSERT_NE(title, nullptr);
            QTest::mouseClick(title, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([] { return focusedInput() != nullptr; }, 10000));
            focusedInput()->end(false);
            QTest::keyClicks(focusedInput(), QStringLiteral(" ro"));

            if (destroyed) {
                // Everything the editor was part of goes with the window.
                delete window;
                settle();
                EXPECT_TRUE(rig.recorder.changes.empty()) << "nothing is left to rename";
                // The view was deleted with its window, so the remaining checks, which look into
                // it, do not apply.
                continue;
            }
            QPointer<DocumentInlineTextInput> input = focusedInput();
            QPointer<ArtifactDocumentView> view = rig.view;
            // The two checks after close() run before events are processed again and look at the
            // moment of closing. The settle() after them lets the postponed end happen, and the
            // rename must then have been sent once.
            window->close();
            EXPECT_TRUE(rig.recorder.changes.empty()) << "nothing is renamed while the window closes";
            ASSERT_TRUE(input) << "nothing is rebuilt while the window closes";
            settle();
            const std::vector<Json> expected{editor.rename(document)};
            EXPECT_EQ(rig.recorder.json(), expected) << "once closed, the rename ends with what was typed";
            EXPECT_TRUE(view->titleDrafts().empty());
            EXPECT_EQ(view->findChild<DocumentInlineTextInput*>(), nullptr) << "the title shows as a title again";
            // close() hides the window but leaves the object alive, which is why the view could
            // still be examined. It is freed here along with the view.
            delete window;
        }
    }
}

// The view of an item is kept across a refresh, so what a source button passes on must be read
// from the latest snapshot. A context stored when the view was built would still say "North road".
TEST(ArtifactDocumentViewTests, KeptItemsResolveTheirSourcesAgainstTheCurrentSnapshot)
{
    std::vector<DocumentSourceContext> opened;
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    environment.documentShowsInlineSources = true;
    environment.documentSourceSelection = [&](const DocumentSourceContext& context) { opened.push_back(context); };
    DocumentViewRig rig;
    DocumentSnapshot document = twoSections();
    rig.show(document, environment);
    DocumentItemView* access = rig.view->itemView(fieldID(2));
    ASSERT_NE(access, nullptr);

    // Evidence from another capture arrives with a new value.
    DocumentEvidence evidence;
    evidence.id = fieldID(500);
    evidence.locator.sourceKind = DocumentSourceKind::artifactSnapshot;
    evidence.locator.sourceId = fieldID(501);
    evidence.locator.sourceRevision = 1;
    // Names another artifact than the document's own, which is what gets the evidence a source
    // button. Evidence from this capture would not be listed.
    evidence.sourceArtifactId = QStringLiteral("artifact-2");
    document.sections[0].items[1].evidence = {evidence};
    document.sections[0].items[1].value = answeredText(QStringLiteral("South road"));
    document.sections[0].items[1].valueRevision = 4;
    rig.view->setInputs(rig.inputs(document));
    settle();
    ASSERT_EQ(rig.view->itemView(fieldID(2)), access) << "the item keeps its view";
    auto* sources = access->findChild<QAbstractButton*>(QStringLiteral("document.evidence.") + upperID(500));
    ASSERT_NE(sources, nullptr);
    ASSERT_TRUE(sources->isVisibleTo(access));
    QTest::mouseClick(sources, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    // The new evidence and the new value came in the same refresh, so the context has to pair
    // evidence 500 with "South road".
    EXPECT_EQ(opened[0].title, QStringLiteral("Access"));
    EXPECT_EQ(opened[0].text, QStringLiteral("South road"));
}

// During a capture an unanswered field rests as an outline row and becomes an item view once it is
// answered. The test answers the two fields one after the other and follows a rename across that
// change.
TEST(ArtifactDocumentViewTests, WhileCapturingALoneSectionShowsAsAnOutline)
{
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    environment.documentCaptureActive = true;
    DocumentItem lead = fieldItem(1, QStringLiteral("Crew lead"), fieldDefinition(DocumentComponentKind::note));
    lead.reportedTitleEditable = true;
    DocumentItem pump = fieldItem(2, QStringLiteral("Pump hours"), fieldDefinition(DocumentComponentKind::note));
    pump.definitionOwner = DocumentDefinitionOwner::action;
    DocumentSnapshot document = fieldDocument({fieldSection(100, QStringLiteral("Site"), {lead, pump})});
    DocumentViewRig rig;
    rig.show(document, environment);
    // Searches again on each call, since rows come and go with the refreshes. Null means that the
    // field does not rest at the moment.
    auto outlineRow = [&](int id) {
        return rig.view->findChild<DocumentRenameableTitle*>(QStringLiteral("outline.") + upperID(id));
    };

    // Nothing answered yet: every field rests as an outline row, under the top spacing.
    ASSERT_NE(outlineRow(1), nullptr);
    ASSERT_NE(outlineRow(2), nullptr);
    EXPECT_EQ(rig.view->itemView(fieldID(1)), nullptr);
    EXPECT_NE(rig.view->findChild<QWidget*>(QStringLiteral("document.outline-space")), nullptr);
    EXPECT_EQ(rig.view->scrollTarget(QStringLiteral("outline.") + upperID(1)), outlineRow(1));

    // A rename begun on a resting row outlives a refresh that answers the other field...
    QTest::mouseClick(outlineRow(1)->titleButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return focusedInput() != nullptr; }, 10000));
    QTest::keyClicks(focusedInput(), QStringLiteral(" name"));
    QPointer<DocumentRenameableTitle> resting = outlineRow(2);
    // The answer alone turns field 1 from an outline row into an item. Field 2 has no answer yet,
    // so its row must stay the same object.
    document.sections[0].items[0].value = answeredText(QStringLiteral("Dana"));
    rig.view->setInputs(rig.inputs(document));
    settle();
    // ...which now shows as an item, while the action's field keeps resting.
    EXPECT_NE(rig.view->itemView(fieldID(1)), nullptr);
    EXPECT_EQ(outlineRow(1), nullptr);
    EXPECT_TRUE(resting && outlineRow(2) == resting.data()) << "a resting row is kept";
    EXPECT_TRUE(rig.recorder.changes.empty()) << "the rename is not finished by its row going";
    // The draft sits in the view under the item's ID and not in the row, so it outlives the row's
    // deletion. The new field view finds it there and goes on renaming.
    EXPECT_EQ(rig.view->titleDrafts().count(fieldID(1)), 1u) << "the item's row takes the rename on";
    EXPECT_TRUE(rig.view->itemView(fieldID(1))->fieldView()->renaming());

    // With nothing left resting the section shows as it does outside a capture.
    document.sections[0].items[1].value = answeredText(QStringLiteral("3"));
    rig.view->setInputs(rig.inputs(document));
    settle();
    EXPECT_EQ(outlineRow(2), nullptr);
    EXPECT_NE(rig.view->itemView(fieldID(2)), nullptr);
    EXPECT_NE(rig.view->findChild<QWidget*>(QStringLiteral("document.section-spacer")), nullptr);
}

// Hiding the unanswered fields leaves nothing under the heading. It still shows during a capture,
// when the section may fill up, and for a section reported as a template's; otherwise the empty
// section disappears altogether.
TEST(ArtifactDocumentViewTests, ASectionWithNothingToShowKeepsItsHeadingOnlyWhileCapturingOrAsATemplate)
{
    struct Case {
        const char* name;
        bool capturing;
        bool templated;
        bool heading;
    };
    for (const Case& c : std::vector<Case>{{"capturing", true, false, true},
                                           {"a template's section", false, true, true},
                                           {"neither", false, false, false}}) {
        SCOPED_TRACE(c.name);
        DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
        environment.documentCaptureActive = c.capturing;
        DocumentSnapshot document = twoSections();
        // Safety's fields are empty and nobody answered them: they rest.
        DocumentItem rests = fieldItem(5, QStringLiteral("Fire exits"), fieldDefinition(DocumentComponentKind::note));
        // Replaces both items, the hidden one included, so that one unanswered field is all the
        // section holds.
        document.sections[1].items = {rests};
        if (c.templated)
            document.sections[1].reportedTemplate = true;
        DocumentViewRig rig;
        rig.show(document, environment);
        auto* heading = rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(200));
        EXPECT_EQ(heading != nullptr, c.heading);
        EXPECT_EQ(rig.view->itemView(fieldID(5)), nullptr) << "its fields stay out of sight";
    }
}

// Turns a view from one capture state to the other and compares it with a second view built in the
// target state. This catches spacing or headings that just the constructor, or just the switch,
// gets right.
TEST(ArtifactDocumentViewTests, ACaptureStartingOrEndingTurnsTheViewInPlaceIntoTheOneBuiltSo)
{
    // Headings, answered items, a section that rests, and a hidden item shown.
    DocumentSnapshot document = twoSections();
    document.sections.push_back(fieldSection(
        300, QStringLiteral("Exits"), {fieldItem(5, QStringLiteral("Fire exits"), fieldDefinition(DocumentComponentKind::note))}));
    // What the layout lays out, child by child.
    auto shape = [](ArtifactDocumentView& view) {
        // Describes the layout as text, so that a failed comparison prints the child that differs.
        // It takes the size hint and not the actual height, which would depend on the window.
        // Layout entries without a widget are left out.
        QStringList lines;
        QLayout* layout = view.layout();
        for (int index = 0; index < layout->count(); ++index) {
            QWidget* child = layout->itemAt(index)->widget();
            if (!child)
                continue;
            const QMargins margins = child->layout() ? child->layout()->contentsMargins() : QMargins();
            lines << QStringLiteral("%1 min %2 margins %3,%4 height %5")
                         .arg(child->objectName())
                         .arg(child->minimumHeight())
                         .arg(margins.top())
                         .arg(margins.bottom())
                         .arg(child->sizeHint().height());
        }
        return lines;
    };
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "the capture starts" : "the capture ends");
        DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
        // The view starts in the opposite state: for active true it is built outside a capture and
        // then switched into one.
        environment.documentCaptureActive = !active;
        DocumentViewRig turned;
        turned.show(document, environment);
        turned.view->setShowsHidden(true);
        settle();
        QPointer<DocumentItemView> access = turned.view->itemView(fieldID(2));
        QPointer<DocumentItemView> hidden = turned.view->hiddenItemView(fieldID(3));
        ASSERT_TRUE(access && hidden);
        // Switches the state alone, with no new inputs. The kept items and the open hidden group
        // must therefore be carried over from what the view already has.
        turned.view->setCaptureActive(active);
        settle();

        environment.documentCaptureActive = active;
        DocumentViewRig built;
        built.show(document, environment);
        built.view->setShowsHidden(true);
        settle();
        EXPECT_EQ(turned.view->itemView(fieldID(2)), access.data()) << "the items stay";
        EXPECT_EQ(turned.view->hiddenItemView(fieldID(3)), hidden.data());
        EXPECT_EQ(shape(*turned.view), shape(*built.view));
        auto* resting = turned.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(300));
        // The heading may exist but be hidden outside a capture, so the test asks whether it
        // shows, not whether it can be found.
        EXPECT_EQ(resting && resting->isVisibleTo(turned.view), active)
            << "the resting section's heading shows only while capturing";
    }
}

// A source is listed on an item when it lies outside the document's own capture. The table fixes
// the border cases: an outside tool's result is listed, a transcript needs another artifact's
// name, a snapshot is left out when it names this artifact, and media needs a snapshot ID.
// Evidence tied to a row belongs to that entry and not to its group.
TEST(ArtifactDocumentViewTests, AnItemsInlineSourcesAreWhatLiesOutsideThisCapture)
{
    auto made = [](DocumentSourceKind kind, std::optional<QString> artifact = std::nullopt) {
        DocumentEvidence evidence;
        evidence.id = fieldID(500);
        evidence.locator.sourceKind = kind;
        evidence.locator.sourceId = fieldID(501);
        evidence.locator.sourceRevision = 1;
        evidence.sourceArtifactId = std::move(artifact);
        return evidence;
    };
    DocumentEvidence kept = made(DocumentSourceKind::media);
    kept.locator.snapshotId = fieldID(502);
    // Carries the ID of the row in siteAndVisits(), which marks it as evidence of that entry.
    // Without the row ID the same evidence is the group's own and is listed, as the case before it
    // shows.
    DocumentEvidence entry = made(DocumentSourceKind::externalToolResult);
    entry.rowId = fieldID(11);
    struct Case {
        const char* name;
        DocumentEvidence evidence;
        bool group;
        bool listed;
    };
    const std::vector<Case> cases{
        {"an outside tool's result", made(DocumentSourceKind::externalToolResult), false, true},
        {"another capture's transcript", made(DocumentSourceKind::transcript, QStringLiteral("artifact-2")), false, true},
        {"this capture's own snapshot", made(DocumentSourceKind::artifactSnapshot, QStringLiteral("artifact-1")), false, false},
        {"a snapshot naming no capture", made(DocumentSourceKind::artifactSnapshot), false, true},
        {"this capture's transcript", made(DocumentSourceKind::transcript), false, false},
        {"a photo kept in a snapshot", kept, false, true},
        {"a photo without one", made(DocumentSourceKind::media), false, false},
        {"a group's own evidence", made(DocumentSourceKind::externalToolResult), true, true},
        {"an entry's evidence, shown with the entry", entry, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSnapshot document = siteAndVisits();
        DocumentItem& item = c.group ? document.sections[1].items[0] : document.sections[0].items[0];
        // Replaces the processing photo the group comes with, so the expected list depends on the
        // evidence under test alone. It is done before show(), which takes its own copy of the
        // document.
        item.evidence = {c.evidence};
        DocumentViewRig rig;
        rig.show(document);
        DocumentItemView* view = rig.view->itemView(c.group ? fieldID(10) : fieldID(1));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->itemSources(), c.listed ? std::vector<DocumentEvidence>{c.evidence} : std::vector<DocumentEvidence>{});
    }
}

// Titles and labels are the document's own text, from the service: markup in
// them shows as typed, and a picture it names is never read from disk.
TEST(ArtifactDocumentViewTests, ADocumentsTextShowsAsTypedAndDrawsNoPictureItNames)
{
    // The pixel count further down means something only if the picture really exists and could be
    // drawn, so an unusable one stops the test here.
    const KestraneTestSupport::LocalPicture picture;
    ASSERT_TRUE(picture.isValid());
    struct Case {
        const char* surface;
        std::function<void(DocumentSnapshot&, const QString&)> write;
        // The widget that shows the text, opened if it is a sheet.
        std::function<QWidget*(DocumentViewRig&)> open;
        // The default markup, used by the cases that leave it out; %1 is replaced by the picture's
        // address. It contains spaces, so the case that needs a title of one word brings its own,
        // with a tab between the tag and its attribute.
        QString markup = QStringLiteral("Gate <img src=\"%1\"> log");
    };
    const auto page = [](DocumentViewRig& rig) -> QWidget* { return &rig.host; };
    const auto fieldEditor = [](DocumentViewRig& rig) -> QWidget* {
        DocumentFieldView* field = rig.view->itemView(fieldID(2))->fieldView();
        QTest::mouseClick(field->rowButton(), Qt::LeftButton);
        return field->editorSheet();
    };
    // Clicks the row that shows and waits for its sheet. It returns a widget, so it reports a
    // failed wait with EXPECT and may hand back null, which the loop asserts against.
    const auto entrySheet = [](DocumentViewRig& rig) -> QWidget* {
        DocumentRepeatableGroup* group = rig.view->itemView(fieldID(10))->group();
        for (QAbstractButton* button : group->findChildren<QAbstractButton*>(QStringLiteral("document.row.") + upperID(11)))
            if (button->isVisibleTo(group))
                QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return group->entrySheet() && group->entrySheet()->isVisible(); }, 10000));
        return group->entrySheet();
    };
    const std::vector<Case> cases{
        {"a section's title", [](DocumentSnapshot& d, const QString& text) { d.sections[0].title = text; }, page},
        {"a field editor's title", [](DocumentSnapshot& d, const QString& text) { d.sections[0].items[1].title = text; },
         fieldEditor},
        {"an entry sheet's title", [](DocumentSnapshot& d, const QString& text) { d.sections[1].items[0].title = text; },
         entrySheet},
        // A title of one word names its entries after itself.
        {"an entry's title", [](DocumentSnapshot& d, const QString& text) { d.sections[1].items[0].title = text; },
         entrySheet, QStringLiteral("Gate<img\tsrc=\"%1\">log")},
    };
    for (const auto& [kind, address] : picture.addresses()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.surface) + ", " + kind);
            const QString text = c.markup.arg(address);
            DocumentViewRig rig;
            DocumentSnapshot document = siteAndVisits();
            c.write(document, text);
            rig.show(document);
            QWidget* shown = c.open(rig);
            ASSERT_NE(shown, nullptr);
            settle();
            // Both checks are needed. A page that failed to show the title would draw no picture
            // either, so a visible label must hold the exact markup before the count of zero
            // pixels says anything.
            bool asTyped = false;
            for (const QLabel* label : shown->findChildren<QLabel*>())
                asTyped |= label->isVisibleTo(shown) && label->text() == text;
            EXPECT_TRUE(asTyped) << "a label shows the text as typed";
            EXPECT_EQ(picture.pixelsDrawnIn(*shown), 0) << "nothing of the picture is drawn";
        }
    }
}

namespace {

// A lone section while capturing: a field of the user's, answered, and two of
// the action's that rest until answered.
DocumentSnapshot capturedSite()
{
    // Item 1 is the user's and can be renamed. Item 2 belongs to the action. Item 3 reports an
    // editable title but belongs to the action too, so it offers no rename until a test makes the
    // user its owner.
    DocumentItem lead = fieldItem(1, QStringLiteral("Crew lead"), fieldDefinition(DocumentComponentKind::note),
                                  answeredText(QStringLiteral("Dana")));
    lead.reportedTitleEditable = true;
    DocumentItem pump = fieldItem(2, QStringLiteral("Pump hours"), fieldDefinition(DocumentComponentKind::note));
    pump.definitionOwner = DocumentDefinitionOwner::action;
    DocumentItem crew = fieldItem(3, QStringLiteral("Crew size"), fieldDefinition(DocumentComponentKind::note));
    crew.definitionOwner = DocumentDefinitionOwner::action;
    crew.reportedTitleEditable = true;
    return fieldDocument({fieldSection(100, QStringLiteral("Site"), {lead, pump, crew})});
}

// A function without arguments, so that it fits the environment member of the case tables next to
// distinctEnvironment.
DocumentEnvironment capturing()
{
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    environment.documentCaptureActive = true;
    return environment;
}

// The label button of an item's field, as the user sees it.
QAbstractButton* visibleTitleButton(QWidget* within)
{
    // Accepts null so that the result of itemView() can be passed straight in: an item without a
    // view then simply has no title button. Tests use this to check that a title has gone.
    if (!within)
        return nullptr;
    for (QAbstractButton* button : within->findChildren<QAbstractButton*>(QStringLiteral("document.item-title")))
        if (button->isVisibleTo(within))
            return button;
    return nullptr;
}

// Starts renaming through a title button and types after the title.
QString typeRename(QAbstractButton* title, const QString& typed)
{
    // Reports failure as an empty string, since it returns a value and cannot use ASSERT; callers
    // assert that the result is not empty. On success it gives the whole text, for example "Access
    // ro". The wait accepts whichever inline input has the focus, so an earlier rename should have
    // ended first.
    if (!title)
        return {};
    QTest::mouseClick(title, Qt::LeftButton);
    if (!QTest::qWaitFor([] { return focusedInput() != nullptr; }, 10000))
        return {};
    focusedInput()->end(false);
    QTest::keyClicks(focusedInput(), typed);
    return focusedInput()->text();
}

// An item's view goes from the document while its item stays.
struct ItemGoes {
    const char* name;
    std::function<DocumentSnapshot()> document;
    std::function<DocumentEnvironment()> environment;
    int item;
    std::function<void(DocumentSnapshot&)> apply;
    // Whether another view of the item takes its rename on.
    bool renameTakenOn;
};

std::vector<ItemGoes> itemGoes()
{
    // In the first case the item is hidden, with no other view to carry on a rename. In the second
    // its answer is withdrawn during a capture, so it turns back into an outline row, which can.
    // Both move the value revision to 4, so a save that quotes 3 is seen to come from the opened
    // draft.
    return {
        {"hidden by another client", siteAndVisits, SheetKitTestSupport::distinctEnvironment, 2,
         [](DocumentSnapshot& d) {
             d.sections[0].items[1].hidden = true;
             d.sections[0].items[1].valueRevision = 4;
         },
         false},
        {"resting again during a capture", capturedSite, capturing, 1,
         [](DocumentSnapshot& d) {
             d.sections[0].items[0].value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
             d.sections[0].items[0].valueRevision = 4;
         },
         true},
    };
}

} // namespace

// The item leaves the document's layout while its editor holds unsaved text. Its view is set aside
// to keep the sheet working, and goes once the user has saved.
TEST(ArtifactDocumentViewTests, AnEditorOpenOnAnItemThatGoesOutOfSightStaysUntilTheUserEndsIt)
{
    for (const ItemGoes& c : itemGoes()) {
        SCOPED_TRACE(c.name);
        DocumentViewRig rig;
        DocumentSnapshot document = c.document();
        rig.show(document, c.environment());
        DocumentItemView* item = rig.view->itemView(fieldID(c.item));
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(item->fieldView()->rowButton(), Qt::LeftButton);
        QPointer<KestraneSheetFrame> sheet = item->fieldView()->editorSheet();
        ASSERT_TRUE(sheet);
        QPointer<QPlainTextEdit> text = sheet->findChild<QPlainTextEdit*>(QStringLiteral("document.field.text"));
        ASSERT_TRUE(text);
        // The second case opens on "Dana", so the old text is selected first; typing then leaves
        // "Robin" alone in both cases.
        text->selectAll();
        text->insertPlainText(QStringLiteral("Robin"));

        rig.refresh(document, c.apply);
        EXPECT_EQ(rig.view->itemView(fieldID(c.item)), nullptr) << "the item no longer shows";
        ASSERT_TRUE(sheet && sheet->isVisible()) << "its editor stays open";
        ASSERT_TRUE(text);
        EXPECT_EQ(text->toPlainText(), QStringLiteral("Robin"));
        EXPECT_TRUE(rig.recorder.changes.empty());

        // Saved, the value goes to the item as it was when the editor opened.
        QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("document.field.save")), Qt::LeftButton);
        // The sheet pointer turns null when the sheet has been deleted, not merely hidden. The
        // view kept for it is checked after that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet; }, 10000));
        settle();
        // The change quotes revision 3 although the snapshot is at 4, because the draft keeps the
        // revision it was opened on.
        const std::vector<Json> expected{setValueJSON(c.item, 3, Json{{"state", "answered"}, {"data", "Robin"}})};
        EXPECT_EQ(rig.recorder.json(), expected);
        int views = 0;
        // itemView() does not report a view that was set aside, so the children are searched by
        // item ID instead. A view left behind here would be a leak that grows with each such edit.
        for (DocumentItemView* view : rig.view->findChildren<DocumentItemView*>())
            views += view->inputs().item.id == fieldID(c.item) ? 1 : 0;
        EXPECT_EQ(views, 0) << "the view kept for the editor goes with it";
    }
}

// An item removed by another client under its open editor: every way the
// editor stores a value is refused while the item is gone, and works again
// once the item is back.
TEST(ArtifactDocumentViewTests, AnEditorOnAnItemRemovedElsewhereStoresNothingUntilTheItemIsBack)
{
    struct Case {
        const char* name;
        DocumentComponentKind kind;
        // Does what the user would to store a value in the open editor.
        std::function<void(KestraneSheetFrame*)> store;
        Json stored;
    };
    // click() on a disabled button does nothing, so the same step works whether the editor refuses
    // by disabling the button or by ignoring the click. The name check can be an ASSERT because
    // the lambda returns nothing.
    const auto click = [](KestraneSheetFrame* sheet, const char* name) {
        auto* button = sheet->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        button->click();
    };
    const std::vector<Case> cases{
        {"a note saved", DocumentComponentKind::note, [&](KestraneSheetFrame* sheet) { click(sheet, "document.field.save"); },
         Json{{"state", "answered"}, {"data", "Robin"}}},
        {"a note saved with Ctrl+Return", DocumentComponentKind::note,
         [](KestraneSheetFrame* sheet) {
             QTest::keyClick(sheet->findChild<QPlainTextEdit*>(QStringLiteral("document.field.text")), Qt::Key_Return,
                             Qt::ControlModifier);
         },
         Json{{"state", "answered"}, {"data", "Robin"}}},
        {"a note cleared", DocumentComponentKind::note, [&](KestraneSheetFrame* sheet) { click(sheet, "document.field.clear"); },
         Json{{"state", "unanswered"}, {"data", nullptr}}},
        {"a choice tapped", DocumentComponentKind::singleSelect,
         [&](KestraneSheetFrame* sheet) { click(sheet, "document.field.choice"); }, Json{{"state", "answered"}, {"data", "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentDefinition definition = fieldDefinition(c.kind);
        if (c.kind == DocumentComponentKind::singleSelect)
            definition.options = std::vector<DocumentSelectOption>{{QStringLiteral("a"), QStringLiteral("Alpha")},
                                                                   {QStringLiteral("b"), QStringLiteral("Beta")}};
        // The starting value differs from the one to be stored: a note goes from "Old" to "Robin",
        // and the choice from "b" to "a", the first option and so the first button found.
        DocumentItem gate = fieldItem(1, QStringLiteral("Gate"), definition,
                                      answeredText(c.kind == DocumentComponentKind::note ? QStringLiteral("Old") : QStringLiteral("b")));
        // A second item keeps the section from running empty when the first is removed, so the
        // test sees the loss of an item and not of a section.
        DocumentItem access = fieldItem(2, QStringLiteral("Access"), fieldDefinition(DocumentComponentKind::note));
        DocumentSnapshot document = fieldDocument({fieldSection(100, QStringLiteral("Site"), {gate, access})});
        DocumentViewRig rig;
        rig.show(document, SheetKitTestSupport::distinctEnvironment());
        DocumentItemView* item = rig.view->itemView(fieldID(1));
        ASSERT_TRUE(item && item->fieldView()->rowButton());
        QTest::mouseClick(item->fieldView()->rowButton(), Qt::LeftButton);
        QPointer<KestraneSheetFrame> sheet = item->fieldView()->editorSheet();
        ASSERT_TRUE(sheet);
        // A choice editor has no text box, so typing is skipped for it. For the case that clears
        // the note, the typed text must be dropped in favour of no answer.
        if (auto* text = sheet->findChild<QPlainTextEdit*>(QStringLiteral("document.field.text"))) {
            text->selectAll();
            text->insertPlainText(QStringLiteral("Robin"));
        }
        // The notice exists from the start and is hidden, so the pointer taken here serves for the
        // removal and for the return.
        auto* notice = sheet->findChild<QLabel*>(QStringLiteral("document.field.unavailable"));
        ASSERT_TRUE(notice);
        EXPECT_FALSE(notice->isVisibleTo(sheet));

        rig.refresh(document, [](DocumentSnapshot& d) { d.sections[0].items.erase(d.sections[0].items.begin()); });
        ASSERT_TRUE(sheet && sheet->isVisible());
        EXPECT_TRUE(notice->isVisibleTo(sheet));
        c.store(sheet);
        settle();
        // Refusing must also leave the sheet open. Closing it would throw away the user's text
        // although nothing was stored.
        EXPECT_TRUE(sheet && sheet->isVisible());
        EXPECT_TRUE(rig.recorder.changes.empty());

        // Back in the document, the item takes the open editor on again.
        rig.refresh(document, [&](DocumentSnapshot& d) { d.sections[0].items.insert(d.sections[0].items.begin(), gate); });
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(notice->isVisibleTo(sheet));
        c.store(sheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet; }, 10000));
        // Exactly one change, although storing was tried twice: the refused attempt is dropped,
        // not queued for the item's return.
        EXPECT_EQ(rig.recorder.json(), std::vector<Json>{setValueJSON(1, 3, c.stored)});
    }
}

TEST(ArtifactDocumentViewTests, ARenameOfAnItemThatGoesIsNotSentHalfTyped)
{
    std::vector<ItemGoes> cases = itemGoes();
    // Removal is added here and not in itemGoes(), because an editor on a removed item refuses to
    // save, while the test that shares that list expects the save to go through.
    cases.push_back({"removed by another client", siteAndVisits, SheetKitTestSupport::distinctEnvironment, 2,
                     [](DocumentSnapshot& d) { d.sections[0].items.pop_back(); }, false});
    for (const ItemGoes& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentViewRig rig;
        DocumentSnapshot document = c.document();
        rig.show(document, c.environment());
        const QString typed = typeRename(visibleTitleButton(rig.view->itemView(fieldID(c.item))), QStringLiteral(" ro"));
        ASSERT_FALSE(typed.isEmpty());

        rig.refresh(document, c.apply);
        EXPECT_TRUE(rig.recorder.changes.empty()) << "nothing half-typed is sent";
        // A draft may remain just where a widget is left to finish it. One kept for an item
        // without a title on screen could neither be committed nor cancelled by the user.
        EXPECT_EQ(rig.view->titleDrafts().count(fieldID(c.item)), c.renameTakenOn ? 1u : 0u);
        if (!c.renameTakenOn)
            continue;
        // The resting row goes on with the rename where the user left it.
        ASSERT_NE(focusedInput(), nullptr);
        EXPECT_EQ(focusedInput()->text(), typed);
        QTest::keyClick(focusedInput(), Qt::Key_Return);
        settle();
        ASSERT_EQ(rig.recorder.changes.size(), 1u);
        // The title sent is the text typed before the refresh, with nothing added or lost as the
        // rename moved to the outline row.
        EXPECT_EQ(rig.recorder.json()[0]["title"], typed.toStdString());
    }
}

// A section title can be renamed only while the section allows it, the document is editable and it
// has more than one section. Losing one of these in the middle of a rename must close the input
// without sending the text.
TEST(ArtifactDocumentViewTests, ASectionRenameEndsUnsentWhenItsHeadingStopsTakingIt)
{
    const std::vector<Refresh> refreshes{
        {"the section may no longer be renamed", [](DocumentSnapshot& d) { d.sections[0].titleEditable = false; }},
        {"editing is lost", [](DocumentSnapshot&) {}},
        {"the document has one section left", [](DocumentSnapshot& d) { d.sections.pop_back(); }},
    };
    for (std::size_t index = 0; index < refreshes.size(); ++index) {
        const Refresh& refresh = refreshes[index];
        SCOPED_TRACE(refresh.name);
        DocumentViewRig rig;
        DocumentSnapshot document = siteAndVisits();
        rig.show(document);
        auto* heading = rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + upperID(100));
        auto* title = heading ? heading->findChild<DocumentEditableTitle*>() : nullptr;
        ASSERT_NE(title, nullptr);
        ASSERT_FALSE(typeRename(title->titleButton(), QStringLiteral(" ro")).isEmpty());

        refresh.apply(document);
        ArtifactDocumentView::Inputs inputs = rig.inputs(document);
        // The second case leaves the document as it is and takes away the right to edit, which is
        // part of the inputs. It is picked by its index, so the order of the list matters.
        inputs.editable = index != 1;
        rig.view->setInputs(std::move(inputs));
        settle();
        EXPECT_TRUE(rig.recorder.changes.empty()) << "nothing half-typed is sent";
        EXPECT_EQ(rig.view->findChild<DocumentInlineTextInput*>(), nullptr) << "no rename is left open";
    }
}

// Two renames follow each other. The first ends when its title goes, and the second is under way
// when that title returns. A draft or input left over from the first would open again and take the
// focus from the second.
TEST(ArtifactDocumentViewTests, ARenameLetGoDoesNotComeBackWithItsTitle)
{
    struct Case {
        const char* name;
        std::function<DocumentSnapshot()> document;
        std::function<DocumentEnvironment()> environment;
        // The title that goes and comes back, and the one renamed meanwhile.
        std::function<QAbstractButton*(ArtifactDocumentView*)> subject;
        std::function<QAbstractButton*(ArtifactDocumentView*)> other;
        std::function<void(DocumentSnapshot&)> away;
        std::function<void(DocumentSnapshot&)> back;
    };
    const auto outlineTitle = [](int id) {
        return [id](ArtifactDocumentView* view) -> QAbstractButton* {
            auto* row = view->findChild<DocumentRenameableTitle*>(QStringLiteral("outline.") + upperID(id));
            return row ? row->titleButton() : nullptr;
        };
    };
    const auto itemTitle = [](int id) {
        return [id](ArtifactDocumentView* view) { return visibleTitleButton(view->itemView(fieldID(id))); };
    };
    const std::vector<Case> cases{
        {"a resting row hidden and restored by another client",
         [] {
             // Nothing answered: every field rests, the user's two renameable.
             DocumentSnapshot d = capturedSite();
             // Takes back the answer of item 1 and gives item 3 to the user, so both rest as
             // outline rows whose titles can be renamed. Item 2 stays with the action and plays no
             // part.
             d.sections[0].items[0].value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
             d.sections[0].items[2].definitionOwner = DocumentDefinitionOwner::user;
             return d;
         },
         capturing, outlineTitle(3), outlineTitle(1),
         [](DocumentSnapshot& d) { d.sections[0].items[2].hidden = true; },
         [](DocumentSnapshot& d) { d.sections[0].items[2].hidden = false; }},
        {"a group's title while it repeats its section's", siteAndVisits, SheetKitTestSupport::distinctEnvironment,
         itemTitle(10), itemTitle(2), [](DocumentSnapshot& d) { d.sections[1].title = QStringLiteral("Site visits"); },
         [](DocumentSnapshot& d) { d.sections[1].title = QStringLiteral("Visits"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentViewRig rig;
        DocumentSnapshot document = c.document();
        rig.show(document, c.environment());
        ASSERT_FALSE(typeRename(c.subject(rig.view), QStringLiteral(" ro")).isEmpty());
        ASSERT_EQ(rig.view->titleDrafts().size(), 1u);
        rig.refresh(document, c.away);
        // The finder may return null for two reasons: the title has gone, or it is being renamed
        // and shows an input. The empty drafts on the next line rule out the second.
        EXPECT_EQ(c.subject(rig.view), nullptr) << "the title is gone";
        EXPECT_TRUE(rig.view->titleDrafts().empty()) << "the rename ended with its title";

        // Another rename under way when the title comes back keeps the focus and its text.
        const QString typed = typeRename(c.other(rig.view), QStringLiteral(" next"));
        ASSERT_FALSE(typed.isEmpty());
        QPointer<DocumentInlineTextInput> input = focusedInput();
        // The title returns while another input has the focus. Both the focus and the typed text
        // are checked, since a rebuilt input could show the same words without being the one the
        // user was typing in.
        rig.refresh(document, c.back);
        EXPECT_NE(c.subject(rig.view), nullptr) << "the title is back, not being renamed";
        EXPECT_TRUE(rig.recorder.changes.empty()) << "nothing half-typed is sent";
        ASSERT_TRUE(input);
        EXPECT_EQ(focusedInput(), input.data());
        EXPECT_EQ(input->text(), typed);
    }
}

namespace {

// Opens the entry page of the one visit of siteAndVisits().
KestraneSheetFrame* openVisitEntry(ArtifactDocumentView* view)
{
    DocumentRepeatableGroup* group = view->itemView(fieldID(10))->group();
    for (QAbstractButton* button : group->findChildren<QAbstractButton*>(QStringLiteral("document.row.") + upperID(11)))
        if (button->isVisibleTo(group))
            QTest::mouseClick(button, Qt::LeftButton);
    // EXPECT is used because the function returns a value; after a failed wait the result may be
    // null, and the callers assert on it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return group->entrySheet() && group->entrySheet()->isVisible(); }, 10000));
    return group->entrySheet();
}

} // namespace

// Hiding an item with an open entry page sets its view aside, and showing it again must bring that
// same view back. A second view next to the kept one would leave the page tied to a group that is
// no longer on screen.
TEST(ArtifactDocumentViewTests, AViewKeptForItsEntryPageServesItsItemAgainWhenItShows)
{
    DocumentViewRig rig;
    DocumentSnapshot document = siteAndVisits();
    rig.show(document);
    QPointer<DocumentItemView> visits = rig.view->itemView(fieldID(10));
    QPointer<KestraneSheetFrame> sheet = openVisitEntry(rig.view);
    ASSERT_TRUE(visits && sheet);

    rig.refresh(document, [](DocumentSnapshot& d) { d.sections[1].items[0].hidden = true; });
    EXPECT_TRUE(sheet && sheet->isVisible()) << "the entry page stays open";
    // The group is visible once more and must be the very view that owns the open page, so page
    // and list keep working on the same object.
    rig.refresh(document, [](DocumentSnapshot& d) { d.sections[1].items[0].hidden = false; });
    ASSERT_TRUE(visits);
    EXPECT_EQ(rig.view->itemView(fieldID(10)), visits.data()) << "the view kept serves the item again";
    EXPECT_TRUE(sheet && sheet->isVisible());

    // Its title renames as before.
    sheet->dismiss();
    settle();
    // The sheet was a window of its own and may have taken the activation with it. The host is
    // made active again because the rename that follows needs the keyboard focus.
    ASSERT_TRUE(rig.host.showActive());
    ASSERT_FALSE(typeRename(visibleTitleButton(visits), QStringLiteral(" ro")).isEmpty());
    // Shows that the view, once back in place, is connected to the drafts again and does not
    // rename on its own.
    EXPECT_EQ(rig.view->titleDrafts().count(fieldID(10)), 1u);
    QTest::keyClick(focusedInput(), Qt::Key_Return);
    settle();
    ASSERT_EQ(rig.recorder.changes.size(), 1u);
    EXPECT_EQ(rig.recorder.json()[0]["title"], "Site visits ro");
}

TEST(ArtifactDocumentViewTests, AnOpenEditorOrEntryPageShowsItsItemsNewTitle)
{
    struct Case {
        const char* name;
        std::size_t section;
        std::size_t index;
        std::function<KestraneSheetFrame*(ArtifactDocumentView*)> open;
    };
    const std::vector<Case> cases{
        {"a field's editor", 0, 1,
         [](ArtifactDocumentView* view) -> KestraneSheetFrame* {
             DocumentFieldView* field = view->itemView(fieldID(2))->fieldView();
             QTest::mouseClick(field->rowButton(), Qt::LeftButton);
             return field->editorSheet();
         }},
        {"a group's entry page", 1, 0, openVisitEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentViewRig rig;
        DocumentSnapshot document = siteAndVisits();
        rig.show(document);
        QPointer<KestraneSheetFrame> sheet = c.open(rig.view);
        ASSERT_TRUE(sheet);
        // Entry 0 is the refresh that renames the item to "Renamed elsewhere"; the others would
        // leave the sheet's title as it is.
        rig.refresh(document, itemRefreshes(c.section, c.index)[0].apply);
        ASSERT_TRUE(sheet && sheet->isVisible());
        // The window title and the label inside the sheet are set separately, so one can be right
        // while the other still shows the old name. Both are checked.
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Renamed elsewhere"));
        bool shown = false;
        for (const QLabel* label : sheet->findChildren<QLabel*>())
            shown |= label->isVisibleTo(sheet) && label->text() == QStringLiteral("Renamed elsewhere");
        EXPECT_TRUE(shown) << "the title bar reads the new title";
    }
}

// Qt reads a single ampersand in a button or menu text as the mark of a shortcut key and leaves it
// out when drawing. A title is plain text, so its ampersand has to be escaped before it reaches
// such a widget.
TEST(ArtifactDocumentViewTests, AnAmpersandInATitleReadsAsWrittenOnItsButtonAndMenu)
{
    DocumentViewRig rig;
    DocumentSnapshot document = siteAndVisits();
    document.sections[0].items[1].title = QStringLiteral("Health & Safety");
    rig.show(document);
    DocumentItemView* item = rig.view->itemView(fieldID(2));
    ASSERT_NE(item, nullptr);
    std::unique_ptr<QMenu> menu(item->contextMenu());
    // Found by its object name and not by its position, so the check does not depend on what else
    // the menu holds.
    QAction* hide = menu->findChild<QAction*>(QStringLiteral("document.item.hide"));
    ASSERT_NE(hide, nullptr);
    QAbstractButton* rename = visibleTitleButton(item);
    ASSERT_NE(rename, nullptr);
    // Takes the raw widget texts, with any escaping still in them. The title button adds a colon
    // to the item's name and the menu entry puts "Hide" before it.
    const std::vector<std::pair<QString, QString>> shown{{rename->text(), QStringLiteral("Health & Safety:")},
                                                         {hide->text(), QStringLiteral("Hide Health & Safety")}};
    for (const auto& [text, expected] : shown) {
        SCOPED_TRACE(expected.toStdString());
        // shown() gives the text as a reader would see it. Comparing the raw text instead would
        // tie the test to the form of the escaping.
        EXPECT_EQ(KestraneMac::KestraneMnemonicText::shown(text), expected);
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << "no key presses it";
    }
}
