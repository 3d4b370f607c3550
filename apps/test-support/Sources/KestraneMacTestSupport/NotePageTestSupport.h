#pragma once

// A note's page as the application opens it: over a signed-in model whose
// selected detail is the note, its people editable.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <QUrl>

#include <memory>

namespace NotePageTestSupport {

struct NotePage {
    NotePage(const QUrl& baseURL, const KestraneMac::ArtifactDetailResponse& detail) : harness(baseURL)
    {
        harness.storeSession(QStringLiteral("user"));
        harness.model->setIsAuthenticated(true);
        harness.model->setSelectedDetail(detail);
        KestraneMac::RemoteArtifactInputs inputs;
        inputs.artifact = detail.artifact;
        inputs.people = detail.people;
        inputs.canEditPeople = true;
        page = std::make_unique<KestraneMac::RemoteArtifactDetail>(*harness.model, KestraneMac::RemoteArtifactDetailSeams{},
                                                                   inputs);
        page->show();
    }

    MacAppModelTestSupport::ModelHarness harness;
    std::unique_ptr<KestraneMac::RemoteArtifactDetail> page;
};

} // namespace NotePageTestSupport
