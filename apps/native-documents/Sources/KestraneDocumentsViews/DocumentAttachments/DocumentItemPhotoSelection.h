#pragma once

#include <KestraneDocuments/DocumentEvidence/DocumentPhotoRequest.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QLabel;

namespace KestraneDocumentsViews {

// The content of the photo sheet of one destination: the photos its field
// holds, then the capture's other photos, each a button that attaches or
// detaches it through the document's controller. It keeps no copy of the
// document: every change of the controller's projection redraws it.
class DocumentItemPhotoSelection final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* limitMessage = "This item has reached its photo limit. Detach a photo first.";
    static constexpr const char* failureMessage = "Couldn’t change this photo. Close Photos and try again.";

    DocumentItemPhotoSelection(const DocumentEnvironment& environment, KestraneDocuments::DocumentPhotoRequest request,
                               KestraneDocuments::DocumentFieldOptions options, bool loading,
                               std::optional<KestraneDocuments::DocumentFailure> failure, std::function<void()> retry,
                               QWidget* parent = nullptr);

    // The host passes new choices as they load.
    void setChoices(KestraneDocuments::DocumentFieldOptions options, bool loading,
                    std::optional<KestraneDocuments::DocumentFailure> failure);

    // Derived on every read from the controller's displayed document.
    std::optional<KestraneDocuments::DocumentPhotoDestination::Field> field() const;
    std::set<QString> selected() const;
    std::vector<KestraneDocuments::DocumentAttachmentTile> tiles() const;
    const std::optional<QString>& error() const { return m_error; }

    std::vector<QAbstractButton*> tileButtons() const { return m_buttons; }

private:
    void rebuild();
    void select(const QString& id, bool attach);

    DocumentEnvironment m_environment;
    KestraneDocuments::DocumentPhotoRequest m_request;
    KestraneDocuments::DocumentFieldOptions m_options;
    bool m_loading;
    std::optional<KestraneDocuments::DocumentFailure> m_failure;
    std::function<void()> m_retry;
    std::optional<QString> m_error;
    QWidget* m_body = nullptr;
    std::vector<QAbstractButton*> m_buttons;
};

} // namespace KestraneDocumentsViews
