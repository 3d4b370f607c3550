// The controller's edit commands and the runner that tracks them.
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneFoundation/Cancellation.h>

namespace KestraneDocuments {

namespace ArtifactDocumentCommandsDetail {

// Rethrowing is how an exception_ptr gets sorted by type, since its contents cannot be inspected
// directly. The pointer must not be null, because std::rethrow_exception requires an exception;
// command() therefore tests error before calling this.
bool isCancelled(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KestraneFoundation::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The context carries the task's own stop token, so cancelling a command also signals the
// repository call it is waiting in. The second field is left empty.
KestraneFoundation::RequestContext commandContext(std::stop_token stop)
{
    return KestraneFoundation::RequestContext{std::move(stop), std::nullopt};
}

} // namespace ArtifactDocumentCommandsDetail

using ArtifactDocumentCommandsDetail::commandContext;

// Runs one operation as a tracked task: perform it, publish the repository's projection,
// optionally flush, then clean up. The write IDs go in before the task is spawned, so a write
// already counts as pending when this returns. With flush false, as inspect() uses it, no write ID
// is recorded and nothing is sent. The slot decides whether an error lands in m_sourceFailure or
// in the document failure.
void ArtifactDocumentController::command(bool flush, bool sourceFree, Operation operation, FailureSlot slot)
{
    const QUuid id = QUuid::createUuid();
    // cancelForegroundWork() and stop() raise m_generation. A task that later finds a different
    // number belongs to work that was given up, and must not publish anything.
    const std::int64_t generation = m_generation;
    if (flush) {
        insertID(m_localWriteIDs, id, &ArtifactDocumentController::localWriteIDsChanged);
        insertID(m_captureSourceWriteIDs, id, &ArtifactDocumentController::captureSourceWriteIDsChanged);
        // A source-free command, such as updateOutput(), leaves the revision alone. It also gives
        // up its capture-source ID as soon as the operation returns, while other commands hold
        // theirs until after the flush.
        if (!sourceFree) {
            ++m_captureSourceRevision;
            emit captureSourceRevisionChanged();
        }
    }
    m_commands[id] = spawn([id, generation, flush, sourceFree, slot, operation = std::move(operation)](
                               std::shared_ptr<ArtifactDocumentController> self, LifecycleTask*,
                               std::stop_token stop) -> QCoro::Task<void> {
        // Both halves matter: the token covers cancellation of this one task, the generation
        // covers the whole controller having moved on. It has to be asked again after each
        // co_await, because either can change while the coroutine is suspended.
        const auto current = [&] { return !stop.stop_requested() && self->m_generation == generation; };
        std::exception_ptr error;
        try {
            co_await operation(*self, stop);
            if (sourceFree)
                self->removeID(self->m_captureSourceWriteIDs, id, &ArtifactDocumentController::captureSourceWriteIDsChanged);
            // If the task is stale by now, the operation's effect on the repository stands, but
            // nothing is published and the flush is skipped.
            if (current()) {
                self->publishProjection(self->m_repository->projection(self->m_address));
                if (slot == FailureSlot::source)
                    self->publish(self->m_sourceFailure, std::optional<DocumentFailure>(),
                                  &ArtifactDocumentController::sourceFailureChanged);
                else if (self->m_failure && self->m_failureOrigin == FailureOrigin::command)
                    // Only a failure a command caused ends with a command's
                    // success; sync and access failures wait for the worker.
                    self->setDocumentFailure(std::nullopt, FailureOrigin::command);
                // Passing false differs from the first flush in pass(), which passes true to send
                // without waiting for retry times.
                if (flush) {
                    const KestraneFoundation::RequestContext context = commandContext(stop);
                    co_await self->m_repository->flush(self->m_address, false, context);
                    if (current()) {
                        self->publishProjection(self->m_repository->projection(self->m_address));
                        // This does nothing unless foreground work was requested, and it leaves a
                        // running pass alone. Otherwise it starts the pass that fetches the
                        // document again after the send.
                        self->startForegroundWork();
                    }
                }
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Cancellation is an ordinary ending and is not shown to the user. A real error from a
        // stale task is dropped as well, so it cannot overwrite the state of a newer generation.
        if (error && !ArtifactDocumentCommandsDetail::isCancelled(error) && current()) {
            if (slot == FailureSlot::source)
                self->publish(self->m_sourceFailure, std::optional(self->classify(error)),
                              &ArtifactDocumentController::sourceFailureChanged);
            else
                self->setDocumentFailure(self->classify(error), FailureOrigin::command);
        }
        // Cleanup runs after success, failure and cancellation alike, which is why the error was
        // stored above and not allowed to leave the coroutine. The entries may already be gone:
        // cancelForegroundWork() and stop() empty m_commands, and a source-free command has
        // removed its capture-source ID earlier.
        self->m_commands.erase(id);
        self->removeID(self->m_localWriteIDs, id, &ArtifactDocumentController::localWriteIDsChanged);
        self->removeID(self->m_captureSourceWriteIDs, id, &ArtifactDocumentController::captureSourceWriteIDsChanged);
    });
}

void ArtifactDocumentController::change(const DocumentChange& change)
{
    changeValues({change});
}

// Edits are silently ignored when editing is off or the list is empty. With a document on screen,
// the edit is first shown as an overlay entry in m_admittingEdits and then enqueued under the same
// ID. Without one there is no revision to base an overlay on, so the changes are only enqueued,
// with no operation ID given.
void ArtifactDocumentController::changeValues(const std::vector<DocumentChange>& changes)
{
    if (!m_canEdit || changes.empty())
        return;
    const std::optional<DocumentSnapshot> displayed = projection().document;
    if (!displayed) {
        command(true, false, [changes](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
            auto repository = self.m_repository;
            const KestraneFoundation::RequestContext context = commandContext(stop);
            co_await repository->enqueue(self.m_address, changes, std::nullopt, context);
        });
        return;
    }
    // One ID serves the overlay entry, its mutation request and the enqueue call. That lets the
    // task below remove exactly its own overlay entry when several edits are being admitted at
    // once.
    const QUuid operationID = QUuid::createUuid();
    const std::int64_t generation = m_generation;
    // The overlay is built on the revision the user is looking at and announced before the command
    // starts, so the edit is visible without waiting for the repository.
    PendingDocumentOperation admitting;
    admitting.id = operationID;
    admitting.payload = DocumentOperationPayload::mutation(DocumentMutationRequest{operationID, displayed->revision, changes});
    m_admittingEdits.push_back(std::move(admitting));
    emit admittingEditsChanged();

    command(true, false, [changes, operationID, generation](ArtifactDocumentController& self,
                                                            std::stop_token stop) -> QCoro::Task<void> {
        auto repository = self.m_repository;
        // The error is held back so that the overlay entry is removed on failure too. Otherwise a
        // rejected edit would stay on screen as if it were still being admitted.
        std::exception_ptr error;
        try {
            const KestraneFoundation::RequestContext context = commandContext(stop);
            co_await repository->enqueue(self.m_address, changes, operationID, context);
            ArtifactDocumentProjection read = repository->projection(self.m_address);
            // Only the publishing depends on being current. Removing the overlay entry below runs
            // in either case, and finds nothing if cancelForegroundWork() has already cleared the
            // list.
            if (!stop.stop_requested() && self.m_generation == generation)
                self.publishProjection(std::move(read));
        } catch (...) {
            error = std::current_exception();
        }
        // Re-read first, then drop the overlay entry: the edit never blinks.
        std::erase_if(self.m_admittingEdits, [&](const auto& operation) { return operation.id == operationID; });
        emit self.admittingEditsChanged();
        // Passing the error on lets command() classify it, record it as the document failure and
        // skip the flush.
        if (error)
            std::rethrow_exception(error);
    });
}

// Turns a single tick or untick into a change and hands it to changeValues(). Unlike
// changeValues(), it throws when editing is off or no document is displayed, so the caller learns
// that nothing was done.
void ArtifactDocumentController::selectPhoto(const QString& mediaID, bool selected,
                                             const DocumentPhotoDestination& destination,
                                             const std::map<QString, QString>& aliases)
{
    if (!m_canEdit)
        throw DocumentContractError::inactive();
    const std::optional<DocumentSnapshot> displayed = projection().document;
    if (!displayed)
        throw DocumentContractError::inactive();
    // Exactly one of the two collections holds the photo. Selecting "a" gives adding {a} and
    // removing {}; deselecting it gives adding {} and removing {a}.
    const std::vector<QString> adding = selected ? std::vector<QString>{mediaID} : std::vector<QString>{};
    const std::set<QString> removing = selected ? std::set<QString>{} : std::set<QString>{mediaID};
    changeValues({destination.changing(adding, removing, aliases, *displayed)});
}

// The caller awaits the enqueue and receives its errors directly, while the sending afterwards
// runs as a command that is not awaited. The parameters are taken by value because a coroutine may
// outlive the caller's arguments once it suspends.
QCoro::Task<void> ArtifactDocumentController::addPhotos(std::vector<QString> mediaIDs, DocumentPhotoDestination destination,
                                                        std::stop_token stop)
{
    // Keeps the controller alive across the suspensions below, even if the last outside owner lets
    // go meanwhile.
    auto self = shared_from_this();
    if (!m_canEdit)
        throw DocumentContractError::inactive();
    const std::int64_t generation = m_generation;
    const ArtifactDocumentProjection read = m_repository->projection(m_address);
    KestraneFoundation::throwIfCancelled(stop);
    // An empty photo list is refused with the same error as a missing document, so no empty change
    // is ever enqueued from here.
    if (m_generation != generation || !read.document || mediaIDs.empty())
        throw DocumentContractError::inactive();
    const DocumentChange change = destination.changing(mediaIDs, {}, {}, *read.document);
    auto repository = m_repository;
    // Named: g++ 12 mishandles braced temporaries inside co_await.
    std::vector<DocumentChange> changes{change};
    KestraneFoundation::RequestContext context = commandContext(stop);
    co_await repository->enqueue(m_address, std::move(changes), std::nullopt, std::move(context));
    ArtifactDocumentProjection after = repository->projection(m_address);
    // The photos are journaled all the same; a later flush sends them.
    if (m_generation != generation)
        throw KestraneFoundation::CancellationError();
    publishProjection(std::move(after));
    // Sending as a command means a network failure shows up as the document failure and not as an
    // exception from addPhotos(), whose photos are already enqueued by then.
    command(true, false, [](ArtifactDocumentController& controller, std::stop_token commandStop) -> QCoro::Task<void> {
        auto repository = controller.m_repository;
        const KestraneFoundation::RequestContext context = commandContext(commandStop);
        co_await repository->flush(controller.m_address, false, context);
    });
}

// The target is read from the displayed projection now and captured by value. If another operation
// is accepted before the task runs, the undo still applies to the one that was last when the user
// asked. With no accepted operation there is nothing to do.
void ArtifactDocumentController::undo()
{
    if (!m_canEdit)
        return;
    const std::optional<QUuid> target = projection().lastAcceptedOperationID;
    if (!target)
        return;
    command(true, false, [target = *target](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
        auto repository = self.m_repository;
        const KestraneFoundation::RequestContext context = commandContext(stop);
        co_await repository->undo(self.m_address, target, context);
    });
}

void ArtifactDocumentController::updateOutput()
{
    if (!m_canEdit || m_address.role != DocumentRole::output)
        return;
    // The second true marks the request as source-free: the capture-source revision does not move,
    // and the capture-source ID is released before the flush starts.
    command(true, true, [](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
        auto repository = self.m_repository;
        const KestraneFoundation::RequestContext context = commandContext(stop);
        co_await repository->requestOutputRefresh(self.m_address.artifactId, context);
    });
}

// The awaitable counterpart of updateOutput(). It is not entered in m_commands, so
// cancelForegroundWork() does not cancel it, and its errors go to the caller and not into a
// failure slot. For that reason it keeps the two write IDs itself.
QCoro::Task<void> ArtifactDocumentController::enqueueOutputRefresh()
{
    auto self = shared_from_this();
    if (!m_canEdit || m_address.role != DocumentRole::output)
        throw DocumentContractError::invalid("output_edit_permission");
    const QUuid id = QUuid::createUuid();
    insertID(m_localWriteIDs, id, &ArtifactDocumentController::localWriteIDsChanged);
    insertID(m_captureSourceWriteIDs, id, &ArtifactDocumentController::captureSourceWriteIDsChanged);
    // Stored so that both write IDs are removed before the error leaves. An ID left behind would
    // make a write look pending until stop() clears the sets.
    std::exception_ptr error;
    try {
        auto repository = m_repository;
        const KestraneFoundation::RequestContext context;
        co_await repository->requestOutputRefresh(m_address.artifactId, context);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        publishProjection(m_repository->projection(m_address));
        // Nothing is flushed here; sending is left to the worker. If foreground work was not
        // requested, the wake has no effect and the request waits for a later pass.
        wakeWorker();
    }
    removeID(m_localWriteIDs, id, &ArtifactDocumentController::localWriteIDsChanged);
    removeID(m_captureSourceWriteIDs, id, &ArtifactDocumentController::captureSourceWriteIDsChanged);
    if (error)
        std::rethrow_exception(error);
}

void ArtifactDocumentController::retry(const QUuid& operationID)
{
    // A retry counts as source-free only if the operation is still pending on an output and is a
    // refresh, matching how updateOutput() first issued it. Retrying a mutation, or an ID no
    // longer pending, takes the ordinary path and raises the capture-source revision.
    bool sourceFree = false;
    if (m_address.role == DocumentRole::output) {
        const auto pending = projection().pending;
        sourceFree = std::any_of(pending.begin(), pending.end(), [&](const auto& operation) {
            return operation.id == operationID && operation.payload.kind() == DocumentOperationPayload::Kind::refresh;
        });
    }
    command(true, sourceFree, [operationID](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
        auto repository = self.m_repository;
        const KestraneFoundation::RequestContext context = commandContext(stop);
        co_await repository->retry(self.m_address, operationID, context);
    });
}

void ArtifactDocumentController::discard(const QUuid& operationID)
{
    command(true, false, [operationID](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
        auto repository = self.m_repository;
        const KestraneFoundation::RequestContext context = commandContext(stop);
        co_await repository->discard(self.m_address, operationID, context);
    });
}

// Acts on the artifact ID alone, whereas discard() passes the full address and names one
// operation.
void ArtifactDocumentController::discardChangesAndRefresh()
{
    if (!m_canEdit)
        return;
    command(true, false, [](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
        auto repository = self.m_repository;
        const KestraneFoundation::RequestContext context = commandContext(stop);
        co_await repository->discardChangesAndRefresh(self.m_address.artifactId, context);
    });
}

void ArtifactDocumentController::keepMine(const QUuid& operationID)
{
    if (!m_canEdit)
        return;
    command(true, false, [operationID](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
        auto repository = self.m_repository;
        const KestraneFoundation::RequestContext context = commandContext(stop);
        co_await repository->reapplyConflict(self.m_address, operationID, context);
    });
}

// ---- Sources and evidence images

void ArtifactDocumentController::inspect(const DocumentEvidence& evidence)
{
    // The context is resolved against the document shown at this moment, so a projection published
    // while the source loads does not change it.
    inspect(evidence, DocumentSourceContext::resolve(evidence, projection().document));
}

// Newest request wins. Each call replaces m_sourceRequest, and closeSource() does too, so an
// answer that arrives after another source was opened or the panel was closed is dropped.
void ArtifactDocumentController::inspect(const DocumentEvidence& evidence, std::optional<DocumentSourceContext> context)
{
    const QUuid request = QUuid::createUuid();
    m_sourceRequest = request;
    const std::int64_t generation = m_generation;
    // Its failure has a slot of its own: a source that cannot be opened says
    // nothing about the document.
    command(
        false, false,
        [evidence, context, request, generation](ArtifactDocumentController& self, std::stop_token stop) -> QCoro::Task<void> {
            auto repository = self.m_repository;
            const KestraneFoundation::RequestContext requestContext = commandContext(stop);
            DocumentSourceResponse answer =
                co_await repository->source(self.m_address.artifactId, evidence.locator, requestContext);
            KestraneFoundation::throwIfCancelled(stop);
            if (self.m_generation != generation || self.m_sourceRequest != request)
                co_return;
            // The context goes out before the source, so a listener reacting to sourceChanged
            // already finds the context that belongs to it.
            self.publish(self.m_sourceContext, context, &ArtifactDocumentController::sourceContextChanged);
            self.publish(self.m_source, std::optional(std::move(answer)), &ArtifactDocumentController::sourceChanged);
        },
        FailureSlot::source);
}

// Fetches a source for the caller without touching m_source or m_sourceFailure. Being offline or
// in the background is reported as a cancellation, both before the request and again after it,
// since either may change while waiting.
QCoro::Task<DocumentSourceResponse> ArtifactDocumentController::preview(DocumentEvidence evidence, std::stop_token stop)
{
    auto self = shared_from_this();
    const std::int64_t generation = m_generation;
    if (!(m_online && m_foreground))
        throw KestraneFoundation::CancellationError();
    auto repository = m_repository;
    const KestraneFoundation::RequestContext context = commandContext(stop);
    DocumentSourceResponse answer = co_await repository->source(m_address.artifactId, evidence.locator, context);
    KestraneFoundation::throwIfCancelled(stop);
    if (m_generation != generation || !(m_online && m_foreground))
        throw KestraneFoundation::CancellationError();
    co_return answer;
}

// Returns nullopt when the source is unavailable, has no playback URL or is not an image; errors
// and cancellation are thrown. The generation is taken before preview(), so the last check covers
// both the lookup and the image load.
QCoro::Task<std::optional<QImage>> ArtifactDocumentController::image(DocumentEvidence evidence, int maxPixelSize,
                                                                     std::stop_token stop)
{
    auto self = shared_from_this();
    const std::int64_t generation = m_generation;
    const DocumentSourceResponse answer = co_await preview(evidence, stop);
    if (answer.status != DocumentSourceResponse::Status::available || !answer.playbackUrl)
        co_return std::nullopt;
    // The type is matched by its prefix: "image/png" continues, while "application/pdf" or a
    // missing type gives nullopt.
    if (!answer.contentType || !answer.contentType->startsWith(QLatin1String("image/")))
        co_return std::nullopt;
    std::optional<QImage> image;
    if (m_evidenceImageProvider && evidence.locator.sourceKind == DocumentSourceKind::media) {
        // Copied to a local so the callable stays alive through the co_await even if the member is
        // replaced. It receives no stop token, so cancellation during its work is noticed only by
        // the check that follows.
        EvidenceImageProvider provider = m_evidenceImageProvider;
        image = co_await provider(evidence, *answer.playbackUrl, maxPixelSize);
    } else {
        image = co_await m_evidenceImages.image(*answer.playbackUrl, maxPixelSize, stop);
    }
    KestraneFoundation::throwIfCancelled(stop);
    if (m_generation != generation || !(m_online && m_foreground))
        throw KestraneFoundation::CancellationError();
    co_return image;
}

QCoro::Task<std::optional<QImage>> ArtifactDocumentController::photo(DocumentEvidence evidence, std::stop_token stop)
{
    co_return co_await image(std::move(evidence), photoPixelSize, std::move(stop));
}

// Works in any connectivity state and makes no generation check, because the bytes go straight to
// the caller and no controller state is changed.
QCoro::Task<std::optional<QByteArray>> ArtifactDocumentController::exportDurableWork(std::stop_token stop)
{
    auto self = shared_from_this();
    auto repository = m_repository;
    const KestraneFoundation::RequestContext context = commandContext(stop);
    co_return co_await repository->exportDurableWork(m_address, context);
}

} // namespace KestraneDocuments
