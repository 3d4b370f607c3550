/*
 * Drives the document workspace widget in a real, shown window against an in-memory service and
 * checks what the user would see and what reaches the service. A fixture puts a scripted document
 * into the service, starts a controller over it, then builds the workspace from options and an
 * environment. The tests then click widgets or call the controller, and wait through
 * controllerSettle because edits, loads and refreshes finish asynchronously. Setting a service
 * operation in the paused map holds it, so that the state in between can be inspected before it is
 * released. Order matters: the service is scripted before the action that uses it, and widget
 * pointers are looked up again after another show().
 */
#include "CaptureStatusTestSupport.h"
#include "DocumentControllerTestSupport.h"
#include "DocumentSourceViewsTestSupport.h"
#include "SheetKitTestSupport.h"
#include "VocabularyTestSupport.h"

#include <KestraneDocumentsViews/CaptureStatus/CaptureListeningCanvas.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/CaptureStatus/DocumentArtifactMissingFieldNavigator.h>
#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentHarness/ArtifactDocumentHarness.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceContents.h>
#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspace.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentRecoveryCard.h>
#include <KestraneDocumentsViews/DocumentWorkspace/NewDocumentNoteSheet.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyController.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using KestraneDocumentsViews::ArtifactDocumentWorkspace;
using KestraneDocumentsViews::ArtifactDocumentWorkspaceOptions;
using KestraneDocumentsViews::DocumentEnvironment;
using KestraneDocumentsViews::DocumentRecoveryCard;
using KestraneDocumentsViews::KestraneSheetFrame;
using KestraneDocumentsViews::NewDocumentNoteSheet;

// The first id must match the note that controllerSnapshot puts at index 0 of its first section,
// because the tests compare it with the item that controllerNoteChange edits. The other two belong
// to the required notes that workspaceSnapshot appends. Fixed ids let a test name a field without
// searching the document for it.
const QUuid noteItemID(QStringLiteral("11111111-1111-1111-1111-111111111111"));
const QUuid requiredItemID(QStringLiteral("44444444-4444-4444-8444-444444444444"));
const QUuid laterItemID(QStringLiteral("55555555-5555-4555-8555-555555555555"));

// Empty text makes an unanswered item with a JSON null value, and other text makes an answered
// one. A required item without text therefore counts as a missing field, while a filler with "Some
// text" does not.
DocumentItem workspaceItem(const QUuid& id, const QString& title, bool required, const QString& text = {})
{
    DocumentItem item;
    item.id = id;
    // The key is just the lower-cased title, so "Punch items" becomes "punch items" with a space.
    // Tests that need another key, such as "punch_items", overwrite it afterwards.
    item.stableKey = title.toLower();
    item.title = title;
    item.active = true;
    item.definition.type = DocumentComponentKind::note;
    item.definition.format = DocumentTextFormat::plainText;
    item.definition.maxLength = 4000;
    item.definition.required = required;
    item.value = text.isEmpty() ? DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()}
                                : DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(text)};
    // Changes sent by the tests carry the value revision they are based on. Starting at 1 lets a
    // test write that number directly for an item that has not been edited yet.
    item.valueRevision = 1;
    return item;
}

// The controller's usual document plus two required notes, "Hazards" and
// "Permit", so the missing-field list has two entries.
DocumentSnapshot workspaceSnapshot(const DocumentAddress& address)
{
    // The section then holds the controller's note at index 0, "Hazards" at 1 and "Permit" at 2.
    // Tests index items[0] and items[1] directly, so an item inserted earlier would shift what
    // they change.
    DocumentSnapshot snapshot = controllerSnapshot(address, 1);
    snapshot.sections[0].items.push_back(workspaceItem(requiredItemID, QStringLiteral("Hazards"), true));
    snapshot.sections[0].items.push_back(workspaceItem(laterItemID, QStringLiteral("Permit"), true));
    return snapshot;
}

// The output document asking the user about "Hazards".
DocumentSnapshot promptedSnapshot(const QString& question)
{
    DocumentSnapshot document = workspaceSnapshot(DocumentAddress{QStringLiteral("art-1"), DocumentRole::output});
    CaptureGuidancePrompt prompt;
    prompt.id = QUuid::createUuid();
    // The prompt is tied to "Hazards" by its item id, which is what clicking the question focuses
    // and what dismissing it sends back.
    prompt.itemId = requiredItemID;
    prompt.fieldKey = QStringLiteral("hazards");
    prompt.text = question;
    document.generation.guidance = prompt;
    return document;
}

// A document controller over the repository of an in-memory service, and the
// workspaces made for it inside a shown window.
struct WorkspaceFixture {
    DocumentAddress address;
    std::shared_ptr<ScriptedDocumentService> service = std::make_shared<ScriptedDocumentService>();
    // Service and storage are shared with the repository, and the tests keep scripting the service
    // through this same pointer after the controller has started.
    std::shared_ptr<MemoryDocumentStorage> storage = std::make_shared<MemoryDocumentStorage>();
    std::shared_ptr<ArtifactDocumentRepository> repository;
    std::shared_ptr<ArtifactDocumentController> controller;
    std::unique_ptr<SheetKitTestSupport::ActiveHost> host;
    // Points at the workspace of the latest show(). It is null before the first call and must not
    // be used once the host that holds it is gone.
    ArtifactDocumentWorkspace* workspace = nullptr;
    // What the controllers' owner answers for recording playback.
    RecordingPlaybackPermission permission = RecordingPlaybackPermission::unrestricted();

    // With load false the controller is never started, so its projection has no document; the
    // tests of failures without a document depend on that. A given document replaces the standard
    // one entirely. The load is checked with EXPECT because gtest's ASSERT macros cannot be used
    // in a constructor, so after a failed load the test goes on and later checks fail as well.
    explicit WorkspaceFixture(DocumentRole role = DocumentRole::output, bool canEdit = true, bool load = true,
                              std::optional<DocumentSnapshot> document = std::nullopt)
        : address{QStringLiteral("art-1"), role}
    {
        // The document has to be in the service before start(), since the wait below ends only
        // once the controller has got one.
        service->documents[address] = document.value_or(workspaceSnapshot(address));
        repository = std::make_shared<ArtifactDocumentRepository>(
            QStringLiteral("acc"), service, storage, classifyTestError, KestraneFoundation::systemClock(),
            KestraneFoundation::systemUUIDSource(), [] { return 1.0; });
        controller = make(address, canEdit);
        if (load) {
            controller->start();
            EXPECT_TRUE(controllerSettle([&] { return controller->projection().document.has_value(); }));
        }
    }
    ~WorkspaceFixture()
    {
        // Widgets go first, while the controller they were given still exists, and then the
        // controller's stop task is run to its end. Leaving this to member destruction would skip
        // the stop.
        host.reset();
        KestraneTestSupport::runTask(controller->stop());
    }

    std::shared_ptr<ArtifactDocumentController> make(const DocumentAddress& at, bool canEdit)
    {
        ArtifactDocumentController::Dependencies dependencies;
        dependencies.repository = repository;
        dependencies.classify = classifyTestError;
        // The lambda reads the fixture's current permission whenever it is asked, so a test
        // changes the answer by assigning the field. It captures this, so a controller made here
        // must not ask after the fixture is gone.
        dependencies.audioPlaybackPermission = [this] { return permission; };
        return ArtifactDocumentController::create(at, canEdit, std::move(dependencies));
    }

    // Builds a fresh window and workspace from the current controller. Calling it again replaces
    // the host, so a reference returned by an earlier call, and widgets found through it, must not
    // be used any more; the controller and its document carry over. The adjust callback runs after
    // the defaults, so it can override even the controller or the scrolling.
    ArtifactDocumentWorkspace& show(std::function<void(ArtifactDocumentWorkspaceOptions&)> adjust = {},
                                    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment())
    {
        ArtifactDocumentWorkspaceOptions options;
        options.controller = controller;
        options.scrollable = true;
        if (adjust)
            adjust(options);
        host = std::make_unique<SheetKitTestSupport::ActiveHost>();
        // A small fixed size makes a long document overflow, which the scrolling test relies on.
        host->resize(420, 640);
        workspace = host->hold(new ArtifactDocumentWorkspace(options, environment));
        // EXPECT is used because ASSERT needs a function returning void, and this one returns the
        // workspace.
        EXPECT_TRUE(host->showActive());
        settle();
        return *workspace;
    }

