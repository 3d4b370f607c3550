#pragma once

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QByteArrayList>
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
// it wrote and reuses it while that entry is unchanged. The two maps only
// grow, so a journal that gained one entry costs that entry's coding and
// splicing it into the block of the kept coding where it belongs, not a
// coding, nor a copy, of the whole journal: the result comes in pieces that
// share the kept blocks, for the storage to write one after another.
class CaptureLifecycleJournalWriter {
public:
    // The kept coding of each map is cut into blocks of about this size.
    static constexpr std::size_t defaultBlockBytes = 32 * 1024;
    explicit CaptureLifecycleJournalWriter(std::size_t blockBytes = defaultBlockBytes);

    // The bytes to store in pieces that, joined in order, are
    // CaptureLifecycleJournal::encodedForSaving()'s. Compares every entry
    // with the one kept from the last write.
    QByteArrayList piecesForSaving(const CaptureLifecycleJournal& journal);
    // For a journal whose two maps differ from those of this writer's last
    // write at the given keys only (entries added, replaced or removed there):
    // every other entry's kept coding is used without looking at it.
    QByteArrayList piecesForSaving(const CaptureLifecycleJournal& journal, const std::vector<QString>& changedKeys);
    // The same pieces, joined.
    QByteArray encodedForSaving(const CaptureLifecycleJournal& journal);
    QByteArray encodedForSaving(const CaptureLifecycleJournal& journal, const std::vector<QString>& changedKeys);

private:
    // One map's entries as last written: their values, to compare with, and
    // their coding ("key":value) joined by commas in key order, cut into
    // blocks of whole entries. A named change is spliced into its block, so
    // it costs a copy of that block at most (when a result still shares it),
    // and a block that grew to twice the block size is cut in two.
    template <class T>
    struct Section {
        struct Block {
            QByteArray text;
            std::size_t entries = 0;
        };
        std::map<QString, T> values;
        // Each entry's key and the length of its coding, in key order.
        std::vector<std::pair<QString, std::size_t>> index;
        std::vector<Block> blocks;
        std::size_t blockBytes = defaultBlockBytes;
        static constexpr std::size_t splicedAtMost = 8;

        // Puts the entry under `key` as `value` has it; none: removes it.
        void put(const QString& key, const T* value);
        // Makes the section that of `current`, comparing every entry: up to
        // splicedAtMost changes are spliced in, more make the blocks anew.
        void merge(const std::map<QString, T>& current);
        void rebuild(const std::map<QString, T>& current);
        // Cuts block `block`, whose first entry is index[first], in two.
        void split(std::size_t block, std::size_t first);
        // The blocks, with a comma between each two.
        void appendTo(QByteArrayList& pieces) const;
        void clear();
    };
    template <class T>
    static std::string codedEntry(const QString& key, const T& value);
    template <class T>
    static bool takeChanges(const std::map<QString, T>& values, Section<T>& section,
                            const std::vector<QString>& changedKeys);
    // The journal with the two sections as they now are.
    QByteArrayList written(const CaptureLifecycleJournal& journal) const;

    Section<CaptureLifecycleReceipt> m_receipts;
    Section<CaptureLifecycleCommand> m_commands;
};

} // namespace KestraneDocuments
