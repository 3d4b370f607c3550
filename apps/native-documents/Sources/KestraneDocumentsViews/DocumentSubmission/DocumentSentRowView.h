#pragma once

#include <KestraneDocuments/DocumentSources/DocumentRowDelivery.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QUuid>
#include <QWidget>

namespace KestraneDocumentsViews {

class KestraneSheetFrame;

// The row whose delivery details are open.
struct DocumentSentRow {
    QUuid id;
    bool operator==(const DocumentSentRow&) const = default;
};

// "Delivery details" of a delivered row: "Sent", the destination, and when it
// was last sent or updated (or that its time is unavailable).
class DocumentSentRowView final : public QWidget {
    Q_OBJECT

public:
    DocumentSentRowView(const DocumentEnvironment& environment, const KestraneDocuments::DocumentRowDelivery& delivery,
                        QWidget* parent = nullptr);

    // The time shown for a delivery: the abbreviated date and short time, or
    // none when lastSentAt is absent or not an ISO 8601 date-time.
    static std::optional<QString> sentAtText(const KestraneDocuments::DocumentRowDelivery& delivery,
                                             const QTimeZone& timeZone, const QLocale& locale = QLocale());

    // Presents the sheet over `parent`, opened without blocking.
    static KestraneSheetFrame* present(const DocumentEnvironment& environment,
                                       const KestraneDocuments::DocumentRowDelivery& delivery, QWidget* parent);
};

} // namespace KestraneDocumentsViews
