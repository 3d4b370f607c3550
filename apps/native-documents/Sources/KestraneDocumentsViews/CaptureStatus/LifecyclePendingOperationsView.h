#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace KestraneDocuments {
class CaptureLifecycleController;
struct PendingCaptureLifecycleOperation;
}

namespace KestraneDocumentsViews {

// The lifecycle requests of one artifact that failed in a way that will not
// cure itself: one row each with the failure's explanation and "Dismiss
// request", which discards it from the outbox. Adds nothing while there is
// nothing to list. Follows the controller's pending list.
class LifecyclePendingOperationsView final : public QWidget {
    Q_OBJECT

public:
    explicit LifecyclePendingOperationsView(std::shared_ptr<KestraneDocuments::CaptureLifecycleController> controller,
                                            QWidget* parent = nullptr);

    // Whether an operation gets a row, and the row's text.
    static bool isListed(const KestraneDocuments::PendingCaptureLifecycleOperation& operation);
    static QString text(const KestraneDocuments::PendingCaptureLifecycleOperation& operation);

    int rowCount() const { return m_rowCount; }

private:
    void rebuild();

    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> m_controller;
    QVBoxLayout* m_layout;
    int m_rowCount = 0;
};

} // namespace KestraneDocumentsViews
