#include <KestraneMac/Documents/IdleCaptureCreation.h>

#include <KestraneMac/Documents/ArtifactDocumentDomain.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleJournal.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>

#include <QPointer>

namespace KestraneMac {

namespace IdleCaptureCreationDetail {

using KestraneDocuments::CaptureLifecycleCommand;
using KestraneDocuments::CaptureLifecycleJournal;

// The request of the first create still waiting in the journal, whoever queued it.
std::optional<KestraneDocuments::CreateLivingCaptureRequest> firstPendingCreate(const CaptureLifecycleJournal& journal)
{
    for (const auto& operation : journal.pending) {
        if (const auto* create = operation.command.as<CaptureLifecycleCommand::Create>())
            return create->request;
    }
    return std::nullopt;
}

// A failure that may cure itself by sending the same request again: offline,
// retryable, or none recorded yet.
bool isTransient(const std::optional<KestraneDocuments::DocumentFailure>& failure)
{
    using F = KestraneDocuments::DocumentFailure;
    return !failure || *failure == F::offline || *failure == F::retryable;
}

// Removes the create from the outbox when it is still waiting there, so that
// a request that failed for good is not sent again by anyone. Best effort: a
// create that cannot be removed now keeps its failure in the journal, where
// the user can dismiss it.
QCoro::Task<void> discardCreate(std::shared_ptr<KestraneDocuments::CaptureLifecycleRepository> repository,
                                QString operationID, std::stop_token stop)
{
    try {
        const CaptureLifecycleJournal journal = co_await repository->journal(stop);
        const auto* pending = journal.pendingOperation(operationID);
        if (pending && pending->command.as<CaptureLifecycleCommand::Create>())
            co_await repository->discard(operationID, stop);
    } catch (...) {
    }
}

} // namespace IdleCaptureCreationDetail

IdleCaptureCreation::IdleCaptureCreation(std::shared_ptr<KestraneDocuments::CaptureLifecycleRepository> repository,
                                         QObject* parent)
    : QObject(parent), m_repository(std::move(repository))
{
}

IdleCaptureCreation::~IdleCaptureCreation() = default;

void IdleCaptureCreation::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    emit busyChanged();
}

void IdleCaptureCreation::setFailure(std::optional<DocumentFailure> value)
{
    if (m_failure == value)
        return;
    m_failure = value;
    emit failureChanged();
}

void IdleCaptureCreation::setAcceptedRequest(std::optional<CreateLivingCaptureRequest> value)
{
    const bool differs = m_acceptedRequest != value;
    m_acceptedRequest = std::move(value);
    if (differs)
        emit acceptedRequestChanged();
}

void IdleCaptureCreation::invalidate()
{
    m_active = false;
    m_pendingRequest.reset();
    setAcceptedRequest(std::nullopt);
    setFailure(std::nullopt);
}

QCoro::Task<std::optional<KestraneDocuments::CreateLivingCaptureResponse>>
IdleCaptureCreation::open(CreateLivingCaptureRequest request, KestraneFoundation::RequestContext context)
{
    if (!m_active || m_busy)
        co_return std::nullopt;
    // The domain may drop this object while the outbox works: the outbox is
    // held here, and nothing of this object is touched once it is gone.
    const QPointer<IdleCaptureCreation> self(this);
    const std::shared_ptr<KestraneDocuments::CaptureLifecycleRepository> repository = m_repository;
    const std::stop_token stop = context.stopToken;
    setBusy(true);

    std::optional<CreateLivingCaptureRequest> chosen;
    QString operationID;
    std::optional<KestraneDocuments::CaptureLifecycleJournal> settled;
    bool cancelled = false;
    std::exception_ptr error;
    try {
        auto reading = repository->journal(stop);
        const KestraneDocuments::CaptureLifecycleJournal journal = co_await std::move(reading);
        if (!self)
            co_return std::nullopt;
        // A request not yet accepted goes again, so that retries make one capture.
        if (m_pendingRequest)
            chosen = m_pendingRequest;
        else
            chosen = IdleCaptureCreationDetail::firstPendingCreate(journal).value_or(std::move(request));
        m_pendingRequest = chosen;

        const KestraneDocuments::CaptureLifecycleCommand command =
            KestraneDocuments::CaptureLifecycleCommand::Create{*chosen};
        operationID = command.operationID();
        // The same command again leaves the journal as it is.
        auto enqueuing = repository->enqueue(command, stop);
        co_await std::move(enqueuing);
        if (!self)
            co_return std::nullopt;
        // Due now, even when it waited for its retry time or for the user.
        auto retrying = repository->retry(operationID, stop);
        co_await std::move(retrying);
        if (!self)
            co_return std::nullopt;
        auto flushing = repository->flush(true, stop);
        co_await std::move(flushing);
        if (!self)
            co_return std::nullopt;
        auto rereading = repository->journal(stop);
        settled = co_await std::move(rereading);
        if (!self)
            co_return std::nullopt;
        KestraneFoundation::throwIfCancelled(stop);
    } catch (const KestraneFoundation::CancellationError&) {
        cancelled = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;

    // The failure is written before busy clears, so a reader of busy sees the outcome.
    if (cancelled) {
        setBusy(false);
        co_return std::nullopt;
    }
    if (error) {
        const DocumentFailure failure = ArtifactDocumentDomain::classify(error);
        if (m_active && !IdleCaptureCreationDetail::isTransient(failure) && !operationID.isEmpty()) {
            // Failed for good: the next attempt sends the caller's request.
            m_pendingRequest.reset();
            co_await IdleCaptureCreationDetail::discardCreate(repository, operationID, stop);
            if (!self)
                co_return std::nullopt;
        }
        if (m_active)
            setFailure(failure);
        setBusy(false);
        co_return std::nullopt;
    }
    if (!m_active) {
        setBusy(false);
        co_return std::nullopt;
    }

    if (const auto receipt = settled->receipts.find(operationID); receipt != settled->receipts.end()) {
        if (const auto* response = receipt->second.as<CreateLivingCaptureResponse>()) {
            const CreateLivingCaptureResponse accepted = *response;
            setAcceptedRequest(chosen);
            m_pendingRequest.reset();
            setFailure(std::nullopt);
            setBusy(false);
            co_return accepted;
        }
    }
    // Not accepted (yet): what the outbox recorded for the send, else worth retrying.
    const auto* pending = settled->pendingOperation(operationID);
    const std::optional<DocumentFailure> recorded = pending ? pending->failure : std::nullopt;
    if (!IdleCaptureCreationDetail::isTransient(recorded)) {
        // Sending it again would fail again: drop it, so that it neither
        // stands in for every later request nor waits in the outbox.
        m_pendingRequest.reset();
        co_await IdleCaptureCreationDetail::discardCreate(repository, operationID, stop);
        if (!self)
            co_return std::nullopt;
    }
    setFailure(recorded.value_or(DocumentFailure::retryable));
    setBusy(false);
    co_return std::nullopt;
}

} // namespace KestraneMac
