#pragma once

#include <KestraneDocuments/DocumentSources/DocumentRowDelivery.h>
#include <KestraneDocumentsViews/Environment/DocumentPreferences.h>
#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

class QWidget;

namespace KestraneDocuments {
class ArtifactDocumentController;
class CaptureDocumentReveal;
class CaptureLifecycleController;
struct DocumentEvidence;
struct DocumentPhotoRequest;
struct DocumentSnapshot;
struct DocumentSourceContext;
}

namespace KestraneDocumentsViews {

class DocumentMediaEngine;
struct DocumentPageHeadingInputs;

// The location pill's content as a page hands it down.
struct DocumentLocationPill {
    std::optional<QString> title;
    QString accessibilityValue;

    bool operator==(const DocumentLocationPill&) const = default;
};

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
    // ---- Evidence, sources and photos
    // The document whose evidence is shown: it resolves sources, loads
    // thumbnails and is the sources sheet's document.
    QPointer<KestraneDocuments::ArtifactDocumentController> documentEvidenceController;
    // The document evidence is judged against.
    std::shared_ptr<const KestraneDocuments::DocumentSnapshot> documentEvidenceSnapshot;
    QPointer<KestraneDocuments::CaptureLifecycleController> documentSourcesLifecycle;
    QPointer<KestraneDocuments::ArtifactDocumentController> documentSourceHistoricalNotes;
    // When set, a tap on Sources hands the context here and opens nothing.
    std::function<void(const KestraneDocuments::DocumentSourceContext&)> documentSourceSelection;
    // The page's action that links a further source, offered in the sheet.
    std::function<void()> documentSourceLink;
    bool documentShowsInlineSources = true;
    std::function<void(KestraneDocuments::ArtifactDocumentController&, const KestraneDocuments::DocumentEvidence&)>
        documentPhotoSelection;
    std::function<void(const KestraneDocuments::DocumentPhotoRequest&)> documentPhotoAddition;
    std::set<QUuid> documentAddingPhotoFields;
    // Opens an address outside the application; the desktop's handler when none.
    std::function<void(const QUrl&)> documentOpenURL;
    // Makes the player of the media sheets; Qt Multimedia's when none.
    std::function<std::unique_ptr<DocumentMediaEngine>()> documentMediaEngine;

    // ---- Delivery of rows and sections
    // The delivery state by row or section id; an id without an entry has no mark.
    std::map<QUuid, KestraneDocuments::DocumentRowDelivery> documentRowDeliveries;
    // Shows the delivery details of a row or section; without it a mark does nothing.
    std::function<void(const QUuid&)> documentRowDeliveryOpen;
    // The zone in which dates are picked and times of day are read; the
    // device's unless a host (or a test) sets another.
    QTimeZone documentTimeZone = QTimeZone::systemTimeZone();

    // ---- Page heading and its pills
    std::shared_ptr<const DocumentPageHeadingInputs> documentPageHeading;
    std::function<void()> documentPeopleAction;
    std::optional<int> documentPeopleCount;
    std::optional<DocumentLocationPill> documentLocationPill;
    std::function<void()> documentLocationAction;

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
    // A copy whose subtree renders as a capture in progress, or not.
    DocumentEnvironment documentRendersAsLiveCapture(bool active) const
    {
        return with(&DocumentEnvironment::documentCaptureActive, active);
    }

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
