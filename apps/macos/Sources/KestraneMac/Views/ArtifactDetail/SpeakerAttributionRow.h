#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactTranscript.h>

#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QMenu;
class QToolButton;

namespace KestraneMac {

class MacAppModel;

// One transcript speaker no person claims: who it is thought to be, how that
// was decided, and a menu to name it from the invitees or by hand. One rename
// runs at a time (the menu waits for it), so the last choice is the one kept.
//
// Object names: "speakerRow.<speakerId>" with ".name", ".method" and ".menu";
// the menu's items "speakerRow.candidate.<index>" and "speakerRow.enterName";
// the naming dialog "speakerRow.naming" with ".field", ".save" and ".cancel".
class SpeakerAttributionRow final : public QWidget {
    Q_OBJECT

public:
    // Sends a correction; false when nothing was sent or it failed (the
    // model shows its alert then).
    using Update = std::function<QCoro::Task<bool>(Artifact artifact, QString speakerID, QString name)>;
    static Update updateThrough(MacAppModel& model);

    SpeakerAttributionRow(Artifact artifact, ArtifactSpeakerAttribution attribution, QStringList candidateNames,
                          Update update, QWidget* parent = nullptr);

    // The same speaker, newer: the texts and the menu's names follow in
    // place, so an open menu or naming dialog stays.
    void setContent(Artifact artifact, ArtifactSpeakerAttribution attribution, QStringList candidateNames);
    const QString& speakerID() const { return m_attribution.speakerId; }

    static QString displayName(const ArtifactSpeakerAttribution& attribution);
    static QString methodText(const QString& method);
    static QString menuTitle(const QString& method);

    QMenu* menu() const { return m_menu; }
    QToolButton* menuButton() const { return m_menuButton; }
    QDialog* namingDialog() const;
    bool isRenaming() const { return m_renaming; }
    // Opens the naming dialog, pre-filled with the stored name.
    void enterAnotherName();

private:
    void apply();
    void fillMenu();
    void save(const QString& name);

    Artifact m_artifact;
    ArtifactSpeakerAttribution m_attribution;
    QStringList m_candidates;
    Update m_update;
    bool m_renaming = false;
    QLabel* m_badge = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_method = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QPointer<QDialog> m_naming;
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
