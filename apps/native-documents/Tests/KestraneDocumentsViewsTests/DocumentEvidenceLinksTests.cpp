/*
 * Checks the button that leads from a value to its supporting sources, the thumbnail that loads an
 * evidence picture, and the text bounds passed up through the environment. The links compare their
 * evidence with a reference document, taken from a snapshot or from a controller's projection, and
 * count what lies outside it. A tap then goes to a selection callback, an inspect callback or a
 * sheet, depending on what the environment holds. The controller tests either publish projections
 * by hand or use PhotoDocumentFixture, whose scripted service can hold back a source lookup.
 */
#include "DocumentEvidenceViewsTestSupport.h"

#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceLinks.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceTextBounds.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceThumbnail.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneFoundation/UUIDText.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <KestraneTestSupport/QueuedEvents.h>

using namespace KestraneDocumentsViews;
using namespace DocumentEvidenceViewsTestSupport;

namespace {

// Both ids are new on each call, so two results are different sources unless one is copied from
// the other. Leaving out the artifact makes evidence that names no document of its own, which the
// links treat according to its kind.
DocumentEvidence linkEvidence(DocumentSourceKind kind, std::optional<QString> artifact = std::nullopt)
{
    DocumentEvidence evidence;
    evidence.id = QUuid::createUuid();
    evidence.locator.sourceKind = kind;
    evidence.locator.sourceId = QUuid::createUuid();
    evidence.sourceArtifactId = std::move(artifact);
    return evidence;
}

} // namespace

// Evidence is inside the document when it names the document's artifact, or when it is a
// transcript that names none. An external tool result counts as outside even without an artifact.
TEST(DocumentEvidenceLinks, CountsOnlySourcesOutsideTheDocument)
{
    DocumentEnvironment environment;
    environment.documentEvidenceSnapshot =
        std::make_shared<DocumentSnapshot>(KestraneDocumentsTests::photoSnapshot({}, QStringLiteral("art-1")));
    const DocumentEvidence own = linkEvidence(DocumentSourceKind::transcript);
    DocumentEvidenceLinks hidden(environment, {own, linkEvidence(DocumentSourceKind::media, QStringLiteral("art-1"))}, {});
    // isHidden() tells whether the widget was hidden on purpose. isVisible() would be false here
    // in either case, because these links are not shown in a window.
    EXPECT_TRUE(hidden.button()->isHidden()) << "nothing outside the document";

    const DocumentEvidence external = linkEvidence(DocumentSourceKind::externalToolResult);
    DocumentEvidenceLinks one(environment, {own, external}, {});
    EXPECT_FALSE(one.button()->isHidden());
    EXPECT_EQ(one.button()->accessibleName(), "Sources");
    EXPECT_EQ(DocumentAccessibility::value(one.button()), "1 source");
    EXPECT_EQ(one.button()->accessibleDescription(), "Open supporting files and recordings");
    // The button is named after the outside source and not after own, although own comes first in
    // the list.
    EXPECT_EQ(one.button()->objectName(), "document.evidence." + KestraneFoundation::upperUUIDString(external.id));

    // The same recording twice counts once.
    DocumentEvidence other = linkEvidence(DocumentSourceKind::transcript, QStringLiteral("art-2"));
    DocumentEvidence again = other;
    // The copy gets a new evidence id but keeps its source and artifact, so the three entries
    // below come to two sources. Counting by evidence id would give three.
    again.id = QUuid::createUuid();
    DocumentEvidenceLinks two(environment, {other, again, external}, {});
    EXPECT_EQ(DocumentAccessibility::value(two.button()), "2 sources");

    // Without any reference document there is nothing to show.
    DocumentEvidenceLinks none(DocumentEnvironment(), {external}, {});
    EXPECT_TRUE(none.button()->isHidden());
}

