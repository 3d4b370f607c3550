#pragma once

#include <KestraneDocuments/DocumentModels/DocumentFieldFocus.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentViewActions.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace KestraneDocumentsViews {

class DocumentEvidenceLinks;
class DocumentFieldView;
class DocumentRenameableTitle;
class DocumentRepeatableGroup;
class KestraneSheetFrame;
struct DocumentFieldInputs;

// One item of a document: a placeholder with "Restore" when hidden, the
// rows of a table or repeatable group under an optional heading, or one
// field row; its header photo and inline sources beside and under it. It
// hides through its context menu and is marked when a focus request names
// it. New inputs update its children in place.
class DocumentItemView final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        KestraneDocuments::DocumentItem item;
        std::optional<QString> sectionTitle;
        // Only a focus that names this item.
        std::optional<KestraneDocuments::DocumentFieldFocus> focus;
        bool editable = false;
        bool renames = false;
        std::optional<DocumentTitleDraftBinding> titleDraft;
        std::shared_ptr<const DocumentOptionsMap> options;
        DocumentViewActions actions;
    };

    DocumentItemView(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }
    // The capture starts or stops being active: its field, group and
    // sources take it in place.
    void setCaptureActive(bool active);

    // The rename action of an item, none when it may not be renamed.
    static std::function<void(const QString&)> renameChange(const KestraneDocuments::DocumentItem& item, bool renames,
                                                            std::function<void(const KestraneDocuments::DocumentChange&)> change);
    // The evidence listed as the item's inline sources.
    std::vector<KestraneDocuments::DocumentEvidence> itemSources() const;
    bool focusMark() const;
    std::optional<QUuid> editRequest() const;

    // Lets go of a rename under way before the view goes or is put aside: the
    // draft stays with the document view, and hiding the input sends nothing.
    void releaseRename();
    // Whether the item's rename draft shows here: as its field's label or its
    // group's title.
    bool showsRename() const;
    // The editor or entry page open over the item, if any.
    KestraneSheetFrame* openSheet() const;

    DocumentFieldView* fieldView() const { return m_field; }
    DocumentRepeatableGroup* group() const { return m_group; }
    DocumentEvidenceLinks* sources() const { return m_sources; }
    // The context menu as it would open now; the caller owns it.
    QMenu* contextMenu();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Form { hidden, group, field };
    Form form() const;
    void rebuild();
    DocumentFieldInputs fieldInputs() const;
    std::optional<KestraneDocuments::DocumentEvidence> headerPhoto() const;
    QWidget* buildHeaderPhoto(const KestraneDocuments::DocumentEvidence& evidence, QWidget* parent);
    // The group's title and the header photo follow the inputs in place.
    void updateGroupHeading();
    void updateHeaderPhoto();
    std::function<void()> photoAddition() const;

    DocumentEnvironment m_environment;
    Inputs m_inputs;
    Form m_form = Form::field;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_heading = nullptr;
    // The line that holds the header photo at its end, and the photo shown.
    QHBoxLayout* m_photoLine = nullptr;
    QWidget* m_photo = nullptr;
    std::optional<KestraneDocuments::DocumentEvidence> m_photoEvidence;
    DocumentRenameableTitle* m_title = nullptr;
    DocumentFieldView* m_field = nullptr;
    DocumentRepeatableGroup* m_group = nullptr;
    DocumentEvidenceLinks* m_sources = nullptr;
};

} // namespace KestraneDocumentsViews