    // Lets queued refreshes run, until the workspace shows the controller's state.
    void settle()
    {
        // The second pass picks up work queued while the first one ran. No condition is awaited
        // here, so a result that depends on the service needs controllerSettle instead.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    bool idle()
    {
        // Both conditions are needed: the controller must report no work, and no command may still
        // be running. A test calls this before it ends or before it bases a new edit on the
        // settled document.
        return controllerSettle([&] { return !controller->isWorking() && controller->runningCommandCount() == 0; });
    }

    template <class T = QWidget>
    T* find(const QString& name) const
    {
        // Searches the whole subtree and returns the first match, or null when no widget of that
        // type has the name. Two widgets may share a name, as the status rows do, which is why
        // those have their own lookups below.
        return workspace->findChild<T*>(name);
    }
    bool shows(const QString& name) const
    {
        QWidget* widget = find(name);
        // Visibility is judged relative to the host, so a widget counts as shown when neither it
        // nor a parent below the host is hidden. One scrolled out of the viewport still counts.
        return widget && widget->isVisibleTo(host.get());
    }
    // More than one row can be named "document.status", so the first visible one decides. The
    // title can be a plain label or a button, and both kinds are tried. An empty result usually
    // means that no row is visible, which tests use for "nothing to say"; a visible row lacking a
    // title gives "<no title>" so that the two cannot be confused.
    QString statusTitle() const
    {
        for (QWidget* row : workspace->findChildren<QWidget*>(QStringLiteral("document.status"))) {
            if (!row->isVisibleTo(host.get()))
                continue;
            if (auto* label = row->findChild<QLabel*>(QStringLiteral("document.status.title")))
                return label->text();
            if (auto* button = row->findChild<QAbstractButton*>(QStringLiteral("document.status.title")))
                return button->text();
            return QStringLiteral("<no title>");
        }
        return {};
    }
    // Looks in the first visible status row and nowhere else, so a button in a hidden copy of the
    // row is not clicked by mistake. The result is null without a visible row or without that
    // button.
    QAbstractButton* statusButton(const QString& name) const
    {
        for (QWidget* row : workspace->findChildren<QWidget*>(QStringLiteral("document.status"))) {
            if (row->isVisibleTo(host.get()))
                return row->findChild<QAbstractButton*>(name);
        }
        return nullptr;
    }
    // Mapping into the column gives one coordinate system for widgets with different parents, so
    // their vertical order can be compared directly.
    int columnY(QWidget* widget) const { return widget->mapTo(workspace->column(), QPoint(0, 0)).y(); }
};

TEST(ArtifactDocumentWorkspace, ColumnOrderAndToolbar)
{
    // Live notes are used because the test also expects the "Add note" action in the status row.
    // The footer comes from a factory, so the workspace creates it itself and it can be checked as
    // the last widget in the column.
    WorkspaceFixture f(DocumentRole::liveNotes);
    bool continued = false;
    auto& workspace = f.show([&](ArtifactDocumentWorkspaceOptions& options) {
        options.continueCapture = [&continued] { continued = true; };
        options.footer = [] {
            auto* footer = new QLabel(QStringLiteral("Footer"));
            footer->setObjectName(QStringLiteral("test.footer"));
            return footer;
        };
    });
    QWidget* status = f.find(QStringLiteral("document.status"));
    QWidget* toolbar = f.find(QStringLiteral("document.toolbar"));
    QWidget* view = workspace.documentView();
    QWidget* footer = f.find(QStringLiteral("test.footer"));
    ASSERT_TRUE(status && toolbar && view && footer);
    EXPECT_TRUE(f.shows(QStringLiteral("document.status.add-note"))) << "an editable live-notes document offers Add note";
    EXPECT_LT(f.columnY(status), f.columnY(toolbar));
    EXPECT_LT(f.columnY(toolbar), f.columnY(view));
    EXPECT_LT(f.columnY(view), f.columnY(footer));
    EXPECT_FALSE(f.shows(QStringLiteral("document.status.pinned")));

    QTest::mouseClick(f.find<QAbstractButton>(QStringLiteral("document.continue-capture")), Qt::LeftButton);
    EXPECT_TRUE(continued);
    // "Refresh" wakes the controller's sync worker.
    auto* options = f.find<QToolButton>(QStringLiteral("document.options"));
    ASSERT_TRUE(options && options->menu());
    // The reads made while loading are counted first, and the wait asks for more than that number
    // rather than exactly one more, since the worker may read again for its own reasons.
    const int reads = f.service->calls["document"];
    options->menu()->findChild<QAction*>(QStringLiteral("document.refresh"))->trigger();
    EXPECT_TRUE(controllerSettle([&] { return f.service->calls["document"] > reads; }));
}

TEST(ArtifactDocumentWorkspace, TheDocumentViewIsNamedForItsRole)
{
    // The window is never shown and no events are processed here, so the view has to exist as soon
    // as the constructor returns. That works because the fixture has already waited for the
    // document.
    for (const auto& [role, name] : {std::pair{DocumentRole::output, "document.output"},
                                     std::pair{DocumentRole::liveNotes, "document.live_notes"}}) {
        SCOPED_TRACE(name);
        WorkspaceFixture f(role);
        ArtifactDocumentWorkspaceOptions options;
        options.controller = f.controller;
        SheetKitTestSupport::ActiveHost host;
        auto* workspace = host.hold(new ArtifactDocumentWorkspace(options, SheetKitTestSupport::distinctEnvironment()));
        // From the snapshot it was made with, before any later refresh.
        ASSERT_NE(workspace->documentView(), nullptr);
        EXPECT_EQ(workspace->findChild<KestraneDocumentsViews::ArtifactDocumentView*>(QString::fromLatin1(name)),
                  workspace->documentView());
    }
}

TEST(ArtifactDocumentWorkspace, ReadOnlyToolbarAndPinnedStatus)
{
    WorkspaceFixture f(DocumentRole::output, false);
    // A continue handler is supplied on purpose: the button must be absent because the controller
    // cannot edit, not because nothing was passed. The options menu stays available to readers.
    f.show([](ArtifactDocumentWorkspaceOptions& options) {
        options.continueCapture = [] {};
        options.activeCapture = true;
        options.pinsStatus = true;
    });
    EXPECT_EQ(f.find(QStringLiteral("document.continue-capture")), nullptr);
    EXPECT_TRUE(f.shows(QStringLiteral("document.options")));
    EXPECT_FALSE(f.workspace->documentView()->inputs().editable);
    // During a capture the completeness line shows pinned above the scrolling document.
    EXPECT_TRUE(f.workspace->pinnedStatus());
}

TEST(ArtifactDocumentWorkspace, UnavailableTextVersusPlaceholder)
{
    struct Case {
        const char* name;
        DocumentFailure failure;
        bool placeholder;
        bool unavailable;
        bool showsPlaceholder;
    };
    // A lasting failure such as notFound replaces the document with text, while offline shows
    // nothing because it may pass. A placeholder wins over both. For "placeholder while offline",
    // for example, the unavailable text is hidden, the placeholder is visible and two missing
    // fields are listed.
    const std::vector<Case> cases = {
        {"lasting failure", DocumentFailure::notFound, false, true, false},
        {"transient failure", DocumentFailure::offline, false, false, false},
        {"placeholder hides the failure", DocumentFailure::notFound, true, false, true},
        {"placeholder while offline", DocumentFailure::offline, true, false, true},
    };
    for (const Case& c : cases) {
        WorkspaceFixture f(DocumentRole::output, true, false);
        // The failure is set on a controller that was never started, so there is no document that
        // could hide it.
        f.controller->setFailure(c.failure);
        f.show([&](ArtifactDocumentWorkspaceOptions& options) {
            if (c.placeholder)
                options.placeholder = workspaceSnapshot(f.address);
        });
        EXPECT_EQ(f.shows(QStringLiteral("document.unavailable")), c.unavailable) << c.name;
        if (c.unavailable) {
            EXPECT_EQ(f.find<QLabel>(QStringLiteral("document.unavailable"))->text(), message(c.failure)) << c.name;
        }
        EXPECT_EQ(f.shows(QStringLiteral("document.placeholder")), c.showsPlaceholder) << c.name;
        if (c.showsPlaceholder) {
            // The controller itself may edit here, so the placeholder is read-only because of what
            // it is, not because of the user's rights.
            EXPECT_FALSE(f.find<KestraneDocumentsViews::ArtifactDocumentView>(QStringLiteral("document.placeholder"))
                             ->inputs()
                             .editable)
                << c.name;
        }
        EXPECT_EQ(f.workspace->documentView(), nullptr) << c.name;
        // The placeholder is the current document: its missing fields are listed.
        EXPECT_EQ(f.workspace->missingFields().size(), c.placeholder ? 2u : 0u) << c.name;
    }
}

TEST(ArtifactDocumentWorkspace, StorageFailureKeepsTheDocumentReadOnly)
{
    WorkspaceFixture f;
    // Set after the document has loaded, unlike in the table above, so this covers a failure that
    // arrives while there is content to keep showing.
    f.controller->setFailure(DocumentFailure::storage);
    f.show([](ArtifactDocumentWorkspaceOptions& options) {
        options.captureGuidance = true;
        options.pinsStatus = true;
    });
    ASSERT_NE(f.workspace->documentView(), nullptr);
    EXPECT_FALSE(f.workspace->documentView()->inputs().editable);
    EXPECT_FALSE(f.shows(QStringLiteral("document.unavailable")));
    EXPECT_FALSE(f.workspace->canEditMissingField());
    // The missing fields are still listed although they cannot be edited. The list must not be
    // empty, or the refused edit below would have nothing to act on.
    const auto fields = f.workspace->dockFields();
    ASSERT_FALSE(fields.empty());
    f.workspace->editCurrentField(fields.front());
    EXPECT_FALSE(f.workspace->fieldFocus()) << "no editor opens while saved changes need recovery";
}

TEST(ArtifactDocumentWorkspace, MergesHostAndAttachmentOptions)
{
    WorkspaceFixture f;
    DocumentFieldOptions host;
    host.references = {DocumentReferenceOption{QStringLiteral("p1"), QStringLiteral("Pat"), DocumentReferenceKind::person}};
    host.selections = {DocumentSelectOption{QStringLiteral("a"), QStringLiteral("Alpha")}};
    // Host options are keyed by item id. They have to come back unchanged from fieldOptions and
    // also arrive in the inputs of the document view, which are checked separately below.
    auto& workspace = f.show([&](ArtifactDocumentWorkspaceOptions& options) { options.options[noteItemID] = host; });
    const auto options = workspace.fieldOptions(*f.controller->projection().document);
    ASSERT_EQ(options.count(noteItemID), 1u);
    EXPECT_EQ(options.at(noteItemID).references, host.references);
    EXPECT_EQ(options.at(noteItemID).selections, host.selections);
    // Without a vocabulary there is no choices area.
    EXPECT_FALSE(f.shows(QStringLiteral("document.choices")));
    ASSERT_TRUE(workspace.documentView()->inputs().options);
    EXPECT_EQ(workspace.documentView()->inputs().options->count(noteItemID), 1u);
}

TEST(ArtifactDocumentWorkspace, ChoicesAreaAndVocabularyOptions)
{
    // Runs one good and one broken choice list side by side, to show that a failed list neither
    // blocks the other nor hides the host's attachments. The steps build on each other: first
    // load, failure, retry, then the second page.
    DocumentAddress address{QStringLiteral("art-1"), DocumentRole::output};
    DocumentSnapshot document = workspaceSnapshot(address);
    // Builds a single-select field whose choices come from the named resolver. The ids are random,
    // so a test that needs the field again has to keep the item, as is done with crew.
    const auto choice = [](const QString& key, const QString& resolver) {
        DocumentItem item = workspaceItem(QUuid::createUuid(), key, false);
        item.stableKey = key;
        item.definition.type = DocumentComponentKind::singleSelect;
        item.definition.resolverKey = resolver;
        return item;
    };
    const DocumentItem crew = choice(QStringLiteral("crew"), QStringLiteral("people"));
    document.sections[0].items.push_back(crew);
    document.sections[0].items.push_back(choice(QStringLiteral("trade"), QStringLiteral("broken")));
    WorkspaceFixture f(DocumentRole::output, true, true, document);

    VocabularyFixtureIDs ids;
    VocabularyScriptedService service;
    // The first page of a list holds two entries and names "c2" as the next cursor; the page asked
    // for with "c2" names none and so is the last. Throwing for "broken" makes that list fail
    // however often it is retried.
    service.setHandler([&ids](const QString& resolver, const QString& cursor, bool) -> QByteArray {
        if (resolver == QLatin1String("broken"))
            throw std::runtime_error("down");
        return KestraneFoundation::serializeJSON(vocabularyPageJSON(
            ids, resolver, 2, cursor == QLatin1String("c2") ? std::nullopt : std::optional(QStringLiteral("c2"))));
    });
    // The account's shared store, which loads one page at a time.
    auto store = std::make_shared<DocumentVocabularyStore>(QStringLiteral("acc"), DocumentVocabularyClient(service.operation()),
                                                           nullptr, false);
    auto vocabulary = std::make_shared<DocumentVocabularyController>(store, ids.scope());
    DocumentFieldOptions host;
    host.attachments = {DocumentSelectOption{QStringLiteral("m1"), QStringLiteral("Photo")}};
    host.selections = {DocumentSelectOption{QStringLiteral("x"), QStringLiteral("Host choice")}};
    auto& workspace = f.show([&](ArtifactDocumentWorkspaceOptions& options) {
        options.vocabulary = vocabulary;
        options.options[crew.id] = host;
    });
    // Showing the document starts its lists loading.
    ASSERT_TRUE(controllerSettle([&] { return service.answered() >= 2 && vocabulary->store()->loading().empty(); }));
    ASSERT_TRUE(controllerSettle([&] { return f.shows(QStringLiteral("document.choices.failed")); }));

    // The vocabulary's choices replace the host's and keep its attachments.
    const auto options = workspace.fieldOptions(*f.controller->projection().document);
    // Two entries are exactly one page, so the second page has not been fetched yet and the "load
    // more" check below still has something to load.
    ASSERT_EQ(options.at(crew.id).selections.size(), 2u);
    EXPECT_NE(options.at(crew.id).selections[0].label, QStringLiteral("Host choice"));
    EXPECT_EQ(options.at(crew.id).attachments, host.attachments);
    EXPECT_EQ(options.at(crew.id).choiceStatus, DocumentChoiceStatus::ready(false));

    // "Retry" reloads the failed list.
    auto* retry = f.find<QAbstractButton>(QStringLiteral("document.choices.retry"));
    ASSERT_TRUE(retry && retry->isEnabled());
    // The count is taken just before the click, so requests from the first load cannot satisfy the
    // wait. The retried list fails again, which is fine: what matters is that a new request went
    // out and ended.
    const int before = service.count();
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(controllerSettle([&] { return service.count() > before; }));
    ASSERT_TRUE(controllerSettle([&] { return vocabulary->store()->loading().empty(); }));

    // A list with a further page offers to load more, once.
    QAbstractButton* more = nullptr;
    // The buttons are searched for again on each attempt, since a refresh may replace them, and
    // matched by prefix because the name carries a suffix for its list.
    ASSERT_TRUE(controllerSettle([&] {
        for (auto* button : workspace.findChildren<QAbstractButton*>())
            if (button->objectName().startsWith(QStringLiteral("document.choices.more.")) && button->isVisibleTo(f.host.get()))
                more = button;
        return more != nullptr;
    }));
    EXPECT_EQ(more->text(), QStringLiteral("Load more project choices"));
    const int loaded = service.count();
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_TRUE(controllerSettle([&] { return service.count() > loaded && vocabulary->store()->loading().empty(); }));
    // The cursor in the last request shows that the click continued the list instead of loading
    // its first page again.
    EXPECT_TRUE(service.paths().back().contains(QStringLiteral("cursor=c2"))) << service.paths().back().toStdString();
    EXPECT_TRUE(controllerSettle([&] {
        for (auto* button : workspace.findChildren<QAbstractButton*>())
            if (button->objectName().startsWith(QStringLiteral("document.choices.more.")) && button->isVisibleTo(f.host.get()))
                return false;
        return true;
    })) << "the last page offers no more";
    // The scripted service and the ids are declared after the fixture, so they are destroyed
    // before it, while the workspace was given this vocabulary. Stopping it here ends its work
    // while what it calls still exists.
    KestraneTestSupport::runTask(vocabulary->stop());
}

TEST(ArtifactDocumentWorkspace, PendingItemsFollowTheJournal)
{
    WorkspaceFixture f;
    auto& workspace = f.show();
    EXPECT_TRUE(workspace.documentView()->inputs().pendingItems.empty());
    // Holding the send keeps the edit in the journal long enough to be seen; otherwise it could be
    // sent and gone between two checks.
    f.service->paused["mutate"] = true;
    f.controller->change(controllerNoteChange(QStringLiteral("Second")));
    ASSERT_TRUE(controllerSettle([&] {
        return workspace.documentView()->inputs().pendingItems == std::set<QUuid>{noteItemID};
    }));
    EXPECT_EQ(f.statusTitle(), QStringLiteral("Syncing changes\u2026"));
    f.service->paused["mutate"] = false;
    // Releasing the call lets the edit finish, after which the item leaves the pending set without
    // any further action by the test.
    ASSERT_TRUE(controllerSettle([&] { return workspace.documentView()->inputs().pendingItems.empty(); }));
    // Settled, with nothing to say.
    EXPECT_TRUE(controllerSettle([&] { return f.statusTitle().isEmpty(); }));
}

// An edit held back while the network is away says so, not that it syncs.
TEST(ArtifactDocumentWorkspace, AnEditMadeOfflineSaysItWaitsForTheNetwork)
{
    WorkspaceFixture f;
    auto& workspace = f.show();
    // The connection is taken away before the edit, so the edit is held back from the start
    // instead of failing on its way.
    KestraneTestSupport::runTask(f.controller->connectivity(false, true));
    f.controller->change(controllerNoteChange(QStringLiteral("Second")));
    // Waiting for idle as well as for the pending item makes the zero below meaningful: by then an
    // attempt to send would already have been counted.
    ASSERT_TRUE(controllerSettle([&] {
        return workspace.documentView()->inputs().pendingItems == std::set<QUuid>{noteItemID} && f.idle();
    }));
    EXPECT_EQ(f.statusTitle(), QStringLiteral("Saved on this Mac"));
    EXPECT_EQ(f.service->calls["mutate"], 0);
    // Back online, the edit goes and nothing is left to say.
    KestraneTestSupport::runTask(f.controller->connectivity(true, true));
    ASSERT_TRUE(controllerSettle([&] { return workspace.documentView()->inputs().pendingItems.empty(); }));
    // Exactly one call means that the held edit was sent once on reconnecting, neither lost nor
    // repeated.
    EXPECT_EQ(f.service->calls["mutate"], 1);
    EXPECT_TRUE(controllerSettle([&] { return f.statusTitle().isEmpty(); }));
}

TEST(ArtifactDocumentWorkspace, GuidancePromptDismissalSendsOneChange)
{
    DocumentSnapshot document = promptedSnapshot(QStringLiteral("Any hazards on site?"));
    const CaptureGuidancePrompt prompt = *document.generation.guidance;
    // Index 1 is "Hazards". Its revision is moved from 1 to 7 so that the dismissal below can be
    // seen to carry this item's own revision and not a default.
    document.sections[0].items[1].valueRevision = 7;
    WorkspaceFixture f(DocumentRole::output, true, true, document);

    // Capture guidance shows no prompt row of its own.
    f.show([](ArtifactDocumentWorkspaceOptions& options) { options.captureGuidance = true; });
    EXPECT_FALSE(f.shows(QStringLiteral("document.guidance.prompt")));

    // This second show() builds a new window without capture guidance over the same controller, so
    // the same prompt is now expected to appear.
    f.show();
    auto* question = f.find<QAbstractButton>(QStringLiteral("document.guidance.prompt"));
    ASSERT_TRUE(question && question->isVisibleTo(f.host.get()));
    EXPECT_EQ(question->text(), prompt.text);
    QTest::mouseClick(question, Qt::LeftButton);
    EXPECT_EQ(f.workspace->focusedIssue(), requiredItemID);

    // Paused before the click, so that the dismissal stays in the journal where its content can be
    // read.
    f.service->paused["mutate"] = true;
    QTest::mouseClick(f.find<QAbstractButton>(QStringLiteral("document.guidance.dismiss")), Qt::LeftButton);
    ASSERT_TRUE(controllerSettle([&] { return f.controller->projection().pending.size() == 1; }));
    // The projection is kept in a local copy because request points into it; taking the pointer
    // from a temporary would leave it dangling.
    const ArtifactDocumentProjection pending = f.controller->projection();
    const DocumentMutationRequest* request = pending.pending[0].payload.request();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->changes.size(), 1u);
    EXPECT_EQ(request->changes[0], DocumentChange(DocumentChange::DismissGuidance{requiredItemID, 7, prompt.id}));
    f.service->paused["mutate"] = false;
    EXPECT_TRUE(f.idle());
}