// The links must judge their evidence again whenever the controller publishes another document.
// What was inside the old document can be outside the new one, and the reverse.
TEST(DocumentEvidenceLinks, FollowsTheArtifactOfTheControllersDocument)
{
    // A controller that is never started: the test publishes its projections.
    auto repository = std::make_shared<ArtifactDocumentRepository>(QStringLiteral("acc"), nullptr, nullptr,
                                                                   KestraneDocumentsTests::classifyTestError);
    repository->invalidate();
    // The repository was built with a null service and null storage, so nothing can be loaded
    // through it. The projections the links see come from publish below.
    ArtifactDocumentController::Dependencies dependencies;
    dependencies.repository = repository;
    dependencies.classify = KestraneDocumentsTests::classifyTestError;
    auto controller = ArtifactDocumentController::create(DocumentAddress{QStringLiteral("art-1"), DocumentRole::output},
                                                         true, dependencies);
    // Without an artifact the projection is published empty, as if the document had gone.
    // Otherwise the accepted document equals the shown one, so no pending edit plays a part.
    const auto publish = [&](std::optional<QString> artifact) {
        ArtifactDocumentProjection projection;
        if (artifact) {
            projection.document = KestraneDocumentsTests::photoSnapshot({}, *artifact);
            projection.accepted = projection.document;
        }
        controller->setProjection(projection);
    };
    DocumentEnvironment environment;
    environment.documentEvidenceController = controller.get();
    const DocumentEvidence first = linkEvidence(DocumentSourceKind::transcript, QStringLiteral("art-1"));
    const DocumentEvidence second = linkEvidence(DocumentSourceKind::transcript, QStringLiteral("art-2"));
    DocumentEvidenceLinks links(environment, {first, second}, {});
    EXPECT_TRUE(links.button()->isHidden()) << "no document yet to judge against";

    struct Step {
        std::optional<QString> artifact;
        bool shown;
        QUuid named;
    };
    // The evidence names art-1 and art-2. While art-1 is shown, second is the one outside; with
    // art-2 it is first. The empty step hides the button, and the step after it shows that the
    // button comes back. With art-3 both are outside and the button takes the name of the first in
    // the list.
    const Step steps[] = {
        {QStringLiteral("art-1"), true, second.id},
        {QStringLiteral("art-1"), true, second.id}, // an edit of the same document
        {QStringLiteral("art-2"), true, first.id},
        {std::nullopt, false, {}},
        {QStringLiteral("art-3"), true, first.id},
    };
    for (const Step& step : steps) {
        publish(step.artifact);
        const QString at = step.artifact.value_or(QStringLiteral("none"));
        EXPECT_EQ(!links.button()->isHidden(), step.shown) << at.toStdString();
        if (step.shown) {
            EXPECT_EQ(links.button()->objectName(), "document.evidence." + KestraneFoundation::upperUUIDString(step.named))
                << at.toStdString();
        }
    }
    // The last step left art-3 in place, which owns neither piece of evidence.
    EXPECT_EQ(DocumentAccessibility::value(links.button()), "2 sources");
}

