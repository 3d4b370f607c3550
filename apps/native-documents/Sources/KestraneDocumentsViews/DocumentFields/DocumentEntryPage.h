#pragma once

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentViewActions.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace KestraneMac {
class KestraneAlert;
}

namespace KestraneDocumentsViews {

class DocumentEvidenceLinks;

// The cell whose editor an entry page opens, and the request that asks.
struct DocumentEntryEditRequest {
    QUuid cellID;
    QUuid requestID;

    bool operator==(const DocumentEntryEditRequest&) const = default;
};

// One row of a table or repeatable group on a page of its own: Back, a
// remove button that asks first, the entry's noun as title, a field row per
// column (a clock field for each hour and minute pair) and the row's
// evidence. It keeps no copy of the row: each refresh hands it the row.
class DocumentEntryPage final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        KestraneDocuments::DocumentItem item;
        KestraneDocuments::DocumentRow row;
        int rowCount = 0;
        bool editable = false;
        std::shared_ptr<const DocumentOptionsMap> options;
        std::optional<DocumentEntryEditRequest> editRequest;
        DocumentViewActions actions;
        std::function<void()> done;
    };

    DocumentEntryPage(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }
    // The capture starts or stops being active: its fields and evidence take it.
    void setCaptureActive(bool active);

    QString noun() const;
    bool removable() const;
    bool confirmsRemoval() const;
    KestraneMac::KestraneAlert* removalConfirmation() const;
    // The widget shown for a column, if any.
    QWidget* columnWidget(const QString& key) const;

private:
    void refresh();
    void askRemoval();
    void confirmRemoval();

    DocumentEnvironment m_environment;
    Inputs m_inputs;
    QAbstractButton* m_remove = nullptr;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_fields = nullptr;
    struct Shown {
        QString kind;
        QUuid id;
        QWidget* widget = nullptr;
    };
    std::map<QString, Shown> m_columns;
    DocumentEvidenceLinks* m_evidence = nullptr;
    QPointer<KestraneMac::KestraneAlert> m_confirmation;
};

} // namespace KestraneDocumentsViews