TEST(ArtifactDocumentWorkspace, ReadOnlyPromptCannotBeDismissed)
{
    WorkspaceFixture f(DocumentRole::output, false, true, promptedSnapshot(QStringLiteral("Q?")));
    f.show();
    auto* dismiss = f.find<QAbstractButton>(QStringLiteral("document.guidance.dismiss"));
    // The button has to exist and be disabled. A missing button would end the test here instead of
    // passing as "cannot be dismissed".
    ASSERT_TRUE(dismiss);
    EXPECT_FALSE(dismiss->isEnabled());
}

TEST(ArtifactDocumentWorkspace, RecoveryCardsDiscardOnlyAfterConfirmation)
{
    WorkspaceFixture f(DocumentRole::liveNotes);
    auto& workspace = f.show();
    // The refusal must be scripted before the edit, since the edit is sent as soon as the
    // controller gets to it. A conflict leaves the edit in the journal and turns it into a
    // recovery card.
    f.service->fail("mutate", std::make_exception_ptr(ConflictFailure()));
    f.controller->change(controllerNoteChange(QStringLiteral("Mine")));
    ASSERT_TRUE(controllerSettle([&] { return workspace.recoveryCards().size() == 1; }));
    DocumentRecoveryCard* card = workspace.recoveryCards().front();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("document.recovery.title"))->text(),
              QStringLiteral("This note changed on another device"));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("document.recovery.detail"))->text(),
              QStringLiteral("Your edits are still on this Mac. To keep editing, load the latest version."));
    EXPECT_EQ(card->button()->objectName(), QStringLiteral("document.recovery.discard"));
    EXPECT_EQ(card->button()->text(), QStringLiteral("Discard my edits\u2026"));
    EXPECT_EQ(f.statusTitle(), QStringLiteral("Changes need review"));

    // Cancel leaves the edit and the journal alone.
    QTest::mouseClick(card->button(), Qt::LeftButton);
    ASSERT_TRUE(card->discardConfirmation());
    EXPECT_EQ(card->discardConfirmation()->text(), QStringLiteral("Discard your edits?"));
    QTest::mouseClick(card->discardConfirmation()->findChild<QAbstractButton*>(QStringLiteral("document.recovery.cancel")),
                      Qt::LeftButton);
    ASSERT_TRUE(controllerSettle([&] { return !card->discardConfirmation(); }));
    // An extra round of events gives a wrongly triggered discard the chance to show before the
    // journal is checked.
    f.settle();
    EXPECT_EQ(f.controller->projection().pending.size(), 1u);
    EXPECT_EQ(controllerNoteText(f.controller->projection().document), QStringLiteral("Mine"));

    // Discard drops the edit and loads the latest version.
    QTest::mouseClick(card->button(), Qt::LeftButton);
    ASSERT_TRUE(card->discardConfirmation());
    QTest::mouseClick(
        card->discardConfirmation()->findChild<QAbstractButton*>(QStringLiteral("document.recovery.confirm-discard")),
        Qt::LeftButton);
    ASSERT_TRUE(controllerSettle([&] { return f.controller->projection().pending.empty(); }));
    EXPECT_TRUE(controllerSettle([&] { return workspace.recoveryCards().empty(); }));
    // "First" is the text the service still holds, so seeing it means that the local "Mine" was
    // replaced and not merely removed from the journal.
    EXPECT_EQ(controllerNoteText(f.controller->projection().document), QStringLiteral("First"));
}

