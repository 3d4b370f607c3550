// The living capture's configuration and document-type picker, the living
// artifact workspace with its sources menu, and its source and destination
// sheets: their rules as tables, and the views driven by object name over
// the account's real document domain and the built local service.
#include <KestraneMacTestSupport/DocumentDomainModelFixture.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Documents/IdleCaptureCreation.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>
#include <KestraneMac/Views/LivingCapture/KestraneMacDocumentTheme.h>
#include <KestraneMac/Views/LivingCapture/LivingArtifactWorkspace.h>
#include <KestraneMac/Views/LivingCapture/LivingCaptureConfiguration.h>
#include <KestraneMac/Views/LivingCapture/LivingCaptureSourcePicker.h>
#include <KestraneMac/Views/LivingCapture/LivingDestinationConfiguration.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <KestraneDocumentsViews/DocumentSources/DocumentSheetStack.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/LivingArtifactDocumentsView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneTestSupport/ScrolledListTestSupport.h>
#include <QScrollBar>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

using KestraneDocuments::ArtifactInputDescriptor;
using KestraneDocuments::CaptureActionDefinition;
using KestraneDocuments::CaptureActionVersion;
using KestraneDocuments::DocumentFailure;
using KestraneFoundation::Json;
using KestraneMac::Artifact;
using KestraneMac::LivingArtifactWorkspace;
using KestraneMac::LivingCaptureDefinitionPicker;
using KestraneMac::LivingCaptureSourcePicker;
using KestraneTestSupport::runTask;

// Builds an active definition with fresh random ids. With current set to false, currentVersion
// stays empty, which gives the rule tests a definition that the picker has to leave out.
CaptureActionDefinition definition(const QString& name, bool current = true)
{
    CaptureActionDefinition made;
    made.id = QUuid::createUuid();
    made.name = name;
    made.status = QStringLiteral("active");
    if (current) {
        CaptureActionVersion version;
        version.id = QUuid::createUuid();
        version.version = 3;
        made.currentVersion = version;
    }
    return made;
}

// The descriptor gets a random id of its own, so tests tell inputs apart by sourceArtifactId and
// active, the two values the linking rules are checked on.
ArtifactInputDescriptor input(const QString& source, bool active, std::optional<QString> title = std::nullopt)
{
    ArtifactInputDescriptor made;
    made.id = QUuid::createUuid();
    made.sourceArtifactId = source;
    made.active = active;
    made.title = std::move(title);
    return made;
}

// The id doubles as the title, so a note needs one string and a failed comparison prints the name
// used in the table.
Artifact note(const QString& id)
{
    Artifact made;
    made.artifactId = id;
    made.title = id;
    return made;
}

// Keeps the order of the artifacts, so comparing two results checks their sequence as well as
// their membership.
QStringList ids(const std::vector<Artifact>& artifacts)
{
    QStringList out;
    for (const Artifact& artifact : artifacts)
        out << artifact.artifactId;
    return out;
}

// Pending events run first so that layout changes made just before the call are in the picture.
// The file goes beside the test executable, and the same name overwrites the earlier picture. A
// failed save leaves only this helper, because ASSERT_TRUE returns from the function it stands in;
// the calling test is marked failed but runs on.
void saveGalleryImage(QWidget& widget, const QString& name)
{
    QApplication::processEvents();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    ASSERT_TRUE(widget.grab().save(path));
    std::cout << "Living capture screen written to " << path.toStdString() << std::endl;
}

} // namespace

// ---- Rules

