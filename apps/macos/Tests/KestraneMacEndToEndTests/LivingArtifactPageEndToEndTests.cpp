// The living artifact page over the account's document domain against the
// built kestrane-local-service: a capture whose output failed to generate
// offers Retry in the header, and Submit on the page opens the publication
// sheet once the output is ready and a destination is bound.
#include <KestraneMacTestSupport/DocumentEndToEndTestSupport.h>

#include <KestraneDocumentsViews/DocumentWorkspace/DocumentHeaderStatusView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/LivingArtifactDocumentsView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using KestraneDocuments::DocumentRole;
using KestraneTestSupport::runTask;
using Page = KestraneDocumentsViews::LivingArtifactDocumentsView;

// Plays the part of the service's output generation. storeOutput puts a finished snapshot straight
// into the local service, and the controllers handed out by the domain have to learn of it from
// there. Each test gets its own account capture, document domain and temporary folders, so nothing
// carries over between tests.
class LivingArtifactPageEndToEnd : public KestraneMacTests::DocumentEndToEndTest {
protected:
    void SetUp() override
    {
        DocumentEndToEndTest::SetUp();
        // A fatal assertion returns only from the function it stands in, so the base's SetUp can
        // fail and still come back here. Without this check the lines below would use a client
        // that may not be ready.
        if (HasFatalFailure())
            return;
        const auto capture = KestraneMacTests::createLivingCapture(client.get(), account);
        artifactID = capture.artifactID;
        captureID = capture.captureID;
        domain = std::make_unique<KestraneMac::ArtifactDocumentDomain>(
            client.get(), std::make_shared<KestraneDocuments::DocumentVocabularyFiles>(choices.path()), documentsFolder.path());
        domain->setConnectivity(true, true);
        runTask(domain->activate(account));
    }
    ~LivingArtifactPageEndToEnd() override
    {
        // The domain is null when SetUp returned early. Otherwise its deactivation is run to the
        // end here, in the destructor's body, because the folders it was given still exist at this
        // point.
        if (domain)
            runTask(domain->deactivate());
    }

    // Stores the output as the service's processing left it.
    void storeOutput(KestraneDocuments::DocumentGenerationStatus status, bool retryable)
    {
        KestraneDocuments::DocumentItem note;
        note.id = noteID;
        note.stableKey = QStringLiteral("summary");
        note.title = QStringLiteral("Summary");
        note.active = true;
        note.definition.type = KestraneDocuments::DocumentComponentKind::note;
        note.definition.format = KestraneDocuments::DocumentTextFormat::plainText;
        note.definition.maxLength = 4000;
        // The value and its revision are the same in every store. Between two stores only the
        // document revision and the generation fields differ.
        note.valueRevision = 1;
        note.value = KestraneDocuments::DocumentValue{KestraneDocuments::DocumentValueState::answered,
                                                      KestraneDocuments::DocumentJSON::fromString(QStringLiteral("Slab poured"))};
        KestraneDocuments::DocumentSection section;
        section.id = sectionID;
        section.stableKey = QStringLiteral("main");
        section.title = QStringLiteral("Main");
        section.items = {note};
        KestraneDocuments::DocumentSnapshot snapshot;
        snapshot.id = documentID;
        snapshot.artifactId = artifactID;
        snapshot.role = DocumentRole::output;
        // Raised before use, so the first store is revision 1 and the next is 2. With the ids
        // unchanged, the second snapshot is a newer state of the same document and not another
        // document.
        snapshot.revision = ++revision;
        snapshot.sections = {section};
        snapshot.generation.status = status;
        snapshot.generation.retryable = retryable;
        // Only a failed generation carries an error code; for any other status the field keeps its
        // default.
        if (status == KestraneDocuments::DocumentGenerationStatus::failed)
            snapshot.generation.errorCode = QStringLiteral("output_generation_failed");
        local(QStringLiteral("/__local/documents/%1/output").arg(artifactID),
              KestraneFoundation::serializeJSON(KestraneFoundation::Json{
                  {"userId", account.toStdString()}, {"document", KestraneFoundation::encodeJSON(snapshot)}}));
    }

    // A probe in place of the editing surface.
    static KestraneDocumentsViews::ArtifactDocumentWorkspaceFactory probe()
    {
        return [](const KestraneDocumentsViews::ArtifactDocumentWorkspaceOptions& options) -> QWidget* {
            // The label tells which controller the page asked a workspace for: "output" for the
            // output role, "live notes" for any other.
            return new QLabel(options.controller->address().role == DocumentRole::output ? QStringLiteral("output")
                                                                                         : QStringLiteral("live notes"));
        };
    }

    // Members are destroyed in reverse order, so the domain, declared after both folders, is gone
    // before they are.
    KestraneTestSupport::TemporaryFolder documentsFolder;
    KestraneTestSupport::TemporaryFolder choices;
    std::unique_ptr<KestraneMac::ArtifactDocumentDomain> domain;
    QUuid captureID;
    // Made once per fixture rather than once per store, which is what lets repeated stores update
    // one document, one section and one item.
    QUuid noteID = KestraneFoundation::makeUUID();
    QUuid sectionID = KestraneFoundation::makeUUID();
    QUuid documentID = KestraneFoundation::makeUUID();
    std::int64_t revision = 0;
};

