#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactMedia.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactCalendarLinkSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactHero.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <any>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QUrl>

class QBoxLayout;
class QDialog;
class QFrame;
class QLabel;
class QVBoxLayout;

namespace KestraneMac {

class CaptureGuideDocumentSection;
class CaptureGuideInspectorPane;
class CaptureGuideInspectorState;
class MacAppModel;

// What the detail column hands a note's page.
struct RemoteArtifactInputs {
    Artifact artifact;
    std::vector<ArtifactMedia> media;
    std::vector<ArtifactPerson> people;
    bool canEditPeople = false;
    bool canManagePeople = false;
    bool operator==(const RemoteArtifactInputs&) const = default;
};

// What a note's page is given besides the model.
struct RemoteArtifactDetailSeams {
    // The live-notes views' environment; without a coordinator the live-notes
    // block shows its placeholder.
    CaptureGuideViewEnvironment guides;
    // Makes a living note's artifact workspace; without one the page shows
    // the note's summary in its place.
    LivingArtifactWorkspaceFactory makeLivingWorkspace;
    ArtifactHeroSeams hero;
    // The recording player's media player.
    CaptureGuideSourcePlayback::PlayerFactory makePlayer = CaptureGuideSourcePlayback::mediaPlayerFactory();
    // The calendar-link sheet's calendar and web sign-in (the shell's one).
    ArtifactCalendarLinkSeams calendarLink;
};

// The field the page's text editor edits.
enum class ArtifactEditField { title, summary, context };

// The full page of a note the service holds: one scrolling column of blocks
// (offline banner, heading, recording player, living notes or summary,
// context, tasks, live notes, photos, people, processing error). The page
// keeps only which sheet is open and what is chosen; every change goes
// through the model.
//
// Object names, all under "remoteArtifact.": offline, living, summary,
// context, tasks, liveNotes, photos, people, error; the scroll area
// "remoteArtifact.document".
class RemoteArtifactDetail final : public QWidget {
    Q_OBJECT

public:
    RemoteArtifactDetail(MacAppModel& model, RemoteArtifactDetailSeams seams, RemoteArtifactInputs inputs,
                         QWidget* parent = nullptr);
    ~RemoteArtifactDetail() override;

    const RemoteArtifactInputs& inputs() const { return m_inputs; }
    // New inputs from the column: blocks whose inputs changed are made again.
    void setInputs(RemoteArtifactInputs inputs);

    // ---- Rules the blocks derive from the inputs
    static std::optional<QString> summary(const Artifact& artifact);
    static std::optional<QString> context(const Artifact& artifact);
    static std::optional<QString> processingError(const Artifact& artifact);
    static std::vector<ArtifactSpeakerAttribution> attributions(const Artifact& artifact);
    // Media of type exactly "photo" with a view address, in order.
    static std::vector<ArtifactMedia> photos(const std::vector<ArtifactMedia>& media);
    // The living workspace's inputs for the note; continuing is offered only
    // with a capture guide and the right to edit.
    static LivingArtifactWorkspaceInputs livingInputs(const Artifact& artifact, bool canEditPeople);
    static bool offersContinuation(const Artifact& artifact, bool canEditPeople);
    // Media id to address for every medium with a valid view address.
    static std::map<QString, QUrl> guideMediaURLs(const std::vector<ArtifactMedia>& media);
    // The inspector beside the page from 840 wide; below, under it at
    // min(40 % of the height, 280).
    static bool inspectorBeside(int width) { return width >= 840; }
    static int stackedInspectorHeight(int height) { return std::min(int(height * 0.4), 280); }

    // ---- View state
    const std::optional<ArtifactMedia>& selectedPhoto() const { return m_selectedPhoto; }
    void setSelectedPhoto(const std::optional<ArtifactMedia>& photo);
    const std::optional<ArtifactPerson>& selectedPerson() const { return m_selectedPerson; }
    void setSelectedPerson(const std::optional<ArtifactPerson>& person);
    bool isAddingPerson() const { return m_isAddingPerson; }
    void setAddingPerson(bool adding);
    bool isLinkingCalendar() const { return m_isLinkingCalendar; }
    void setLinkingCalendar(bool linking);
    bool isSharingMeeting() const { return m_isSharingMeeting; }
    void setSharingMeeting(bool sharing);
    const std::optional<ArtifactEditField>& editingField() const { return m_editingField; }
    void setEditingField(const std::optional<ArtifactEditField>& field);
    CaptureGuideInspectorState* inspector() const { return m_inspector; }
    CaptureGuideInspectorPane* inspectorPane() const { return m_inspectorPane; }
    bool showsInspectorBeside() const { return m_inspectorBeside; }
    ArtifactHero* hero() const;
    // The sheet the page's state opened, or none.
    QDialog* openSheet() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    void viewStateChanged();

private:
    // One block of the column, made again only when what it shows changes.
    struct Block {
        QPointer<QWidget> widget;
        std::any madeFrom;
    };
    template <class Key>
    void place(std::size_t index, const QString& name, bool shown, Key key, const std::function<QWidget*()>& make);
    void render();
    void arrange();
    void presentSheets();
    void clearSheetState();
    QWidget* editableEmpty(const QString& label, const QString& symbol, const QString& title, ArtifactEditField field,
                           const QString& name);
    void openPerson(const ArtifactPerson& person);
    CaptureGuideViewEnvironment::ImageLoader imageLoader();

    QPointer<MacAppModel> m_model;
    RemoteArtifactDetailSeams m_seams;
    RemoteArtifactInputs m_inputs;

    std::optional<ArtifactMedia> m_selectedPhoto;
    std::optional<ArtifactPerson> m_selectedPerson;
    bool m_isAddingPerson = false;
    bool m_isLinkingCalendar = false;
    bool m_isSharingMeeting = false;
    std::optional<ArtifactEditField> m_editingField;
    CaptureGuideInspectorState* m_inspector;

    QBoxLayout* m_frame = nullptr;
    QFrame* m_divider = nullptr;
    CaptureGuideInspectorPane* m_inspectorPane = nullptr;
    bool m_inspectorBeside = true;
    QPointer<QDialog> m_sheet;
    // What the open sheet shows: "photo:<id>", "person:<id>", "addPerson",
    // "calendar", "share", "edit:<field>".
    QString m_sheetKey;
    QVBoxLayout* m_column = nullptr;
    std::vector<Block> m_blocks;
    std::unique_ptr<LivingArtifactWorkspaceSlot> m_living;
};

} // namespace KestraneMac
