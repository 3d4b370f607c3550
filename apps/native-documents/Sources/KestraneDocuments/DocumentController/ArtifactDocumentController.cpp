/*
 * Holds the observable state of one document controller, the launch of its background tasks and
 * the answers derived from that state. Setters go through shared helpers that store a value and
 * emit its signal, while derived values are computed on each call from the repository's projection
 * with the edits being admitted laid over it. A saved-review refresh ties these together: it
 * numbers the request, runs a repository refresh as a command, and records a receipt that is later
 * compared with the presented document. Generation and request numbers keep late results from
 * overwriting newer state.
 */
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>
#include <KestraneDocuments/DocumentController/DocumentWorkspaceStatus.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoreApplication>

namespace KestraneDocuments {

std::shared_ptr<ArtifactDocumentController> ArtifactDocumentController::create(DocumentAddress address, bool canEdit,
                                                                               Dependencies dependencies)
{
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is
    // required: spawn() relies on weak_from_this(), which stays empty for an object no shared_ptr
    // owns.
    return std::shared_ptr<ArtifactDocumentController>(
        new ArtifactDocumentController(std::move(address), canEdit, std::move(dependencies)));
}

ArtifactDocumentController::ArtifactDocumentController(DocumentAddress address, bool canEdit, Dependencies dependencies)
    : m_address(std::move(address)),
      m_canEdit(canEdit),
      m_repository(std::move(dependencies.repository)),
      m_classify(std::move(dependencies.classify)),
      m_sleep(std::move(dependencies.sleep)),
      m_now(std::move(dependencies.now)),
      m_events(std::move(dependencies.events)),
      m_evidenceImages(std::move(dependencies.evidenceImageOpener)),
      m_evidenceImageProvider(std::move(dependencies.evidenceImageProvider)),
      m_audioPlaybackPermission(std::move(dependencies.audioPlaybackPermission)),
      m_sourceRequest(QUuid::createUuid())
{
}

// Tasks keep the controller alive while they run, so nothing runs here; the
// handles are released without cancelling anything.
ArtifactDocumentController::~ArtifactDocumentController() = default;

// ---- Publication

void ArtifactDocumentController::publishProjection(ArtifactDocumentProjection projection)
{
    publish(m_repositoryProjection, std::move(projection), &ArtifactDocumentController::repositoryProjectionChanged);
}

void ArtifactDocumentController::setProjection(ArtifactDocumentProjection projection)
{
    publishProjection(std::move(projection));
}

void ArtifactDocumentController::setFailure(std::optional<DocumentFailure> failure)
{
    setDocumentFailure(failure, FailureOrigin::command);
}

void ArtifactDocumentController::setDocumentFailure(std::optional<DocumentFailure> failure, FailureOrigin origin)
{
    // Clearing leaves the origin as it was. The origin is not part of the comparison in publish,
    // so the same failure reported by another origin moves the origin without emitting a signal.
    if (failure)
        m_failureOrigin = origin;
    publish(m_failure, failure, &ArtifactDocumentController::failureChanged);
}

void ArtifactDocumentController::setReviewReadFailure(std::optional<DocumentFailure> failure)
{
    publish(m_reviewReadFailure, failure, &ArtifactDocumentController::reviewReadFailureChanged);
}

void ArtifactDocumentController::setReviewReceipt(ReviewReadReceipt receipt)
{
    // The receipt has no equality: every assignment is news.
    m_reviewReadReceipt = receipt;
    emit reviewReadReceiptChanged();
}

void ArtifactDocumentController::insertID(std::set<QUuid>& set, const QUuid& id,
                                          void (ArtifactDocumentController::*changed)())
{
    // Emits even when the id was already in the set, so listeners must tolerate a signal without a
    // change.
    set.insert(id);
    emit(this->*changed)();
}

void ArtifactDocumentController::removeID(std::set<QUuid>& set, const QUuid& id,
                                          void (ArtifactDocumentController::*changed)())
{
    set.erase(id);
    emit(this->*changed)();
}

DocumentFailure ArtifactDocumentController::classify(std::exception_ptr error) const
{
    return m_classify(error);
}

// Returns the handle before the body has begun. The body gets the controller, the task's own raw
// pointer so it can tell itself from a successor, and the stop token.
std::shared_ptr<LifecycleTask> ArtifactDocumentController::spawn(TaskBody body)
{
    auto task = LifecycleTask::make();
    // Held weakly so that a task still waiting in the event queue does not prolong the
    // controller's life.
    std::weak_ptr<ArtifactDocumentController> weak = weak_from_this();
    LifecycleTask* raw = task.get();
    // The task begins on a later turn of the event loop, after the operation
    // that made it has returned and stored its handle.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [task, weak, raw, body = std::move(body)] {
            task->start([weak, raw, body](std::stop_token stop) -> QCoro::Task<void> {
                // Locked only once the task runs; from here the local strong pointer keeps the
                // controller alive across every suspension of the body. If the controller is
                // already gone, the task ends without calling it.
                auto self = weak.lock();
                if (!self)
                    co_return;
                co_await body(self, raw, stop);
            });
        },
        Qt::QueuedConnection);
    return task;
}