TEST(LivingCaptureDefinitionPicker, ListsDefinitionsWithACurrentVersionWhoseNameHoldsTheSearch)
{
    // "Daily draft" is the one entry without a current version. It must be missing from the empty
    // search and from "daily", and it leaves "draft" with nothing to list, although its name
    // matches both words.
    const std::vector<CaptureActionDefinition> catalog{
        definition(QStringLiteral("Daily Log")),          definition(QStringLiteral("Weekly and DAILY reports")),
        definition(QStringLiteral("Résumé")),             definition(QStringLiteral("Daily draft"), false),
        definition(QStringLiteral("Site inspection")),
    };
    struct Case {
        const char* search;
        QStringList listed;
    };
    // Results keep the catalog's order. "resume" and "RÉSU" both find "Résumé", so neither case
    // nor accents count. Two spaces find nothing because no name holds two in a row; were the
    // search trimmed, it would become the empty one and list all four.
    const std::vector<Case> cases{
        {"", {"Daily Log", "Weekly and DAILY reports", "Résumé", "Site inspection"}},
        {"daily", {"Daily Log", "Weekly and DAILY reports"}},
        {"resume", {"Résumé"}},
        {"RÉSU", {"Résumé"}},
        {"inspection", {"Site inspection"}},
        {"draft", {}},
        {"nothing like it", {}},
        {"  ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        QStringList names;
        // The search strings are UTF-8 bytes, and the accented one has to be decoded as such
        // before it can match.
        for (const auto& listed : LivingCaptureDefinitionPicker::listed(catalog, QString::fromUtf8(c.search)))
            names << listed.name;
        EXPECT_EQ(names, c.listed);
    }
}

TEST(LivingCaptureSourcePicker, FailureTextsAndLinkedInputs)
{
    // No failure gives no text at all, rather than an empty one. Offline, unauthorized and
    // notFound each have their own wording, while the four remaining failures share the general
    // one. The apostrophes are the typographic U+2019, so a plain one in the view's text would
    // fail the comparison.
    const std::vector<std::pair<std::optional<DocumentFailure>, std::optional<QString>>> texts{
        {std::nullopt, std::nullopt},
        {DocumentFailure::offline, QStringLiteral("Can\u2019t connect. Showing saved results when available.")},
        {DocumentFailure::unauthorized, QStringLiteral("Your access has changed. Sign in again to load documents.")},
        {DocumentFailure::notFound, QStringLiteral("These documents are no longer available.")},
        {DocumentFailure::retryable, QStringLiteral("Documents couldn\u2019t load. Try again.")},
        {DocumentFailure::conflict, QStringLiteral("Documents couldn\u2019t load. Try again.")},
        {DocumentFailure::invalid, QStringLiteral("Documents couldn\u2019t load. Try again.")},
        {DocumentFailure::storage, QStringLiteral("Documents couldn\u2019t load. Try again.")},
    };
    for (const auto& [failure, text] : texts)
        EXPECT_EQ(LivingCaptureSourcePicker::failureText(failure), text);

    // One input is active and one is not, and "c" has no descriptor at all: the three states a
    // note can be in for isLinked.
    const std::vector<ArtifactInputDescriptor> inputs{input(QStringLiteral("a"), true), input(QStringLiteral("b"), false)};
    EXPECT_TRUE(LivingCaptureSourcePicker::isLinked(inputs, QStringLiteral("a")));
    EXPECT_FALSE(LivingCaptureSourcePicker::isLinked(inputs, QStringLiteral("b"))) << "an inactive input is not linked";
    EXPECT_FALSE(LivingCaptureSourcePicker::isLinked(inputs, QStringLiteral("c")));
}

TEST(LivingArtifactWorkspace, RecentNotesLeaveOutTheArtifactAndItsLinkedSources)
{
    struct Case {
        const char* name;
        QStringList notes;
        std::vector<ArtifactInputDescriptor> inputs;
        QStringList recent;
    };
    // In the first row "self" and "linked" drop out of the six notes, leaving n1, n2, n3 and n4,
    // and the list is then cut to three. Cutting first would keep n1, self and n2 and end with
    // only two, so the limit has to come after the filter.
    const std::vector<Case> cases{
        {"six notes, one the artifact, one linked",
         {"n1", "self", "n2", "linked", "n3", "n4"},
         {input(QStringLiteral("linked"), true)},
         {"n1", "n2", "n3"}},
        {"two others", {"self", "n1", "n2"}, {}, {"n1", "n2"}},
        {"none", {"self", "linked"}, {input(QStringLiteral("linked"), true)}, {}},
        {"an inactive input's note comes back", {"unlinked", "n1"}, {input(QStringLiteral("unlinked"), false)}, {"unlinked", "n1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Artifact> notes;
        for (const QString& id : c.notes)
            notes.push_back(note(id));
        // The string "self" is the artifact whose workspace is open, which is why the notes of
        // that id in the table drop out.
        EXPECT_EQ(ids(LivingArtifactWorkspace::recentNotes(notes, QStringLiteral("self"), c.inputs)), c.recent);
    }
}

TEST(LivingArtifactWorkspace, ADocumentTypeComesFromTheVersionThePinOrAnAppliedActionOfThisArtifact)
{
    // The other receipt is a copy with only its artifact id changed. Both carry the same operation
    // id, so the artifact id is the only thing the context can tell them apart by.
    KestraneDocuments::ApplyActionResponse mine;
    mine.operationId = QUuid::createUuid();
    mine.artifactId = QStringLiteral("self");
    KestraneDocuments::ApplyActionResponse other = mine;
    other.artifactId = QStringLiteral("other");
    const std::map<QString, KestraneDocuments::CaptureLifecycleReceipt> onlyOther{{QStringLiteral("op-2"), other}};
    const std::map<QString, KestraneDocuments::CaptureLifecycleReceipt> both{{QStringLiteral("op-9"), mine},
                                                                             {QStringLiteral("op-2"), other},
                                                                             {QStringLiteral("op-1"), mine}};
    const KestraneMac::DocumentActionContext none(QStringLiteral("self"), {}, onlyOther);
    EXPECT_TRUE(none.appliedOperationIDs.empty()) << "a receipt of another artifact does not count";
    const KestraneMac::DocumentActionContext applied(QStringLiteral("self"), {}, both);
    // The expected ids are the map's keys, not the operation ids inside the receipts. They come in
    // the map's sorted order, so "op-1" precedes "op-9" although "op-9" was written first, and
    // "op-2" is dropped as the other artifact's.
    EXPECT_EQ(applied.appliedOperationIDs, (std::vector<QString>{QStringLiteral("op-1"), QStringLiteral("op-9")}));

    // The context is held by reference, so both contexts are declared before the table and have to
    // outlive it.
    struct Case {
        const char* name;
        std::optional<QString> version;
        bool pinned;
        const KestraneMac::DocumentActionContext& context;
        bool hasAction;
    };
    // Each row after the first supplies exactly one of the three sources of an action, which shows
    // that any one of them is enough. The first row has a context made from another artifact's
    // receipt, and that must not count.
    const std::vector<Case> cases{
        {"nothing", std::nullopt, false, none, false},
        {"a chosen version", QStringLiteral("v"), false, none, true},
        {"a pinned action", std::nullopt, true, none, true},
        {"an applied action", std::nullopt, false, applied, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LivingArtifactWorkspace::hasAction(c.version, c.pinned, c.context), c.hasAction);
    }
    // Goes from name to sheet and back, so the two conversions cannot drift apart when a sheet is
    // renamed or added on one side only.
    for (const char* raw : {"sources", "link", "destination"})
        EXPECT_EQ(LivingArtifactWorkspace::rawValue(*LivingArtifactWorkspace::sheetNamed(QString::fromUtf8(raw))), QString::fromUtf8(raw));
    // Names are matched by exact case, so the capitalised form gives no sheet.
    EXPECT_FALSE(LivingArtifactWorkspace::sheetNamed(QStringLiteral("Sources")));
}

TEST(KestraneMacDocumentTheme, FillsTheSlotsFromTheColourTokens)
{
    const KestraneDocumentsViews::DocumentTheme theme = KestraneMac::kestraneMacDocumentTheme();
    namespace C = KestraneMac::KestraneColor;
    EXPECT_EQ(theme.canvas, C::canvas());
    EXPECT_EQ(theme.text, C::textPrimary());
    EXPECT_EQ(theme.action, C::interactiveFill());
    EXPECT_EQ(theme.error, C::destructive());
    EXPECT_EQ(theme.warningMark, C::warning());
    // The background is the warning colour itself at 0.16 opacity, and the editable slot below is
    // the interactive fill at 0.12. Both are compared with a value computed from the token, so
    // changing the token does not break the test, but changing the opacity does.
    EXPECT_EQ(theme.warningBackground, KestraneDocumentsViews::DocumentTheme::withOpacity(C::warning(), 0.16));
    EXPECT_EQ(theme.editable, KestraneDocumentsViews::DocumentTheme::withOpacity(C::interactiveFill(), 0.12));
}

// ---- Views over the local service

namespace {

// Adds to the account fixture the lookups that the view tests share. Some read the widgets by
// object name and others ask the service directly, so a test can drive a view and then confirm the
// outcome without relying on what the view or the model reports.
class LivingCaptureViews : public MacAppModelTestSupport::DocumentDomainModelFixture {
protected:
    // Searches the whole tree below the parent for a widget of this type and name, and gives null
    // when there is none. Tests use the null as a result too, to show that a row is absent. Lists
    // may replace their rows, so look a row up again after a change instead of keeping its
    // pointer.
    template <class W = QWidget>
    static W* child(const QWidget* parent, const QString& name)
    {
        return parent->findChild<W*>(name);
    }
    // Runs the event loop while it polls, so service answers, signals and deferred deletions
    // arrive during the wait. It gives up after 20,000 ms and returns false, which lets the test
    // report the condition instead of hanging.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

    // Empty while nobody is signed in, so the helpers that pass it on belong after the sign-in.
    QString account() const { return domain->accountID().value_or(QString()); }

    // A living capture of the account, created on the service.
    KestraneMacTests::LivingCapture livingCapture(const QString& title)
    {
        return KestraneMacTests::createLivingCapture(harness->api.get(), account(), title);
    }

    // The controller is looked up by artifact, capture and account together. Callers check the
    // result for null before they start it.
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle(const KestraneMacTests::LivingCapture& capture)
    {
        return domain->lifecycleController(capture.artifactID, capture.captureID, account());
    }

    // The active sources of the artifact on the service.
    QStringList linkedOnService(const QString& artifactID)
    {
        QStringList sources;
        const Json answer = get(QStringLiteral("/api/v4/artifacts/%1/inputs").arg(artifactID));
        for (const Json& linked : answer["inputs"]) {
            // An input without an "active" field counts as inactive, so only links the service
            // states outright are collected.
            if (linked.value("active", false))
                sources << QString::fromStdString(linked["sourceArtifactId"].get<std::string>());
        }
        // The order in which the service lists inputs is not part of the check. Callers sort their
        // expected list the same way before they compare.
        sources.sort();
        return sources;
    }

    // The account's own living capture, filed under its first project.
    LivingArtifactWorkspace::Inputs activeInputs(const KestraneMacTests::LivingCapture& living)
    {
        LivingArtifactWorkspace::Inputs inputs;
        inputs.artifactID = living.artifactID;
        inputs.captureID = living.captureID;
        inputs.creatorID = account();
        // The project matters to the destination sheet: with one it opens straight on its setup,
        // without one it first asks for a project.
        inputs.projectID = firstProjectID();
        inputs.active = true;
        return inputs;
    }

    // Asks the service rather than the model, so it does not depend on the model having loaded its
    // projects. The account needs at least one project.
    QString firstProjectID() { return QString::fromStdString(get(QStringLiteral("/api/v3/projects?limit=100"))["projects"][0]["projectId"].get<std::string>()); }
};

} // namespace

// Follows the user's choices through three stations: the selection the view writes to, the request
// that creation accepted, and the listing of the service. A choice lost between two of them shows
// up at the later one.
TEST_F(LivingCaptureViews, TheConfigurationPicksADocumentTypeAProjectAndADateThatTheCreatedCaptureCarries)
{
    signInWithLivingCaptures();
    // Projects arrive after the sign-in, and taking the front one below needs a list that is not
    // empty.
    ASSERT_TRUE(waitFor([&] { return !model().projects().empty(); }));
    const CatalogType type = catalogType(0);
    const QString project = model().projects().front().projectId;
    model().presentCapture(KestraneMac::CaptureMode::meeting);

    KestraneMac::LivingCaptureConfiguration configuration(model());
    configuration.show();
    auto* projects = child<QComboBox>(&configuration, QStringLiteral("livingConfiguration.project"));
    ASSERT_TRUE(projects);
    // The entry without a project takes index 0, so project n of the model sits at index n + 1 and
    // the box holds one entry more than the model has projects.
    EXPECT_EQ(projects->itemText(0), QStringLiteral("My notes"));
    EXPECT_EQ(projects->count(), int(model().projects().size()) + 1);
    EXPECT_FALSE(child(&configuration, QStringLiteral("livingConfiguration.reportingDate"))->isVisibleTo(&configuration))
        << "an ordinary capture has no reporting date";

    // The user's own project choice is kept from the model's default rule.
    model().setCaptureProjectChoiceOwned(false);
    // Setting the index from code does not send activated, which Qt keeps for choices made by the
    // user. The signal is therefore emitted by hand, with the same index, to stand for the user's
    // choice.
    projects->setCurrentIndex(1);
    emit projects->activated(1);
    EXPECT_EQ(capture().projectID(), project);
    EXPECT_TRUE(model().captureProjectChoiceOwned());

    // The document type from the picker.
    QTest::mouseClick(child<QPushButton>(&configuration, QStringLiteral("livingConfiguration.document")), Qt::LeftButton);
    LivingCaptureDefinitionPicker* picker = configuration.definitionPicker();
    ASSERT_TRUE(picker);
    saveGalleryImage(configuration, QStringLiteral("living-configuration.png"));
    const QString row = QStringLiteral("livingDefinitionPicker.row.") + type.definition.toString(QUuid::WithoutBraces);
    // Rows exist only once the catalog has been loaded, so the wait is for the row itself rather
    // than for the picker.
    ASSERT_TRUE(waitFor([&] { return child(picker, row) != nullptr; }));
    EXPECT_TRUE(child(picker, QStringLiteral("livingDefinitionPicker.ordinary")));
    saveGalleryImage(*picker, QStringLiteral("living-definition-picker.png"));
    QTest::mouseClick(child<QPushButton>(picker, row), Qt::LeftButton);
    // Choosing a row also ends the picker, and the selection is read only after that has happened.
    ASSERT_TRUE(waitFor([&] { return !configuration.showsDefinitions(); }));
    // The selection holds the version as well as the definition. The version is what the creation
    // request carries, while the definition is what the listing is filtered by further down.
    EXPECT_EQ(selection().actionVersionID(), type.version);
    EXPECT_EQ(selection().actionDefinitionID(), type.definition);
    EXPECT_EQ(selection().documentTitle(), type.name);
    EXPECT_EQ(child<QPushButton>(&configuration, QStringLiteral("livingConfiguration.document"))->text(), type.name);

    // A reporting date of the user's.
    EXPECT_TRUE(child(&configuration, QStringLiteral("livingConfiguration.reportingDate"))->isVisibleTo(&configuration));
    EXPECT_TRUE(child(&configuration, QStringLiteral("livingConfiguration.todayNote"))->isVisibleTo(&configuration));
    // A fixed zone keeps the reporting date from depending on the time zone of the machine that
    // runs the test.
    selection().setReportingTimezone(QStringLiteral("UTC"));
    auto* customDate = child<QCheckBox>(&configuration, QStringLiteral("livingConfiguration.customDate"));
    // Aims at the box near the left edge, halfway down. A click without a position lands in the
    // middle of the widget, and a check box stretched wider than its label does not react there.
    QTest::mouseClick(customDate, Qt::LeftButton, {}, QPoint(8, customDate->height() / 2));
    EXPECT_TRUE(selection().usesCustomReportingDate());
    auto* date = child<QDateEdit>(&configuration, QStringLiteral("livingConfiguration.date"));
    ASSERT_TRUE(date->isVisibleTo(&configuration));
    // Unlike activated on the combo box, the change signal of a date edit is also sent when the
    // date is set from code, so nothing has to be emitted here. The selection stores the date as
    // year, month and day text.
    date->setDate(QDate(2025, 3, 14));
    EXPECT_EQ(selection().reportingDateValue(), QStringLiteral("2025-03-14"));
    saveGalleryImage(configuration, QStringLiteral("living-configuration-date.png"));

    // The created capture carries all three, and the notes list on the service shows them.
    capture().setTitle(QStringLiteral("Configured walk"));
    runTask(model().openConfiguredCapture());
    // The creation may be absent, and the fallback to an empty optional turns that into a failed
    // assertion instead of a null access.
    const auto sent = domain->idleCreation() ? domain->idleCreation()->acceptedRequest() : std::nullopt;
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->actionVersionId, type.version);
    EXPECT_EQ(sent->reportingDate, QStringLiteral("2025-03-14"));
    EXPECT_EQ(sent->projectId, QUuid::fromString(project));
    // The filters name the project, the definition and a range of a single day. A capture that
    // lost any of the three on its way would not be in the answer.
    const Json listed = get(QStringLiteral("/api/v3/artifacts?limit=100&primaryProjectId=%1&actionDefinitionId=%2&reportingDateFrom=2025-03-14&reportingDateTo=2025-03-14")
                                .arg(project, type.definition.toString(QUuid::WithoutBraces)));
    // Counts instead of stopping at the first match, so a capture created twice gives 2 and fails.
    int found = 0;
    for (const Json& artifact : listed["artifacts"])
        found += artifact["title"] == "Configured walk" ? 1 : 0;
    EXPECT_EQ(found, 1);

    // Ordinary again: the date section goes, the custom flag stays.
    configuration.select(std::nullopt);
    EXPECT_FALSE(selection().actionVersionID());
    EXPECT_EQ(selection().documentTitle(), QStringLiteral("Ordinary capture"));
    EXPECT_FALSE(child(&configuration, QStringLiteral("livingConfiguration.reportingDate"))->isVisibleTo(&configuration));
    EXPECT_TRUE(selection().usesCustomReportingDate());
}

// Qt reads an ampersand in a button's text as the mark of a shortcut letter. Passed through
// unchanged, "Q&A log" could bind the A and be drawn without its ampersand, so the shortcut, the
// accessible name and the drawn label are checked separately.
TEST_F(LivingCaptureViews, AnAmpersandInTheDocumentTypeIsNoShortcut)
{
    signInWithLivingCaptures();
    KestraneMac::LivingCaptureConfiguration configuration(model());
    configuration.show();
    // The title is set on the selection directly, so no definition of this name has to exist in
    // the catalog. The button picks it up from there, which the wait below allows for.
    domain->captureSelection().setDocumentTitle(QStringLiteral("Q&A log"));
    auto* document = child<QPushButton>(&configuration, QStringLiteral("livingConfiguration.document"));
    ASSERT_TRUE(document);
    ASSERT_TRUE(waitFor([&] { return document->accessibleName() == QStringLiteral("Document: Q&A log"); }));
    EXPECT_TRUE(document->shortcut().isEmpty()) << document->shortcut().toString().toStdString();
    EXPECT_EQ(KestraneMac::KestraneButtonStyle::stateOf(document).text.toStdString(), "Q&A log") << "the label drawn";
}

TEST_F(LivingCaptureViews, TheDefinitionPickerSearchesAndCloses)
{
    signInWithLivingCaptures();
    std::vector<std::optional<CaptureActionDefinition>> chosen;
    auto* picker = new LivingCaptureDefinitionPicker(model(), true, [&](const auto& definition) { chosen.push_back(definition); });
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing, so a raw pointer could dangle. The guarded pointer
    // turns null at that moment and can be asked at any time.
    QPointer<LivingCaptureDefinitionPicker> held(picker);
    picker->show();
    // The search has to start from a loaded list with entries in it. Otherwise the missing rows
    // below could simply mean that nothing had arrived yet.
    ASSERT_TRUE(waitFor([&] { return picker->catalog() && !picker->catalog()->loading() && !picker->catalog()->actions().empty(); }));
    EXPECT_TRUE(child(picker, QStringLiteral("livingDefinitionPicker.ordinary")));
    // Any search hides the ordinary row; a search that finds nothing shows no "no templates" text either.
    QTest::keyClicks(child<QLineEdit>(picker, QStringLiteral("livingDefinitionPicker.search")), QStringLiteral("zzz"));
    EXPECT_FALSE(child(picker, QStringLiteral("livingDefinitionPicker.ordinary")));
    EXPECT_FALSE(child(picker, QStringLiteral("livingDefinitionPicker.empty")));
    // Escape closes without a choice.
    QTest::keyClick(picker, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !held || !held->isVisible(); }));
    EXPECT_TRUE(chosen.empty());
    // Covers a picker that is hidden but not yet deleted. If it is already gone, the pointer is
    // null and the delete does nothing.
    delete held.data();
}

