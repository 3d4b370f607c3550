#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneDocumentsViews {

// The picture of one evidence, loaded through the document controller at 512
// pixels, or a placeholder symbol. A load is keyed by the controller object
// and the evidence: a new key clears the picture and loads again, and a
// picture loaded for another key is never drawn. Fills the frame its parent
// gives it; hidden from assistive technologies.
class DocumentEvidenceThumbnail final : public QWidget {
    Q_OBJECT

public:
    struct Identity {
        const KestraneDocuments::ArtifactDocumentController* controller = nullptr;
        KestraneDocuments::DocumentEvidence evidence;
        bool operator==(const Identity&) const = default;
    };

    DocumentEvidenceThumbnail(const DocumentEnvironment& environment, KestraneDocuments::DocumentEvidence evidence,
                              QWidget* parent = nullptr);
    ~DocumentEvidenceThumbnail() override;

    Identity identity() const;
    // Whether a picture for the current key is drawn.
    bool showsImage() const;
    // The symbol the placeholder draws.
    QString placeholderSymbol() const;
    // How many loads have started.
    int loadCount() const { return m_loads; }

    void setEvidence(KestraneDocuments::DocumentEvidence evidence);
    void setController(KestraneDocuments::ArtifactDocumentController* controller);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Loaded {
        Identity identity;
        QImage image;
    };
    void reload();
    void cancel();

    DocumentTheme m_theme;
    QPointer<KestraneDocuments::ArtifactDocumentController> m_controller;
    KestraneDocuments::DocumentEvidence m_evidence;
    std::optional<Loaded> m_loaded;
    std::shared_ptr<std::stop_source> m_load;
    int m_loads = 0;
};

} // namespace KestraneDocumentsViews