// The order of precedence is the point: a selection callback wins even though a controller is
// present, and the sheet is used when there is a controller but no such callback. With neither,
// the inspect callback gets the evidence.
TEST(DocumentEvidenceLinks, ThreeTapPathsAndALinkAfterTheSheetCloses)
{
    PhotoDocumentFixture document;
    const DocumentEvidence external = linkEvidence(DocumentSourceKind::externalToolResult);
    const DocumentEvidence linked = linkEvidence(DocumentSourceKind::artifactSnapshot);
    const DocumentEvidence own = linkEvidence(DocumentSourceKind::transcript);

    // 1. A page that takes the selection: it gets the context, nothing opens.
    DocumentEnvironment environment;
    environment.documentEvidenceController = document.controller.get();
    std::vector<DocumentSourceContext> contexts;
    environment.documentSourceSelection = [&](const DocumentSourceContext& context) { contexts.push_back(context); };
    DocumentEvidenceLinks selecting(environment, {own, external, linked}, {});
    QTest::mouseClick(selecting.button(), Qt::LeftButton);
    ASSERT_EQ(contexts.size(), 1u);
    // own belongs to the document and is left out, so two of the three entries reach the page.
    EXPECT_EQ(contexts[0].evidence.size(), 2u);
    EXPECT_EQ(selecting.sheet(), nullptr);

    // 2. No controller: the first item source is inspected, not the first entry.
    DocumentEnvironment bare;
    bare.documentEvidenceSnapshot = std::make_shared<DocumentSnapshot>(*document.controller->projection().document);
    std::vector<QUuid> inspected;
    DocumentEvidenceLinks inspecting(bare, {own, linked, external}, [&](const DocumentEvidence& e) { inspected.push_back(e.id); });
    QTest::mouseClick(inspecting.button(), Qt::LeftButton);
    EXPECT_EQ(inspected, std::vector<QUuid>{linked.id});

    // 3. A controller: the sheet opens on the context; a link asked for inside
    // it runs once, after the sheet has closed.
    DocumentEnvironment sheetEnvironment;
    sheetEnvironment.documentEvidenceController = document.controller.get();
    sheetEnvironment.documentCaptureActive = true;
    int links = 0;
    // It starts as true so that the check further down can pass only after the link action has run
    // and found the sheet gone.
    bool sheetOpenWhenLinked = true;
    // The action is stored in the environment before the links exist, because their constructor
    // takes that environment. The pointer is filled in afterwards, and it must be set before the
    // sheet can ask for a link.
    DocumentEvidenceLinks* opener = nullptr;
    sheetEnvironment.documentSourceLink = [&] {
        ++links;
        sheetOpenWhenLinked = opener->sheet() != nullptr;
    };
    DocumentEvidenceLinks sheeted(sheetEnvironment, {external}, {});
    opener = &sheeted;
    sheeted.show();
    QTest::mouseClick(sheeted.button(), Qt::LeftButton);
    ASSERT_NE(sheeted.sheet(), nullptr);
    // The sheet is the Files & sources view scoped to the tapped context.
    auto* view = sheeted.sheet()->findChild<DocumentSourcesView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(sheeted.sheet()->closeButton()->objectName(), "document.sources.close");
    EXPECT_EQ(view->inputs().document.get(), document.controller.get());
    EXPECT_TRUE(view->inputs().canManageSources);
    // The environment marks a capture as active, and the sheet is expected to come up with
    // playback blocked.
    EXPECT_TRUE(view->inputs().playbackBlocked);
    ASSERT_TRUE(view->inputs().context);
    EXPECT_EQ(view->inputs().context->evidence.size(), 1u);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheeted.sheet()));
    ASSERT_TRUE(view->inputs().linkSource);
    // Asking for the link starts the closing of the sheet, and the action follows later from the
    // event loop. That is why the next line waits instead of checking at once.
    view->inputs().linkSource();
    ASSERT_TRUE(QTest::qWaitFor([&] { return links == 1; }, 30000));
    EXPECT_FALSE(sheetOpenWhenLinked);
    // Draining the queue gives a second, unwanted call the chance to arrive before the count is
    // checked again.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(links, 1);

    // Closed any other way, nothing is linked.
    QTest::mouseClick(sheeted.button(), Qt::LeftButton);
    ASSERT_NE(sheeted.sheet(), nullptr);
    sheeted.sheet()->requestClose();
    // sheet() turns null once the sheet is gone. The count stays at 1 from the round before, so an
    // ordinary close has run no link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheeted.sheet() == nullptr; }, 30000));
    EXPECT_EQ(links, 1);

    // Without a link action the sheet offers none.
    DocumentEnvironment noLink = sheetEnvironment;
    noLink.documentSourceLink = nullptr;
    DocumentEvidenceLinks plain(noLink, {external}, {});
    plain.show();
    QTest::mouseClick(plain.button(), Qt::LeftButton);
    ASSERT_TRUE(plain.sheet());
    EXPECT_FALSE(plain.sheet()->findChild<DocumentSourcesView*>()->inputs().linkSource);
    // The sheet is closed here, before the links and the environment that its callbacks refer to
    // leave scope.
    plain.sheet()->dismiss();
}

