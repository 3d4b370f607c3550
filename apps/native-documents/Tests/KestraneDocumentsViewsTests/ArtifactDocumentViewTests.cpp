#include "DocumentFieldViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentItemView.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>

using namespace DocumentFieldViewsTestSupport;
using KestraneFoundation::Json;

namespace {

DocumentItem answeredNote(int id, const QString& title, const QString& text)
{
    return fieldItem(id, title, fieldDefinition(DocumentComponentKind::note), answeredText(text));
}

DocumentItem answeredCheck(int id, const QString& title, bool value = false)
{
    return fieldItem(id, title, fieldDefinition(DocumentComponentKind::checkbox), answered(DocumentJSON::fromBool(value)));
}

struct DocumentViewRig {
    SheetKitTestSupport::ActiveHost host;
    ChangeRecorder recorder;
    ArtifactDocumentView* view = nullptr;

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
    ArtifactDocumentView* show(DocumentSnapshot document,
                               DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment())
    {
        view = host.hold(new ArtifactDocumentView(environment, inputs(std::move(document))));
        EXPECT_TRUE(host.showActive());
        return view;
    }
    ~DocumentViewRig()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<KestraneSheetFrame*>(widget))
                sheet->dismiss();
        settle();
    }
};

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

TEST(ArtifactDocumentViewTests, EditsLeaveAsExactChanges)
{
    DocumentViewRig rig;
    rig.show(twoSections());

    // A checkbox toggle.
    QTest::mouseClick(rig.view->itemView(fieldID(1))->fieldView()->rowButton(), Qt::LeftButton);
    // Hiding an item and restoring a hidden one carry the value revision.
    std::unique_ptr<QMenu> menu(rig.view->itemView(fieldID(2))->contextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Hide Access"));
    menu->actions()[0]->trigger();
    rig.view->setShowsHidden(true);
    settle();
    DocumentItemView* hidden = rig.view->hiddenItemView(fieldID(3));
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->findChild<QLabel*>(QStringLiteral("document.item.hidden"))->text(), QStringLiteral("Hidden: Weather"));
    QTest::mouseClick(hidden->findChild<QAbstractButton*>(QStringLiteral("document.item.restore")), Qt::LeftButton);
    // A section renamed to 200 characters keeps the first 160.
    auto* heading = rig.view->findChild<QWidget*>(QStringLiteral("document.section-heading.") + QString::fromStdString(fieldIDText(100)).toUpper());
    ASSERT_NE(heading, nullptr);
    auto* title = heading->findChild<DocumentEditableTitle*>();
    ASSERT_NE(title, nullptr);
    QTest::mouseClick(title->titleButton(), Qt::LeftButton);
    ASSERT_NE(title->input(), nullptr);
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
        EXPECT_EQ(bool(rename), c.offered);
        if (!rename)
            continue;
        rename(QStringLiteral("   \t "));
        EXPECT_TRUE(changes.empty()) << "a blank title renames nothing";
        rename(QStringLiteral("  Site   access road "));
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].toJSON(), (Json{{"kind", "rename_item"}, {"itemId", fieldIDText(1)},
                                             {"expectedDefinitionRevision", 7}, {"title", "Site access road"}}));
    }
}

TEST(ArtifactDocumentViewTests, EmptyDocumentsAndHiddenItemsReadAsTheUserSeesThem)
{
    struct Case {
        const char* name;
        DocumentRole role;
        bool hasPhotos;
        bool hasFile;
        bool processing;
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
    EXPECT_EQ(rig.view->itemView(fieldID(1)), nullptr);
    EXPECT_EQ(rig.view->hiddenItemView(fieldID(1)), nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    settle();
    EXPECT_TRUE(rig.view->showsHidden());
    EXPECT_NE(rig.view->hiddenItemView(fieldID(2)), nullptr);
}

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
    focused.focus = DocumentFieldFocus{fieldID(2), std::nullopt, fieldID(700), true};
    rig.view->setInputs(std::move(focused));
    settle();
    ASSERT_TRUE(field->draft());
    rig.view->titleDraft(fieldID(1)).set(DocumentTitleDraft(QStringLiteral("Gate locked")));

    // The service answers with a moved value and revision; the request is sent again.
    document.sections[0].items[1].value = answeredText(QStringLiteral("South road"));
    document.sections[0].items[1].valueRevision = 4;
    ArtifactDocumentView::Inputs refreshed = rig.inputs(document);
    refreshed.focus = DocumentFieldFocus{fieldID(2), std::nullopt, fieldID(700), true};
    rig.view->setInputs(std::move(refreshed));
    settle();
    EXPECT_EQ(rig.view->itemView(fieldID(2)), access) << "the item keeps its view";
    EXPECT_EQ(access->fieldView(), field);
    EXPECT_TRUE(field->draft());
    EXPECT_EQ(field->draft()->revision, 3) << "the draft stays the one the editor opened on";
    EXPECT_EQ(field->handledEditRequest(), fieldID(700));
    EXPECT_EQ(openSheetCount(), 1) << "the same request opens nothing more";
    EXPECT_TRUE(rig.view->showsHidden());
    EXPECT_EQ(rig.view->titleDrafts().count(fieldID(1)), 1u);
    EXPECT_NE(rig.view->hiddenItemView(fieldID(3)), nullptr);

    // A vanished item's view goes.
    document.sections[0].items.pop_back();
    rig.view->setInputs(rig.inputs(document));
    settle();
    EXPECT_EQ(rig.view->itemView(fieldID(2)), nullptr);
    EXPECT_EQ(openSheetCount(), 0) << "its editor goes with it";
}

TEST(ArtifactDocumentViewTests, AFocusReachesOnlyItsItemAndPendingItemsAreLocked)
{
    DocumentViewRig rig;
    DocumentSnapshot document = twoSections();
    ArtifactDocumentView::Inputs in = rig.inputs(document);
    in.focus = DocumentFieldFocus{fieldID(4), std::nullopt, fieldID(701), false};
    in.pendingItems = {fieldID(1)};
    rig.view = rig.host.hold(new ArtifactDocumentView(SheetKitTestSupport::distinctEnvironment(), std::move(in)));
    ASSERT_TRUE(rig.host.showActive());
    EXPECT_TRUE(rig.view->itemView(fieldID(4))->focusMark());
    EXPECT_FALSE(rig.view->itemView(fieldID(1))->focusMark());
    EXPECT_FALSE(rig.view->itemView(fieldID(1))->inputs().editable);
    EXPECT_TRUE(rig.view->itemView(fieldID(1))->inputs().renames);
    EXPECT_FALSE(rig.view->itemView(fieldID(1))->fieldView()->rowButton()->isEnabled());
    EXPECT_NE(rig.view->scrollTarget(QString::fromStdString(fieldIDText(4))), nullptr);
}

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