// Another search in the document-type picker starts at the top of what it
// finds. The catalog runs longer than the picker and so does what the search
// finds, so the place scrolled to before would still be there to keep.
TEST_F(LivingCaptureViews, ANewSearchInTheDefinitionPickerStartsAtTheTopOfWhatItFinds)
{
    signInWithLivingCaptures();
    // One seeded action serves as the pattern, so every copy has the fields the service expects.
    // Only the ids and the name are changed.
    const Json seeded = get(QStringLiteral("/api/v4/actions"))["actions"][0];
    Json actions = Json::array();
    for (int i = 0; i < 40; ++i) {
        Json action = seeded;
        // Definition and version each get a new id in every copy, since forty entries sharing the
        // seeded ids could not be told apart.
        action["id"] = KestraneFoundation::upperUUIDString(QUuid::createUuid()).toStdString();
        action["currentVersion"]["id"] = KestraneFoundation::upperUUIDString(QUuid::createUuid()).toStdString();
        // Odd numbers become "Site check" and even ones "Daily log", which makes 20 of each:
        // "Site" later finds 1, 3, 5 and so on up to 39.
        action["name"] = (i % 2 ? "Site check " : "Daily log ") + std::to_string(i);
        actions.push_back(std::move(action));
    }
    // Replaces the account's actions on the service. The wait further down asks for exactly 40, so
    // a seeded entry left among them would make it fail.
    harness->control(QStringLiteral("/__local/capture-actions"), {{"userId", account().toStdString()}, {"actions", actions}},
                     "PUT");
    auto* picker = new LivingCaptureDefinitionPicker(model(), true, [](const auto&) {});
    picker->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LivingCaptureDefinitionPicker> held(picker);
    // A fixed, small size makes sure that even the 20 rows the search leaves do not fit without
    // scrolling.
    picker->resize(420, 480);
    picker->show();
    ASSERT_TRUE(picker->catalog());
    picker->catalog()->load(std::nullopt, false);
    // Both conditions are needed: a finished load alone could still be an earlier one that brought
    // the seeded list.
    ASSERT_TRUE(waitFor([&] { return !picker->catalog()->loading() && picker->catalog()->actions().size() == 40u; }));
    auto* rows = child<KestraneMac::KestraneLazyColumn>(picker, QStringLiteral("livingDefinitionPicker.rows"));
    ASSERT_TRUE(rows);
    // The rows follow the catalog, so the list can lag behind it. Scrolling before they are there
    // would have nothing to scroll through.
    ASSERT_TRUE(waitFor([&] { return rows->rowCount() >= 40u; }));
    // The scroll has to succeed before the search is typed. From an untouched list, the final
    // check for 0 would hold without the view having done anything.
    ASSERT_TRUE(KestraneTestSupport::scrollListTo(*rows, 300));

    QTest::keyClicks(child<QLineEdit>(picker, QStringLiteral("livingDefinitionPicker.search")), QStringLiteral("Site"));
    // The new rows have to be placed and the scroll range recomputed before the scroll bar is
    // read, or its values would still be those of the old list.
    QCoreApplication::processEvents();
    KestraneTestSupport::settleLayouts();
    EXPECT_GE(rows->rowCount(), 20u);
    // With a range beyond 300 the old position would remain valid, so the 0 below comes from a
    // deliberate reset and not from the scroll bar being clamped to a shorter list.
    EXPECT_GT(rows->verticalScrollBar()->maximum(), 300) << "what it finds runs longer than the picker";
    EXPECT_EQ(rows->verticalScrollBar()->value(), 0);
    picker->close();
    // Waits for the deletion itself, so the picker is gone before the fixture takes down the model
    // it refers to.
    ASSERT_TRUE(waitFor([&] { return !held; }));
}

