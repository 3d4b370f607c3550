#pragma once

#include <KestraneDocuments/DocumentModels/DocumentFieldFocus.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentPresentation/DocumentTitleDraft.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentViewActions.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QAbstractButton;
class QAbstractScrollArea;
class QLabel;
class QVBoxLayout;

namespace KestraneDocumentsViews {

class ArtifactSectionHeading;
class DocumentItemView;
class DocumentRenameableTitle;

// One document: its visible sections in order with their headings and
// items, the items the user hid in a group at the end, and a message when
// nothing shows; while a capture runs a lone section shows as an outline.
// Every edit leaves as a change through the host's actions. A new snapshot
// updates the views in place, keeping the open hidden group, title drafts
// and every item's own state.
class ArtifactDocumentView final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        KestraneDocuments::DocumentSnapshot document;
        bool editable = false;
        int firstSectionTopSpacing = 0;
        bool pinsSectionHeaders = false;
        std::optional<KestraneDocuments::DocumentFieldFocus> focus;
        std::set<QUuid> pendingItems;
        std::shared_ptr<const DocumentOptionsMap> options;
        DocumentViewActions actions;
    };

    ArtifactDocumentView(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }
    // The capture starts or stops being active: the headings, items and
    // outline turn in place, keeping what is open in them.
    void setCaptureActive(bool active);

    bool showsHidden() const { return m_showsHidden; }
    void setShowsHidden(bool shows);
    const std::map<QUuid, KestraneDocuments::DocumentTitleDraft>& titleDrafts() const { return m_titleDrafts; }
    DocumentTitleDraftBinding titleDraft(const QUuid& itemID);

    // The view an item id, a row id, a cell id or "outline." and an item id
    // names, for a host that scrolls to it.
    QWidget* scrollTarget(const QString& identity) const;
    // The item's view among the shown (not hidden-group) items.
    DocumentItemView* itemView(const QUuid& itemID) const;
    DocumentItemView* hiddenItemView(const QUuid& itemID) const;
    // The pinned copy of the current heading, while one shows.
    QLabel* pinnedHeading() const { return m_pinned; }
    void updatePinnedHeading();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Slot {
        QString key;
        QWidget* widget = nullptr;
    };
    void refresh();
    DocumentItemView* placeItem(std::map<QUuid, DocumentItemView*>& kept, std::map<QUuid, DocumentItemView*>& next,
                                const KestraneDocuments::DocumentItem& item, const std::optional<QString>& sectionTitle);
    void renameSection(const QUuid& sectionID, const QString& title);
    // Takes a heading, outline row or spacer out, ending a rename in it first.
    void retire(QWidget* widget);
    void dropUnshownDrafts();
    void watchScrolling();

    DocumentEnvironment m_environment;
    // The snapshot every item view resolves its sources against: one copy,
    // updated in place by each refresh, so kept views read the current one.
    std::shared_ptr<KestraneDocuments::DocumentSnapshot> m_snapshot;
    Inputs m_inputs;
    bool m_showsHidden = false;
    std::map<QUuid, KestraneDocuments::DocumentTitleDraft> m_titleDrafts;

    QVBoxLayout* m_layout = nullptr;
    std::vector<QString> m_order;
    std::vector<QWidget*> m_placed;
    std::map<QUuid, DocumentItemView*> m_items;
    std::map<QUuid, DocumentItemView*> m_hiddenItems;
    // Item views out of sight whose editor or entry page is still open.
    std::map<QUuid, DocumentItemView*> m_parked;
    std::map<QUuid, DocumentRenameableTitle*> m_outlineTitles;
    struct Heading {
        QString signature;
        QWidget* widget = nullptr;
    };
    std::map<QString, Heading> m_headings;
    QLabel* m_empty = nullptr;
    QAbstractButton* m_hiddenToggle = nullptr;
    QPointer<QAbstractScrollArea> m_scrollArea;
    QLabel* m_pinned = nullptr;
};

} // namespace KestraneDocumentsViews
