#pragma once

#include <KestraneDocumentsViews/Environment/DocumentPreferences.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTheme.h>

#include <QPointer>

#include <memory>
#include <utility>

namespace KestraneDocuments {
class ArtifactDocumentController;
class CaptureDocumentReveal;
}

namespace KestraneDocumentsViews {

// What a document view hands down to everything it contains: each widget
// takes it at construction and passes it, or a copy with overrides, to its
// children and into the sheets it presents. Every value keeps its default
// unless a host sets it.
struct DocumentEnvironment {
    DocumentTheme documentTheme = DocumentTheme::standard();
    // The controller with which open text editors register unsaved drafts.
    QPointer<KestraneDocuments::ArtifactDocumentController> documentDraftOwner;
    bool documentKeyboardVisible = false;
    bool documentHasAttachedFile = false;
    bool documentHasPhotos = false;
    bool documentHeaderOwnsStatus = false;
    bool documentOutputIsProcessing = false;
    bool documentPreparingCapture = false;
    // The document below renders as that of a capture in progress.
    bool documentCaptureActive = false;
    // The reveal flag a capture page shares between its views; none unless
    // a host made one.
    QPointer<KestraneDocuments::CaptureDocumentReveal> captureDocumentReveal;
    // Where views publish values for an ancestor to read; none when no
    // ancestor reads.
    std::shared_ptr<DocumentPreferences> preferences;

    // A copy with one value overridden, for a subtree.
    template <typename T, typename V>
    DocumentEnvironment with(T DocumentEnvironment::*member, V&& value) const
    {
        DocumentEnvironment copy = *this;
        copy.*member = std::forward<V>(value);
        return copy;
    }

    // A copy for the document of a capture in progress.
    DocumentEnvironment captureDocumentPresentation() const { return with(&DocumentEnvironment::documentCaptureActive, true); }

    // A copy whose subtree publishes into a new collector, which the reader
    // keeps (the copy holds it too).
    DocumentEnvironment collectingPreferences() const;

    // Publishes a value for the nearest reader above; nothing without one.
    template <typename Key>
    void publish(const QObject* source, typename Key::Value value) const
    {
        if (preferences)
            preferences->publish<Key>(source, std::move(value));
    }
};

} // namespace KestraneDocumentsViews
