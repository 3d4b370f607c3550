#pragma once

#include <KestraneDocuments/DocumentWorkspace/DocumentSyncStatus.h>

#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPopover.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace KestraneDocumentsViews {

// An icon button shown only while one of several documents waits for the
// network; its popover explains the state and offers "Try again", which
// wakes the documents that failed.
class DocumentSyncStatusButton final : public QWidget {
    Q_OBJECT

public:
    // Builds the button's face from the symbol name "icloud.slash"; called once.
    using Label = std::function<QWidget*(const QString& symbol)>;

    explicit DocumentSyncStatusButton(KestraneDocuments::DocumentSyncStatus::Controllers controllers,
                                      Label label = {}, QWidget* parent = nullptr);

    QAbstractButton* button() const { return m_button; }
    DocumentPopover* details() const { return m_details; }
    void tryAgain();

private:
    void render();
    void showDetails();

    KestraneDocuments::DocumentSyncStatus::Controllers m_controllers;
    QAbstractButton* m_button = nullptr;
    QPointer<DocumentPopover> m_details;
};

} // namespace KestraneDocumentsViews
