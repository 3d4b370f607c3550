#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <KestraneDocuments/CaptureActivity/CaptureMissingField.h>

#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QPushButton;

namespace KestraneDocumentsViews {

// The host's selection, which the dock reads and writes back.
struct CaptureMissingSelectionBinding {
    std::function<KestraneDocuments::CaptureMissingSelection()> get;
    std::function<void(const KestraneDocuments::CaptureMissingSelection&)> set;
};

// The floating control that walks the user through a capture document's
// missing fields or undelivered rows: a pill with the count that opens an
// island with the current entry, its position and previous/next. Keeps no
// state: it draws the host's list and selection and writes the selection
// back. A downward swipe or the "Minimize missing fields" action closes the
// island.
class CaptureMissingDock final : public QWidget {
    Q_OBJECT

public:
    enum class Face { hidden, collapsed, expanded };
    using Action = std::function<void(const KestraneDocuments::CaptureMissingField&)>;

    CaptureMissingDock(const DocumentEnvironment& environment, std::vector<KestraneDocuments::CaptureMissingField> fields,
                       CaptureMissingSelectionBinding selection, Action navigate, Action edit = {},
                       QWidget* parent = nullptr);

    void setFields(std::vector<KestraneDocuments::CaptureMissingField> fields);
    // Takes every input anew, as a host that republishes them does.
    void setInputs(const DocumentEnvironment& environment, std::vector<KestraneDocuments::CaptureMissingField> fields,
                   CaptureMissingSelectionBinding selection, Action navigate, Action edit);
    // Redraws after the host changed the selection.
    void refresh();
    Face face() const { return m_face; }
    // The island's accessibility action.
    QAction* minimizeAction() const { return m_minimize; }

    QSize sizeHint() const override;

    static QString pillText(const std::vector<KestraneDocuments::CaptureMissingField>& fields);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QWidget* buildPill();
    QWidget* buildIsland();
    QPushButton* navigationButton(bool previous, bool disabled, QWidget* parent);
    void openDock();
    void move(int offset);
    KestraneDocuments::CaptureMissingSelection currentSelection() const;
    void write(const KestraneDocuments::CaptureMissingSelection& selection);
    void watchDrag(QWidget* widget);

    DocumentEnvironment m_environment;
    std::vector<KestraneDocuments::CaptureMissingField> m_fields;
    CaptureMissingSelectionBinding m_selection;
    Action m_navigate;
    Action m_edit;
    Face m_face = Face::hidden;
    QWidget* m_body = nullptr;
    QAction* m_minimize;
    // The drag on the island: where it was pressed, and whether it moved far
    // enough to be a drag.
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
};

} // namespace KestraneDocumentsViews