// ---- Derived values

ArtifactDocumentProjection ArtifactDocumentController::projection() const
{
    return m_repositoryProjection.presenting(m_admittingEdits);
}

bool ArtifactDocumentController::hasRefreshedReviewOutput() const
{
    // True only when the receipt answers the latest request and the accepted document has caught
    // up with it. With a receipt for request 3 at revision 7, an accepted revision 7 or 8 passes
    // and 6 does not; starting request 4 makes it false again until that request's receipt
    // arrives.
    if (!m_reviewReadReceipt)
        return false;
    const ArtifactDocumentProjection presented = projection();
    if (!presented.accepted)
        return false;
    return m_reviewReadReceipt->request == m_reviewRefreshRequest && m_reviewReadReceipt->documentID == presented.accepted->id
        && presented.accepted->revision >= m_reviewReadReceipt->revision;
}

RecordingPlaybackPermission ArtifactDocumentController::recordingPlaybackPermission() const
{
    // Without a provider, playback is denied.
    return m_audioPlaybackPermission ? m_audioPlaybackPermission() : RecordingPlaybackPermission::denied();
}

void ArtifactDocumentController::recordingPlaybackPermissionChanged()
{
    const RecordingPlaybackPermission permission = recordingPlaybackPermission();
    // Nothing has been announced at first, so the first call always emits, even when the
    // permission is denied.
    if (m_announcedPlaybackPermission == permission)
        return;
    m_announcedPlaybackPermission = permission;
    emit playbackPermissionChanged();
}

bool ArtifactDocumentController::outputStillProcessing() const
{
    const ArtifactDocumentProjection presented = projection();
    if (presented.document) {
        const auto status = presented.document->generation.status;
        if (status == DocumentGenerationStatus::pending || status == DocumentGenerationStatus::running)
            return true;
    }
    if (presented.readiness && (presented.readiness->pendingInputs || presented.readiness->pendingUploads > 0))
        return true;
    // A missing document or readiness counts as still processing, since neither can yet show that
    // the work is over. A failed generation does not count by itself.
    return !presented.document || !presented.readiness;
}

