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
#include <string>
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

    // The format this build reads and writes.
    static constexpr std::int64_t currentSchemaVersion = 1;

    // A later build's format fails as DocumentContractError invalid
    // "journal_newer_version". Otherwise: version 1; pending operation ids
    // unique; every pending command valid (its own error passes through); no
    // negative attempts; no pending operation with a receipt; else
    // corruptDurableWork.
    void validate() const;
    // validate() for stored bytes read back: a later build's journal keeps its
    // own error; any other broken rule, a pending command's own included,
    // reads as corruptDurableWork.
    void validateStored() const;

    const PendingCaptureLifecycleOperation* pendingOperation(const QString& operationID) const;
    PendingCaptureLifecycleOperation* pendingOperation(const QString& operationID);

    KestraneFoundation::Json toJSON() const;
    static CaptureLifecycleJournal fromJSON(const KestraneFoundation::Json& json,
                                            const KestraneFoundation::JSONPath& path = {});

    // The stored bytes as a journal, unchecked; none when they do not decode
    // (zero bytes included).
    static std::optional<CaptureLifecycleJournal> decoded(const QByteArray& bytes);
    // The stored bytes read back: none gives a new journal; bytes that do not
    // decode raise corruptDurableWork; a decoded journal must pass validateStored().
    static CaptureLifecycleJournal load(const std::optional<QByteArray>& bytes);
    // The bytes to store: validate() first, whose error stops the write.
    QByteArray encodedForSaving() const;

    bool operator==(const CaptureLifecycleJournal&) const = default;
};

// Writes journals as CaptureLifecycleJournal::encodedForSaving() does, byte
// for byte, but keeps the encoded form of every receipt and accepted command
// it wrote, each map's in one block, and reuses it while that entry is
// unchanged. The two maps only grow, so a journal that gained one entry costs
// that entry's coding, splicing it into its block and a copy of the two
// blocks, not a coding of the whole journal.
class CaptureLifecycleJournalWriter {
public:
    // Compares every entry with the one kept from the last write.
    QByteArray encodedForSaving(const CaptureLifecycleJournal& journal);
    // For a journal whose two maps differ from those of this writer's last
    // write at the given keys only (entries added, replaced or removed there):
    // every other entry's kept coding is used without looking at it.
    QByteArray encodedForSaving(const CaptureLifecycleJournal& journal, const std::vector<QString>& changedKeys);

private:
    // One map's entries as last written: their values, to compare with, and
    // their coding ("key":value) joined by commas in key order in one block,
    // so that a write copies the block whole instead of gathering a piece
    // from every entry, and a named change is spliced into it.
    template <class T>
    struct Section {
        std::map<QString, T> values;
        // Each entry's key and the length of its coding, in key order.
        std::vector<std::pair<QString, std::size_t>> index;
        std::string text;
        static constexpr std::size_t splicedAtMost = 8;

        // Puts the entry under `key` as `value` has it; none: removes it.
        void put(const QString& key, const T* value);
        // Makes the section that of `current`, comparing every entry: up to
        // splicedAtMost changes are spliced in, more make the text anew.
        void merge(const std::map<QString, T>& current);
        void rebuild(const std::map<QString, T>& current);
        void append(QByteArray& out) const;
        void clear();
    };
    template <class T>
    static std::string codedEntry(const QString& key, const T& value);
    template <class T>
    static bool takeChanges(const std::map<QString, T>& values, Section<T>& section,
                            const std::vector<QString>& changedKeys);
    // The journal with the two sections as they now are.
    QByteArray written(const CaptureLifecycleJournal& journal);

    Section<CaptureLifecycleReceipt> m_receipts;
    Section<CaptureLifecycleCommand> m_commands;
    // The last two results, taking turns as the next result's buffer: by the
    // time a write is coded, the one before the last is usually held by
    // nobody else, so its memory is filled again instead of a journal-sized
    // block being allocated, touched page by page and given back at every
    // write. One still held elsewhere is left to its holder (copy on write).
    QByteArray m_buffers[2];
    int m_turn = 0;
};

} // namespace KestraneDocuments
