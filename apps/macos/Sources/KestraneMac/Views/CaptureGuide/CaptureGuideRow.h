#pragma once

#include <KestraneMac/Models/CaptureGuideSnapshot.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QMenu;

namespace KestraneMac {

class CaptureGuideFade;

// One item of a capture's live notes: its mark or answer control, title and
// detail, photo thumbnail, the options of a question, a conflict note and a
// line of attributions, sync state and source chips. Answers go straight to
// the coordinator; hiding, showing a source and opening a photo go to the
// block. Object name "captureGuideRow" with the item's id as the property
// "itemID"; its spoken answer is the property "accessibilityValue".
class CaptureGuideRow final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        CaptureGuideItem item;
        QString captureID;
        // The known address of the item's first photo.
        std::optional<QUrl> photoURL;
        bool finalArtifact = false;
        bool canEdit = false;
        bool conflicted = false;
        bool syncFailed = false;
        bool recentlyUpdated = false;
        bool operator==(const Inputs&) const = default;
    };
    struct Actions {
        std::function<void()> onHide;
        std::function<void()> onShowSource;
        std::function<void(const CaptureGuideEvidence&)> onOpenPhoto;
    };

    CaptureGuideRow(CaptureGuideViewEnvironment environment, Inputs inputs, Actions actions, QWidget* parent = nullptr);

    const Inputs& inputs() const { return m_inputs; }
    const QString& itemID() const { return m_inputs.item.id; }
    // Rebuilds the row when anything it shows changed.
    void setInputs(Inputs inputs);
    bool isFocusedRow() const { return m_isFocused; }
    void setFocusedRow(bool focused);

    // Puts the item's title, and its detail on a new line when it says
    // something more, on the clipboard as one plain-text string.
    static void copyText(const CaptureGuideItem& item, CaptureGuideClipboard& clipboard);
    // The context menu: "Hide Item", "Show Source", a separator, "Copy Text".
    QMenu* makeContextMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    QWidget* buildPrimaryRow(QWidget* parent);
    QWidget* buildOptions(QWidget* parent);
    QWidget* buildConflictNote(QWidget* parent);
    QWidget* buildMeta(QWidget* parent);
    void respond(const CaptureGuideResponse& response);
    void fitMeta();

    CaptureGuideViewEnvironment m_environment;
    Inputs m_inputs;
    Actions m_actions;
    QWidget* m_content = nullptr;
    QBoxLayout* m_metaLayout = nullptr;
    CaptureGuideFade* m_hover;
    bool m_isFocused = false;
};

} // namespace KestraneMac
