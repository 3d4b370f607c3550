// The application model's entry to the assistant: composer cards of notes.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/ArtifactAssistantComposerModel.h>

namespace KestraneMac {

std::unique_ptr<ArtifactAssistantComposerModel> MacAppModel::makeArtifactAssistantComposer(const QString& artifactID)
{
    if (!m_profile)
        return nullptr;
    return std::make_unique<ArtifactAssistantComposerModel>(m_api, m_capabilities, m_profile->userId, artifactID);
}

} // namespace KestraneMac
