#pragma once

#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>

#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace KestraneDocuments {
class ArtifactDocumentController;
class CaptureLifecycleController;
class CaptureTaskActivity;
class DocumentAttachmentController;
class DocumentVocabularyController;
} // namespace KestraneDocuments

namespace KestraneDocumentsViews {

struct DocumentEnvironment;

// Everything the editing surface of one document is built from. Hosts (the
// living artifact page, the document harness, the capture screens) fill in
// what they have and hand the options to an `ArtifactDocumentWorkspaceFactory`.
struct ArtifactDocumentWorkspaceOptions {
    // The document edited.
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> controller;
    // The capture's lifecycle, for its sources.
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> sourcesLifecycle;
    // Per-item field options, keyed by item id.
    std::map<QUuid, KestraneDocuments::DocumentFieldOptions> options;
    std::function<void()> continueCapture;
    std::shared_ptr<KestraneDocuments::DocumentVocabularyController> vocabulary;
    bool scrollable = false;
    bool showsToolbar = true;
    // The capture is in progress.
    bool activeCapture = false;
    // The document is shown in a capture review.
    bool savedReview = false;
    // The reviewed output is still being processed.
    bool reviewIsProcessing = false;
    // The capture's background-task poller; not owned.
    KestraneDocuments::CaptureTaskActivity* taskActivity = nullptr;
    bool showsTaskDetails = false;
    bool pinsStatus = true;
    bool captureGuidance = false;
    bool recording = false;
    // The artifact's output controller when another document is edited.
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> outputController;
    // Whenever this changes to an issue (also at first appearance), the
    // surface focuses the issue's item.
    std::optional<KestraneDocuments::DocumentReadinessIssue> requestedIssue;
    // When given, the status's issue action calls this instead of focusing
    // the issue in this document.
    std::function<void(const KestraneDocuments::DocumentReadinessIssue&)> selectOutputIssue;
    std::optional<QUuid> focusedItemID;
    // Each change to a new value opens a new note draft when the controller can edit.
    std::optional<QUuid> addNoteRequest;
    std::optional<KestraneDocuments::DocumentSnapshot> placeholder;
    std::shared_ptr<KestraneDocuments::DocumentAttachmentController> attachments;
    double bottomOverlayClearance = 0;
    std::function<void(bool hidden)> onTabBarHiddenChange;
    // Builds the footer shown under the document; may be empty.
    std::function<QWidget*()> footer;
    // The environment a host installs for this surface (its page heading,
    // its processing flag, its sources' links); when absent the factory's own.
    std::shared_ptr<const DocumentEnvironment> environment;
};

// Makes the editing surface for the given options. The returned widget is
// owned by the caller.
using ArtifactDocumentWorkspaceFactory = std::function<QWidget*(const ArtifactDocumentWorkspaceOptions& options)>;

} // namespace KestraneDocumentsViews