// The order of the checks decides which reason is shown when several apply: local edits first,
// then repository work, generation, inputs, and last the content of the document. Each later check
// may assume the earlier ones passed.
std::optional<QString> ArtifactDocumentController::submissionBlockedReason() const
{
    static const QString saving = QStringLiteral("Saving changes\u2026");
    static const QString finishing = QStringLiteral("Finishing\u2026");
    static const QString checking = QStringLiteral("Checking Output\u2026");
    static const QString attention = QStringLiteral("Fields need attention");

    if (!m_admittingEdits.empty())
        return saving;
    const ArtifactDocumentProjection presented = projection();
    // One failed or conflicting operation outweighs the rest: with two being sent and one in
    // conflict, the answer is "Changes need attention".
    if (!presented.pending.empty()) {
        // Work that waits for the user is not being saved.
        const bool waitsForUser = std::any_of(presented.pending.begin(), presented.pending.end(), [](const auto& operation) {
            return operation.status == PendingDocumentOperationStatus::failed
                || operation.status == PendingDocumentOperationStatus::conflict;
        });
        return waitsForUser ? QStringLiteral("Changes need attention") : saving;
    }
    const auto& document = presented.document;
    const auto& readiness = presented.readiness;
    // Checked before pending inputs, so a failed generation is reported even while uploads are
    // still outstanding.
    if (document && document->generation.status == DocumentGenerationStatus::failed)
        return QStringLiteral("Processing incomplete");
    if (document
        && (document->generation.status == DocumentGenerationStatus::pending
            || document->generation.status == DocumentGenerationStatus::running))
        return finishing;
    if (readiness && (readiness->pendingInputs || readiness->pendingUploads > 0))
        return finishing;
    // Past this point both pointers-like values are present and the readiness is not stale, which
    // the dereferences below depend on.
    if (!document || !readiness || presented.readinessStale)
        return checking;
    if (DocumentWorkspaceStatus::hasIncompleteRequiredFields(*document))
        return QStringLiteral("Required fields missing");
    if (!readiness->issues.empty())
        return attention;
    // A single destination that is not fresh, not publishable or has issues blocks the whole
    // submission; an empty list blocks nothing.
    for (const auto& destination : readiness->destinations) {
        if (!destination.configurationFresh || !destination.snapshotPublishable || !destination.issues.empty())
            return attention;
    }
    return std::nullopt;
}

// ---- Editors and saved review

void ArtifactDocumentController::setEditorDraft(const QUuid& id, bool dirty)
{
    if (dirty)
        insertID(m_editorDraftIDs, id, &ArtifactDocumentController::editorDraftIDsChanged);
    else
        removeID(m_editorDraftIDs, id, &ArtifactDocumentController::editorDraftIDsChanged);
}

void ArtifactDocumentController::refreshForSavedReview()
{
    // Raising the number first makes an earlier refresh that is still running out of date: its
    // result no longer matches and is dropped. It also invalidates the previous receipt, even when
    // the refresh below cannot start.
    ++m_reviewRefreshRequest;
    emit reviewRefreshRequestChanged();
    // Copied now so that the command can later compare them with the controller's current values.
    const std::int64_t request = m_reviewRefreshRequest;
    const std::int64_t generation = m_generation;
    setReviewReadFailure(std::nullopt);

    if (!(m_online && m_foreground)) {
        // The failure is reported both for the review and for the document, and no receipt is
        // written.
        setReviewReadFailure(DocumentFailure::offline);
        setDocumentFailure(DocumentFailure::offline, FailureOrigin::command);
        return;
    }
    command(false, false, [request, generation](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
        // The local copy keeps the repository alive while the refresh is suspended.
        auto repository = self.m_repository;
        const DocumentAddress address = self.m_address;
        const KestraneFoundation::RequestContext context{stop, std::nullopt};
        try {
            co_await repository->refresh(address, context);
        } catch (...) {
            const auto error = std::current_exception();
            // A stopped or overtaken refresh must not put its error over the state of a newer one.
            if (!stop.stop_requested() && self.m_generation == generation && self.m_reviewRefreshRequest == request)
                self.setReviewReadFailure(self.classify(error));
            // Passed on so that the command running this operation sees the failure too.
            throw;
        }
        // Read from the repository itself, so the receipt does not depend on whether this
        // controller's mirrored projection has been updated yet.
        const ArtifactDocumentProjection read = repository->projection(address);
        // Checked again because a stop or a new generation may have come during the await, even
        // though the refresh succeeded.
        if (stop.stop_requested() || self.m_generation != generation)
            co_return;
        // Without an accepted document there is no id or revision to record, so the receipt stays
        // as it was and hasRefreshedReviewOutput() remains false for this request.
        if (self.m_reviewRefreshRequest == request && read.accepted) {
            self.setReviewReceipt({request, read.accepted->id, read.accepted->revision});
            self.setReviewReadFailure(std::nullopt);
        }
    });
}

} // namespace KestraneDocuments
