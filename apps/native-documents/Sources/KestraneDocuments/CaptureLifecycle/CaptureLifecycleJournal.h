#pragma once

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace KestraneDocuments {

// One queued lifecycle command with its sending state. Identified by the
// command's operation id.
struct PendingCaptureLifecycleOperation {
    CaptureLifecycleCommand command;
    // Set just before every send and never cleared: a send was started.
    bool dispatched = false;
    // Sends started; reset by a retry. Feeds the backoff.
    std::int64_t attempts = 0;
    // Earliest next automatic send after a transient failure; none: due now.
    std::optional<QDateTime> retryAt;
    // Classified failure of the last send; cleared by a retry.
    std::optional<DocumentFailure> failure;
    // A failure that is not transient: held, with the rest of its scope,
    // until the user retries or discards it.
    bool needsAttention = false;

    explicit PendingCaptureLifecycleOperation(CaptureLifecycleCommand command) : command(std::move(command)) {}

    QString id() const { return command.operationID(); }

    // {"command", "dispatched", "attempts", "retryAt"?, "failure"?, "needsAttention"};
    // retryAt is seconds since 2001-01-01 UTC, a number.
    KestraneFoundation::Json toJSON() const;
    static PendingCaptureLifecycleOperation fromJSON(const KestraneFoundation::Json& json,
                                                     const KestraneFoundation::JSONPath& path = {});

    bool operator==(const PendingCaptureLifecycleOperation&) const = default;
};

// The durable state of one account's lifecycle outbox: the commands not yet
// accepted, in queueing order, and every accepted command with its receipt,
// keyed by operation id. Nothing is ever removed from the two maps.
struct CaptureLifecycleJournal {
    std::int64_t schemaVersion = 1;
    std::vector<PendingCaptureLifecycleOperation> pending;
    std::map<QString, CaptureLifecycleReceipt> receipts;
    std::map<QString, CaptureLifecycleCommand> acceptedCommands;

    // Version 1; pending operation ids unique; every pending command valid (its
    // own error passes through); no negative attempts; no pending operation
    // with a receipt. Otherwise DocumentContractError corruptDurableWork.
    void validate() const;

    const PendingCaptureLifecycleOperation* pendingOperation(const QString& operationID) const;
    PendingCaptureLifecycleOperation* pendingOperation(const QString& operationID);

    KestraneFoundation::Json toJSON() const;
    static CaptureLifecycleJournal fromJSON(const KestraneFoundation::Json& json,
                                            const KestraneFoundation::JSONPath& path = {});

    // The stored bytes read back: none gives a new journal; bytes that do not
    // decode or validate (zero bytes included) raise corruptDurableWork.
    static CaptureLifecycleJournal load(const std::optional<QByteArray>& bytes);
    // The bytes to store: validate() first, whose error stops the write.
    QByteArray encodedForSaving() const;

    bool operator==(const CaptureLifecycleJournal&) const = default;
};

} // namespace KestraneDocuments