// Creation has to survive an answer that never arrives. The client cannot tell whether the service
// acted, so the second attempt must lead to the same single capture in either case.
TEST_F(LivingCaptureViews, IdleCreationMakesTheCaptureOnceAcrossALostFirstAnswer)
{
    signInWithLivingCaptures();
    struct Case {
        const char* name;
        Json failure;
    };
    // The two failures look alike to the client but differ on the service. In the first the
    // request is dropped before it is handled; in the second it is handled and then answered with
    // 503, so a retry sent as a new creation would leave two captures.
    const std::vector<Case> cases{
        {"the connection drops before the service answers",
         Json{{"method", "POST"}, {"path", "/api/v4/captures"}, {"drop", true}}},
        {"the service made it, then its answer was lost",
         Json{{"method", "POST"}, {"path", "/api/v4/captures"}, {"status", 503}, {"handled", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name becomes the capture's title, so each case counts its own captures and
        // not those of the case before.
        const QString title = QString::fromUtf8(c.name);
        model().presentCapture(KestraneMac::CaptureMode::meeting);
        capture().setTitle(title);
        // Set up right before the creation, so that the creation's own POST is the request that
        // meets the failure.
        inject(c.failure);
        runTask(model().openConfiguredCapture());
        // The capture sheet still being open means the first attempt did not get through. If it
        // did get through, no second attempt is made and the same final checks apply.
        if (model().isCapturePresented()) {
            // The attempt failed in a way that may cure itself; the user tries again.
            ASSERT_TRUE(domain->idleCreation()->pendingRequest());
            runTask(model().openConfiguredCapture());
        }
        EXPECT_TRUE(model().isMeetingWorkspacePresented());
        EXPECT_EQ(KestraneMacTests::notesTitled(*harness->api, title), 1);
        // Resets the flag for the next case, whose check would otherwise pass on the value left
        // over from this one.
        model().setIsMeetingWorkspacePresented(false);
    }
}

TEST_F(LivingCaptureViews, TheSourcePickerLinksEachNewlyTickedNoteOnceInIdOrder)
{
    signInWithLivingCaptures();
    const KestraneMacTests::LivingCapture living = livingCapture(QStringLiteral("Picker capture"));
    const QString alreadyLinked = createNote(QStringLiteral("Already linked"));
    QStringList notes;
    for (const char* title : {"Gravel delivery", "Crane inspection", "Rebar count"})
        notes << createNote(QString::fromUtf8(title));
    auto controller = lifecycle(living);
    ASSERT_TRUE(controller);
    controller->start();
    KestraneDocuments::AttachInputRequest first;
    first.operationId = QUuid::createUuid();
    first.sourceArtifactId = alreadyLinked;
    // Submitting does not wait for the outcome. The picker is opened only after the input shows as
    // active, because its row must be disabled from that link and not from anything done in the
    // picker.
    controller->submit(KestraneDocuments::CaptureLifecycleCommand::Attach{living.artifactID, first});
    ASSERT_TRUE(waitFor([&] { return LivingCaptureSourcePicker::isLinked(controller->inputs(), alreadyLinked); }));

    auto* picker = new LivingCaptureSourcePicker(model(), living.artifactID, controller);
    QPointer<LivingCaptureSourcePicker> held(picker);
    picker->show();
    // Looks the button up on every call, because a search changes which rows exist. The result is
    // null for a note that is not listed.
    const auto row = [&](const QString& id) {
        return child<QPushButton>(picker, QStringLiteral("livingSourcePicker.row.") + id);
    };
    ASSERT_TRUE(waitFor([&] { return picker->query() && !picker->query()->loading() && row(notes[0]); }));
    EXPECT_FALSE(row(living.artifactID)) << "the artifact itself is never listed";
    ASSERT_TRUE(row(alreadyLinked));
    // A note that is already linked stays in the list but cannot be ticked, so it can be neither
    // linked a second time nor counted.
    EXPECT_FALSE(row(alreadyLinked)->isEnabled());
    auto* link = child<QPushButton>(picker, QStringLiteral("livingSourcePicker.link"));
    EXPECT_EQ(link->text(), QStringLiteral("Link 0"));
    EXPECT_FALSE(link->isEnabled());

    // Ticked under one search and kept under another.
    for (const QString& id : notes)
        QTest::mouseClick(row(id), Qt::LeftButton);
    // The second note is clicked twice more, which unticks and ticks it again. It must count once,
    // so the button says 3 and not 4 or 5.
    QTest::mouseClick(row(notes[1]), Qt::LeftButton);
    QTest::mouseClick(row(notes[1]), Qt::LeftButton);
    auto* search = child<QLineEdit>(picker, QStringLiteral("livingSourcePicker.search"));
    QTest::keyClicks(search, QStringLiteral("Rebar"));
    // The first note has to disappear and the third to remain, which proves that the list shown is
    // the answer to "Rebar" and not the one from before.
    ASSERT_TRUE(waitFor([&] { return !picker->query()->loading() && !row(notes[0]) && row(notes[2]); }));
    // Two of the three ticked notes have no row under this search, so the count comes from the
    // kept ticks and not from the visible buttons.
    EXPECT_EQ(link->text(), QStringLiteral("Link 3"));
    saveGalleryImage(*picker, QStringLiteral("living-source-picker.png"));

    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_FALSE(held && held->isVisible()) << "the sheet closes once the commands are handed over";
    QStringList expected = notes;
    expected << alreadyLinked;
    expected.sort();
    // Equality covers both directions: a note that was not linked makes the service's list
    // shorter, and one linked twice or by mistake makes it longer.
    ASSERT_TRUE(waitFor([&] { return linkedOnService(living.artifactID) == expected; }));
    // Lets the controller finish its outstanding commands before the test ends and the fixture is
    // taken down.
    runTask(controller->awaitLocalCommands());
    delete held.data();
}

// Minimising and closing both hide the sheet, but only closing may stop its search. The test
// checks the two in turn on one picker.
TEST_F(LivingCaptureViews, TheSourcePickerKeepsSearchingWhileMinimised)
{
    signInWithLivingCaptures();
    const KestraneMacTests::LivingCapture living = livingCapture(QStringLiteral("Minimised capture"));
    const QString gravel = createNote(QStringLiteral("Gravel delivery"));
    const QString rebar = createNote(QStringLiteral("Rebar count"));
    auto controller = lifecycle(living);
    ASSERT_TRUE(controller);
    LivingCaptureSourcePicker picker(model(), living.artifactID, controller);
    picker.show();
    const auto row = [&](const QString& id) { return child<QPushButton>(&picker, QStringLiteral("livingSourcePicker.row.") + id); };
    ASSERT_TRUE(waitFor([&] { return picker.query() && !picker.query()->loading() && row(gravel) && row(rebar); }));

    // The search is on its way when the window system hides the sheet with its minimised window.
    QTest::keyClicks(child<QLineEdit>(&picker, QStringLiteral("livingSourcePicker.search")), QStringLiteral("Rebar"));
    // The answer must still be outstanding at this point. Had it already arrived, minimising could
    // no longer interrupt anything and the test would prove nothing.
    ASSERT_TRUE(picker.query()->loading());
    picker.showMinimized();
    EXPECT_TRUE(waitFor([&] { return !picker.query()->loading() && row(rebar) && !row(gravel); }))
        << "the search's answer still arrives";
    picker.showNormal();
    EXPECT_TRUE(row(rebar) && !row(gravel));

    // Closed, it stops; its results stay for the next opening.
    picker.reject();
    EXPECT_FALSE(picker.query()->loading());
}

// Opens the sheet in three ways: with a project, without one, and cancelled. The setup controller
// exists only once a project is settled, so it is there at once in the first, after Continue in
// the second and not at all in the third.
TEST_F(LivingCaptureViews, TheDestinationSheetSettlesTheProjectThenShowsTheSetup)
{
    signInWithLivingCaptures();
    ASSERT_TRUE(waitFor([&] { return !model().projects().empty(); }));
    const KestraneMacTests::LivingCapture living = livingCapture(QStringLiteral("Destination capture"));
    auto controller = lifecycle(living);

    // With a project, straight into the setup.
    KestraneMac::LivingDestinationConfiguration withProject(model(), living.artifactID, firstProjectID(), controller);
    withProject.show();
    ASSERT_TRUE(withProject.setup());
    auto* stack = child<QStackedWidget>(&withProject, QStringLiteral("livingDestination.stack"));
    EXPECT_EQ(stack->currentWidget()->objectName(), QStringLiteral("livingDestination.setup"));

    // Without one: Continue waits for a project.
    KestraneMac::LivingDestinationConfiguration chooser(model(), living.artifactID, std::nullopt, controller);
    chooser.show();
    auto* cont = child<QPushButton>(&chooser, QStringLiteral("livingDestination.continue"));
    auto* project = child<QComboBox>(&chooser, QStringLiteral("livingDestination.project"));
    EXPECT_FALSE(cont->isEnabled());
    // Index 0 is a prompt and not a project, so the first real project is index 1 and the count is
    // again one higher than the model's.
    EXPECT_EQ(project->itemText(0), QStringLiteral("Choose a project"));
    EXPECT_EQ(project->count(), int(model().projects().size()) + 1);
    saveGalleryImage(chooser, QStringLiteral("living-destination-chooser.png"));
    // The signal stands for a choice by the user. Going to 1, back to 0 and to 1 again shows that
    // Continue is also disabled again when the project is taken back.
    emit project->activated(1);
    EXPECT_TRUE(cont->isEnabled());
    emit project->activated(0);
    EXPECT_FALSE(cont->isEnabled());
    emit project->activated(1);
    QTest::mouseClick(cont, Qt::LeftButton);
    ASSERT_TRUE(chooser.setup());
    // Both sheets are still alive here, so two different addresses really mean two controllers,
    // and not one freed and another made in its place.
    EXPECT_NE(chooser.setup(), withProject.setup()) << "every opening makes its own controller";
    EXPECT_EQ(child<QStackedWidget>(&chooser, QStringLiteral("livingDestination.stack"))->currentWidget()->objectName(),
              QStringLiteral("livingDestination.setup"));
    saveGalleryImage(chooser, QStringLiteral("living-destination-setup.png"));

    // Cancel makes no controller.
    KestraneMac::LivingDestinationConfiguration cancelled(model(), living.artifactID, std::nullopt, controller);
    cancelled.show();
    QTest::mouseClick(child<QPushButton>(&cancelled, QStringLiteral("livingDestination.cancel")), Qt::LeftButton);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_FALSE(cancelled.setup());
}

TEST_F(LivingCaptureViews, TheWorkspacePresentsEachOfItsSheets)
{
    signInWithLivingCaptures();
    ASSERT_TRUE(waitFor([&] { return !model().projects().empty(); }));
    const KestraneMacTests::LivingCapture living = livingCapture(QStringLiteral("Sheets capture"));
    LivingArtifactWorkspace workspace(model(), activeInputs(living));
    workspace.show();
    ASSERT_TRUE(waitFor([&] { return workspace.documents().has_value(); }));

    using Sheet = LivingArtifactWorkspace::Sheet;
    // Sheets are switched without closing the one before, so each step also tests the replacement.
    // Sources comes twice, the second time directly after the destination sheet, to show that a
    // sheet can be presented anew.
    for (const Sheet sheet : {Sheet::sources, Sheet::link, Sheet::destination, Sheet::sources}) {
        SCOPED_TRACE(LivingArtifactWorkspace::rawValue(sheet).toStdString());
        workspace.setSheet(sheet);
        // Guarded because presenting another sheet may delete this one while the test still holds
        // the pointer.
        QPointer<QDialog> presented = workspace.presentedSheet();
        ASSERT_TRUE(presented);
        EXPECT_TRUE(waitFor([&] { return presented && presented->isVisible(); }));
        EXPECT_EQ(workspace.sheet(), sheet);
        if (sheet == Sheet::destination) {
            auto* destination = qobject_cast<KestraneMac::LivingDestinationConfiguration*>(presented.data());
            ASSERT_TRUE(destination);
            ASSERT_TRUE(destination->setup());
            // The inputs carry a project, so the sheet must already stand on its setup page
            // instead of the project chooser.
            EXPECT_EQ(child<QStackedWidget>(destination, QStringLiteral("livingDestination.stack"))->currentWidget(),
                      destination->setupView());
        }
    }
    // Escape closes the sheet that shows, through its finished signal.
    QPointer<QDialog> last = workspace.presentedSheet();
    QTest::keyClick(last, Qt::Key_Escape);
    // Closing the dialog from the keyboard does not go through setSheet, so the workspace has to
    // clear its own record. If it did not, it would go on reporting a sheet that is no longer on
    // screen.
    ASSERT_TRUE(waitFor([&] { return !workspace.sheet(); }));
    EXPECT_FALSE(last && last->isVisible());
}

TEST_F(LivingCaptureViews, TheSourcesSheetOfACaptureHasItsCloseButtonAndABackForPushedPages)
{
    signInWithLivingCaptures();
    ASSERT_TRUE(waitFor([&] { return !model().projects().empty(); }));
    const KestraneMacTests::LivingCapture living = livingCapture(QStringLiteral("Sources sheet capture"));
    // Filled by hand without a project, since the sources sheet has to work for a capture that is
    // not filed under one.
    LivingArtifactWorkspace::Inputs inputs;
    inputs.artifactID = living.artifactID;
    inputs.captureID = living.captureID;
    inputs.creatorID = account();
    inputs.active = true;
    LivingArtifactWorkspace workspace(model(), inputs);
    workspace.show();
    ASSERT_TRUE(waitFor([&] { return workspace.documents().has_value(); }));

    workspace.setSheet(LivingArtifactWorkspace::Sheet::sources);
    QPointer<QDialog> presented = workspace.presentedSheet();
    // The cast gives null for any other dialog, so the assertion below also checks which kind of
    // window presents the page.
    auto* frame = qobject_cast<KestraneDocumentsViews::KestraneSheetFrame*>(presented.data());
    ASSERT_TRUE(frame) << "the sheet is presented in the sheet frame";
    EXPECT_EQ(frame->objectName(), QStringLiteral("livingWorkspace.sheet.sources"));
    ASSERT_TRUE(waitFor([&] { return frame->isVisible(); }));
    auto* close = frame->findChild<QPushButton*>(QStringLiteral("document.sources.close"));
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->isVisible());

    // A pushed page offers Back in the close button's place.
    auto* view = frame->findChild<KestraneDocumentsViews::DocumentSourcesView*>();
    ASSERT_TRUE(view);
    view->pages()->push(new QLabel(QStringLiteral("Earlier notes")), QStringLiteral("Earlier live notes"));
    auto* back = frame->findChild<QAbstractButton*>(QStringLiteral("document.back"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(waitFor([&] { return back->isVisible(); }));
    EXPECT_FALSE(close->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    // Depth 1 is the sheet's own first page, so Back took away the pushed page and nothing more.
    EXPECT_EQ(view->pages()->depth(), 1);
    EXPECT_TRUE(waitFor([&] { return close->isVisible(); }));

    // Its close button ends the sheet.
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !workspace.sheet(); }));
    EXPECT_FALSE(presented && presented->isVisible());
}

TEST_F(LivingCaptureViews, TheDestinationSetupGoesWithItsSheet)
{
    signInWithLivingCaptures();
    ASSERT_TRUE(waitFor([&] { return !model().projects().empty(); }));
    const KestraneMacTests::LivingCapture living = livingCapture(QStringLiteral("Destinations capture"));
    LivingArtifactWorkspace workspace(model(), activeInputs(living));
    workspace.show();
    ASSERT_TRUE(waitFor([&] { return workspace.documents().has_value(); }));

    // Each press makes the sheet's own setup; Escape closes it, and the setup
    // goes with it instead of staying with the account until sign-out.
    std::vector<std::weak_ptr<KestraneDocuments::DestinationSetupController>> setups;
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(press);
        workspace.setSheet(LivingArtifactWorkspace::Sheet::destination);
        auto* destination = qobject_cast<KestraneMac::LivingDestinationConfiguration*>(workspace.presentedSheet());
        ASSERT_TRUE(destination);
        ASSERT_TRUE(waitFor([&] { return destination->isVisible(); }));
        ASSERT_TRUE(destination->setup());
        setups.push_back(destination->setup());
        QTest::keyClick(destination, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !workspace.sheet(); }));
    }
    // Counts the setups that somebody still owns. The check on it waits, because a closed sheet
    // may be deleted only when control returns to the event loop.
    const auto live = [&] {
        return std::count_if(setups.begin(), setups.end(), [](const auto& setup) { return !setup.expired(); });
    };
    EXPECT_TRUE(waitFor([&] { return live() == 0; })) << live() << " of 3 setups still alive";

    // One still open at sign-out is stopped and goes with its sheet.
    workspace.setSheet(LivingArtifactWorkspace::Sheet::destination);
    auto* destination = qobject_cast<KestraneMac::LivingDestinationConfiguration*>(workspace.presentedSheet());
    ASSERT_TRUE(destination && destination->setup());
    // Taken before the sign-out, since the sheet may be gone afterwards and its raw pointer must
    // not be used then.
    const std::weak_ptr<KestraneDocuments::DestinationSetupController> open = destination->setup();
    // The sheet is left open on purpose: here the sign-out alone has to end the setup, without the
    // Escape that ended the earlier ones.
    runTask(model().logout());
    EXPECT_TRUE(waitFor([&] { return open.expired(); }));
}

