#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactLinkSharing.h>

#include <KestraneFoundation/TaskSet.h>

#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace KestraneMac {

class ArtifactAssistantComposerModel;
class ArtifactAssistantComposerView;
class ArtifactProjectControl;
class AssistantModel;
class KestraneCircleButton;
class KestraneStatusPill;
class MacAppModel;

// What a note's heading is given besides the model.
struct ArtifactHeroSeams {
    // The main assistant, which the note's assistant card hands its conversation.
    QPointer<AssistantModel> assistant;
    // The link's creation and the clipboard; the model's and the system's when absent.
    std::optional<ArtifactLinkSharing::Operations> sharing;
    std::function<QCoro::Task<void>(Artifact)> archive;
    // Opens an address outside and answers whether a program took it; the model's when absent.
    std::function<bool(const QUrl&)> openURL;
    // The user's locale and zone when absent.
    std::optional<QLocale> locale;
    std::optional<QTimeZone> timeZone;
};

// The heading of a note's page: its kind, title with the rename entry,
// project, date, duration and status, and its actions (ask the assistant,
// copy or share its link, or share its text, and archive). Narrower than 560
// it stacks the actions under the rest. All its state is its own and starts
// empty.
//
// Object names, under "hero.": kind, title, rename, project (the control
// "artifactProject"), date, duration, status, actions, assistant, copyLink,
// shareLink, shareText (its menu items "hero.share.copy", "hero.share.email"),
// archive; the assistant sheet is the composer's.
class ArtifactHero final : public QWidget {
    Q_OBJECT

public:
    ArtifactHero(MacAppModel& model, ArtifactHeroSeams seams, Artifact artifact, bool canEdit,
                 std::function<void()> onEditTitle, QWidget* parent = nullptr);
    ~ArtifactHero() override;

    void setArtifact(const Artifact& artifact, bool canEdit);

    static QString kindTitle(const QString& type);
    static bool hasProjectControl(const QString& type);
    // "Ready", "Needs Review": each word with a capital.
    static QString statusTitle(const QString& status);

    bool usesStackedLayout() const { return m_usesStackedLayout; }
    ArtifactLinkSharing* sharing() const { return m_sharing; }
    // The share menu last opened for the link, or none.
    QMenu* shareMenu() const;
    ArtifactAssistantComposerView* assistantSheet() const;
    const QString& dateAccessibilityLabel() const { return m_dateLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void applyLayout();
    void openAssistant();
    void openShareMenu(const QString& item);
    QMenu* makeShareMenu(const QString& text, QWidget* parent);

    QPointer<MacAppModel> m_model;
    ArtifactHeroSeams m_seams;
    Artifact m_artifact;
    bool m_canEdit;
    std::function<void()> m_onEditTitle;
    bool m_usesStackedLayout = false;
    ArtifactLinkSharing* m_sharing;
    KestraneFoundation::TaskSet m_running;
    QString m_dateLabel;

    QBoxLayout* m_layout = nullptr;
    QWidget* m_identity = nullptr;
    QWidget* m_actions = nullptr;
    QLabel* m_kind = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_rename = nullptr;
    ArtifactProjectControl* m_project = nullptr;
    QLabel* m_date = nullptr;
    QWidget* m_duration = nullptr;
    QLabel* m_durationText = nullptr;
    QHBoxLayout* m_meta = nullptr;
    KestraneStatusPill* m_status = nullptr;
    QPushButton* m_assistant = nullptr;
    QPushButton* m_copyLink = nullptr;
    QPushButton* m_shareLink = nullptr;
    QToolButton* m_shareText = nullptr;
    KestraneCircleButton* m_archive = nullptr;
    QPointer<QMenu> m_shareMenu;
    std::unique_ptr<ArtifactAssistantComposerModel> m_composer;
    QPointer<ArtifactAssistantComposerView> m_assistantSheet;
};

} // namespace KestraneMac