TEST(ArtifactDocumentWorkspace, AnOpenDiscardConfirmationSurvivesAnotherRefusal)
{
    WorkspaceFixture f;
    auto& workspace = f.show();
    f.service->fail("mutate", std::make_exception_ptr(ConflictFailure()));
    f.controller->change(controllerNoteChange(QStringLiteral("Mine")));
    ASSERT_TRUE(controllerSettle([&] { return workspace.recoveryCards().size() == 1; }));
    // A QPointer turns null if the card is destroyed. The checks below can thus tell a card that
    // was kept from one that was rebuilt with the same look, which would have lost its open
    // question.
    QPointer<DocumentRecoveryCard> card = workspace.recoveryCards().front();
    QTest::mouseClick(card->button(), Qt::LeftButton);
    ASSERT_TRUE(card->discardConfirmation());

    // A second refused operation joins the list; the first card and its
    // pending question stay as they are.
    f.service->fail("refresh", std::make_exception_ptr(ConflictFailure()));
    // Updating the output uses another service operation, "refresh", so its refusal adds a second
    // entry beside the refused edit instead of replacing it.
    f.controller->updateOutput();
    ASSERT_TRUE(controllerSettle([&] { return workspace.recoveryCards().size() == 2; }));
    ASSERT_TRUE(card);
    EXPECT_TRUE(std::ranges::count(workspace.recoveryCards(), card.data()) == 1);
    ASSERT_TRUE(card->discardConfirmation());
    EXPECT_TRUE(card->discardConfirmation()->isVisible());
    // Confirming acts on the first card's edit, so the note falls back to the text held by the
    // service. The refused output update is not part of that answer.
    QTest::mouseClick(
        card->discardConfirmation()->findChild<QAbstractButton*>(QStringLiteral("document.recovery.confirm-discard")),
        Qt::LeftButton);
    EXPECT_TRUE(controllerSettle([&] { return controllerNoteText(f.controller->projection().document) == QStringLiteral("First"); }));
}

TEST(ArtifactDocumentWorkspace, RefusedOutputUpdateIsDismissed)
{
    WorkspaceFixture f;
    auto& workspace = f.show();
    // An output update holds no text of the user's, so its refusal leads to a card with "Dismiss"
    // and no question, in contrast to a refused edit.
    f.service->fail("refresh", std::make_exception_ptr(ConflictFailure()));
    f.controller->updateOutput();
    ASSERT_TRUE(controllerSettle([&] { return workspace.recoveryCards().size() == 1; }));
    DocumentRecoveryCard* card = workspace.recoveryCards().front();
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("document.recovery.title"))->text(),
              QStringLiteral("Output update unavailable"));
    EXPECT_EQ(card->button()->text(), QStringLiteral("Dismiss"));
    EXPECT_EQ(f.statusTitle(), QStringLiteral("Output update unavailable"));
    QTest::mouseClick(card->button(), Qt::LeftButton);
    EXPECT_EQ(card->discardConfirmation(), nullptr) << "dismissing asks nothing";
    ASSERT_TRUE(controllerSettle([&] { return f.controller->projection().pending.empty(); }));
    EXPECT_TRUE(controllerSettle([&] { return workspace.recoveryCards().empty(); }));
}

TEST(DocumentRecoveryCard, TitlesAndDetailsTable)
{
    // Makes a failed operation without a controller: a refresh when asked, otherwise an undo as
    // the example of a user's edit. The failure may be empty, which stands for an operation that
    // failed without a known reason.
    const auto operation = [](bool refresh, std::optional<DocumentFailure> failure) {
        auto made = PendingDocumentOperation::make(refresh ? DocumentOperationPayload::refresh(QUuid::createUuid())
                                                           : DocumentOperationPayload::undo(QUuid::createUuid(), QUuid::createUuid()));
        made.failure = failure;
        made.status = PendingDocumentOperationStatus::failed;
        return made;
    };
    // The expected detail is taken from an operation of the same kind, so the test checks that the
    // card passes this message on without fixing its wording.
    const QString refused = operation(true, DocumentFailure::conflict).recoveryMessage();
    const QString notAccepted = QStringLiteral("Kestrane didn\u2019t accept this change. Your edits are still on this Mac.");
    struct Case {
        bool refresh;
        std::optional<DocumentFailure> failure;
        QString title, detail, button;
    };
    // The failure can outweigh the kind of operation: a refresh refused by a conflict gets
    // "Dismiss", but a refresh that failed on storage is treated like saved edits and asks to
    // discard. An unknown reason and a retryable failure share the general text.
    const std::vector<Case> cases = {
        {true, DocumentFailure::conflict, QStringLiteral("Output update unavailable"), refused, QStringLiteral("Dismiss")},
        {true, DocumentFailure::storage, QStringLiteral("Saved edits need recovery"), QStringLiteral("They have not been removed."),
         QStringLiteral("Discard my edits\u2026")},
        {false, DocumentFailure::unauthorized, QStringLiteral("Your access changed"),
         QStringLiteral("Your edits are still on this Mac."), QStringLiteral("Discard my edits\u2026")},
        {false, DocumentFailure::notFound, QStringLiteral("This note is no longer available"),
         QStringLiteral("Your edits are still on this Mac."), QStringLiteral("Discard my edits\u2026")},
        {false, std::nullopt, QStringLiteral("This edit couldn\u2019t be saved"), notAccepted, QStringLiteral("Discard my edits\u2026")},
        {false, DocumentFailure::retryable, QStringLiteral("This edit couldn\u2019t be saved"), notAccepted,
         QStringLiteral("Discard my edits\u2026")},
    };
    for (const Case& c : cases) {
        // The callbacks do nothing because no button is clicked; the table covers wording and
        // size. The card gets the operation, and the static functions are asked with the card's
        // own copy to tie both together.
        DocumentRecoveryCard card(operation(c.refresh, c.failure), [] {}, [] {});
        EXPECT_EQ(DocumentRecoveryCard::title(card.operation()), c.title);
        EXPECT_EQ(DocumentRecoveryCard::detail(card.operation()), c.detail) << c.title.toStdString();
        EXPECT_EQ(card.button()->text(), c.button) << c.title.toStdString();
        EXPECT_GE(card.button()->sizeHint().height(), 44);
    }
}

// ---- New note

NewDocumentNoteSheet* noteContent(ArtifactDocumentWorkspace& workspace)
{
    // Gives null when no sheet is open or when it holds something else. Tests call this again
    // after a new request instead of keeping the pointer, since the content may have been
    // replaced.
    return workspace.noteSheet() ? qobject_cast<NewDocumentNoteSheet*>(workspace.noteSheet()->content()) : nullptr;
}

TEST(ArtifactDocumentWorkspace, NewNoteSendsOneAddNoteWithTheRequestID)
{
    WorkspaceFixture f(DocumentRole::liveNotes);
    auto& workspace = f.show();
    const QUuid request = QUuid::createUuid();
    // The id given here becomes the id of the draft and later that of the note being added, so the
    // request can be followed from the outside to the change that is sent.
    workspace.setAddNoteRequest(request);
    ASSERT_TRUE(noteContent(workspace));
    NewDocumentNoteSheet* sheet = noteContent(workspace);
    KestraneSheetFrame* frame = workspace.noteSheet();
    EXPECT_EQ(sheet->draft().id, request);
    EXPECT_FALSE(frame->confirmButton()->isEnabled());

    // Blanks alone neither enable Add nor hold a draft.
    sheet->editor()->setPlainText(QStringLiteral("  \n "));
    EXPECT_FALSE(frame->confirmButton()->isEnabled());
    EXPECT_FALSE(f.controller->hasUnsavedEditorDrafts());

    // The leading line break, the trailing space and the blank lines are there on purpose: the
    // text is trimmed to decide whether there is a note at all, but it has to be sent exactly as
    // typed.
    const QString typed = QStringLiteral("\nCrane inspected \n\n");
    sheet->editor()->setPlainText(typed);
    EXPECT_TRUE(frame->confirmButton()->isEnabled());
    EXPECT_TRUE(f.controller->hasUnsavedEditorDrafts());

    f.service->paused["mutate"] = true;
    QTest::mouseClick(frame->confirmButton(), Qt::LeftButton);
    // The draft is given up at the click, while the send is still held back. From then on the
    // journal keeps the text, so the controller no longer has to report an unsaved draft.
    EXPECT_FALSE(workspace.noteDraft());
    EXPECT_FALSE(f.controller->hasUnsavedEditorDrafts());
    ASSERT_TRUE(controllerSettle([&] { return f.controller->projection().pending.size() == 1; }));
    // A copy again, since the request pointer refers to data inside the projection.
    const ArtifactDocumentProjection pending = f.controller->projection();
    const DocumentMutationRequest* sent = pending.pending[0].payload.request();
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->changes.size(), 1u);
    EXPECT_EQ(sent->changes[0], DocumentChange(DocumentChange::AddNote{request, std::nullopt, QStringLiteral("Note"), typed,
                                                                        DocumentTextFormat::plainText}));
    f.service->paused["mutate"] = false;
    EXPECT_TRUE(f.idle());
    EXPECT_TRUE(controllerSettle([&] { return !workspace.noteSheet(); }));
}

