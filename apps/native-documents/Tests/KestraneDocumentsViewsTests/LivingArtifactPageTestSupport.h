/*
 * Seeds two documents in the scripted service, then builds, starts and waits for a controller for
 * each, so a test gets a fixture it can open a page on at once. Data runs from the seeded
 * snapshots through the shared repository into the controllers, which inputs() hands to the page.
 * factory() gives that page plain labels, and each call adds to `made`, where options() looks. The
 * waits spin the Qt event loop, so a QApplication must exist before the fixture.
 */
#pragma once

// The living artifact page over real controllers: an output and a live-notes
// controller over one repository of the in-memory document service, a
// lifecycle controller, and a probe in place of the editing surface.

#include "DocumentSourceViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentWorkspace/LivingArtifactDocumentsView.h>

#include <QLabel>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <vector>

namespace LivingArtifactPageTestSupport {

using namespace KestraneDocuments;
using DocumentSourceViewsTestSupport::LifecycleViewFixture;
using KestraneDocumentsViews::ArtifactDocumentWorkspaceFactory;
using KestraneDocumentsViews::ArtifactDocumentWorkspaceOptions;
using Page = KestraneDocumentsViews::LivingArtifactDocumentsView;

// The probe records the options each pane was made with.
struct PageFixture {
    QString artifact = QStringLiteral("art-1");
    std::shared_ptr<KestraneDocumentsTests::ScriptedDocumentService> service =
        std::make_shared<KestraneDocumentsTests::ScriptedDocumentService>();
    std::shared_ptr<KestraneDocumentsTests::MemoryDocumentStorage> storage =
        std::make_shared<KestraneDocumentsTests::MemoryDocumentStorage>();
    // Declared after `service` and `storage` because its initialiser uses both, and members are
    // initialised in declaration order.
    std::shared_ptr<ArtifactDocumentRepository> repository = std::make_shared<ArtifactDocumentRepository>(
        QStringLiteral("acc"), service, storage, KestraneDocumentsTests::classifyTestError,
        KestraneFoundation::systemClock(), KestraneFoundation::systemUUIDSource(), [] { return 1.0; });
    LifecycleViewFixture lifecycle;
    std::shared_ptr<ArtifactDocumentController> output;
    std::shared_ptr<ArtifactDocumentController> liveNotes;
    // Grows with each pane, so a reference from options() may dangle once another pane is made.
    std::vector<ArtifactDocumentWorkspaceOptions> made;

    // `outputText` answers the output's note: blank leaves nothing readable;
    // `adjustOutput` reshapes the output document before the controllers load it.
    explicit PageFixture(const QString& outputText = QStringLiteral("First"), bool canEdit = true,
                         const std::function<void(DocumentSnapshot&)>& adjustOutput = {})
    {
        // Both documents must be in the service before make() starts a controller that loads them.
        for (DocumentRole role : {DocumentRole::output, DocumentRole::liveNotes}) {
            const DocumentAddress address{artifact, role};
            auto document = KestraneDocumentsTests::controllerSnapshot(address, 1);
            if (role == DocumentRole::output)
                document.sections[0].items[0].value.data = KestraneDocuments::DocumentJSON::fromString(outputText);
            // Runs after the text is set, so the callback sees `outputText` in place and may
            // replace it.
            if (role == DocumentRole::output && adjustOutput)
                adjustOutput(document);
            service->documents[address] = document;
        }
        output = make(DocumentRole::output, canEdit);
        liveNotes = make(DocumentRole::liveNotes, canEdit);
        // make() waits only for a document; readiness is a separate wait, and for the output
        // alone. A timeout records a failure but does not stop the constructor.
        EXPECT_TRUE(QTest::qWaitFor([&] { return output->projection().readiness.has_value(); }, 30000));
    }
    // Stops both controllers to completion while the repository, service and storage are still
    // alive, since members are destroyed only after this body.
    ~PageFixture()
    {
        KestraneTestSupport::runTask(output->stop());
        KestraneTestSupport::runTask(liveNotes->stop());
    }

    std::shared_ptr<ArtifactDocumentController> make(DocumentRole role, bool canEdit)
    {
        ArtifactDocumentController::Dependencies dependencies;
        dependencies.repository = repository;
        dependencies.classify = KestraneDocumentsTests::classifyTestError;
        auto made = ArtifactDocumentController::create(DocumentAddress{artifact, role}, canEdit, std::move(dependencies));
        made->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return made->projection().document.has_value(); }, 30000));
        return made;
    }

    ArtifactDocumentWorkspaceFactory factory()
    {
        // Captures the fixture itself, so the fixture must outlive any page that can still call
        // the factory.
        return [this](const ArtifactDocumentWorkspaceOptions& options) -> QWidget* {
            made.push_back(options);
            const bool isOutput = options.controller->address().role == DocumentRole::output;
            auto* probe = new QLabel(isOutput ? QStringLiteral("output") : QStringLiteral("live notes"));
            probe->setObjectName(isOutput ? QStringLiteral("probe.output") : QStringLiteral("probe.live-notes"));
            // The label has no parent yet; whoever called the factory has to take it over.
            return probe;
        };
    }

    Page::Inputs inputs(bool withLifecycle = true)
    {
        Page::Inputs inputs;
        inputs.output = output;
        inputs.liveNotes = liveNotes;
        if (withLifecycle)
            inputs.lifecycle = lifecycle.lifecycle;
        return inputs;
    }

    // The options of the pane made last for a role.
    const ArtifactDocumentWorkspaceOptions& options(DocumentRole role) const
    {
        // Searches from the newest entry: with panes made as output, live notes, output, asking
        // for the output returns the third.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (it->controller->address().role == role)
                return *it;
        throw std::runtime_error("no pane for the role");
    }
};

} // namespace LivingArtifactPageTestSupport
