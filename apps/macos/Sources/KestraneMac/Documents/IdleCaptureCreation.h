#pragma once

#include <KestraneDocuments/CaptureLifecycleModels/CaptureCreationRecords.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace KestraneDocuments {
class CaptureLifecycleRepository;
}

namespace KestraneMac {

// Creates a living capture on the service while nothing records, through the
// account's lifecycle outbox: the create command is journaled, made due and
// flushed, and the outcome read back from the journal. A request whose send
// failed in a way that may cure itself (offline, retryable, nothing recorded
// yet) is kept and sent again by the next attempt, whatever request that
// attempt is given, so repeated attempts make one capture; one that failed
// for good is reported, removed from the outbox and forgotten, so the next
// attempt sends its own request. After a restart the first create still
// pending in the journal takes the place of a new one.
//
// One per signed-in account, made by the document domain and invalidated at
// its tear-down. Main thread only; `busy` is the one guard against a second
// attempt. Signals are emitted only when a value really changes.
class IdleCaptureCreation final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using CreateLivingCaptureRequest = KestraneDocuments::CreateLivingCaptureRequest;
    using CreateLivingCaptureResponse = KestraneDocuments::CreateLivingCaptureResponse;
    using DocumentFailure = KestraneDocuments::DocumentFailure;

    explicit IdleCaptureCreation(std::shared_ptr<KestraneDocuments::CaptureLifecycleRepository> repository,
                                 QObject* parent = nullptr);
    ~IdleCaptureCreation() override;

    // An attempt is under way.
    bool busy() const { return m_busy; }
    // Why the last attempt made no capture; none after an accepted one.
    const std::optional<DocumentFailure>& failure() const { return m_failure; }
    // The request the service accepted last.
    const std::optional<CreateLivingCaptureRequest>& acceptedRequest() const { return m_acceptedRequest; }
    // The request an attempt left unaccepted after a transient failure, sent
    // again by the next one.
    const std::optional<CreateLivingCaptureRequest>& pendingRequest() const { return m_pendingRequest; }
    bool isActive() const { return m_active; }
    const std::shared_ptr<KestraneDocuments::CaptureLifecycleRepository>& repository() const { return m_repository; }

    // The service's answer when a create was accepted (possibly of an earlier
    // request: see acceptedRequest()), none otherwise. Never throws: a
    // refusal leaves everything as it was; any other ending sets failure()
    // first and busy() last. A stop of the context's token ends the attempt
    // with failure() untouched.
    QCoro::Task<std::optional<CreateLivingCaptureResponse>> open(CreateLivingCaptureRequest request,
                                                                  KestraneFoundation::RequestContext context = {});
    // Ends the object's use: nothing is sent from now on and the accepted
    // request and failure are cleared. An attempt in flight still clears busy.
    void invalidate();

signals:
    void busyChanged();
    void failureChanged();
    void acceptedRequestChanged();

private:
    void setBusy(bool value);
    void setFailure(std::optional<DocumentFailure> value);
    void setAcceptedRequest(std::optional<CreateLivingCaptureRequest> value);

    std::shared_ptr<KestraneDocuments::CaptureLifecycleRepository> m_repository;
    bool m_busy = false;
    std::optional<DocumentFailure> m_failure;
    std::optional<CreateLivingCaptureRequest> m_acceptedRequest;
    std::optional<CreateLivingCaptureRequest> m_pendingRequest;
    bool m_active = true;
};

} // namespace KestraneMac