QAbstractButton* pageButton(const QWidget& page, const QString& text)
{
    // Qt shows a literal ampersand in a button's text as a doubled one, so "Save && close" is
    // found as "Save & close". A single mnemonic ampersand is left in and would not match. The
    // result is null when no button fits.
    for (auto* button : page.findChildren<QAbstractButton*>())
        if (QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == text && !button->isHidden())
            return button;
    return nullptr;
}

} // namespace

TEST_F(LivingArtifactPageEndToEnd, AFailedGenerationOffersRetryAndSubmitOpensThePublicationSheet)
{
    // Stored before any controller is asked for, so the failed output is already there whenever
    // the first load happens.
    storeOutput(KestraneDocuments::DocumentGenerationStatus::failed, true);
    auto output = domain->controller(artifactID, DocumentRole::output, account, false);
    auto lifecycle = domain->lifecycleController(artifactID, captureID, account);
    ASSERT_TRUE(output && lifecycle);

    // The layout makes the window the parent of the header and the page, which deletes them with
    // it. As the window is declared after output and lifecycle, it also goes before those two
    // local handles.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* header = new KestraneDocumentsViews::DocumentHeaderStatusView(
        output, true, nullptr, KestraneDocumentsViews::DocumentHeaderStatusView::Mode::all);
    column->addWidget(header);
    Page::Inputs inputs;
    inputs.output = output;
    inputs.lifecycle = lifecycle;
    inputs.active = true;
    // Does nothing, since the test binds a destination itself through the lifecycle controller
    // further down.
    inputs.configureDestinations = [] {};
    auto* page = new Page(KestraneDocumentsViews::DocumentEnvironment(), inputs, probe());
    column->addWidget(page, 1);
    window.resize(520, 640);
    window.show();

    // During the capture the failed generation is a warning with Retry; the
    // page's submit button says why it cannot submit.
    ASSERT_TRUE(KestraneMacTests::eventually([&] {
        return header->findChild<QAbstractButton*>(QStringLiteral("document.header-status.retry")) != nullptr;
    })) << service->log().toStdString();
    EXPECT_EQ(header->text(), QStringLiteral("Couldn’t update"));
    // The service's log is the proof that Retry reached it. The path must be missing before the
    // click, or finding it afterwards would not show that the click sent the request.
    const QString refreshPath = QStringLiteral("path=/api/v4/artifacts/%1/output/refresh").arg(artifactID);
    EXPECT_FALSE(QString::fromUtf8(service->log()).contains(refreshPath));
    QTest::mouseClick(header->findChild<QAbstractButton*>(QStringLiteral("document.header-status.retry")), Qt::LeftButton);
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return QString::fromUtf8(service->log()).contains(refreshPath); }))
        << service->log().toStdString();

    // The output is generated again and a destination is bound.
    storeOutput(KestraneDocuments::DocumentGenerationStatus::caughtUp, false);
    // The ids are fresh ones that nothing else in the test refers to; the binding is recognised by
    // the number of destinations alone.
    KestraneDocuments::BindDestinationRequest bind;
    bind.operationId = KestraneFoundation::makeUUID();
    bind.definitionBindingId = KestraneFoundation::makeUUID();
    bind.projectId = KestraneFoundation::makeUUID();
    bind.connectionId = KestraneFoundation::makeUUID();
    bind.projectExternalLinkId = KestraneFoundation::makeUUID();
    lifecycle->bind(bind);
    // Waits for both the listed destination and an idle controller, so that the steps below do not
    // run while the binding is still in progress.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return lifecycle->destinations().size() == 1 && !lifecycle->isWorking(); }));
    // Ends the capture as far as the page is concerned. The same inputs go back in with only this
    // flag changed, so the controllers and the handler stay as they were.
    inputs.active = false;
    page->setInputs(inputs);
    ASSERT_TRUE(KestraneMacTests::eventually([&] {
        // Looked up again on every poll, so a button the page replaces in the meantime leaves no
        // stale pointer, and a button not there yet just means another round.
        auto* submit = pageButton(*page, QStringLiteral("Submit"));
        return submit && submit->isEnabled();
    })) << page->submissionTitle().toStdString();

    QTest::mouseClick(pageButton(*page, QStringLiteral("Submit")), Qt::LeftButton);
    // Checked without waiting: the click itself has to open the sheet.
    ASSERT_EQ(page->sheet(), Page::Sheet::publish);
    ASSERT_NE(page->presentedSheet(), nullptr);
    EXPECT_EQ(page->presentedSheet()->objectName(), QStringLiteral("document.submission.sheet"));
    page->presentedSheet()->dismiss();
    // Again without waiting, so dismissing has to clear the page's record of its sheet before it
    // returns.
    EXPECT_FALSE(page->sheet());
}
