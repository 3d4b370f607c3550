#pragma once

#include <QPointer>
#include <QUuid>

namespace KestraneDocuments {

class ArtifactDocumentController;

// The registration an open text editor keeps with its document controller
// while it holds typing not yet handed to the document. The controller keeps
// only the id; the draft never keeps the controller alive. Main thread only.
class DocumentEditorDraft {
public:
    DocumentEditorDraft();
    ~DocumentEditorDraft();
    DocumentEditorDraft(const DocumentEditorDraft&) = delete;
    DocumentEditorDraft& operator=(const DocumentEditorDraft&) = delete;

    const QUuid& id() const { return m_id; }
    ArtifactDocumentController* owner() const { return m_owner.data(); }

    // Registers (dirty) or unregisters the id with the owner, withdrawing it
    // from a previous, different owner first.
    void update(ArtifactDocumentController* owner, bool dirty);
    // Withdraws the id from the owner; the owner stays remembered.
    void reset();

private:
    QUuid m_id;
    QPointer<ArtifactDocumentController> m_owner;
};

} // namespace KestraneDocuments