TEST(ArtifactDocumentWorkspace, NoteBeingWrittenIsNeverDroppedSilently)
{
    WorkspaceFixture f(DocumentRole::liveNotes);
    auto& workspace = f.show();
    // A request present at creation opens nothing; "Add note" opens a fresh draft.
    QTest::mouseClick(f.statusButton(QStringLiteral("document.status.add-note")), Qt::LeftButton);
    ASSERT_TRUE(noteContent(workspace));
    // Pressing the button creates the draft's id inside the workspace, unlike a request from
    // outside, which brings its own.
    const QUuid first = workspace.noteDraft()->id;

    // A new request while the draft is blank replaces it.
    const QUuid second = QUuid::createUuid();
    workspace.setAddNoteRequest(second);
    ASSERT_TRUE(controllerSettle([&] { return noteContent(workspace) && noteContent(workspace)->draft().id == second; }));
    EXPECT_NE(first, second);

    // With text typed, a further request leaves the draft open.
    noteContent(workspace)->editor()->setPlainText(QStringLiteral("Keep me"));
    workspace.setAddNoteRequest(QUuid::createUuid());
    // Lets a queued replacement of the sheet happen, if there were one, so the checks below would
    // catch it.
    QCoreApplication::processEvents();
    ASSERT_TRUE(noteContent(workspace));
    EXPECT_EQ(noteContent(workspace)->draft().id, second);
    EXPECT_EQ(noteContent(workspace)->text(), QStringLiteral("Keep me"));

    // Escape asks while text is held, as the close button does.
    KestraneSheetFrame* frame = workspace.noteSheet();
    QTest::keyClick(frame, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(workspace.noteSheet());
    ASSERT_TRUE(frame->discardConfirmation());
    QTest::mouseClick(frame->discardConfirmation()->findChild<QAbstractButton*>(QStringLiteral("sheet.keep-editing")),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(workspace.noteSheet());
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(frame->discardConfirmation());
    QTest::mouseClick(frame->discardConfirmation()->findChild<QAbstractButton*>(QStringLiteral("sheet.discard")),
                      Qt::LeftButton);
    ASSERT_TRUE(controllerSettle([&] { return !workspace.noteSheet(); }));
    // Discarding has to clear three things together: the sheet, the draft and the controller's
    // record of unsaved text. A record left behind would keep reporting unsaved work for a sheet
    // that is gone.
    EXPECT_FALSE(workspace.noteDraft());
    EXPECT_FALSE(f.controller->hasUnsavedEditorDrafts());
    EXPECT_TRUE(f.controller->projection().pending.empty()) << "nothing was sent";
}

TEST(ArtifactDocumentWorkspace, ReadOnlyControllerOpensNoNote)
{
    WorkspaceFixture f(DocumentRole::liveNotes, false);
    auto& workspace = f.show();
    // The request goes straight to the workspace, past the hidden button, so the refusal is shown
    // to lie in the workspace itself and not just in what it displays.
    workspace.setAddNoteRequest(QUuid::createUuid());
    EXPECT_FALSE(workspace.noteSheet());
    EXPECT_FALSE(f.shows(QStringLiteral("document.status.add-note")));
}

// ---- Listening canvas and reveal

TEST(ArtifactDocumentWorkspace, RevealIsOneWayAndShared)
{
    DocumentAddress address{QStringLiteral("art-1"), DocumentRole::output};
    DocumentSnapshot empty = workspaceSnapshot(address);
    // The note at index 0 is the one item that comes with text, so clearing it leaves a document
    // without content. The check below confirms this first, because the listening canvas would
    // otherwise not appear.
    empty.sections[0].items[0].value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
    for (DocumentItem& item : empty.sections[0].items)
        item.definition.required = true;
    ASSERT_FALSE(CaptureMissingField::hasContent(empty));
    WorkspaceFixture f(DocumentRole::output, true, true, empty);
    // The flag lives outside the workspaces and is handed over in the environment as a QPointer.
    // It is destroyed before the fixture, and the QPointer then becomes null instead of dangling.
    auto reveal = std::make_unique<CaptureDocumentReveal>();
    const DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment().with(
        &DocumentEnvironment::captureDocumentReveal, QPointer<CaptureDocumentReveal>(reveal.get()));
    auto& workspace = f.show([](ArtifactDocumentWorkspaceOptions& options) { options.captureGuidance = true; }, environment);
    EXPECT_TRUE(workspace.showsListening());
    EXPECT_TRUE(f.shows(QStringLiteral("document.listening")));
    ASSERT_TRUE(workspace.documentView()) << "the document stays alive under the canvas";

    // A second surface on the same flag.
    auto other = std::make_unique<ArtifactDocumentWorkspace>(
        [&] {
            ArtifactDocumentWorkspaceOptions options;
            options.controller = f.controller;
            options.captureGuidance = true;
            return options;
        }(),
        environment);
    other->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(other->showsListening());

    QTest::mouseClick(workspace.listeningCanvas()->viewDocument(), Qt::LeftButton);
    EXPECT_TRUE(reveal->revealed());
    // Both have to leave the canvas after one click in the first, which shows that the second one
    // follows the flag and not its own input.
    ASSERT_TRUE(controllerSettle([&] { return !other->showsListening() && !workspace.showsListening(); }));
    f.settle();
    EXPECT_FALSE(f.shows(QStringLiteral("document.listening")));
    // The second window goes away before the flag is reset, so just one workspace is left to
    // react.
    other.reset();

    // Nothing brings the canvas back.
    reveal->reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(workspace.showsListening()) << "the shared flag decides while there is one";
}

namespace {

// Whether assistive technologies reach a widget inside the given one, walking
// the accessibility tree down from the window as a screen reader does.
bool readsInside(QWidget* window, QWidget* area)
{
    std::function<bool(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node)
            return false;
        auto* widget = qobject_cast<QWidget*>(node->object());
        if (widget && widget != area && area->isAncestorOf(widget))
            return true;
        for (int index = 0; index < node->childCount(); ++index)
            if (walk(node->child(index)))
                return true;
        return false;
    };
    return walk(QAccessible::queryAccessibleInterface(window));
}

} // namespace

TEST(ArtifactDocumentWorkspace, TheDocumentUnderTheCanvasTakesNoKeyboardFocusNorScreenReaderUntilRevealed)
{
    DocumentSnapshot empty = workspaceSnapshot(DocumentAddress{QStringLiteral("art-1"), DocumentRole::output});
    empty.sections[0].items[0].value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
    for (DocumentItem& item : empty.sections[0].items)
        item.definition.required = true;
    WorkspaceFixture f(DocumentRole::output, true, true, empty);
    auto& workspace = f.show([](ArtifactDocumentWorkspaceOptions& options) { options.captureGuidance = true; });
    ASSERT_TRUE(workspace.showsListening());
    // The scroll area is looked up while covered and used again after the reveal, so the checks
    // follow one and the same widget.
    auto* scroll = workspace.findChild<QScrollArea*>(QStringLiteral("document.scroll"));
    ASSERT_TRUE(scroll && workspace.documentView());
    // Counts the scroll area itself as well as its content, since focus on the empty frame would
    // also be a stop under the canvas that the user cannot see.
    const auto insideDocument = [&](QWidget* widget) { return widget && (widget == scroll || scroll->isAncestorOf(widget)); };

    QWidget* view = workspace.listeningCanvas()->viewDocument();
    view->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, 5000));
    // Twelve presses give focus time to go round the window more than a single step. The key is
    // sent to whatever has focus at that moment, as real typing would be.
    for (int press = 0; press < 12; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_FALSE(insideDocument(QApplication::focusWidget())) << "Tab " << press;
    }
    EXPECT_FALSE(readsInside(workspace.window(), scroll)) << "a screen reader reads none of its fields";

    QTest::mouseClick(workspace.listeningCanvas()->viewDocument(), Qt::LeftButton);
    ASSERT_TRUE(controllerSettle([&] { return !workspace.showsListening() && !f.shows(QStringLiteral("document.listening")); }));
    // Compared with a newly made scroll area instead of a fixed value, so the test asks for Qt's
    // default to be restored, whatever that is on the platform.
    EXPECT_EQ(scroll->focusPolicy(), QScrollArea().focusPolicy()) << "the scroll area takes focus again";
    EXPECT_TRUE(scroll->isEnabled());
    EXPECT_TRUE(readsInside(workspace.window(), scroll)) << "revealed, its fields are read";
    // Focus set on the scroll area may be passed on to something inside it, so the final check
    // accepts either.
    scroll->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return insideDocument(QApplication::focusWidget()); }, 5000));
}

TEST(ArtifactDocumentWorkspace, TheTaskTimelineRunsOnlyWhileTheListeningMarkIsOnScreen)
{
    CaptureStatusTestSupport::HeldTimeline held;
    // The timeline is shared by the process, so another mark still on screen would keep it
    // running; this test has a single window.
    const CaptureTaskTimeline& timeline = CaptureTaskTimeline::shared();
    DocumentSnapshot empty = workspaceSnapshot(DocumentAddress{QStringLiteral("art-1"), DocumentRole::output});
    empty.sections[0].items[0].value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
    for (DocumentItem& item : empty.sections[0].items)
        item.definition.required = true;
    WorkspaceFixture f(DocumentRole::output, true, true, empty);
    auto& workspace = f.show([](ArtifactDocumentWorkspaceOptions& options) {
        options.captureGuidance = true;
        options.recording = true;
    });
    ASSERT_TRUE(workspace.showsListening());
    EXPECT_TRUE(timeline.isRunning()) << "the listening mark turns while recording";

    // A surface put away, as a pane of another tab is.
    f.host->hide();
    // Checked without waiting: hiding a window delivers the hide events at once, and the mark has
    // to stop the timeline in response, not at some later refresh.
    EXPECT_FALSE(timeline.isRunning());
    ASSERT_TRUE(f.host->showActive());
    EXPECT_TRUE(timeline.isRunning());

    // Revealed, the document covers the canvas while the recording goes on.
    QTest::mouseClick(workspace.listeningCanvas()->viewDocument(), Qt::LeftButton);
    ASSERT_TRUE(controllerSettle([&] { return !workspace.showsListening() && !f.shows(QStringLiteral("document.listening")); }));
    // The recording option is still set here, so the timeline stops because the mark is no longer
    // visible and not because recording ended.
    EXPECT_FALSE(timeline.isRunning());
}

TEST(ArtifactDocumentWorkspace, FirstContentRevealsForGood)
{
    DocumentAddress address{QStringLiteral("art-1"), DocumentRole::output};
    DocumentSnapshot empty = workspaceSnapshot(address);
    empty.sections[0].items[0].value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
    // The other two items are required already, so after this the whole section is required and
    // unanswered.
    empty.sections[0].items[0].definition.required = true;
    WorkspaceFixture f(DocumentRole::output, true, true, empty);
    auto& workspace = f.show([](ArtifactDocumentWorkspaceOptions& options) { options.captureGuidance = true; });
    ASSERT_TRUE(workspace.showsListening());
    // Reads the item's revision at the moment of the call, so an answer is based on the value the
    // controller currently holds. An item without a revision is sent as 0.
    const auto answer = [&](const QUuid& item, const QString& text) {
        const auto revision = f.controller->projection().document->valueRevision(item).value_or(0);
        f.controller->change(DocumentChange::SetValue{item, std::nullopt, std::nullopt, revision,
                                                      DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(text)},
                                                      std::nullopt});
    };
    answer(noteItemID, QStringLiteral("One"));
    answer(requiredItemID, QStringLiteral("Two"));
    answer(laterItemID, QStringLiteral("Three"));
    ASSERT_TRUE(controllerSettle([&] { return workspace.documentRevealed(); }));
    EXPECT_FALSE(workspace.showsListening());
    // The three edits have to finish first, so that the clearing change below picks up the note's
    // current revision.
    EXPECT_TRUE(f.idle());
    f.controller->change(DocumentChange::SetValue{noteItemID, std::nullopt, std::nullopt,
                                                  f.controller->projection().document->valueRevision(noteItemID).value_or(0),
                                                  DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()},
                                                  std::nullopt});
    EXPECT_TRUE(f.idle());
    f.settle();
    EXPECT_FALSE(workspace.showsListening()) << "content going away does not bring the canvas back";
}

