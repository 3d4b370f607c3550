#pragma once

// A note's page as the application opens it: over a signed-in model whose
// selected detail is the note, its people editable.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <QUrl>

#include <functional>
#include <memory>

namespace NotePageTestSupport {

struct NotePage {
    // `seams` gives the page what it is handed besides the model (the main
    // assistant, say), made over the harness before the page is.
    using Seams = std::function<KestraneMac::RemoteArtifactDetailSeams(MacAppModelTestSupport::ModelHarness&)>;

    NotePage(const QUrl& baseURL, const KestraneMac::ArtifactDetailResponse& detail, const Seams& seams = {})
        : harness(baseURL)
    {
        harness.storeSession(QStringLiteral("user"));
        harness.model->setIsAuthenticated(true);
        harness.model->setSelectedDetail(detail);
        KestraneMac::RemoteArtifactInputs inputs;
        inputs.artifact = detail.artifact;
        inputs.people = detail.people;
        inputs.canEditPeople = true;
        page = std::make_unique<KestraneMac::RemoteArtifactDetail>(
            *harness.model, seams ? seams(harness) : KestraneMac::RemoteArtifactDetailSeams{}, inputs);
        page->show();
    }

    MacAppModelTestSupport::ModelHarness harness;
    std::unique_ptr<KestraneMac::RemoteArtifactDetail> page;
};

} // namespace NotePageTestSupport
