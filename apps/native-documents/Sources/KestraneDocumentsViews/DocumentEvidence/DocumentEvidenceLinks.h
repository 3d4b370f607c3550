#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace KestraneDocumentsViews {

class DocumentControlIcon;
class KestraneSheetFrame;

// The round Sources button of one item: it counts the item's evidence that
// lies outside the document and, on a tap, hands the resolved context to the
// page's source selection, or opens the sources sheet over it, or without a
// controller inspects the first source. Shows nothing when no such evidence
// remains (its button hidden). A link request made inside the sheet reaches the page once, after
// the sheet has closed.
class DocumentEvidenceLinks final : public QWidget {
    Q_OBJECT

public:
    DocumentEvidenceLinks(const DocumentEnvironment& environment, std::vector<KestraneDocuments::DocumentEvidence> sources,
                          std::function<void(const KestraneDocuments::DocumentEvidence&)> inspect,
                          QWidget* parent = nullptr);
    ~DocumentEvidenceLinks() override;

    // The evidence outside the document, computed on every read.
    std::vector<KestraneDocuments::DocumentEvidence> itemSources() const;
    QAbstractButton* button() const { return m_button; }
    // The open sheet, if any.
    KestraneSheetFrame* sheet() const { return m_sheet; }

    void setSources(std::vector<KestraneDocuments::DocumentEvidence> sources);
    // Whether the sheet it opens next manages sources and holds playback.
    void setCaptureActive(bool active) { m_environment.documentCaptureActive = active; }

private:
    void rebuild();
    void referenceChanged();
    void tap();
    // The reference document's artifact, read in place: the count needs no
    // more of it. Only a tap copies the whole document, to resolve its context.
    const QString* referenceArtifactID() const;
    std::optional<KestraneDocuments::DocumentSnapshot> reference() const;
    void sheetClosed();

    DocumentEnvironment m_environment;
    std::vector<KestraneDocuments::DocumentEvidence> m_sources;
    // The artifact the button was last drawn against.
    std::optional<QString> m_drawnReference;
    std::function<void(const KestraneDocuments::DocumentEvidence&)> m_inspect;
    QAbstractButton* m_button = nullptr;
    DocumentControlIcon* m_icon = nullptr;
    QPointer<KestraneSheetFrame> m_sheet;
    std::optional<QUuid> m_selection;
    std::function<void()> m_afterSelectionDismiss;
};

} // namespace KestraneDocumentsViews