// Walks through one workspace from its opening to a second sign-in. Notes are linked first from
// the menu and then through the picker, and the service is asked at the end whether all three
// links exist.
TEST_F(LivingCaptureViews, TheWorkspaceOpensItsDocumentsAndLinksTwoRecentNotesAndASearchedOne)
{
    signInWithLivingCaptures();
    const QString searched = createNote(QStringLiteral("Concrete pour plan"));
    const QString older = createNote(QStringLiteral("Older site note"));
    const QString newer = createNote(QStringLiteral("Newest site note"));
    const KestraneMacTests::LivingCapture living = livingCapture(QStringLiteral("Workspace capture"));
    runTask(model().refresh());
    // The notes were made on the service, so the model knows them only after the refresh. Three
    // notes and the capture itself make the four waited for.
    ASSERT_TRUE(waitFor([&] { return model().artifacts().size() >= 4; }));

    LivingArtifactWorkspace::Inputs inputs;
    inputs.artifactID = living.artifactID;
    inputs.captureID = living.captureID;
    inputs.creatorID = account();
    inputs.captureRecording = true;
    inputs.active = true;
    inputs.recording = true;
    LivingArtifactWorkspace workspace(model(), inputs);
    workspace.resize(720, 820);
    workspace.show();
    ASSERT_TRUE(workspace.documents());
    ASSERT_TRUE(workspace.page());
    EXPECT_EQ(workspace.page()->role(), KestraneDocuments::DocumentRole::liveNotes) << "a recording capture starts on its live notes";
    // The inputs name no version, so there is no action and the workspace leaves this entry of the
    // page's inputs empty.
    EXPECT_FALSE(workspace.page()->inputs().configureDestinations) << "no document type, no destinations";
    // A shared copy, so the test can watch the inputs itself. It is given up again before the
    // sign-out.
    auto lifecycleController = workspace.documents()->lifecycle;

    // The menu: nothing linked yet, the recent notes without the artifact itself.
    QTest::mouseClick(child<QToolButton>(&workspace, QStringLiteral("livingWorkspace.menu")), Qt::LeftButton);
    ASSERT_TRUE(workspace.showsSourcesMenu());
    QFrame* menu = workspace.sourcesMenu();
    EXPECT_EQ(child<QPushButton>(menu, QStringLiteral("livingWorkspace.sourcesRow"))->accessibleName(),
              QStringLiteral("Files & sources \u00b7 0 linked"));
    EXPECT_TRUE(child(menu, QStringLiteral("livingWorkspace.noLinkedFiles")));
    // The capture is in the model's artifacts like any other note, so its absence here comes from
    // the filter for recent notes.
    EXPECT_FALSE(child(menu, QStringLiteral("livingWorkspace.recent.") + living.artifactID));
    saveGalleryImage(*menu, QStringLiteral("living-workspace-menu.png"));

    // Two recent notes, one tap each; rows wait while a command is pending.
    for (const QString& id : {newer, older}) {
        auto* recent = child<QPushButton>(menu, QStringLiteral("livingWorkspace.recent.") + id);
        ASSERT_TRUE(recent) << id.toStdString();
        // The button is looked up again in each round, because linking the previous note may have
        // rebuilt the rows. The click follows only when the row is enabled, since a disabled
        // button ignores it and the link would never come.
        ASSERT_TRUE(waitFor([&] {
            recent = child<QPushButton>(menu, QStringLiteral("livingWorkspace.recent.") + id);
            return recent && recent->isEnabled();
        }));
        QTest::mouseClick(recent, Qt::LeftButton);
        // The first link has to be active before the next note is tapped, as rows take no tap
        // while a command is pending.
        ASSERT_TRUE(waitFor([&] { return LivingCaptureSourcePicker::isLinked(lifecycleController->inputs(), id); }));
    }
    EXPECT_TRUE(workspace.showsSourcesMenu()) << "the menu stays open";
    ASSERT_TRUE(waitFor([&] {
        auto* row = child<QPushButton>(menu, QStringLiteral("livingWorkspace.sourcesRow"));
        return row && row->accessibleName() == QStringLiteral("Files & sources \u00b7 2 linked");
    }));

    // A searched one through "See more".
    QTest::mouseClick(child<QPushButton>(menu, QStringLiteral("livingWorkspace.seeMore")), Qt::LeftButton);
    EXPECT_FALSE(workspace.showsSourcesMenu());
    // The menu closes and the link sheet takes its place, so "See more" leads to the same picker
    // that the tests above open by themselves.
    ASSERT_EQ(workspace.sheet(), LivingArtifactWorkspace::Sheet::link);
    auto* picker = qobject_cast<LivingCaptureSourcePicker*>(workspace.presentedSheet());
    ASSERT_TRUE(picker);
    QTest::keyClicks(child<QLineEdit>(picker, QStringLiteral("livingSourcePicker.search")), QStringLiteral("Concrete"));
    const QString row = QStringLiteral("livingSourcePicker.row.") + searched;
    // The search has to be finished as well as the row present, or the click could meet a row that
    // the arriving answer is about to replace.
    ASSERT_TRUE(waitFor([&] { return !picker->query()->loading() && child(picker, row); }));
    QTest::mouseClick(child<QPushButton>(picker, row), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(picker, QStringLiteral("livingSourcePicker.link")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !workspace.sheet(); }));
    QStringList expected{searched, older, newer};
    expected.sort();
    ASSERT_TRUE(waitFor([&] { return linkedOnService(living.artifactID) == expected; }));

    // The sources sheet from the menu, then the destination sheet once a document type is known.
    workspace.setShowsSourcesMenu(true);
    QTest::mouseClick(child<QPushButton>(menu, QStringLiteral("livingWorkspace.sourcesRow")), Qt::LeftButton);
    ASSERT_EQ(workspace.sheet(), LivingArtifactWorkspace::Sheet::sources);
    ASSERT_TRUE(workspace.presentedSheet());
    workspace.presentedSheet()->resize(560, 520);
    saveGalleryImage(*workspace.presentedSheet(), QStringLiteral("living-workspace-sources.png"));
    workspace.presentedSheet()->reject();
    ASSERT_TRUE(waitFor([&] { return !workspace.sheet(); }));
    saveGalleryImage(workspace, QStringLiteral("living-workspace.png"));
    // Commands still under way are finished first, so the sign-out that follows does not cut them
    // off.
    runTask(lifecycleController->awaitLocalCommands());
    // Gives up the test's own share of the controller, so that after the sign-out it is not the
    // test that keeps it alive.
    lifecycleController.reset();

    // Signed out, the workspace drops its controllers and waits; signed in
    // again, it opens them anew.
    runTask(model().logout());
    ASSERT_TRUE(waitFor([&] { return !workspace.documents(); }));
    EXPECT_FALSE(workspace.page());
    // The workspace itself stays open without an account and shows its opening page in place of
    // the documents.
    EXPECT_TRUE(child(&workspace, QStringLiteral("livingWorkspace.opening"))->isVisibleTo(&workspace));
    signInWithLivingCaptures();
    // The same widget with the same inputs has to recover by itself: nothing is called on the
    // workspace between the sign-in and this wait.
    ASSERT_TRUE(waitFor([&] { return workspace.documents().has_value(); }));
    EXPECT_TRUE(workspace.page());
}
