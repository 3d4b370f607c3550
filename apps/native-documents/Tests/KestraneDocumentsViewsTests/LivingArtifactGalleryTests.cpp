/*
 * Renders the living artifact page and its header views in a range of states and saves a PNG of
 * each next to the test binary. The checks cover only that a host window becomes active and that
 * the image is written; how the picture looks is left to whoever opens it. Most shots start from
 * inputs of one shared fixture, change the few fields that define the state, and pass through a
 * local lambda that builds, shows and grabs the page. The last two shots build their own host
 * because they need a different fixture or several widgets at once.
 */
#include "LivingArtifactPageTestSupport.h"
#include "SheetKitTestSupport.h"

#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspace.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentHeaderStatusView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentSyncStatusButton.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QVBoxLayout>

#include <iostream>

using namespace KestraneDocumentsViews;
using LivingArtifactPageTestSupport::PageFixture;
using Page = LivingArtifactDocumentsView;
using KestraneDocuments::DocumentRole;

namespace {

// Pending events are delivered first so that queued layout and update work is reflected in the
// grab. A failed save is a non-fatal EXPECT, so later shots are still written. The name becomes
// part of the file name: "live-notes" gives living-artifact-live-notes.png, and reusing a name
// overwrites the earlier image.
void saveLivingArtifactGallery(QWidget* widget, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("living-artifact-") + name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    std::cout << "Gallery written to " << path.toStdString() << std::endl;
}

} // namespace

TEST(LivingArtifactGalleryTests, WritesThePageInItsStates)
{
    PageFixture f;
    // Set ahead of the read below, so that the one destination is there to be answered.
    f.lifecycle.api->destinationsAnswer = [] {
        return std::vector{KestraneDocumentsTests::destinationResponse(QUuid::createUuid(), true)};
    };
    f.lifecycle.read();
    // The editing surface of each pane; the application passes its own.
    const ArtifactDocumentWorkspaceFactory workspace = ArtifactDocumentWorkspace::factory();
    const DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();

    // Inputs are taken by value, so the callback set here does not reach the caller's copy.
    // ASSERT_TRUE returns from the lambda only: a host that fails to activate loses its own
    // picture, and the test goes on to the next shot.
    const auto shoot = [&](Page::Inputs inputs, const QString& name, DocumentEnvironment pageEnvironment) {
        SheetKitTestSupport::ActiveHost host;
        host.resize(520, 480);
        inputs.configureDestinations = [] {};
        host.hold(new Page(pageEnvironment, std::move(inputs), workspace));
        ASSERT_TRUE(host.showActive());
        saveLivingArtifactGallery(&host, name);
    };

    Page::Inputs outside = f.inputs();
    outside.continueCapture = [] {};
    shoot(outside, QStringLiteral("output-with-tabs"), environment);

    Page::Inputs notes = f.inputs();
    notes.initialRole = DocumentRole::liveNotes;
    shoot(notes, QStringLiteral("live-notes"), environment);

    Page::Inputs review = f.inputs();
    // The setter drops what it is given, so the selection stays at live notes whatever the page
    // tries to write.
    review.reviewSelection = Page::Binding<std::optional<DocumentRole>>{DocumentRole::liveNotes, [](auto) {}};
    shoot(review, QStringLiteral("review-notice"), environment);

    Page::Inputs warning = f.inputs();
    warning.reviewSelection = Page::Binding<std::optional<DocumentRole>>{std::nullopt, [](auto) {}};
    warning.reviewProcessing = KestraneDocuments::DocumentReviewProcessing::failed(QStringLiteral("transcription_failed"));
    warning.preparedOutput.reset();
    warning.active = true;
    shoot(warning, QStringLiteral("review-warning"), environment);

    Page::Inputs readOnly = f.inputs(false);
    shoot(readOnly, QStringLiteral("without-lifecycle"), environment);

    // A separate fixture built with a single space, which also supplies the workspace factory for
    // this shot.
    PageFixture waiting(QStringLiteral(" "));
    Page::Inputs processing = waiting.inputs();
    processing.hasAction = true;
    processing.reviewSelection = Page::Binding<std::optional<DocumentRole>>{std::nullopt, [](auto) {}};
    processing.reviewProcessing = KestraneDocuments::DocumentReviewProcessing::processing();
    {
        SheetKitTestSupport::ActiveHost host;
        host.resize(520, 360);
        host.hold(new Page(environment, processing, waiting.factory()));
        ASSERT_TRUE(host.showActive());
        saveLivingArtifactGallery(&host, QStringLiteral("review-processing"));
    }

    // The header views: a document that is gone, one being regenerated, and
    // the sync button beside them.
    {
        // The projection must hold a document, since the next line dereferences it without a
        // check.
        KestraneDocuments::ArtifactDocumentProjection regenerating = f.output->projection();
        regenerating.document->generation.status = KestraneDocuments::DocumentGenerationStatus::running;
        const auto generating = f.make(DocumentRole::output, true);
        // Foreground work is cancelled before the state is set by hand, so that work in progress
        // does not replace it; the two documents below follow the same order.
        generating->cancelForegroundWork();
        generating->setProjection(regenerating);
        const auto unavailable = f.make(DocumentRole::liveNotes, true);
        unavailable->cancelForegroundWork();
        unavailable->setFailure(KestraneDocuments::DocumentFailure::notFound);
        const auto offline = f.make(DocumentRole::liveNotes, true);
        offline->cancelForegroundWork();
        offline->setFailure(KestraneDocuments::DocumentFailure::offline);
        // Declared after the three documents, so the host is destroyed before those variables when
        // the block ends.
        SheetKitTestSupport::ActiveHost host;
        host.resize(360, 200);
        host.hold(new DocumentHeaderStatusView(generating, false, nullptr, DocumentHeaderStatusView::Mode::all));
        host.hold(new DocumentHeaderStatusView(generating, false, nullptr, DocumentHeaderStatusView::Mode::progressOnly));
        host.hold(new DocumentHeaderStatusView(unavailable, false, nullptr, DocumentHeaderStatusView::Mode::all));
        host.hold(new DocumentSyncStatusButton({offline}));
        ASSERT_TRUE(host.showActive());
        saveLivingArtifactGallery(&host, QStringLiteral("header-status"));
        KestraneTestSupport::runTask(generating->stop());
        KestraneTestSupport::runTask(unavailable->stop());
        KestraneTestSupport::runTask(offline->stop());
    }
}