// The picture belongs to the pair of evidence and controller. Setting the same pair again must not
// start a load, while a change of controller must drop the old picture at once, so that a picture
// from one document does not stand in for another.
TEST(DocumentEvidenceThumbnail, KeepsItsImageForOneKeyAndReloadsForANewController)
{
    PhotoDocumentFixture document;
    DocumentEnvironment environment;
    environment.documentEvidenceController = document.controller.get();
    const DocumentEvidence evidence = mediaEvidence(QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a"));
    DocumentEvidenceThumbnail thumbnail(environment, evidence);
    thumbnail.resize(48, 48);
    thumbnail.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail.showsImage(); }, 30000));
    // The two counters measure different things: imageCalls counts requests to the provider, while
    // loadCount counts loads the thumbnail has begun. They part below, where a load has begun but
    // its source lookup is still held.
    EXPECT_EQ(*document.imageCalls, 1);
    EXPECT_EQ(thumbnail.loadCount(), 1);

    // The same evidence under the same controller keeps its picture.
    thumbnail.setEvidence(evidence);
    thumbnail.setController(document.controller.get());
    EXPECT_TRUE(thumbnail.showsImage());
    EXPECT_EQ(thumbnail.loadCount(), 1);

    // Another document's controller: the picture goes and loads again; the
    // source lookup is held so the cleared state can be seen.
    auto other = document.make(true);
    document.service->paused["source"] = true;
    // The lookup was paused before this call. Otherwise the new picture could arrive before the
    // cleared state is checked.
    thumbnail.setController(other.get());
    EXPECT_FALSE(thumbnail.showsImage());
    EXPECT_EQ(thumbnail.loadCount(), 2);
    document.service->paused["source"] = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnail.showsImage(); }, 30000));
    EXPECT_EQ(*document.imageCalls, 2);
    EXPECT_EQ(thumbnail.identity().controller, other.get());
    // The fixture's destructor stops the controller it made for itself and not this second one, so
    // the test has to stop it.
    KestraneTestSupport::runTask(other->stop());

    // Unavailable evidence never loads and shows its own symbol.
    DocumentEvidenceThumbnail unavailable(environment,
                                          mediaEvidence(QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a"),
                                                        DocumentEvidenceStatus::unavailable));
    unavailable.show();
    // The status is looked at before loading, so neither unavailable nor processing evidence
    // starts a load, although the controller is there. The two differ in their symbol. Without a
    // controller even available evidence has nothing to load from.
    EXPECT_EQ(unavailable.loadCount(), 0);
    EXPECT_EQ(unavailable.placeholderSymbol(), "photo.badge.exclamationmark");
    DocumentEvidenceThumbnail processing(environment,
                                         mediaEvidence(QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a"),
                                                       DocumentEvidenceStatus::processing));
    processing.show();
    EXPECT_EQ(processing.loadCount(), 0);
    EXPECT_EQ(processing.placeholderSymbol(), "photo");
    DocumentEvidenceThumbnail noController(DocumentEnvironment(), evidence);
    noController.show();
    EXPECT_EQ(noController.loadCount(), 0);
}

// The environment collects what separate publishers report, and a publisher without a value must
// not wipe out a value already present. The anchor keeps a widget and a rectangle within it, so
// the position can be worked out later for whichever ancestor asks.
TEST(DocumentEvidenceTextBounds, ALaterPresentValueReplacesAndResolvesInAnAncestor)
{
    QWidget ancestor;
    auto* middle = new QWidget(&ancestor);
    middle->move(10, 20);
    auto* text = new QLabel(QStringLiteral("Value"), middle);
    text->move(5, 6);
    DocumentEnvironment environment = DocumentEnvironment().collectingPreferences();
    QObject first;
    QObject second;
    environment.publish<DocumentEvidenceTextBounds>(&first, DocumentEvidenceTextBounds::Anchor{text, QRect(0, 0, 30, 12)});
    // This later report is empty, and the value read below is still the anchor from first.
    environment.publish<DocumentEvidenceTextBounds>(&second, std::nullopt);
    const auto value = environment.preferences->value<DocumentEvidenceTextBounds>();
    ASSERT_TRUE(value);
    // The offsets of the label and its parent add up: 10 + 5 = 15 across and 20 + 6 = 26 down.
    // Asked from the direct parent, only the label's own 5 and 6 count.
    EXPECT_EQ(value->in(&ancestor), QRect(15, 26, 30, 12));
    EXPECT_EQ(value->in(middle), QRect(5, 6, 30, 12));
    QWidget stranger;
    // A widget that does not contain the label has no common coordinates to offer, so the answer
    // is empty and not a made-up rectangle.
    EXPECT_EQ(value->in(&stranger), std::nullopt);
}
