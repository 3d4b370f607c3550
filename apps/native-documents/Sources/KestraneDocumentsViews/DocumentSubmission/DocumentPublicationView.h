#pragma once

#include <KestraneDocuments/DocumentSubmission/DocumentPublicationState.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace KestraneDocuments {
class ArtifactDocumentController;
class CaptureLifecycleController;
}

namespace KestraneDocumentsViews {

class KestraneSheetFrame;

// The "Submission" sheet: submits the current Output to its destinations by
// itself when it opens and whenever submitting becomes possible, then follows
// that submission: in progress, submitted with each destination's answer, or
// failed with its details and the ways out (Retry, "Submit current Output",
// destination setup). Without a submission to show it says what keeps the
// Output from being submitted.
class DocumentPublicationView final : public QWidget {
    Q_OBJECT

public:
    DocumentPublicationView(const DocumentEnvironment& environment,
                            std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle,
                            std::shared_ptr<KestraneDocuments::ArtifactDocumentController> output,
                            std::function<void()> configureDestinations, QWidget* parent = nullptr);

    KestraneDocuments::DocumentPublicationInputs readInputs() const;
    const KestraneDocuments::DocumentPublicationViewState& viewState() const { return m_state; }
    KestraneDocuments::DocumentPublicationStatus status() const;

    // Presents the sheet over `parent`, opened without blocking.
    static KestraneSheetFrame* present(const DocumentEnvironment& environment,
                                       std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle,
                                       std::shared_ptr<KestraneDocuments::ArtifactDocumentController> output,
                                       std::function<void()> configureDestinations, QWidget* parent);

signals:
    // "Back to document", "Fix" and "Fix fields": the host closes the sheet.
    void dismissRequested();

private:
    void changed();
    void start();
    void automaticStart();
    void retry(const QUuid& submissionID);
    void submitCurrentOutput();
    void dismiss();
    void rebuild();
    QWidget* statusBlock(const KestraneDocuments::DocumentPublicationInputs& inputs);
    QWidget* failedBlock(const KestraneDocuments::ArtifactSubmissionResult& result,
                         const KestraneDocuments::DocumentPublicationInputs& inputs);
    QWidget* issuesBlock(const KestraneDocuments::DocumentPublicationInputs& inputs);

    DocumentEnvironment m_environment;
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> m_lifecycle;
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> m_output;
    std::function<void()> m_configureDestinations;
    KestraneDocuments::DocumentPublicationViewState m_state;
    bool m_canSubmit = false;
    QVBoxLayout* m_column = nullptr;
};

} // namespace KestraneDocumentsViews
