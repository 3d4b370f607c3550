#pragma once

#include <KestraneMac/Models/CaptureGuideSnapshot.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideCommandRegistry.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

struct Artifact;
struct ArtifactMedia;
class CaptureGuideAddNoteSheet;
class CaptureGuideHiddenPopover;
class CaptureGuideInspectorState;
class CaptureGuideLease;
class CaptureGuideRow;
class CaptureGuideSectionHeader;
class CaptureGuideStatusLine;
class CaptureGuideViewModel;
class KestraneTextLabel;

// The live-notes card of one capture ("LIVE NOTES"): header, status area,
// sections of item rows and a footer about hidden items and unsent changes.
// It holds a lease on the capture while on screen, presents the add-note
// sheet and the hidden-items popover, writes the host's inspector target and
// publishes its menu-command record for its window. Every change is a call
// on the capture guide coordinator; the card keeps presentation state only.
class CaptureGuideDocumentSection final : public QWidget {
    Q_OBJECT
public:
    CaptureGuideDocumentSection(CaptureGuideViewEnvironment environment, QString captureID,
                                CaptureGuideInspectorState* inspector, QWidget* parent = nullptr);
    ~CaptureGuideDocumentSection() override;

    const QString& captureID() const { return m_captureID; }
    // A new capture: the old lease goes before the new capture's cache is restored and leased.
    void setCaptureID(const QString& captureID);
    void setArtifact(const std::optional<Artifact>& artifact);
    void setMedia(const std::vector<ArtifactMedia>& media);
    void setSaving(bool isSaving);

    // The capture's model, registered empty when the coordinator has none.
    CaptureGuideViewModel* model();
    bool finalArtifact() const;
    const std::map<QString, QUrl>& mediaURLs() const { return m_mediaURLs; }
    const std::optional<QString>& focusedItemID() const { return m_focusedItemID; }
    const CaptureGuideLease& lease() const { return *m_lease; }

    using QWidget::hide;
    // Owner only: queues the hide, offers its undo in the window's undo stack
    // ("Hide Item") and clears the inspector when it shows the item.
    void hide(const CaptureGuideItem& item);
    // The first audio evidence, else the first evidence, in the inspector.
    void showSource(const CaptureGuideItem& item);
    void openPhoto(const CaptureGuideItem& item, const CaptureGuideEvidence& evidence);

    bool isAddingNote() const;
    void setAddingNote(bool adding);
    bool showsHiddenList() const;
    void setShowsHiddenList(bool shows);
    CaptureGuideAddNoteSheet* addNoteSheet() const;
    CaptureGuideHiddenPopover* hiddenPopover() const;

    CaptureGuideCommandActions commandActions();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void bindModel();
    void refresh();
    void refreshHeader();
    void refreshStatus();
    void refreshContent();
    void refreshSections();
    void refreshFooter();
    void focusChanged(QWidget* now);
    void publishCommands(bool focused = false);
    QWidget* buildHeader();
    QWidget* buildStatusArea();
    QWidget* buildFooter();

    CaptureGuideViewEnvironment m_environment;
    QString m_captureID;
    QPointer<CaptureGuideInspectorState> m_inspector;
    std::optional<QString> m_artifactStatus;
    std::map<QString, QUrl> m_mediaURLs;
    bool m_isSaving = false;
    std::optional<QString> m_focusedItemID;
    QPointer<CaptureGuideViewModel> m_model;
    CaptureGuideLease* m_lease;
    bool m_onScreen = false;
    bool m_hasFocus = false;
    bool m_stale = true;

    QWidget* m_card = nullptr;
    QLabel* m_itemCount = nullptr;
    QPushButton* m_addNote = nullptr;
    CaptureGuideStatusLine* m_statusLine = nullptr;
    KestraneTextLabel* m_error = nullptr;
    QWidget* m_conflictBanner = nullptr;
    QWidget* m_failedBanner = nullptr;
    QWidget* m_summaryNote = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_loadingText = nullptr;
    QWidget* m_loadingProgress = nullptr;
    KestraneTextLabel* m_emptySentence = nullptr;
    QWidget* m_sections = nullptr;
    QVBoxLayout* m_sectionsLayout = nullptr;
    QWidget* m_footer = nullptr;
    QPushButton* m_hiddenCount = nullptr;
    QPushButton* m_undo = nullptr;
    QLabel* m_syncing = nullptr;
    QPushButton* m_restoreAll = nullptr;

    std::map<QString, CaptureGuideRow*> m_rows;
    std::map<QString, CaptureGuideSectionHeader*> m_headers;
    std::vector<QString> m_structure;
    QPointer<CaptureGuideAddNoteSheet> m_addNoteSheet;
    QPointer<CaptureGuideHiddenPopover> m_hiddenPopover;
};

} // namespace KestraneMac
