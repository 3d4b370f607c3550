#pragma once

#include <KestraneDocuments/DocumentController/DocumentWorkspaceStatus.h>

#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPopover.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class QHBoxLayout;

namespace KestraneDocuments {
class ArtifactDocumentController;
class CaptureTaskActivity;
}

namespace KestraneDocumentsViews {

// The status of one document in a page header: a spinner while work runs,
// the status text (or the capture's running tasks) and "Retry" when the
// user can help; the text opens the explanation. Silent while the document
// is saved or waits for the network, and during a capture unless tasks run
// or something needs attention.
class DocumentHeaderStatusView final : public QWidget {
    Q_OBJECT

public:
    enum class Mode {
        all,
        // The spinner alone, and only while the status is not a warning.
        progressOnly,
        // The full row, only while the status is a warning.
        warningsOnly,
    };

    DocumentHeaderStatusView(std::shared_ptr<KestraneDocuments::ArtifactDocumentController> controller,
                             bool activeCapture, KestraneDocuments::CaptureTaskActivity* activity, Mode mode,
                             QWidget* parent = nullptr);

    // Drops one trailing "…" or "..." of each line.
    static QString withoutEllipsis(const QString& text);

    KestraneDocuments::DocumentWorkspaceStatus status() const;
    // The text shown; empty while the view shows nothing.
    QString text() const;
    DocumentPopover* details() const { return m_details; }

private:
    void render();
    void showDetails();

    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> m_controller;
    bool m_activeCapture;
    QPointer<KestraneDocuments::CaptureTaskActivity> m_activity;
    Mode m_mode;
    QHBoxLayout* m_row = nullptr;
    QPointer<DocumentPopover> m_details;
};

} // namespace KestraneDocumentsViews
