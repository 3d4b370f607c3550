/*
 * Adapts LivingArtifactWorkspace to the slot interface through which a host screen creates and
 * updates it. Two factories share one slot class and differ only in the flag that selects the
 * meeting or the detail setup. The host calls a factory with its inputs and a parent widget, then
 * passes later recording and project changes through the slot.
 */
#include <KestraneMac/Views/LivingCapture/MeetingLivingArtifactWorkspace.h>

#include <KestraneMac/Views/LivingCapture/LivingArtifactWorkspace.h>

namespace KestraneMac {

namespace {

class MeetingSlot final : public LivingArtifactWorkspaceSlot {
public:
    MeetingSlot(MacAppModel& model, const LivingArtifactWorkspaceInputs& given, bool meeting, QWidget* parent)
    {
        LivingArtifactWorkspace::Inputs inputs;
        inputs.artifactID = given.artifactID;
        inputs.captureID = given.captureID;
        inputs.creatorID = given.creatorID;
        inputs.actionVersionID = given.actionVersionID;
        inputs.projectID = given.projectID;
        // A meeting always counts as a capture recording and takes its live state from
        // given.recording. The detail setup instead takes captureRecording from the host and
        // starts with recording off.
        if (meeting) {
            inputs.captureRecording = true;
            inputs.active = true;
            inputs.recording = given.recording;
            inputs.scrollable = true;
        } else {
            inputs.captureRecording = given.captureRecording;
            inputs.active = false;
            inputs.recording = false;
            inputs.scrollable = false;
            inputs.continueCapture = given.continueCapture;
        }
        // The parent widget owns the view and the slot only points to it, so the slot must not be
        // used after the parent is destroyed.
        m_view = new LivingArtifactWorkspace(model, std::move(inputs), {}, parent);
    }
    QWidget* widget() override { return m_view; }
    void setRecording(bool recording) override { m_view->setRecording(recording); }
    void setProjectID(const std::optional<QString>& projectID) override { m_view->setProjectID(projectID); }

private:
    LivingArtifactWorkspace* m_view;
};

} // namespace

LivingArtifactWorkspaceFactory meetingLivingArtifactWorkspace(MacAppModel& model)
{
    // The returned factory keeps this pointer, so the model has to outlive the factory and the
    // slots made from it.
    MacAppModel* held = &model;
    return [held](const LivingArtifactWorkspaceInputs& inputs, QWidget* parent) -> std::unique_ptr<LivingArtifactWorkspaceSlot> {
        return std::make_unique<MeetingSlot>(*held, inputs, true, parent);
    };
}

LivingArtifactWorkspaceFactory detailLivingArtifactWorkspace(MacAppModel& model)
{
    MacAppModel* held = &model;
    return [held](const LivingArtifactWorkspaceInputs& inputs, QWidget* parent) -> std::unique_ptr<LivingArtifactWorkspaceSlot> {
        return std::make_unique<MeetingSlot>(*held, inputs, false, parent);
    };
}

} // namespace KestraneMac
