#pragma once

#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace KestraneDocumentsViews {

class DocumentEvidenceThumbnail;
class DocumentQuietButton;

using DocumentEvidenceOpener = std::function<void(const KestraneDocuments::DocumentEvidence&)>;

// One attachment as a square picture: its thumbnail when it has evidence and
// is available, else a symbol with, above 44 points, its name or
// "Attachment unavailable", on the inset colour. Corners 8, or 6 up to 44.
class DocumentAttachmentImage final : public QWidget {
    Q_OBJECT

public:
    DocumentAttachmentImage(const DocumentEnvironment& environment, KestraneDocuments::DocumentAttachmentTile tile, int size,
                            QWidget* parent = nullptr);

    const KestraneDocuments::DocumentAttachmentTile& tile() const { return m_tile; }
    int cornerRadius() const { return m_size > 44 ? 8 : 6; }
    // None when the thumbnail draws.
    std::optional<QString> placeholderSymbol() const;
    // The text under the placeholder symbol; none at 44 points or less.
    std::optional<QString> placeholderText() const;
    DocumentEvidenceThumbnail* thumbnail() const { return m_thumbnail; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DocumentTheme m_theme;
    KestraneDocuments::DocumentAttachmentTile m_tile;
    int m_size;
    DocumentEvidenceThumbnail* m_thumbnail = nullptr;
};

// A tile: the picture, a button when it can open something, and "From ..."
// under it when the attachment came from a named source. A photo opens photo
// selection when the page offers it and a controller is at hand.
class DocumentAttachmentTileView final : public QWidget {
    Q_OBJECT

public:
    DocumentAttachmentTileView(const DocumentEnvironment& environment, KestraneDocuments::DocumentAttachmentTile tile,
                               int size, DocumentEvidenceOpener open, QWidget* parent = nullptr);

    // The picture's button; none for a tile that opens nothing.
    QAbstractButton* button() const { return m_button; }
    DocumentAttachmentImage* image() const { return m_image; }
    QLabel* sourceLabel() const { return m_source; }

private:
    void activate();

    DocumentEnvironment m_environment;
    KestraneDocuments::DocumentAttachmentTile m_tile;
    DocumentEvidenceOpener m_open;
    QAbstractButton* m_button = nullptr;
    DocumentAttachmentImage* m_image = nullptr;
    QLabel* m_source = nullptr;
};

// The attachments of a value in wrapping rows of 88-point tiles, folded
// after eight behind "See more".
class DocumentAttachmentGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t foldedCount = 8;

    DocumentAttachmentGrid(const DocumentEnvironment& environment, const QString& label,
                           std::vector<KestraneDocuments::DocumentAttachmentTile> tiles, DocumentEvidenceOpener open,
                           QWidget* parent = nullptr);

    bool expanded() const { return m_expanded; }
    std::vector<DocumentAttachmentTileView*> tileViews() const;
    // None up to eight tiles.
    QAbstractButton* foldButton() const;

private:
    void rebuild();

    DocumentEnvironment m_environment;
    std::vector<KestraneDocuments::DocumentAttachmentTile> m_tiles;
    DocumentEvidenceOpener m_open;
    bool m_expanded = false;
    QWidget* m_flowHost = nullptr;
    DocumentQuietButton* m_fold = nullptr;
};

} // namespace KestraneDocumentsViews