TEST(ArtifactDocumentWorkspace, HeaderOwningTheStatusShowsTheDocument)
{
    DocumentAddress address{QStringLiteral("art-1"), DocumentRole::liveNotes};
    DocumentSnapshot empty = workspaceSnapshot(address);
    empty.sections[0].items[0].value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
    WorkspaceFixture f(DocumentRole::liveNotes, true, true, empty);
    // Everything that brings up the canvas elsewhere is in place, capture guidance on and no
    // content. The one difference is the environment flag, so that flag is what keeps the document
    // visible.
    f.show([](ArtifactDocumentWorkspaceOptions& options) { options.captureGuidance = true; },
           SheetKitTestSupport::distinctEnvironment().with(&DocumentEnvironment::documentHeaderOwnsStatus, true));
    EXPECT_FALSE(f.workspace->showsListening());
    EXPECT_FALSE(f.shows(QStringLiteral("document.status")));
    EXPECT_FALSE(f.shows(QStringLiteral("document.status.add-note")));
}

// ---- Focus, dock and delivery

TEST(ArtifactDocumentWorkspace, DockReconciliationMovesAPlainFocusButNeverAnOpenEditor)
{
    // Both ways of reaching a field are run through the same change. Only the open editor may hold
    // the focus back, since moving away from it would interrupt typing.
    for (const bool editorOpen : {false, true}) {
        WorkspaceFixture f;
        auto& workspace = f.show([](ArtifactDocumentWorkspaceOptions& options) {
            options.captureGuidance = true;
            options.pinsStatus = true;
        });
        // A copy taken before the change, so fields[0] still means "Hazards" after it has left the
        // dock's own list.
        const auto fields = workspace.dockFields();
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(workspace.missingSelection().selectedID, requiredItemID);
        if (editorOpen)
            workspace.editCurrentField(fields[0]);
        else
            workspace.navigate(fields[0]);
        // Kept to compare the whole focus later, including its request id; a new id would make the
        // view treat the focus as a fresh request.
        const auto before = workspace.fieldFocus();
        ASSERT_TRUE(before);
        EXPECT_EQ(before->opensEditor, editorOpen);

        // "Hazards" gets its answer and leaves the list.
        f.controller->change(DocumentChange::SetValue{requiredItemID, std::nullopt, std::nullopt, 1,
                                                      DocumentValue{DocumentValueState::answered,
                                                                    DocumentJSON::fromString(QStringLiteral("None"))},
                                                      std::nullopt});
        ASSERT_TRUE(controllerSettle([&] { return workspace.missingSelection().selectedID == laterItemID; })) << editorOpen;
        if (editorOpen) {
            EXPECT_EQ(workspace.fieldFocus(), before) << "an open editor is never taken away";
        } else {
            ASSERT_TRUE(workspace.fieldFocus());
            EXPECT_EQ(workspace.fieldFocus()->itemID, laterItemID);
            // The focus moves to "Permit" with a new request id, without opening an editor and
            // without scrolling: the user did not ask to go there.
            EXPECT_NE(workspace.fieldFocus()->requestID, before->requestID);
            EXPECT_FALSE(workspace.fieldFocus()->opensEditor);
            EXPECT_FALSE(workspace.scrollRequest());
        }
        EXPECT_TRUE(f.idle());
    }
}

TEST(ArtifactDocumentWorkspace, IssuesAndDockEditOpenTheFieldsEditor)
{
    WorkspaceFixture f;
    DocumentReadinessIssue issue;
    issue.code = DocumentReadinessIssueCode::unanswered;
    issue.itemId = laterItemID;
    // The issue points at "Permit", the second missing field, so a workspace that merely picked
    // the first one would fail here.
    auto& workspace = f.show([&](ArtifactDocumentWorkspaceOptions& options) {
        options.requestedIssue = issue;
        options.captureGuidance = true;
        options.pinsStatus = true;
    });
    ASSERT_TRUE(workspace.fieldFocus()) << "a request present at creation opens its field";
    EXPECT_EQ(workspace.fieldFocus()->itemID, laterItemID);
    EXPECT_TRUE(workspace.fieldFocus()->opensEditor);
    // The focus has to be handed down to the document view, which is the part that opens the
    // editor.
    EXPECT_EQ(workspace.documentView()->inputs().focus, workspace.fieldFocus());
    const QUuid firstRequest = workspace.fieldFocus()->requestID;

    workspace.setRequestedIssue(issue);
    EXPECT_EQ(workspace.fieldFocus()->requestID, firstRequest) << "an equal issue is no new request";
    // An issue can name a cell without naming an item. There is no field to open then, and the
    // focus from before has to stay as it was.
    DocumentReadinessIssue cellOnly;
    cellOnly.cellId = QUuid::createUuid();
    workspace.setRequestedIssue(cellOnly);
    EXPECT_EQ(workspace.fieldFocus()->requestID, firstRequest) << "an issue without an item changes nothing";
    DocumentReadinessIssue other = issue;
    other.itemId = requiredItemID;
    workspace.setRequestedIssue(other);
    EXPECT_EQ(workspace.fieldFocus()->itemID, requiredItemID);

    // The dock's edit action opens the current field, each time anew.
    ASSERT_TRUE(workspace.canEditMissingField());
    const auto fields = workspace.dockFields();
    workspace.editCurrentField(fields[1]);
    // Copied before the second call, because that call replaces the focus. The field is the same
    // both times and just the request id differs, which is how asking again for an open field can
    // be noticed.
    const auto first = workspace.fieldFocus();
    workspace.editCurrentField(fields[1]);
    EXPECT_EQ(workspace.fieldFocus()->itemID, laterItemID);
    EXPECT_TRUE(workspace.fieldFocus()->opensEditor);
    EXPECT_NE(workspace.fieldFocus()->requestID, first->requestID);

    // The dock's inputs reach the page's navigator.
    auto* dockPage = new KestraneDocumentsViews::DocumentArtifactMissingFieldNavigator(
        SheetKitTestSupport::distinctEnvironment());
    ArtifactDocumentWorkspaceOptions options = workspace.options();
    // Cleared so that the second workspace starts without a field to open; the rest of the options
    // is taken over as it is.
    options.requestedIssue.reset();
    // The workspace is built with the navigator's own content environment, since that is the
    // channel through which its dock data gets up to the navigator. With another environment the
    // dock would not appear.
    dockPage->setContent(new ArtifactDocumentWorkspace(options, dockPage->contentEnvironment()));
    f.host->hold(dockPage);
    ASSERT_TRUE(controllerSettle([&] { return dockPage->dock() != nullptr; }));
}

TEST(ArtifactDocumentWorkspace, StatusTitleJumpsToTheFirstIssue)
{
    WorkspaceFixture f;
    OutputReadiness readiness;
    readiness.artifactId = f.address.artifactId;
    // The scripted answer lists a single issue, although the document has two unanswered required
    // notes. The title below says "1 required field missing", so it counts the issues of the
    // readiness answer and not the missing fields of the document.
    readiness.documentRevision = 1;
    DocumentReadinessIssue issue;
    issue.code = DocumentReadinessIssueCode::unanswered;
    issue.itemId = requiredItemID;
    readiness.issues = {issue};
    f.service->readinessAnswer = readiness;
    f.controller->refresh();
    // Waits for an answer that is also not stale, because the title is meant to speak for the
    // document as it stands.
    ASSERT_TRUE(controllerSettle([&] {
        const auto projection = f.controller->projection();
        return projection.readiness && !projection.readinessStale;
    }));
    std::vector<DocumentReadinessIssue> selected;
    // The same click is tried without and with a handler from the host. With one, the workspace
    // passes the issue on and must not open the field as well, or both would react to a single
    // click.
    for (const bool handled : {false, true}) {
        f.show([&](ArtifactDocumentWorkspaceOptions& options) {
            if (handled)
                options.selectOutputIssue = [&selected](const DocumentReadinessIssue& chosen) { selected.push_back(chosen); };
        });
        EXPECT_EQ(f.statusTitle(), QStringLiteral("1 required field missing"));
        QAbstractButton* title = f.statusButton(QStringLiteral("document.status.title"));
        ASSERT_TRUE(title);
        QTest::mouseClick(title, Qt::LeftButton);
        if (handled) {
            EXPECT_EQ(selected, std::vector<DocumentReadinessIssue>{issue});
            EXPECT_FALSE(f.workspace->fieldFocus()) << "the host's handler decides";
        } else {
            ASSERT_TRUE(f.workspace->fieldFocus());
            EXPECT_EQ(f.workspace->fieldFocus()->itemID, requiredItemID);
            EXPECT_TRUE(f.workspace->fieldFocus()->opensEditor);
        }
    }
}

TEST(ArtifactDocumentWorkspace, DeliveryOpensTheSheetOrTheDock)
{
    DocumentAddress address{QStringLiteral("art-1"), DocumentRole::output};
    DocumentSnapshot document = workspaceSnapshot(address);
    // The group needs a column whose key matches the key of the cells, here "what", so that the
    // rows have a visible value.
    DocumentItem group = workspaceItem(QUuid::createUuid(), QStringLiteral("Punch items"), false);
    group.stableKey = QStringLiteral("punch_items");
    group.definition.type = DocumentComponentKind::repeatableGroup;
    DocumentDefinition column;
    column.type = DocumentComponentKind::note;
    group.definition.columns = std::vector<DocumentColumn>{{QStringLiteral("what"), QStringLiteral("What"), column}};
    const QUuid sentRow = QUuid::createUuid();
    const QUuid unsentRow = QUuid::createUuid();
    const QUuid quietRow = QUuid::createUuid();
    // The position is read from the size before the row is added, so the three rows get 0, 1 and
    // 2.
    for (const QUuid& row : {sentRow, unsentRow, quietRow})
        group.rows.push_back(DocumentRow{row, std::int64_t(group.rows.size()),
                                         {DocumentCell{QUuid::createUuid(), QStringLiteral("what"),
                                                       DocumentValue{DocumentValueState::answered,
                                                                     DocumentJSON::fromString(QStringLiteral("Row"))}}}});
    document.sections[0].items.push_back(group);
    WorkspaceFixture f(DocumentRole::output, true, true, document);

    // Without delivery states no opener is installed.
    f.show();
    EXPECT_FALSE(f.workspace->documentEnvironment().documentRowDeliveryOpen);

    // Two rows get a state and quietRow is left out on purpose; it stands for a row that delivery
    // knows nothing about.
    std::map<QUuid, DocumentRowDelivery> deliveries;
    deliveries[sentRow].state = DocumentRowDelivery::State::sent;
    deliveries[sentRow].destinationLabel = QStringLiteral("Tracker");
    deliveries[unsentRow].state = DocumentRowDelivery::State::notSent;
    auto& workspace = f.show({}, SheetKitTestSupport::distinctEnvironment().with(&DocumentEnvironment::documentRowDeliveries,
                                                                                 deliveries));
    ASSERT_TRUE(workspace.documentEnvironment().documentRowDeliveryOpen);
    const auto notSent = workspace.notSentFields();
    ASSERT_FALSE(notSent.empty());
    EXPECT_EQ(workspace.dockFields(), notSent) << "undelivered rows come before missing fields";

    // The opener is called directly, as a row's control would do it. For a row without a state it
    // has to do nothing at all, neither open a sheet nor expand the dock.
    workspace.documentEnvironment().documentRowDeliveryOpen(quietRow);
    EXPECT_FALSE(workspace.deliverySheet());
    EXPECT_FALSE(workspace.missingSelection().expanded) << "a row without delivery state is ignored";

    workspace.documentEnvironment().documentRowDeliveryOpen(sentRow);
    ASSERT_TRUE(workspace.deliverySheet());
    // Closed before the next step, so that what follows is the effect of the unsent row alone.
    workspace.deliverySheet()->dismiss();

    // The state picks the target: a sent row shows its details in a sheet, and an unsent one leads
    // to the dock, where it is selected in the expanded list.
    workspace.documentEnvironment().documentRowDeliveryOpen(unsentRow);
    EXPECT_TRUE(workspace.missingSelection().expanded);
    EXPECT_EQ(workspace.missingSelection().selectedID, unsentRow);
    EXPECT_FALSE(workspace.fieldFocus()) << "a not-sent row is scrolled to, not focused";
    EXPECT_FALSE(workspace.scrollRequest()) << "a request without a cell is served at once";
}

