/*
 * Ties one random id to a document controller and withdraws it again. update() moves the
 * registration from one controller to another, and reset() withdraws it at once. Destruction
 * queues the withdrawal instead, so it runs in a later turn of the event loop.
 */
#include <KestraneDocuments/DocumentController/DocumentEditorDraft.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <QCoreApplication>

namespace KestraneDocuments {

DocumentEditorDraft::DocumentEditorDraft() : m_id(QUuid::createUuid()) {}

DocumentEditorDraft::~DocumentEditorDraft()
{
    // Withdrawn later on the main thread: destruction itself never touches
    // the controller, which may be in the middle of publishing.
    QPointer<ArtifactDocumentController> owner = m_owner;
    if (!owner)
        return;
    const QUuid id = m_id;
    // The application object is the context because this draft is already gone when the call runs.
    // The lambda holds only copies, and its guarded pointer reads null if the controller died
    // meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner, id] {
            if (owner)
                owner->setEditorDraft(id, false);
        },
        Qt::QueuedConnection);
}

void DocumentEditorDraft::update(ArtifactDocumentController* owner, bool dirty)
{
    ArtifactDocumentController* current = m_owner.data();
    if (current && current == owner) {
        owner->setEditorDraft(m_id, dirty);
        return;
    }
    if (!current && !owner)
        return;
    if (current)
        current->setEditorDraft(m_id, false);
    m_owner = owner;
    if (owner)
        owner->setEditorDraft(m_id, dirty);
}

void DocumentEditorDraft::reset()
{
    if (m_owner)
        m_owner->setEditorDraft(m_id, false);
}

} // namespace KestraneDocuments
