#pragma once

#include <KestraneDocuments/DocumentModels/DocumentFieldFocus.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentEntryPage.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentViewActions.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace KestraneDocumentsViews {

class KestraneSheetFrame;

// The rows of a table or repeatable-group item as entries: a summary line
// per row with its photos under it and its delivery mark. A row opens on an
// entry page, by a tap or by a focus request on one of its cells; its blank
// space marks it for removal. Entries are kept by row id across refreshes.
class DocumentRepeatableGroup final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        KestraneDocuments::DocumentItem item;
        std::optional<KestraneDocuments::DocumentFieldFocus> focus;
        bool editable = false;
        std::shared_ptr<const DocumentOptionsMap> options;
        DocumentViewActions actions;
    };

    struct OpenRow {
        QUuid id;
        std::optional<DocumentEntryEditRequest> editRequest;
        bool operator==(const OpenRow&) const = default;
    };

    DocumentRepeatableGroup(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent = nullptr);
    ~DocumentRepeatableGroup() override;

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }
    // The capture starts or stops being active: an open entry page takes it.
    void setCaptureActive(bool active);

    // The item's rows by position, equal positions in stored order.
    std::vector<KestraneDocuments::DocumentRow> rows() const;
    const std::optional<OpenRow>& openRow() const { return m_openRow; }
    const std::optional<QUuid>& deletionCandidate() const { return m_deletionCandidate; }
    DocumentEntryPage* entryPage() const { return m_page; }
    KestraneSheetFrame* entrySheet() const;

    // Removes a row when that is allowed; clears the removal mark.
    void remove(const QUuid& rowID);
    // A tap on a row's blank space.
    void toggleMark(const QUuid& rowID);
    void open(const OpenRow& row);
    void closePage();
    // The entry line that holds a cell, for scrolling to it.
    QWidget* lineForCell(const QUuid& cellID) const;
    QWidget* lineForRow(const QUuid& rowID) const;

private:
    void refresh();
    void openFocusedRow();
    void updatePage();
    QWidget* buildEntry(const KestraneDocuments::DocumentRow& row, int position);
    bool canRemoveAny() const;

    DocumentEnvironment m_environment;
    Inputs m_inputs;
    std::optional<OpenRow> m_openRow;
    std::optional<QUuid> m_deletionCandidate;
    bool m_rebuildAll = false;

    QVBoxLayout* m_layout = nullptr;
    QLabel* m_empty = nullptr;
    struct Entry {
        KestraneDocuments::DocumentRow row;
        int position = 0;
        bool highlighted = false;
        bool candidate = false;
        QWidget* widget = nullptr;
    };
    std::map<QUuid, Entry> m_entries;
    std::vector<QUuid> m_order;
    QPointer<KestraneSheetFrame> m_sheet;
    QPointer<DocumentEntryPage> m_page;
};

} // namespace KestraneDocumentsViews
