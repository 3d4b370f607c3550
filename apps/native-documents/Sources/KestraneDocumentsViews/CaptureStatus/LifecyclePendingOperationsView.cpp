/*
 * Lists pending lifecycle operations that need the user, each with a text and a button to dismiss
 * it. The controller owns the list: each pendingChanged signal rebuilds the rows from scratch, and
 * a dismissal only asks the controller to discard the operation. A row therefore leaves with the
 * next rebuild, not with the click itself.
 */
#include <KestraneDocumentsViews/CaptureStatus/LifecyclePendingOperationsView.h>

#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <QLabel>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using KestraneDocuments::DocumentFailure;
using KestraneDocuments::PendingCaptureLifecycleOperation;

LifecyclePendingOperationsView::LifecyclePendingOperationsView(
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("lifecycle.pending"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_controller.get(), &KestraneDocuments::CaptureLifecycleController::pendingChanged, this,
            &LifecyclePendingOperationsView::rebuild);
    rebuild();
}

// An operation that needs attention but carries no failure is listed; one whose failure is
// transient is not.
bool LifecyclePendingOperationsView::isListed(const PendingCaptureLifecycleOperation& operation)
{
    return operation.needsAttention && !(operation.failure && KestraneDocuments::isTransient(*operation.failure));
}

// A missing failure and an invalid one share the general text. The missing case is tested first,
// so the failure is not read when there is none.
QString LifecyclePendingOperationsView::text(const PendingCaptureLifecycleOperation& operation)
{
    if (!operation.failure || *operation.failure == DocumentFailure::invalid)
        return QStringLiteral("This request couldn’t be completed. Your changes remain saved.");
    return KestraneDocuments::message(*operation.failure);
}

void LifecyclePendingOperationsView::rebuild()
{
    // Rows go later: a row's own button may be what led here.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        // takeAt() hands over the layout item, which must be deleted here; that does not delete
        // the row widget.
        delete item;
    }
    m_rowCount = 0;
    for (const PendingCaptureLifecycleOperation& operation : m_controller->pending()) {
        if (!isListed(operation))
            continue;
        // The id is copied into the click handler, because the operation it comes from may have
        // left the list by then.
        const QString operationID = operation.command.operationID();
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("lifecycle.pending.") + operationID);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 8, 0, 8);
        rowLayout->setSpacing(12);
        auto* label = new QLabel(text(operation), row);
        label->setObjectName(QStringLiteral("lifecycle.pending.text"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(label);
        auto* dismiss = new DocumentQuietButton(QStringLiteral("Dismiss request"), row);
        dismiss->setObjectName(QStringLiteral("lifecycle.pending.dismiss"));
        dismiss->setEnabled(m_controller->canEdit());
        QPointer<LifecyclePendingOperationsView> self(this);
        connect(dismiss, &QPushButton::clicked, this, [self, operationID] {
            if (self)
                self->m_controller->discardPending(operationID);
        });
        rowLayout->addWidget(dismiss);
        m_layout->addWidget(row);
        ++m_rowCount;
    }
    // Hiding the whole view when no row was made keeps it from taking space in the parent's
    // layout.
    setVisible(m_rowCount > 0);
}

} // namespace KestraneDocumentsViews
