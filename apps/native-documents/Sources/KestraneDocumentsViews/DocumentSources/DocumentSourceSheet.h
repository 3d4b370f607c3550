#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>
#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace KestraneDocuments {
class ArtifactDocumentController;
}

namespace KestraneDocumentsViews {

class DocumentSourceContents;
class KestraneSheetFrame;

// One evidence's source, loaded through the document controller unless a
// response is already at hand: its label and "Loading source" while loading,
// "This source isn’t available right now." with Retry after a failure, then
// the source's contents. A cancelled load (offline, in the background) keeps
// loading; a result that arrives after the row changed or went away is dropped.
class DocumentResolvedSourceRow final : public QWidget {
    Q_OBJECT

public:
    enum class State { loading, failed, loaded };

    DocumentResolvedSourceRow(const DocumentEnvironment& environment,
                              std::shared_ptr<KestraneDocuments::ArtifactDocumentController> controller,
                              KestraneDocuments::DocumentEvidence evidence,
                              std::optional<KestraneDocuments::DocumentSourceResponse> initial, bool playbackBlocked,
                              QWidget* parent = nullptr);
    ~DocumentResolvedSourceRow() override;

    State state() const;
    const std::optional<KestraneDocuments::DocumentSourceResponse>& source() const { return m_source; }
    DocumentSourceContents* contents() const { return m_contents; }
    QAbstractButton* retryButton() const { return m_retry; }

    void setEvidence(KestraneDocuments::DocumentEvidence evidence);
    void retry();
    void permissionChanged();

private:
    void load();
    void finish(std::uint64_t generation, std::optional<KestraneDocuments::DocumentSourceResponse> response, bool failed);
    void rebuild();

    DocumentEnvironment m_environment;
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> m_controller;
    KestraneDocuments::DocumentEvidence m_evidence;
    std::optional<KestraneDocuments::DocumentSourceResponse> m_initial;
    bool m_playbackBlocked;
    std::optional<KestraneDocuments::DocumentSourceResponse> m_source;
    bool m_failed = false;
    std::optional<QUuid> m_retryID;
    // The running load's generation and its stop; a new key stops it.
    std::uint64_t m_generation = 0;
    std::shared_ptr<std::stop_source> m_stop;
    QVBoxLayout* m_body = nullptr;
    DocumentSourceContents* m_contents = nullptr;
    QAbstractButton* m_retry = nullptr;
};

// The sources of an inspected evidence: under "Files & sources", one row per
// distinct source of its context (the opened source shown at once), or the
// opened source alone without a context; a source followed from inside it
// replaces what it shows. Closing ends the inspection, so a resolution still
// running drops its result.
class DocumentSourceSheet final : public QWidget {
    Q_OBJECT

public:
    DocumentSourceSheet(const DocumentEnvironment& environment,
                        std::shared_ptr<KestraneDocuments::ArtifactDocumentController> controller,
                        KestraneDocuments::DocumentSourceResponse source,
                        std::optional<KestraneDocuments::DocumentSourceContext> context, bool playbackBlocked,
                        QWidget* parent = nullptr);

    std::vector<DocumentResolvedSourceRow*> rows() const;
    // The opened source's contents when there is no context.
    DocumentSourceContents* contents() const { return m_contents; }
    void permissionChanged();

    // The controller's close: a new inspection token, no source, no context.
    static void close(KestraneDocuments::ArtifactDocumentController& controller);

    // Presents the sheet titled "Evidence" for the controller's current source
    // without blocking; none when it has no source. Closing it closes the
    // inspection; the sheet also goes when the controller's source is cleared.
    static KestraneSheetFrame* present(const DocumentEnvironment& environment,
                                       std::shared_ptr<KestraneDocuments::ArtifactDocumentController> controller,
                                       bool playbackBlocked, QWidget* parent);

private:
    void showSource(KestraneDocuments::DocumentSourceResponse source,
                    std::optional<KestraneDocuments::DocumentSourceContext> context);
    void follow();

    DocumentEnvironment m_environment;
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> m_controller;
    bool m_playbackBlocked;
    KestraneDocuments::DocumentSourceResponse m_shownSource;
    std::optional<KestraneDocuments::DocumentSourceContext> m_shownContext;
    bool m_followPending = false;
    QVBoxLayout* m_outer = nullptr;
    QWidget* m_stack = nullptr;
    DocumentSourceContents* m_contents = nullptr;
};

} // namespace KestraneDocumentsViews
