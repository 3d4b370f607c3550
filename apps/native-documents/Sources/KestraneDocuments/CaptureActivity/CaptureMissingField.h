#pragma once

#include <QMap>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace KestraneDocuments {

struct DocumentRowDelivery;
struct DocumentSnapshot;

// The noun a count of undelivered rows is told in.
enum class NotSentNoun { item, observation, entry };

// "punch_items" rows are items, "observations" observations, anything else
// (and no key) entries; a leading "field:" is ignored.
NotSentNoun notSentNoun(const std::optional<QString>& groupKey);
// "1 item", "0 items", "2 entries".
QString notSentNounCounted(NotSentNoun noun, int count);
QString notSentNounPlural(NotSentNoun noun);

// One place of a capture document that still needs attention: a required
// answer still missing, or a row or section that was not delivered.
struct CaptureMissingField {
    QUuid itemID;
    std::optional<QUuid> rowID;
    std::optional<QUuid> cellID;
    QString label;
    QString context;
    bool notSent = false;
    NotSentNoun notSentNoun = NotSentNoun::item;

    // The cell, else a not-sent row, else the item: what a selection follows.
    QUuid id() const;
    // Whether the place can be answered where it stands in the document.
    bool hasEditor(const DocumentSnapshot& snapshot) const;

    // The unanswered required places in document order: items, groups with too
    // few rows, and unanswered required cells.
    static std::vector<CaptureMissingField> fields(const DocumentSnapshot& snapshot);
    // Whether enough is filled in to show the document rather than the
    // listening canvas: three filled places, or fewer than three in all.
    static bool hasContent(const DocumentSnapshot& snapshot);
    // The shown rows and sections whose delivery needs attention, in document
    // order: a section's entry (on its first shown item) before its rows.
    static std::vector<CaptureMissingField> notSentFields(const DocumentSnapshot& snapshot,
                                                          const std::map<QUuid, DocumentRowDelivery>& deliveries);

    bool operator==(const CaptureMissingField&) const = default;
};

// Which entry the missing-fields dock stands on and whether it is open. The
// place is kept by identity while the entry stays listed, else by position.
struct CaptureMissingSelection {
    std::optional<QUuid> selectedID;
    bool expanded = false;
    int lastIndex = 0;

    int index(const std::vector<CaptureMissingField>& fields) const;
    void reconcile(const std::vector<CaptureMissingField>& fields);
    void open(const std::vector<CaptureMissingField>& fields);
    void open(const QUuid& id, const std::vector<CaptureMissingField>& fields);
    void minimize() { expanded = false; }
    // offset -1 for the previous entry, +1 for the next; no wrap-around.
    void move(int offset, const std::vector<CaptureMissingField>& fields);

    bool operator==(const CaptureMissingSelection&) const = default;
};

// Whether the user chose to see a capture's document before it has content;
// shared by the views of one capture page.
class CaptureDocumentReveal final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool revealed READ revealed WRITE setRevealed NOTIFY revealedChanged)

public:
    explicit CaptureDocumentReveal(QObject* parent = nullptr) : QObject(parent) {}

    bool revealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    void reveal() { setRevealed(true); }
    void reset() { setRevealed(false); }

signals:
    void revealedChanged(bool revealed);

private:
    bool m_revealed = false;
};

// Published by a field that is ready to be navigated to; a later present
// value replaces the current one.
struct CaptureNavigationReady {
    using Value = std::optional<QUuid>;

    static Value defaultValue() { return std::nullopt; }
    static void reduce(Value& value, const Value& nextValue)
    {
        if (nextValue)
            value = nextValue;
    }
};

// Where each repeatable-group field lies, in the reader's coordinates; later
// entries win.
struct CaptureFieldBounds {
    using Value = QMap<QUuid, QRectF>;

    static Value defaultValue() { return {}; }
    static void reduce(Value& value, const Value& nextValue) { value.insert(nextValue); }
};

} // namespace KestraneDocuments