TEST(ArtifactDocumentWorkspace, ANotSentRowFarDownIsScrolledTo)
{
    DocumentAddress address{QStringLiteral("art-1"), DocumentRole::output};
    DocumentSnapshot document = workspaceSnapshot(address);
    // Thirty answered fields push the group far below the window's height of 640. They have text
    // and are not required, so they do not join the missing fields.
    for (int filler = 0; filler < 30; ++filler)
        document.sections[0].items.push_back(workspaceItem(QUuid::createUuid(), QStringLiteral("Filler %1").arg(filler), false,
                                                           QStringLiteral("Some text")));
    DocumentItem group = workspaceItem(QUuid::createUuid(), QStringLiteral("Punch items"), false);
    group.stableKey = QStringLiteral("punch_items");
    group.definition.type = DocumentComponentKind::repeatableGroup;
    DocumentDefinition column;
    column.type = DocumentComponentKind::note;
    group.definition.columns = std::vector<DocumentColumn>{{QStringLiteral("what"), QStringLiteral("What"), column}};
    const QUuid unsentRow = QUuid::createUuid();
    group.rows.push_back(DocumentRow{unsentRow, 0,
                                     {DocumentCell{QUuid::createUuid(), QStringLiteral("what"),
                                                   DocumentValue{DocumentValueState::answered,
                                                                 DocumentJSON::fromString(QStringLiteral("Row"))}}}});
    document.sections[0].items.push_back(group);
    // Positions are numbered again after everything is added, because workspaceItem leaves them at
    // their default. With the note, "Hazards", "Permit", 30 fillers and the group there are 34
    // items, so the group gets position 33 and comes last.
    for (std::size_t position = 0; position < document.sections[0].items.size(); ++position)
        document.sections[0].items[position].position = std::int64_t(position);
    WorkspaceFixture f(DocumentRole::output, true, true, document);
    std::map<QUuid, DocumentRowDelivery> deliveries;
    deliveries[unsentRow].state = DocumentRowDelivery::State::notSent;
    auto& workspace = f.show({}, SheetKitTestSupport::distinctEnvironment().with(&DocumentEnvironment::documentRowDeliveries,
                                                                                 deliveries));
    ASSERT_TRUE(workspace.scrollArea());
    // A maximum above 0 means that the layout is done and there is somewhere to scroll. Opening
    // the row before that could leave the bar at 0 and would say nothing about the jump.
    ASSERT_TRUE(controllerSettle([&] { return workspace.scrollArea()->verticalScrollBar()->maximum() > 0; }));
    ASSERT_EQ(workspace.scrollArea()->verticalScrollBar()->value(), 0);

    workspace.documentEnvironment().documentRowDeliveryOpen(unsentRow);
    ASSERT_TRUE(controllerSettle([&] { return workspace.scrollArea()->verticalScrollBar()->value() > 0; }));
    // Scroll targets are found by the row's id written without braces, so the same format has to
    // be used here.
    QWidget* line = workspace.documentView()->scrollTarget(unsentRow.toString(QUuid::WithoutBraces));
    ASSERT_TRUE(line);
    // The row's rectangle is moved into viewport coordinates, which already include the scroll
    // offset, and compared with what is visible. Touching the viewport is enough; the row need not
    // fit in whole.
    const QRect shown(line->mapTo(workspace.scrollArea()->viewport(), QPoint(0, 0)), line->size());
    EXPECT_TRUE(workspace.scrollArea()->viewport()->rect().intersects(shown)) << "the row is in view";
}

TEST(ArtifactDocumentWorkspace, NavigationToACellWaitsUntilItIsReady)
{
    WorkspaceFixture f;
    // This environment collects the preferences published by the workspace, which gives the test
    // the dock's data and callbacks without building a navigator around it.
    const DocumentEnvironment page = SheetKitTestSupport::distinctEnvironment().collectingPreferences();
    auto& workspace = f.show(
        [](ArtifactDocumentWorkspaceOptions& options) {
            options.captureGuidance = true;
            options.pinsStatus = true;
        },
        page);
    const auto presentation = page.preferences->value<KestraneDocumentsViews::DocumentArtifactMissingDockPreference>();
    ASSERT_TRUE(presentation);
    EXPECT_EQ(presentation->fields, workspace.dockFields());
    ASSERT_TRUE(presentation->edit) << "the current field has an editor";
    // The two fresh ids belong to nothing in the document, so no real cell can report itself
    // ready. The request therefore stays open until the test publishes the report itself.
    CaptureMissingField cell{requiredItemID, QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Cell"), {}, false,
                             NotSentNoun::item};

    // Collapsed: the request waits, and expanding alone does not serve it.
    presentation->navigate(cell);
    ASSERT_TRUE(workspace.scrollRequest());
    const QUuid firstRequest = workspace.scrollRequest()->requestID;
    EXPECT_EQ(workspace.fieldFocus()->cellID, cell.cellID);
    EXPECT_FALSE(workspace.fieldFocus()->opensEditor);
    // The selection is read, changed and written back as a whole through the binding, as the dock
    // does it; changing the local copy alone would have no effect.
    CaptureMissingSelection open = presentation->selection.get();
    open.expanded = true;
    presentation->selection.set(open);
    EXPECT_TRUE(workspace.scrollRequest());

    // Expanded, a cell's request stays until the cell reports that it is laid out.
    presentation->navigate(cell);
    ASSERT_TRUE(workspace.scrollRequest());
    const QUuid request = workspace.scrollRequest()->requestID;
    EXPECT_NE(request, firstRequest) << "each navigation is a new request";
    // A new dock height is stored but is not a sign that the cell is laid out, so the request must
    // still be waiting afterwards.
    presentation->measuredHeight(120);
    EXPECT_EQ(workspace.missingDockHeight(), 120);
    EXPECT_TRUE(workspace.scrollRequest());
    // The report names the request it answers. The id of the second navigation is used, since that
    // one replaced the first.
    workspace.documentEnvironment().publish<CaptureNavigationReady>(workspace.documentView(), request);
    EXPECT_FALSE(workspace.scrollRequest());

    // A field without a cell is served at once.
    presentation->navigate(workspace.dockFields().back());
    EXPECT_FALSE(workspace.scrollRequest());
}

TEST(ArtifactDocumentWorkspace, InspectingEvidencePresentsTheSourceUntilItIsClosed)
{
    WorkspaceFixture f;
    DocumentSourceResponse answer;
    answer.title = QStringLiteral("Site diary");
    answer.contentType = QStringLiteral("text/plain");
    // The answer is set before inspecting, because the controller asks the service for the source
    // and the sheet appears once that is resolved.
    f.service->sourceAnswer = answer;
    auto& workspace = f.show([](ArtifactDocumentWorkspaceOptions& options) { options.activeCapture = true; });
    DocumentEvidence evidence;
    evidence.id = QUuid::createUuid();
    evidence.locator.sourceKind = DocumentSourceKind::transcript;
    evidence.locator.sourceId = QUuid::createUuid();
    evidence.locator.sourceRevision = 1;
    evidence.status = DocumentEvidenceStatus::available;
    f.controller->inspect(evidence);
    ASSERT_TRUE(controllerSettle([&] { return workspace.sourceSheet() != nullptr; }));
    EXPECT_EQ(workspace.sourceSheet()->closeButton()->objectName(), QStringLiteral("document.source.close"));
    QTest::mouseClick(workspace.sourceSheet()->closeButton(), Qt::LeftButton);
    // Closing has to reach the controller too: if it kept its source, the sheet and the controller
    // would disagree about whether an inspection is going on.
    ASSERT_TRUE(controllerSettle([&] { return !f.controller->source() && !workspace.sourceSheet(); }));
    EXPECT_FALSE(f.controller->sourceContext());
    // A second inspection presents the sheet again.
    f.controller->inspect(evidence);
    EXPECT_TRUE(controllerSettle([&] { return workspace.sourceSheet() != nullptr; }));
}

namespace {

// Fresh ids at each call make two results stand for two different sources. A test that wants to
// open the same source again has to keep the value and reuse it.
DocumentEvidence workspaceTranscriptEvidence()
{
    DocumentEvidence evidence;
    evidence.id = QUuid::createUuid();
    evidence.locator.sourceKind = DocumentSourceKind::transcript;
    evidence.locator.sourceId = QUuid::createUuid();
    evidence.locator.sourceRevision = 1;
    evidence.status = DocumentEvidenceStatus::available;
    return evidence;
}

// Looks for a label whose text matches exactly, at any depth and whether visible or not. That
// makes a negative answer strong: the old title is not merely hidden, it is gone.
bool workspaceSheetShows(QWidget* sheet, const QString& text)
{
    const auto labels = sheet->findChildren<QLabel*>();
    return std::any_of(labels.begin(), labels.end(), [&](QLabel* label) { return label->text() == text; });
}

} // namespace

