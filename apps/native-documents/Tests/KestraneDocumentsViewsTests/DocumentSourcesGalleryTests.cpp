// Writes the source, publication and delivery views to PNG files beside the
// test program, for review.
#include "DocumentSourceViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceContents.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/DocumentSubmission/DocumentPublicationView.h>
#include <KestraneDocumentsViews/DocumentSubmission/DocumentSentRowView.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <KestraneTestSupport/QueuedEvents.h>

using namespace KestraneDocumentsViews;
using namespace DocumentSourceViewsTestSupport;

namespace {

// Shows the widget, lets it settle and saves what it draws; the name "linked" becomes
// document-sources-linked.png, replacing a file from an earlier run. Nothing compares the picture,
// so a changed look does not fail the test. A failed ASSERT leaves this helper only, and the
// calling test goes on.
void saveSourcesGallery(QWidget* widget, const QString& name)
{
    widget->show();
    // Events are handled before the grab so that pending layout and queued updates are in the
    // picture.
    QCoreApplication::processEvents();
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("document-sources-") + name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    std::cout << "Gallery written to " << path.toStdString() << std::endl;
}

// Sets the kind and nothing else; each picture adds the fields it wants to show.
KestraneDocuments::DocumentSourceResponse gallerySource(KestraneDocuments::DocumentSourceKind kind)
{
    KestraneDocuments::DocumentSourceResponse source;
    source.locator.sourceKind = kind;
    return source;
}

} // namespace

// Puts several states of a view into one host and saves each host as a single picture, so that the
// variants can be compared side by side.
TEST(DocumentSourcesGallery, WritesTheSourceViews)
{
    SheetKitTestSupport::ActiveHost lists;
    lists.resize(420, 640);
    // The three inputs cover the three row texts: the first has a title, the second has none, and
    // the third is not accessible because i != 2 is false for it.
    std::vector<KestraneDocuments::ArtifactInputDescriptor> inputs(3);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].id = QUuid::createUuid();
        inputs[i].accessible = i != 2;
        inputs[i].title = i == 0 ? std::optional<QString>(QStringLiteral("Morning walk")) : std::nullopt;
    }
    // The plain form is inactive with no callbacks; the grouped one after it is active and has an
    // add action. Between them they show both marks and both layouts.
    lists.hold(new DocumentLinkedSourcesList(DocumentEnvironment(), inputs, false, {}, {}, false, {}));
    lists.hold(new DocumentLinkedSourcesList(DocumentEnvironment(), inputs, true, {}, {}, true, [] {}));
    saveSourcesGallery(&lists, QStringLiteral("linked"));

    SheetKitTestSupport::ActiveHost contents;
    contents.resize(420, 640);
    auto transcript = gallerySource(KestraneDocuments::DocumentSourceKind::transcript);
    transcript.playbackUrl = QUrl(QStringLiteral("https://media.example.com/a.m4a"));
    // 65'000 ms makes the heading start at 1:05, a time with both minutes and seconds.
    transcript.locator.startMs = 65'000;
    transcript.excerpt = QStringLiteral("We poured the level three slab before the rain came in.");
    const auto allowed = [] { return KestraneDocuments::RecordingPlaybackPermission::unrestricted(); };
    contents.hold(new DocumentSourceContents(DocumentEnvironment(), transcript, {}, false, allowed));
    // The same source and permission again with only the flag changed, so any difference between
    // the two copies comes from that flag.
    contents.hold(new DocumentSourceContents(DocumentEnvironment(), transcript, {}, true, allowed));
    auto tool = gallerySource(KestraneDocuments::DocumentSourceKind::externalToolResult);
    tool.sourceType = QStringLiteral("procore");
    tool.sourceUrl = QUrl(QStringLiteral("https://tools.example.com/r/1"));
    tool.title = QStringLiteral("RFI 17: slab edge detail");
    // Combines an outside link with the superseded state, so the picture shows the link and the
    // revision notice together.
    tool.status = KestraneDocuments::DocumentSourceResponse::Status::superseded;
    contents.hold(new DocumentSourceContents(DocumentEnvironment(), tool, {}, false, allowed));
    auto gone = gallerySource(KestraneDocuments::DocumentSourceKind::media);
    gone.status = KestraneDocuments::DocumentSourceResponse::Status::unavailable;
    // The limitation carries the reason code for an unavailable source, so this entry shows a
    // message and no contents.
    gone.limitation = QStringLiteral("source_content_not_retained");
    contents.hold(new DocumentSourceContents(DocumentEnvironment(), gone, {}, false, allowed));
    saveSourcesGallery(&contents, QStringLiteral("contents"));

    DocumentSentRowView delivery(DocumentEnvironment(),
                                 KestraneDocuments::DocumentRowDelivery{KestraneDocuments::DocumentRowDelivery::State::sent,
                                                                        std::nullopt, QStringLiteral("2026-03-07T18:15:00Z"),
                                                                        QStringLiteral("Procore daily log")});
    delivery.resize(420, 300);
    saveSourcesGallery(&delivery, QStringLiteral("delivery"));
}

// Scripts a capture with one input, one finished session and one failed submission, then draws two
// views over it. The fixtures are declared before the views, so they are destroyed after them.
TEST(DocumentSourcesGallery, WritesTheSheets)
{
    // The fixture and the session answer share this id, so the session belongs to the capture
    // being read.
    const QUuid capture = QUuid::createUuid();
    DocumentEvidenceViewsTestSupport::PhotoDocumentFixture document;
    LifecycleViewFixture lifecycle(true, capture);
    // The answers are functions that build their result when called. All three must be set before
    // read(), which is what fetches them.
    lifecycle.api->inputsAnswer = [] {
        auto input = KestraneDocumentsTests::inputDescriptor(QUuid::createUuid(), QStringLiteral("a"), 1);
        input.title = QStringLiteral("Morning walk");
        return std::vector{input};
    };
    lifecycle.api->sessionsAnswer = [capture] {
        auto done = KestraneDocumentsTests::sessionResponse(capture, QUuid::createUuid());
        done.assemblyComplete = true;
        return std::vector{done};
    };
    const QUuid destination = QUuid::createUuid();
    // The id is captured by value, so the function does not depend on the local variable when it
    // is called.
    lifecycle.api->submissionsAnswer = [destination] {
        auto failed = KestraneDocumentsTests::submissionResult(QStringLiteral("art-1"), "failed", 1, {{destination, "failed"}});
        // Together with the failed destination and its message, this gives the publication view a
        // failure that can be retried.
        failed.canRetry = true;
        failed.destinations[0].label = QStringLiteral("Fieldwire");
        failed.destinations[0].message = QStringLiteral("The project is archived.");
        return std::vector{failed};
    };
    lifecycle.read();
    // The read finishes later, so the views are built only once a session has arrived; otherwise
    // the picture could show the state before loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lifecycle.lifecycle->sessions().empty(); }, 30000));

    DocumentSourcesView::Inputs inputs;
    inputs.lifecycle = lifecycle.lifecycle;
    inputs.document = document.controller;
    // The action does nothing, but being set it lets the view treat linking as available.
    inputs.linkSource = [] {};
    DocumentSourcesView sources(DocumentEnvironment(), inputs);
    sources.resize(460, 640);
    saveSourcesGallery(&sources, QStringLiteral("files-and-sources"));

    // Uses the same lifecycle and document as the view above, so both pictures describe one
    // capture.
    DocumentPublicationView publication(DocumentEnvironment(), lifecycle.lifecycle, document.controller, [] {});
    publication.resize(560, 720);
    saveSourcesGallery(&publication, QStringLiteral("publication-failed"));
}