TEST(ArtifactDocumentWorkspace, EveryWayOutOfTheEvidenceSheetEndsTheInspection)
{
    // The three ways reach the frame through different events, a key, a window close and a click,
    // and they all have to end in the same cleared state. Each one runs with a new fixture so that
    // nothing is left over from the one before.
    const std::vector<std::pair<const char*, std::function<void(KestraneSheetFrame&)>>> ways{
        {"escape", [](KestraneSheetFrame& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"window close", [](KestraneSheetFrame& sheet) { sheet.close(); }},
        {"close button", [](KestraneSheetFrame& sheet) { QTest::mouseClick(sheet.closeButton(), Qt::LeftButton); }},
    };
    for (const auto& [name, dismiss] : ways) {
        SCOPED_TRACE(name);
        WorkspaceFixture f;
        DocumentSourceResponse answer;
        answer.title = QStringLiteral("Site diary");
        f.service->sourceAnswer = answer;
        auto& workspace = f.show();
        const DocumentEvidence evidence = workspaceTranscriptEvidence();
        f.controller->inspect(evidence);
        ASSERT_TRUE(controllerSettle([&] { return workspace.sourceSheet() != nullptr; }));
        dismiss(*workspace.sourceSheet());
        ASSERT_TRUE(controllerSettle([&] { return !f.controller->source() && !workspace.sourceSheet(); }));
        EXPECT_FALSE(f.controller->sourceContext());
        // The same evidence opens the sheet again.
        f.controller->inspect(evidence);
        ASSERT_TRUE(controllerSettle([&] { return workspace.sourceSheet() != nullptr; }));

        // A resolution still running when the sheet goes never brings it back.
        // A failed inspection first, so that the held one's end shows: a
        // resolution that ends clears the failure, published or not.
        f.service->fail("source", std::make_exception_ptr(ConflictFailure()));
        // The sheet opened just above is still there during this failure and the held inspection,
        // so the dismissal further down closes a sheet that really is open.
        f.controller->inspect(workspaceTranscriptEvidence());
        ASSERT_TRUE(controllerSettle([&] { return f.controller->sourceFailure().has_value(); }));
        f.service->paused["source"] = true;
        const int before = f.service->calls["source"];
        f.controller->inspect(workspaceTranscriptEvidence());
        // The higher count shows that the request has reached the service and is being held there.
        // Dismissing earlier could test an inspection that had not begun.
        ASSERT_TRUE(controllerSettle([&] { return f.service->calls["source"] > before; }));
        dismiss(*workspace.sourceSheet());
        ASSERT_TRUE(controllerSettle([&] { return !workspace.sourceSheet(); }));
        f.service->paused["source"] = false;
        ASSERT_TRUE(controllerSettle([&] { return !f.controller->sourceFailure(); }));
        // Events still in the queue are let through before the last checks, so a late result that
        // reopened the sheet would be noticed.
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        EXPECT_FALSE(f.controller->source());
        EXPECT_FALSE(workspace.sourceSheet());
    }
}

TEST(ArtifactDocumentWorkspace, ASourceFollowedFromTheOpenSheetIsShownInIt)
{
    WorkspaceFixture f;
    DocumentSourceResponse first;
    first.title = QStringLiteral("Site diary");
    f.service->sourceAnswer = first;
    auto& workspace = f.show();
    f.controller->inspect(workspaceTranscriptEvidence());
    ASSERT_TRUE(controllerSettle([&] { return workspace.sourceSheet() != nullptr; }));
    // Held as a QPointer to prove that the frame stays the same one: it would be null if the sheet
    // had been closed and built anew for the second source.
    QPointer<KestraneSheetFrame> sheet = workspace.sourceSheet();
    ASSERT_TRUE(controllerSettle([&] { return workspaceSheetShows(sheet, QStringLiteral("Site diary")); }));

    DocumentSourceResponse second;
    second.title = QStringLiteral("Permit photo");
    f.service->sourceAnswer = second;
    f.controller->inspect(workspaceTranscriptEvidence());
    // The controller's source is awaited first and the label after it, so a failure shows whether
    // the new source did not arrive or was not displayed.
    ASSERT_TRUE(controllerSettle(
        [&] { return f.controller->source() && f.controller->source()->title == QStringLiteral("Permit photo"); }));
    EXPECT_TRUE(controllerSettle([&] { return sheet && workspaceSheetShows(sheet, QStringLiteral("Permit photo")); }));
    EXPECT_EQ(workspace.sourceSheet(), sheet.data());
    EXPECT_FALSE(workspaceSheetShows(sheet, QStringLiteral("Site diary")));
}

TEST(ArtifactDocumentWorkspace, APlaybackPermissionChangeReachesTheEvidenceSheetsPlayer)
{
    WorkspaceFixture f;
    // Set before the inspection, so that the source is first shown with playback allowed. The
    // numbers 1, 2 and 3 used in this test mark successive revisions of the permission.
    f.permission = RecordingPlaybackPermission{true, 1};
    DocumentSourceResponse answer;
    answer.title = QStringLiteral("Site walk");
    answer.playbackUrl = QUrl(QStringLiteral("https://media.example.com/a.m4a"));
    f.service->sourceAnswer = answer;
    DocumentSourceViewsTestSupport::ScriptedMediaEngines engines;
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    // A scripted engine takes the place of real media playback, so the address in the answer need
    // not lead to anything.
    environment.documentMediaEngine = engines.factory();
    auto& workspace = f.show({}, environment);
    DocumentEvidence evidence = workspaceTranscriptEvidence();
    // The evidence covers the first 5,000 milliseconds of the recording, which gives the player a
    // range to play.
    evidence.locator.startMs = 0;
    evidence.locator.endMs = 5'000;
    f.controller->inspect(evidence);
    ASSERT_TRUE(controllerSettle([&] { return workspace.sourceSheet() != nullptr; }));
    auto* contents = workspace.sourceSheet()->findChild<KestraneDocumentsViews::DocumentSourceContents*>();
    ASSERT_TRUE(contents && contents->playbackControl() && contents->playbackControl()->playButton());
    KestraneDocumentsViews::DocumentSourcePlaybackControl* control = contents->playbackControl();
    QTest::mouseClick(control->playButton(), Qt::LeftButton);
    ASSERT_TRUE(control->playerSheet());

    // A new revision that still allows playback closes the player; the play
    // button stays.
    f.permission = RecordingPlaybackPermission{true, 2};
    // Assigning the field alone tells nobody. The controller has to be notified, and it then asks
    // for the permission again through the callback made in the fixture.
    f.controller->recordingPlaybackPermissionChanged();
    ASSERT_TRUE(controllerSettle([&] { return !control->playerSheet(); }));
    ASSERT_TRUE(control->playButton());
    QTest::mouseClick(control->playButton(), Qt::LeftButton);
    // The player is opened again first, so that turning playback off has an open player to close.
    // The control pointer is the same throughout, so the sheet has to keep the control while the
    // permission changes.
    ASSERT_TRUE(control->playerSheet());
    // Turned off: the player closes and so does the control.
    f.permission = RecordingPlaybackPermission{false, 3};
    f.controller->recordingPlaybackPermissionChanged();
    ASSERT_TRUE(controllerSettle([&] { return !control->playerSheet(); }));
    EXPECT_EQ(control->control(), KestraneDocuments::DocumentSourcePlayback::Control::none);
}

// ---- Harness and gallery

TEST(ArtifactDocumentWorkspace, HarnessReceivesTheRealWorkspace)
{
    WorkspaceFixture f;
    KestraneDocumentsViews::ArtifactDocumentHarness harness(
        nullptr, [&](DocumentRole) { return f.controller; }, ArtifactDocumentWorkspace::factory());
    harness.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness));
    auto* workspace = harness.findChild<ArtifactDocumentWorkspace*>();
    ASSERT_TRUE(workspace);
    ASSERT_TRUE(controllerSettle([&] { return workspace->documentView() != nullptr; }));
    EXPECT_EQ(workspace->options().controller, f.controller);
}

// Renders typical states to pictures for people to look at. The checks cover reaching a state and
// writing its picture, not how it looks. Each block has a fixture of its own, so a failure
// scripted in one does not show up in the next.
TEST(ArtifactDocumentWorkspace, Gallery)
{
    const QDir folder(QCoreApplication::applicationDirPath());
    const auto save = [&](QWidget* widget, const QString& name) {
        QCoreApplication::processEvents();
        // The pictures are written beside the test program under fixed names, so a new run
        // replaces those of the run before.
        const QString path = folder.filePath(QStringLiteral("document-workspace-") + name + QStringLiteral(".png"));
        // On white: the document under the listening canvas draws nothing at all.
        QPixmap pixmap(widget->size());
        pixmap.fill(Qt::white);
        widget->render(&pixmap);
        EXPECT_TRUE(pixmap.save(path)) << path.toStdString();
    };
    {
        WorkspaceFixture f(DocumentRole::liveNotes);
        f.show();
        save(f.host.get(), QStringLiteral("live-notes"));
        // The order of the three pictures follows one session: the plain notes are saved first,
        // then the refused edit adds its card, and the note sheet is opened on top of that.
        f.service->fail("mutate", std::make_exception_ptr(ConflictFailure()));
        f.controller->change(controllerNoteChange(QStringLiteral("Mine")));
        ASSERT_TRUE(controllerSettle([&] { return f.workspace->recoveryCards().size() == 1; }));
        save(f.host.get(), QStringLiteral("recovery"));
        QTest::mouseClick(f.statusButton(QStringLiteral("document.status.add-note")), Qt::LeftButton);
        ASSERT_TRUE(f.workspace->noteSheet());
        noteContent(*f.workspace)->editor()->setPlainText(QStringLiteral("Crane inspected at 9."));
        save(f.workspace->noteSheet(), QStringLiteral("new-note"));
    }
    {
        // Not started, so there is no document and the lasting failure is shown as text. In the
        // next block the document is loaded first, and the offline failure appears together with
        // it.
        WorkspaceFixture f(DocumentRole::output, true, false);
        f.controller->setFailure(DocumentFailure::notFound);
        f.show();
        save(f.host.get(), QStringLiteral("unavailable"));
    }
    {
        WorkspaceFixture f;
        f.controller->setFailure(DocumentFailure::offline);
        f.show([](ArtifactDocumentWorkspaceOptions& options) {
            options.activeCapture = false;
            options.continueCapture = [] {};
        });
        save(f.host.get(), QStringLiteral("offline"));
    }
    {
        DocumentAddress address{QStringLiteral("art-1"), DocumentRole::output};
        DocumentSnapshot empty = workspaceSnapshot(address);
        // Without this the note's text would count as content and the picture would show the
        // document instead of the listening canvas.
        empty.sections[0].items[0].value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
        WorkspaceFixture f(DocumentRole::output, true, true, empty);
        f.show([](ArtifactDocumentWorkspaceOptions& options) {
            options.captureGuidance = true;
            options.recording = true;
        });
        save(f.host.get(), QStringLiteral("listening"));
    }
}

} // namespace
