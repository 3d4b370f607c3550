/*
 * Builds the meeting workspace as a header, a notes region and a dock, and keeps them in step with
 * the model. Model signals lead to the render functions, which read the model afresh, take their
 * decisions from the rules and write the widgets; user input goes to the model, and its signals
 * bring the result back. Note edits are saved after a pause, and a loop refreshes live meeting
 * state while a capture is active. Work that may outlast the view is handed to the model, so it
 * must hold the model and not the view.
 */
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>

#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>

#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneDesignSystem/KestraneToolTip.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneMac/Models/LiveMeetingTranscriptPresentation.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideDocumentSection.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorPane.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/Capture/LiveTranscriptDrawer.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceModel.h>
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>
#include <KestraneMac/Views/MeetingWorkspace/ProjectPickerPopover.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/Cancellation.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace KestraneMac {

namespace R = MeetingWorkspaceRules;

namespace {

// Each edit starts this wait anew, so it counts from the last keystroke: edits at 0 and 500 ms
// lead to one save at about 1200 ms.
constexpr auto noteSaveDelay = std::chrono::milliseconds(700);
// The pause between two refreshes, counted from the end of one to the start of the next. A slow
// refresh therefore delays the next one and never overlaps it.
constexpr auto refreshInterval = std::chrono::seconds(2);

// Puts the workspace's prefix before an object name: name("dock") gives "meetingWorkspace.dock".
// The suffix is read as Latin-1, so it must stay within that character set.
QString name(const char* suffix)
{
    return QStringLiteral("meetingWorkspace.") + QLatin1String(suffix);
}

// A strip on a rounded fill, as the dock's answer and error rows and the
// status line are drawn.
class RoundedStrip final : public QWidget {
public:
    RoundedStrip(QColor fill, QWidget* parent, std::optional<QColor> outline = std::nullopt)
        : QWidget(parent), m_fill(std::move(fill)), m_outline(std::move(outline))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on pixel centres. On the bare rectangle
        // half of the line would fall outside the widget and be cut off.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, m_fill);
        if (m_outline) {
            painter.setPen(QPen(*m_outline, 1));
            painter.drawPath(path);
        }
    }

private:
    QColor m_fill;
    std::optional<QColor> m_outline;
};

QPushButton* plainButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Tab can reach the button but a click does not move the keyboard to it, so the notes or the
    // question field keep the focus while the user clicks a control.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Sets the three palette roles that labels, buttons and text fields draw their text with, so one
// helper serves them all.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// The header's accessory look: 11.5 medium, one line, at least 28 high.
void styleAccessory(QAbstractButton* button, std::optional<int> maxWidth)
{
    button->setFont(KestraneFont::system(11.5, QFont::Medium));
    button->setMinimumHeight(28);
    // Without a maximum the button grows with its text. The project button passes one because a
    // project's name can be of any length.
    if (maxWidth)
        button->setMaximumWidth(*maxWidth);
    setTextColour(button, KestraneColor::textPrimary());
}

// A status line that starts out empty; showStatus() fills it and decides whether it shows. The
// parent matters for the guide's label, because renderNotes() finds the guide's column through it.
QLabel* statusLabel(QWidget* parent, const QString& objectName)
{
    auto* label = ScreenParts::wrappedLabel(QString(), KestraneFont::system(12, QFont::Medium), KestraneColor::textSecondary(),
                                            objectName, parent);
    label->setContentsMargins(12, 8, 12, 8);
    // A label does not paint its background by default, so without this the Window colour set
    // below would not be seen.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, KestraneColor::warningBackground());
    label->setPalette(palette);
    return label;
}

void showStatus(QLabel* label, const std::optional<R::StatusLine>& status, bool isActive)
{
    // Shows only with an active capture and a status at hand. When the status is gone the old text
    // stays in the hidden label and is replaced before the label shows again, since a visible
    // label needs a status.
    label->setVisible(isActive && status);
    if (status)
        label->setText(status->text);
}

} // namespace

// The rows below the heard voices, in a fixed order: the listening hint while no voice is known,
// the calendar candidates, then one of the two Google Meet rows. The last always comes, so the
// result is never empty.
std::vector<MeetingWorkspaceView::IdentificationRow>
speakerIdentificationRows(bool usesChrome, bool hasIdentities, const QStringList& calendarCandidates,
                          const QStringList& speakers)
{
    std::vector<MeetingWorkspaceView::IdentificationRow> rows;
    if (!hasIdentities)
        rows.push_back({QStringLiteral("waveform"), QStringLiteral("Listening for people"),
                        QStringLiteral("Kestrane will keep a stable color for each voice it hears.")});
    // The row appears when at least one candidate has not been heard, but it lists all candidates,
    // including those who have spoken.
    if (R::showsCalendarCandidates(calendarCandidates, speakers))
        rows.push_back({QStringLiteral("calendar"), QStringLiteral("Calendar candidates"),
                        calendarCandidates.join(QStringLiteral(", "))
                            + QStringLiteral(" — attendance alone does not identify a voice.")});
    if (usesChrome)
        rows.push_back({QStringLiteral("checkmark.circle.fill"), QStringLiteral("Google Meet names connected"),
                        QStringLiteral("Visible Google Meet speaker names and timestamps improve attribution.")});
    else
        rows.push_back({QStringLiteral("puzzlepiece.extension"), QStringLiteral("Chrome companion optional"),
                        QStringLiteral("In Google Meet on Chrome, the companion adds visible speaker names and timestamps.")});
    return rows;
}

// The order matters here: the widgets are built first, then the remembered values are taken, then
// the signals are connected, and only after that is everything rendered. The handlers use the
// widgets without checking for null, so no signal may arrive before they exist.
MeetingWorkspaceView::MeetingWorkspaceView(MeetingWorkspaceModel& model, Seams seams, QWidget* parent)
    : QWidget(parent), m_model(model), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("meetingWorkspace"));
    setMinimumSize(400, 640);
    m_inspectorState = new CaptureGuideInspectorState(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The three builders append to the column just created, so the order of these calls is the
    // order from top to bottom.
    buildHeader();
    buildNotesRegion();
    buildDock();

    // The change handlers compare against these values. Taking them before the signals are
    // connected keeps the first signal from treating an unchanged note or title as an edit and
    // saving it.
    m_wasActive = R::isActive(m_model.phase());
    m_lastNote = m_model.note();
    m_lastTitle = m_model.title();

    connect(&m_model, &MeetingWorkspaceModel::phaseChanged, this, &MeetingWorkspaceView::phaseChanged);
    connect(&m_model, &MeetingWorkspaceModel::noteChanged, this, &MeetingWorkspaceView::noteChanged);
    connect(&m_model, &MeetingWorkspaceModel::titleChanged, this, &MeetingWorkspaceView::titleChanged);
    connect(&m_model, &MeetingWorkspaceModel::meetingWorkspaceNoteChanged, this, &MeetingWorkspaceView::modelNoteChanged);
    connect(&m_model, &MeetingWorkspaceModel::liveMeetingArtifactIDChanged, this, &MeetingWorkspaceView::restartRefreshLoop);
    // The loop works because these signals share one signature, which gives their member pointers
    // one type. A signal with arguments would need a connection of its own.
    for (auto signal : {&MeetingWorkspaceModel::modeChanged, &MeetingWorkspaceModel::projectIDChanged,
                        &MeetingWorkspaceModel::projectsChanged, &MeetingWorkspaceModel::meetSpeakerChanged,
                        &MeetingWorkspaceModel::captureContextChanged})
        connect(&m_model, signal, this, &MeetingWorkspaceView::renderHeader);
    connect(&m_model, &MeetingWorkspaceModel::microphoneChanged, this, &MeetingWorkspaceView::rebuildMicrophoneMenu);
    // The transcription status feeds both the status line of the notes and the drawer in the dock,
    // so it is connected here and again below.
    for (auto signal : {&MeetingWorkspaceModel::livingStateChanged, &MeetingWorkspaceModel::transcriptionStatusChanged})
        connect(&m_model, signal, this, &MeetingWorkspaceView::renderNotes);
    for (auto signal : {&MeetingWorkspaceModel::transcriptSegmentsChanged, &MeetingWorkspaceModel::transcriptionStatusChanged,
                        &MeetingWorkspaceModel::assistantChanged})
        connect(&m_model, signal, this, &MeetingWorkspaceView::renderDock);
    connect(m_inspectorState, &CaptureGuideInspectorState::isPresentedChanged, this, [this] {
        // Does nothing when the state turns to not presented, when a sheet is already open, or
        // when there is no guide coordinator to show. The first case also ends the call that the
        // sheet's own closing causes below.
        if (!m_inspectorState->isPresented() || m_inspector || m_seams.guides.coordinator.isNull())
            return;
        auto* sheet = new QDialog(this);
        sheet->setObjectName(name("inspector"));
        sheet->setWindowTitle(QStringLiteral("Inspector"));
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setMinimumHeight(420);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        // Escape and the window's close end the sheet as its own close does,
        // so that the next source opens it again.
        connect(sheet, &QDialog::finished, this, [this] {
            // Both values are reset whichever way the sheet ends. If the state stayed presented,
            // the next request would be no change, and nothing would open.
            m_inspectorState->setTarget(std::nullopt);
            m_inspectorState->setPresented(false);
        });
        // The pane takes the capture id as it is at this moment; an open sheet does not follow a
        // later change. A missing id is passed as an empty string.
        layout->addWidget(new CaptureGuideInspectorPane(m_seams.guides, m_model.liveNotesCaptureID().value_or(QString()),
                                                        m_inspectorState, [sheet] { sheet->close(); }, 520, sheet));
        KestraneSheetKeys::install(sheet, nullptr);
        m_inspector = sheet;
        sheet->open();
    });

    auto* backShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), this);
    // Limits the shortcut to when the keyboard is in the workspace or one of its children, so it
    // does not act from other parts of the window.
    backShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(backShortcut, &QShortcut::activated, this, &MeetingWorkspaceView::back);

    // The view's own clock for the capture timer. renderDock() starts it only when no shared
    // ticker was given, and stops it with the transport controls.
    m_tick = new QTimer(this);
    m_tick->setObjectName(name("tick"));
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &MeetingWorkspaceView::refreshTimer);
    if (m_seams.ticker)
        connect(m_seams.ticker.data(), &CaptureElapsedTicker::ticked, this, &MeetingWorkspaceView::refreshTimer);

    // Arguments given through the seams replace those of the process, so the preview flag can be
    // set without starting the application with it.
    const QStringList arguments = m_seams.arguments.value_or(QCoreApplication::arguments());
    if (arguments.contains(QStringLiteral("--ui-preview-live-transcript-expanded")))
        m_showsLiveTranscript = true;
    rebuildMicrophoneMenu();
    render();
    // The notes canvas takes the keyboard once the workspace is on screen.
    QTimer::singleShot(0, this, [this] {
        if (m_canvas->isVisible())
            m_canvas->setFocus(Qt::OtherFocusReason);
    });
    // Comes last because the loop runs its first step at once. Without an active capture it ends
    // right there, and phaseChanged() starts it again later.
    restartRefreshLoop();
}

// Stops the loop first, so that it returns at its next check without touching the view. A note
// still waiting for its pause is then saved at once, through the model, which outlives this
// object.
MeetingWorkspaceView::~MeetingWorkspaceView()
{
    if (m_refreshStop)
        m_refreshStop->request_stop();
    flushPendingSave();
}

QDialog* MeetingWorkspaceView::personalNoteSheet() const
{
    return m_personalNote;
}

NewProjectSheet* MeetingWorkspaceView::newProjectSheet() const
{
    return m_newProject;
}

ProjectPickerPopover* MeetingWorkspaceView::projectPicker() const
{
    return m_projectPicker;
}

// ---- Header

void MeetingWorkspaceView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(name("header"));
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(20, 6, 20, 8);
    rows->setSpacing(8);

    auto* backRow = new QHBoxLayout;
    auto* back = plainButton(name("back"), header);
    back->setIcon(KestraneSymbol::icon(QStringLiteral("chevron.left")));
    back->setText(QStringLiteral("Back"));
    back->setFont(KestraneFont::system(12.5, QFont::Medium));
    back->setToolTip(QStringLiteral("Returns to the main Kestrane workspace without ending capture"));
    back->setAccessibleDescription(back->toolTip());
    setTextColour(back, KestraneColor::interactiveQuiet());
    connect(back, &QPushButton::clicked, this, &MeetingWorkspaceView::back);
    backRow->addWidget(back);
    backRow->addStretch(1);
    rows->addLayout(backRow);

    m_title = new QLineEdit(header);
    m_title->setObjectName(name("title"));
    m_title->setPlaceholderText(QStringLiteral("Meeting title"));
    m_title->setFrame(false);
    m_title->setFont(KestraneFont::system(24, QFont::Bold));
    m_title->setAccessibleName(QStringLiteral("Meeting title"));
    setTextColour(m_title, KestraneColor::textHeading());
    // Listens to textEdited, which reports the user's typing but not setText(). Titles written
    // here by the render functions are therefore not sent back to the model as edits.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setTitle(text); });
    rows->addWidget(m_title);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    m_project = plainButton(name("project"), header);
    styleAccessory(m_project, 150);
    m_project->setAccessibleDescription(QStringLiteral("Assigns this meeting to one of your Projects"));
    connect(m_project, &QPushButton::clicked, this, &MeetingWorkspaceView::openProjectPicker);
    controls->addWidget(m_project);

    m_audio = new QToolButton(header);
    m_audio->setObjectName(name("audio"));
    m_audio->setAutoRaise(true);
    m_audio->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_audio->setIcon(KestraneSymbol::icon(QStringLiteral("mic")));
    m_audio->setText(QStringLiteral("Audio"));
    // The menu opens on a plain click, so the button has no click action of its own.
    m_audio->setPopupMode(QToolButton::InstantPopup);
    m_audio->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    styleAccessory(m_audio, std::nullopt);
    m_audioMenu = new QMenu(m_audio);
    m_audioMenu->setObjectName(name("audio.menu"));
    m_audio->setMenu(m_audioMenu);
    controls->addWidget(m_audio);

    m_names = plainButton(name("names"), header);
    m_names->setText(QStringLiteral("Names"));
    styleAccessory(m_names, std::nullopt);
    m_names->setAccessibleDescription(QStringLiteral("Explains how Kestrane identifies each speaker"));
    connect(m_names, &QPushButton::clicked, this, &MeetingWorkspaceView::toggleIdentificationDetails);
    controls->addWidget(m_names);
    controls->addStretch(1);
    rows->addLayout(controls);
    layout()->addWidget(header);
}

void MeetingWorkspaceView::renderHeader()
{
    // Writes the text only when it differs, because setText() moves the cursor to the end and
    // would disturb someone typing in the middle of the title.
    if (m_title->text() != m_model.title())
        m_title->setText(m_model.title());
    // A continued living capture keeps its title.
    m_title->setEnabled(!m_model.continuationArtifactID());

    const auto projects = m_model.projects();
    const auto label = R::projectButtonLabel(m_model.projectID(), projects);
    // Qt reads an ampersand in the text of a button or menu as a shortcut marker. Project names
    // are free text, so they go through literal(); the device names in the microphone menu do the
    // same.
    m_project->setText(KestraneMnemonicText::literal(label.title));
    m_project->setIcon(KestraneSymbol::icon(label.symbol));
    m_project->setProperty("symbol", label.symbol);
    // Takes the name from projectName() and not from the button's label. With no project chosen
    // the button reads "Project", while its accessible name says "Project. My notes".
    m_project->setAccessibleName(QStringLiteral("Project. ") + R::projectName(m_model.projectID(), projects));
    m_project->setEnabled(R::projectButtonEnabled(m_model.phase(), m_model.hasPinnedLivingCaptureIdentity()));

    const auto resolved = m_model.resolvedMicrophoneName();
    KestraneToolTip::setPlain(m_audio, resolved.value_or(QStringLiteral("System default microphone")));
    m_audio->setAccessibleName(QStringLiteral("Microphone. ") + resolved.value_or(QStringLiteral("System default")));
    m_audio->setEnabled(R::microphoneMenuEnabled(m_model.phase()));

    // Freshness is judged against the model's clock when the header renders, and one result
    // decides both the icon and the caption, so the two cannot disagree.
    const bool usesChrome = R::identificationUsesChrome(m_model.latestMeetObservationAt(), m_model.now());
    const QString symbol = usesChrome ? QStringLiteral("person.wave.2.fill") : QStringLiteral("person.2");
    m_names->setIcon(KestraneSymbol::icon(symbol));
    m_names->setProperty("symbol", symbol);
    const QString caption = R::identificationTitle(m_model.mode(), usesChrome, m_model.latestMeetSpeakerName());
    KestraneToolTip::setPlain(m_names, caption);
    m_names->setAccessibleName(caption);
}

void MeetingWorkspaceView::rebuildMicrophoneMenu()
{
    // The menu is built anew each time. clear() deletes the actions the menu owns, and their
    // connections go with them, so repeated rebuilds leave no stale entries.
    m_audioMenu->clear();
    const auto selected = m_model.selectedMicrophoneID();
    auto* systemDefault = m_audioMenu->addAction(QStringLiteral("System Default"));
    systemDefault->setObjectName(name("audio.systemDefault"));
    systemDefault->setCheckable(true);
    // No selection means the system's default device. If the selected device is not in the list,
    // neither this entry nor any device is checked.
    systemDefault->setChecked(!selected);
    connect(systemDefault, &QAction::triggered, this, [this] { m_model.selectMicrophone(std::nullopt); });
    const auto devices = m_model.microphoneDevices();
    if (!devices.empty())
        m_audioMenu->addSeparator();
    for (const auto& device : devices) {
        auto* action = m_audioMenu->addAction(KestraneMnemonicText::literal(device.name));
        action->setObjectName(name("audio.device.") + device.id);
        action->setCheckable(true);
        action->setChecked(selected && *selected == device.id);
        // The id is copied into the handler because `device` ends with the loop, long before the
        // action is triggered.
        connect(action, &QAction::triggered, this, [this, id = device.id] { m_model.selectMicrophone(id); });
    }
    // The tooltip and accessible name of the audio button depend on the microphone too, so this
    // handler also covers the header.
    renderHeader();
}

// Opens the explanation below the Names button, or closes it if it is open. The rows are read from
// the model once, on opening, and are not updated while it shows.
void MeetingWorkspaceView::toggleIdentificationDetails()
{
    if (m_identification) {
        m_identification->close();
        return;
    }
    auto* popover = new QWidget(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("speakerIdentification"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedWidth(340);
    popover->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(ScreenParts::label(QStringLiteral("Know who said what"), KestraneFont::system(17, QFont::Bold),
                                         KestraneColor::textHeading(), QStringLiteral("speakerIdentification.title"), popover));
    // Adds one row of symbol, title and detail. Voices and the general rows both use it, and the
    // object names of the two texts derive from the row's own.
    auto addRow = [popover, column](const QString& symbol, const QString& title, const QString& detail, const QColor& tint,
                                    const QString& objectName) {
        auto* row = new QWidget(popover);
        row->setObjectName(objectName);
        row->setAccessibleName(title + QStringLiteral(". ") + detail);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* icon = ScreenParts::symbol(symbol, 13, tint, row);
        icon->setFixedWidth(26);
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(ScreenParts::label(title, KestraneFont::system(12.5, QFont::DemiBold), KestraneColor::textPrimary(),
                                            objectName + QStringLiteral(".title"), row));
        texts->addWidget(ScreenParts::wrappedLabel(detail, KestraneFont::system(10.5), KestraneColor::textSecondary(),
                                                   objectName + QStringLiteral(".detail"), row));
        layout->addLayout(texts, 1);
        column->addWidget(row);
    };
    const auto identities = LiveMeetingTranscriptPresentation::identities(m_model.transcriptSegments());
    QStringList speakers;
    // Collects the speakers' names while adding their rows, because the general rows below need
    // them to tell whether a calendar candidate has been heard.
    for (const auto& identity : identities) {
        speakers << identity.speaker;
        QColor dot;
        // Maps the colour role chosen for the speaker to the design system's colour. There is no
        // default case, so a role added later needs a line here to get a colour.
        switch (LiveMeetingSpeakerColors::forSpeaker(identity.speakerID, identity.source)) {
        case LiveMeetingSpeakerColor::interactiveQuiet: dot = KestraneColor::interactiveQuiet(); break;
        case LiveMeetingSpeakerColor::recording: dot = KestraneColor::recording(); break;
        case LiveMeetingSpeakerColor::warningFill: dot = KestraneColor::warningFill(); break;
        case LiveMeetingSpeakerColor::destructive: dot = KestraneColor::destructive(); break;
        }
        addRow(QStringLiteral("circle.fill"), identity.speaker,
               LiveMeetingTranscriptPresentation::confidenceText(identity.attributionScore, identity.attributionMethod,
                                                                  identity.source),
               dot, QStringLiteral("speakerIdentification.speaker.") + identity.speakerID);
    }
    const bool usesChrome = R::identificationUsesChrome(m_model.latestMeetObservationAt(), m_model.now());
    // Numbers the rows that are present, not the kinds of row. With no voice and no candidates,
    // row0 is the listening hint and row1 the Google Meet row.
    int index = 0;
    for (const auto& row : speakerIdentificationRows(usesChrome, !identities.empty(),
                                                     R::calendarCandidateNames(m_model.captureContext()), speakers))
        addRow(row.symbol, row.title, row.detail, KestraneColor::interactiveFill(),
               QStringLiteral("speakerIdentification.row%1").arg(index++));
    column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.55, popover));
    column->addWidget(ScreenParts::wrappedLabel(
        QStringLiteral("Each color stays with the same voice throughout this meeting. A score is evidence, not a guess: "
                       "calendar attendance suggests, while your microphone and timestamp-matched Meet names confirm."),
        KestraneFont::system(11), KestraneColor::textSecondary(), QStringLiteral("speakerIdentification.footnote"), popover));
    m_identification = popover;
    popover->adjustSize();
    // A popup is a window of its own, so its place has to be given in screen coordinates: the
    // lower left corner of the button.
    popover->move(m_names->mapToGlobal(QPoint(0, m_names->height())));
    popover->show();
}

// ---- Project choice

void MeetingWorkspaceView::openProjectPicker()
{
    m_projectSearch.clear();
    if (m_projectPicker) {
        m_projectPicker->close();
        return;
    }
    ProjectPickerPopover::Actions actions;
    // The actions only pass the user's choice on. The button's new text comes back through the
    // model's signals and renderHeader().
    actions.onSelect = [this](std::optional<QString> id) { m_model.chooseCaptureProject(id); };
    actions.onCreate = [this] { openNewProject(); };
    actions.onSearchChanged = [this](const QString& text) { m_projectSearch = text; };
    m_projectPicker = new ProjectPickerPopover(m_model.projects(), m_model.projectID(), m_projectSearch, std::move(actions), this);
    m_projectPicker->adjustSize();
    m_projectPicker->move(m_project->mapToGlobal(QPoint(0, m_project->height())));
    m_projectPicker->show();
}

void MeetingWorkspaceView::openNewProject()
{
    m_newProjectName.clear();
    if (m_newProject)
        return;
    NewProjectSheet::Actions actions;
    // There is nothing to undo on cancel, since the name is emptied whenever the sheet is asked
    // for and nothing was sent.
    actions.onCancel = [] {};
    actions.onCreate = [this] { createProject(); };
    actions.onNameChanged = [this](const QString& text) { m_newProjectName = text; };
    auto* sheet = new NewProjectSheet(m_newProjectName, m_model.isLoadingProjects(), std::move(actions), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet is the connection's context, so the connection ends when the sheet is deleted and
    // the handler cannot reach a sheet that is gone.
    connect(&m_model, &MeetingWorkspaceModel::projectsChanged, sheet,
            [this, sheet] { sheet->setCreating(m_model.isLoadingProjects()); });
    m_newProject = sheet;
    sheet->open();
}

// Closes the sheet and asks the model for the project without waiting for the answer. A name of
// nothing but whitespace returns early and leaves the sheet open.
void MeetingWorkspaceView::createProject()
{
    const QString trimmed = KestraneTextCharacters::trimmedWhitespace(m_newProjectName);
    if (trimmed.isEmpty())
        return;
    if (m_newProject)
        m_newProject->accept();
    // The answer files the project only under the capture that asked for it,
    // even when this workspace is gone by then.
    MeetingWorkspaceModel* model = &m_model;
    // The epoch is read before the request. If another capture has taken over when the answer
    // comes, the two numbers differ; the project then exists but is not assigned to the capture
    // that is now current.
    const std::uint64_t epoch = m_model.captureEpoch();
    // The lambda has no captures on purpose. A coroutine's frame keeps its parameters but not the
    // lambda object it was started from, so captured values would be gone after the first
    // suspension. The model, the name and the epoch are therefore passed as arguments.
    m_model.keep([](MeetingWorkspaceModel* model, QString name, std::uint64_t epoch) -> QCoro::Task<void> {
        const auto project = co_await model->createProject(std::move(name));
        if (project && model->captureEpoch() == epoch)
            model->chooseCaptureProject(project->projectId);
    }(model, trimmed, epoch));
}

// ---- Notes region

void MeetingWorkspaceView::buildNotesRegion()
{
    m_notes = new QStackedWidget(this);
    m_notes->setObjectName(name("notes"));

    // Legacy form: the switch, then the live-notes guide, its placeholder or the canvas.
    m_legacy = new QWidget(m_notes);
    auto* legacy = new QVBoxLayout(m_legacy);
    legacy->setContentsMargins(0, 8, 0, 0);
    legacy->setSpacing(12);
    m_segments = new QWidget(m_legacy);
    m_segments->setFixedWidth(260);
    m_segments->setAccessibleName(QStringLiteral("Capture document"));
    auto* segments = new QHBoxLayout(m_segments);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto makeSegment = [this, segments](ActiveDocument document, const char* objectName) {
        auto* button = new QPushButton(R::label(document), m_segments);
        button->setObjectName(name(objectName));
        button->setCheckable(true);
        // Buttons with the same parent become exclusive, so checking one segment unchecks the
        // other. Both must stay children of the same widget.
        button->setAutoExclusive(true);
        // Stores the choice in the view and renders again. The choice is kept when the capture
        // ends, though legacyNotesContent() then ignores it.
        connect(button, &QPushButton::clicked, this, [this, document] {
            m_activeDocument = document;
            renderNotes();
        });
        segments->addWidget(button);
        return button;
    };
    m_liveNotesSegment = makeSegment(ActiveDocument::liveNotes, "document.liveNotes");
    m_myNotesSegment = makeSegment(ActiveDocument::myNotes, "document.myNotes");
    legacy->addWidget(m_segments, 0, Qt::AlignHCenter);

    m_legacyContent = new QStackedWidget(m_legacy);
    m_guidePage = new QScrollArea(m_legacyContent);
    auto* guideScroll = static_cast<QScrollArea*>(m_guidePage);
    guideScroll->setWidgetResizable(true);
    guideScroll->setFrameShape(QFrame::NoFrame);
    auto* guideColumn = new QWidget(guideScroll);
    auto* guideLayout = new QVBoxLayout(guideColumn);
    guideLayout->setContentsMargins(20, 0, 20, 12);
    guideLayout->setSpacing(12);
    // Must stay a direct child of this column: renderNotes() reaches the column and its layout
    // through the label's parent to insert the guide section below it.
    m_guideStatus = statusLabel(guideColumn, name("status"));
    guideLayout->addWidget(m_guideStatus);
    guideLayout->addStretch(1);
    guideScroll->setWidget(guideColumn);
    m_legacyContent->addWidget(m_guidePage);

    m_placeholder = new QWidget(m_legacyContent);
    m_placeholder->setObjectName(name("liveNotesPlaceholder"));
    auto* placeholder = new QVBoxLayout(m_placeholder);
    placeholder->addStretch(1);
    placeholder->addWidget(ScreenParts::symbol(QStringLiteral("sparkles"), 28, KestraneColor::textSecondary(), m_placeholder),
                           0, Qt::AlignHCenter);
    auto* placeholderTitle = ScreenParts::label(QStringLiteral("Starting Live notes"), KestraneFont::system(15, QFont::DemiBold),
                                                KestraneColor::textPrimary(), name("liveNotesPlaceholder.title"), m_placeholder);
    placeholderTitle->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(placeholderTitle);
    auto* placeholderText = ScreenParts::wrappedLabel(QStringLiteral("Recording is safe on this Mac while Kestrane connects."),
                                                      KestraneFont::system(12), KestraneColor::textSecondary(),
                                                      name("liveNotesPlaceholder.description"), m_placeholder);
    placeholderText->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(placeholderText);
    auto* progress = new QProgressBar(m_placeholder);
    progress->setObjectName(name("liveNotesPlaceholder.progress"));
    // A range from 0 to 0 makes the bar run without an end, as the time to connect is not known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(80, 4);
    placeholder->addWidget(progress, 0, Qt::AlignHCenter);
    placeholder->addStretch(1);
    m_legacyContent->addWidget(m_placeholder);

    m_canvas = new QPlainTextEdit(m_legacyContent);
    m_canvas->setObjectName(name("canvas"));
    m_canvas->setFrameShape(QFrame::NoFrame);
    m_canvas->setFont(KestraneFont::system(14));
    m_canvas->setAccessibleName(QStringLiteral("My meeting notes"));
    m_canvas->setAccessibleDescription(QStringLiteral("Click anywhere in the notes canvas to continue writing"));
    m_canvas->setContentsMargins(20, 12, 20, 12);
    m_canvas->document()->setDocumentMargin(16);
    setTextColour(m_canvas, KestraneColor::textPrimary());
    // Fires for text set by the program as well as for typing. renderNotes() raises
    // m_editingCanvas around its own writes so that canvasEdited() can tell the two apart.
    connect(m_canvas, &QPlainTextEdit::textChanged, this, &MeetingWorkspaceView::canvasEdited);
    m_legacyContent->addWidget(m_canvas);
    legacy->addWidget(m_legacyContent, 1);
    m_notes->addWidget(m_legacy);

    // Living form: the status and "My notes" above the living artifact workspace.
    m_livingPage = new QWidget(m_notes);
    m_livingPage->setObjectName(name("living"));
    auto* living = new QVBoxLayout(m_livingPage);
    living->setContentsMargins(0, 0, 0, 0);
    living->setSpacing(0);
    auto* livingHeader = new QHBoxLayout;
    livingHeader->setContentsMargins(20, 8, 20, 0);
    m_livingStatus = statusLabel(m_livingPage, name("living.status"));
    livingHeader->addWidget(m_livingStatus, 1);
    livingHeader->addStretch(0);
    m_openMyNotes = plainButton(name("openMyNotes"), m_livingPage);
    m_openMyNotes->setText(QStringLiteral("My notes"));
    m_openMyNotes->setIcon(KestraneSymbol::icon(QStringLiteral("square.and.pencil")));
    connect(m_openMyNotes, &QPushButton::clicked, this, &MeetingWorkspaceView::showPersonalNote);
    livingHeader->addWidget(m_openMyNotes);
    living->addLayout(livingHeader);
    m_notes->addWidget(m_livingPage);
    layout()->addWidget(m_notes);
    // Gives the notes all the height that is left, while the header and the dock keep their own.
    static_cast<QVBoxLayout*>(layout())->setStretchFactor(m_notes, 1);
}

// Chooses the living or the legacy form from the model's present state and updates the chosen
// page. It runs on many signals, so it keeps existing child views as long as they still fit and
// rebuilds them only when their identity changes.
void MeetingWorkspaceView::renderNotes()
{
    const bool active = R::isActive(m_model.phase());
    const auto status = R::statusLine(m_model.transcriptionStatus());
    R::LivingNotesInputs inputs;
    inputs.livingCapturesEnabled = m_model.livingCapturesEnabled();
    inputs.liveMeetingArtifactID = m_model.liveMeetingArtifactID();
    inputs.continuationCaptureID = m_model.continuationCaptureID();
    inputs.continuationArtifactID = m_model.continuationArtifactID();
    inputs.profileUserID = m_model.profileUserID();
    inputs.liveNotesCaptureID = m_model.liveNotesCaptureID();
    // Without a factory for the living workspace the legacy form shows, whatever the inputs say.
    const auto target = m_seams.makeLivingWorkspace ? R::livingNotesTarget(inputs) : std::nullopt;

    if (target) {
        // A change of artifact, capture or creator needs a new workspace. This includes a capture
        // id that arrives later: a target that had none differs from one that has it, and the
        // workspace is built again.
        if (!m_living || target != m_livingTarget) {
            if (m_living)
                delete m_living->widget();
            // These values are read at creation. Of them, the recording state and the project are
            // brought up to date below on each render; a new action version alone does not lead to
            // a rebuild.
            LivingArtifactWorkspaceInputs living{target->artifactID, target->captureID, target->creatorID,
                                                 m_model.livingActionVersionID(), m_model.projectID(), active};
            m_living = m_seams.makeLivingWorkspace(living, m_livingPage);
            m_livingPage->layout()->addWidget(m_living->widget());
            static_cast<QVBoxLayout*>(m_livingPage->layout())->setStretchFactor(m_living->widget(), 1);
            m_livingTarget = target;
        }
        m_living->setRecording(active);
        m_living->setProjectID(m_model.projectID());
        showStatus(m_livingStatus, status, active);
        m_openMyNotes->setVisible(active);
        m_notes->setCurrentWidget(m_livingPage);
        // Returning here leaves the legacy page as it was. Its canvas is compared with the note
        // when it is next shown.
        return;
    }
    if (m_living) {
        // The widget is deleted while m_living can still name it. Forgetting the target as well
        // makes a later return to the same artifact build a new workspace.
        delete m_living->widget();
        m_living.reset();
        m_livingTarget.reset();
    }
    m_notes->setCurrentWidget(m_legacy);
    m_segments->setVisible(active);
    m_liveNotesSegment->setChecked(m_activeDocument == ActiveDocument::liveNotes);
    m_myNotesSegment->setChecked(m_activeDocument == ActiveDocument::myNotes);
    const auto liveNotesCaptureID = m_model.liveNotesCaptureID();
    auto content = R::legacyNotesContent(active, m_activeDocument, m_model.liveMeetingArtifactID(), liveNotesCaptureID);
    // Without the live-notes views the guide cannot show; its placeholder does.
    if (content == R::LegacyNotesContent::liveNotesGuide && m_seams.guides.coordinator.isNull())
        content = R::LegacyNotesContent::liveNotesPlaceholder;
    switch (content) {
    case R::LegacyNotesContent::canvas:
        // Replacing the text resets the cursor and the undo history, so it is done only when the
        // model holds something else. During typing both are equal and the canvas is left alone.
        if (m_canvas->toPlainText() != m_model.note()) {
            m_editingCanvas = true;
            m_canvas->setPlainText(m_model.note());
            m_editingCanvas = false;
        }
        m_legacyContent->setCurrentWidget(m_canvas);
        break;
    case R::LegacyNotesContent::liveNotesGuide: {
        // The active flag can be fixed to true, because the rules choose the guide only while the
        // capture is active.
        showStatus(m_guideStatus, status, true);
        // The section belongs to one capture. It is kept across renders and replaced when the
        // capture id changes; the id is set here, since the guide is not chosen without it.
        if (!m_guideSection || m_guideCaptureID != *liveNotesCaptureID) {
            delete m_guideSection;
            m_guideCaptureID = *liveNotesCaptureID;
            m_guideSection = new CaptureGuideDocumentSection(m_seams.guides, m_guideCaptureID, m_inspectorState,
                                                             m_guideStatus->parentWidget());
            // Position 1 lies between the status label and the stretch, so the section stands
            // below the status and the stretch stays at the end.
            static_cast<QVBoxLayout*>(m_guideStatus->parentWidget()->layout())->insertWidget(1, m_guideSection);
        }
        m_legacyContent->setCurrentWidget(m_guidePage);
        break;
    }
    case R::LegacyNotesContent::liveNotesPlaceholder:
        m_legacyContent->setCurrentWidget(m_placeholder);
        break;
    }
}

// Takes the user's typing into the model at once and only delays writing the recovery record. Text
// that renderNotes() puts into the canvas returns early, as it came from the model.
void MeetingWorkspaceView::canvasEdited()
{
    if (m_editingCanvas)
        return;
    const QString text = m_canvas->toPlainText();
    // The canvas writes both notes at once, so the note watcher schedules
    // nothing; the recovery record is brought up to date after a pause.
    m_lastNote = text;
    m_model.setNote(text);
    m_model.setMeetingWorkspaceNote(text);
    MeetingWorkspaceModel* model = &m_model;
    // The saved function holds the model and not the view, because the destructor may hand it over
    // as the view goes away. It reads the note when it runs, so it needs no copy of the text.
    scheduleSave([model] { return model->persistActiveCaptureRecovery(); });
}

void MeetingWorkspaceView::showPersonalNote()
{
    // One sheet at most: a second request shows the open one again. A finished sheet is deleted,
    // so the next request builds a new editor from the current note.
    if (m_personalNote) {
        m_personalNote->show();
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName(name("personalNote"));
    sheet->setWindowTitle(QStringLiteral("My notes"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setMinimumSize(480, 360);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* top = new QHBoxLayout;
    top->addWidget(ScreenParts::label(QStringLiteral("My notes"), KestraneFont::system(17, QFont::Bold),
                                      KestraneColor::textHeading(), name("personalNote.title"), sheet));
    top->addStretch(1);
    auto* done = ScreenParts::quietButton(QStringLiteral("Done"), name("personalNote.done"), sheet);
    top->addWidget(done);
    column->addLayout(top);
    // The text is set in the constructor, before textChanged is connected, so opening the sheet
    // does not count as an edit.
    auto* editor = new QPlainTextEdit(m_model.note(), sheet);
    editor->setObjectName(name("personalNote.editor"));
    editor->setAccessibleName(QStringLiteral("My capture notes"));
    column->addWidget(editor, 1);
    // The sheet writes the capture's note alone; the note watcher saves it.
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] { m_model.setNote(editor->toPlainText()); });
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    // The note opens where the user left off; Ctrl+Return is Done.
    KestraneSheetKeys::install(sheet, done);
    // What is typed is the capture's note at once: Escape loses nothing.
    KestraneSheetKeys::letEscapeClose(sheet);
    m_personalNote = sheet;
    sheet->open();
}

// ---- Note and title synchronisation

void MeetingWorkspaceView::noteChanged()
{
    const QString note = m_model.note();
    if (note == m_lastNote)
        return;
    m_lastNote = note;
    // A note equal to the workspace's note has nothing to save. This also ends the round trip when
    // modelNoteChanged() has just copied the one into the other.
    if (note != m_model.meetingWorkspaceNote()) {
        MeetingWorkspaceModel* model = &m_model;
        // The text is copied into the function, so the save writes this note even if the model's
        // note has moved on or the view is gone.
        scheduleSave([model, note] { return model->saveMeetingWorkspaceNote(note); });
    }
    renderNotes();
}

void MeetingWorkspaceView::titleChanged()
{
    const QString title = m_model.title();
    if (title == m_lastTitle)
        return;
    m_lastTitle = title;
    // Skipped when the title was typed in this field, so the cursor stays where the user has it.
    if (m_title->text() != title)
        m_title->setText(title);
    // The title is written without the pause that notes get, and the model keeps the task, so the
    // write does not depend on this view staying open.
    m_model.keep(m_model.persistActiveCaptureRecovery());
}

void MeetingWorkspaceView::modelNoteChanged()
{
    // The capture's note leads while it records; the model's note otherwise.
    if (R::isActive(m_model.phase()))
        return;
    const QString note = m_model.meetingWorkspaceNote();
    // Writes only on a difference, so that the two notes do not keep setting each other off.
    if (m_model.note() != note)
        m_model.setNote(note);
}

// Keeps one waiting save. A newer one takes the place of the older, whose wait is stopped, so only
// the last function given here runs. It must not refer to the view, because it can run as late as
// the destructor.
void MeetingWorkspaceView::scheduleSave(std::function<QCoro::Task<void>()> save)
{
    m_pendingSave = std::move(save);
    // Notes the capture this text belongs to. flushPendingSave() compares it with the epoch at the
    // time of saving.
    m_pendingSaveEpoch = m_model.captureEpoch();
    if (m_debounceStop)
        m_debounceStop->request_stop();
    m_debounceStop = std::make_unique<std::stop_source>();
    m_debounceTask = runDebounce(m_debounceStop->get_token());
}

// Waits for the pause and then saves, unless it was stopped meanwhile. The token is passed by
// value and lives in the coroutine's frame, so it can still be asked after the view has replaced
// or destroyed its stop source.
QCoro::Task<void> MeetingWorkspaceView::runDebounce(std::stop_token stop)
{
    // The sleeper comes from the model, so whoever supplies the model also controls how the wait
    // passes.
    auto sleeper = m_model.sleeper();
    try {
        co_await sleeper(noteSaveDelay, stop);
    } catch (const KestraneFoundation::CancellationError&) {
    }
    // A newer change, or the workspace's end, took over.
    if (stop.stop_requested())
        co_return;
    flushPendingSave();
}

// Saves what is waiting now instead of after the pause. The debounce calls it when its time is up;
// leaving, finishing and the destructor call it early. With nothing waiting it only stops the
// wait, so calling it twice does no harm.
void MeetingWorkspaceView::flushPendingSave()
{
    if (m_debounceStop)
        m_debounceStop->request_stop();
    if (!m_pendingSave)
        return;
    auto save = std::move(m_pendingSave);
    // A moved-from std::function may still hold something, so it is emptied explicitly. Otherwise
    // a second flush could find a save that was already taken.
    m_pendingSave = nullptr;
    // A note of a capture that has ended (a sign-out in between) is not
    // written into the next one.
    if (m_model.captureEpoch() != m_pendingSaveEpoch)
        return;
    m_model.keep(save());
}

// ---- Refresh loop

void MeetingWorkspaceView::restartRefreshLoop()
{
    const auto key = m_model.liveMeetingArtifactID();
    if (m_refreshTask && key == m_refreshKey)
        return;
    m_refreshKey = key;
    if (m_refreshStop)
        m_refreshStop->request_stop();
    // The old loop keeps its own token, which now says stop, so replacing the source cannot bring
    // it back to life.
    m_refreshStop = std::make_unique<std::stop_source>();
    m_refreshTask = refreshLoop(m_refreshStop->get_token());
}

QCoro::Task<void> MeetingWorkspaceView::refreshLoop(std::stop_token stop)
{
    // The model outlives the workspace; the view is touched only before a
    // stop was asked for.
    MeetingWorkspaceModel* model = &m_model;
    auto sleeper = model->sleeper();
    // Both conditions are checked before each round. Paused counts as active, so refreshing goes
    // on through a pause and ends once the capture leaves both phases.
    while (!stop.stop_requested() && R::isActive(model->phase())) {
        co_await model->refreshLiveMeetingState();
        // The view may have ended or a new loop begun during the refresh. Returning here avoids a
        // needless wait.
        if (stop.stop_requested())
            co_return;
        try {
            co_await sleeper(refreshInterval, stop);
        } catch (const KestraneFoundation::CancellationError&) {
        }
    }
}

// ---- Dock

void MeetingWorkspaceView::buildDock()
{
    auto* dock = new QWidget(this);
    dock->setObjectName(name("dock"));
    auto* rows = new QVBoxLayout(dock);
    rows->setContentsMargins(16, 8, 16, 16);
    rows->setSpacing(8);

    m_drawer = new LiveTranscriptDrawer(dock);
    m_drawer->setObjectName(name("drawer"));
    m_drawer->setFixedHeight(240);
    rows->addWidget(m_drawer);

    m_answer = ScreenParts::wrappedLabel(QString(), KestraneFont::system(11.5), KestraneColor::textPrimary(), name("answer"), dock);
    m_answer->setContentsMargins(12, 8, 12, 8);
    m_answer->setAutoFillBackground(true);
    {
        QPalette palette = m_answer->palette();
        palette.setColor(QPalette::Window, KestraneColor::withOpacity(KestraneColor::surfaceInset(), 0.58));
        m_answer->setPalette(palette);
    }
    // Room for three lines plus the margins of 8 above and below: with a line spacing of 14 the
    // limit is 14 × 3 + 16 = 58. A longer answer cannot push the notes off the window.
    m_answer->setMaximumHeight(m_answer->fontMetrics().lineSpacing() * 3 + 16);
    rows->addWidget(m_answer);

    m_error = new RoundedStrip(KestraneColor::destructiveBackground(), dock);
    m_error->setObjectName(name("error"));
    auto* errorRow = new QHBoxLayout(m_error);
    errorRow->setContentsMargins(12, 8, 12, 8);
    errorRow->setSpacing(8);
    m_errorText = ScreenParts::wrappedLabel(QString(), KestraneFont::system(11.5), KestraneColor::textPrimary(),
                                            name("error.text"), m_error);
    errorRow->addWidget(m_errorText, 1);
    m_retry = plainButton(name("retry"), m_error);
    m_retry->setText(QStringLiteral("Retry"));
    m_retry->setFont(KestraneFont::system(11.5, QFont::DemiBold));
    setTextColour(m_retry, KestraneColor::recoveryAction());
    connect(m_retry, &QPushButton::clicked, this, &MeetingWorkspaceView::retryAssistantRequest);
    errorRow->addWidget(m_retry);
    rows->addWidget(m_error);

    auto* capsules = new QHBoxLayout;
    capsules->setSpacing(8);
    // Capture capsule: Start, or pause, timer, transcript toggle and finish.
    m_startForm = new QWidget(dock);
    auto* startLayout = new QHBoxLayout(m_startForm);
    startLayout->setContentsMargins(0, 0, 0, 0);
    m_start = new QPushButton(QStringLiteral("Start"), m_startForm);
    m_start->setObjectName(name("start"));
    m_start->setAccessibleName(QStringLiteral("Start capture"));
    m_start->setFont(KestraneFont::system(12.5, QFont::DemiBold));
    m_start->setMinimumHeight(44);
    m_start->setAutoDefault(false);
    // name() without a format drops the alpha value, which suits the opaque colours. The disabled
    // fill is half transparent, so it is written with HexArgb to keep its opacity.
    m_start->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 0 16px; }"
                                          "QPushButton:disabled { background: %3; }")
                               .arg(KestraneColor::interactiveFill().name(), KestraneColor::interactiveOnFill().name(),
                                    KestraneColor::withOpacity(KestraneColor::interactiveFill(), 0.5).name(QColor::HexArgb)));
    connect(m_start, &QPushButton::clicked, this, &MeetingWorkspaceView::start);
    startLayout->addWidget(m_start);
    capsules->addWidget(m_startForm);

    m_transport = new QWidget(dock);
    auto* transport = new QHBoxLayout(m_transport);
    transport->setContentsMargins(0, 0, 0, 0);
    transport->setSpacing(7);
    m_pause = plainButton(name("pause"), m_transport);
    m_pause->setFixedSize(26, 26);
    connect(m_pause, &QPushButton::clicked, this, [this] { m_model.toggleCapturePause(); });
    transport->addWidget(m_pause);
    auto* timer = new QHBoxLayout;
    timer->setSpacing(5);
    m_timerDot = new ScreenParts::Dot(6, KestraneColor::recording(), m_transport);
    m_timerDot->setObjectName(name("timerDot"));
    timer->addWidget(m_timerDot, 0, Qt::AlignVCenter);
    m_timer = ScreenParts::label(QString(), KestraneFont::monospaced(10.5, QFont::DemiBold), KestraneColor::textSecondary(),
                                 name("timer"), m_transport);
    timer->addWidget(m_timer);
    transport->addLayout(timer);
    // The toggle's label: the waveform over the chevron that says which way the drawer goes.
    m_transcriptToggle = plainButton(name("transcriptToggle"), m_transport);
    m_transcriptToggle->setFixedSize(31, 26);
    auto* toggleLabel = new QVBoxLayout(m_transcriptToggle);
    toggleLabel->setContentsMargins(0, 2, 0, 2);
    toggleLabel->setSpacing(3);
    m_transcriptWaveform = ScreenParts::symbol(QStringLiteral("waveform"), 12, KestraneColor::recording(), m_transcriptToggle);
    m_transcriptWaveform->setObjectName(name("transcriptToggle.waveform"));
    m_transcriptChevron = ScreenParts::symbol(QStringLiteral("chevron.up"), 8, KestraneColor::textSecondary(), m_transcriptToggle);
    m_transcriptChevron->setObjectName(name("transcriptToggle.chevron"));
    for (QLabel* part : {m_transcriptWaveform, m_transcriptChevron}) {
        // The two labels lie on top of the button. Letting the mouse through them makes a click or
        // hover anywhere on them count for the button itself.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        toggleLabel->addWidget(part, 0, Qt::AlignHCenter);
    }
    m_transcriptToggle->setAccessibleDescription(QStringLiteral("Slides the live transcript above the meeting timer"));
    connect(m_transcriptToggle, &QPushButton::clicked, this, &MeetingWorkspaceView::toggleTranscript);
    transport->addWidget(m_transcriptToggle);
    m_finish = plainButton(name("finish"), m_transport);
    m_finish->setFixedSize(26, 26);
    m_finish->setAccessibleName(QStringLiteral("Finish capture"));
    // Drawn as an image in the on-fill colour because the symbol stands on the red-flag fill set
    // below, where the usual text colour is not meant to be used.
    m_finish->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("stop.fill"), 18,
                                                                     KestraneColor::interactiveOnFill()))));
    m_finish->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 13px; }")
                                .arg(KestraneColor::destructive().name()));
    connect(m_finish, &QPushButton::clicked, this, &MeetingWorkspaceView::finish);
    transport->addWidget(m_finish);
    capsules->addWidget(m_transport);

    // Private assistant capsule.
    auto* assistant = new RoundedStrip(KestraneColor::surface(), dock, KestraneColor::borderHairline());
    assistant->setObjectName(name("assistant"));
    assistant->setMinimumHeight(44);
    assistant->setToolTip(QStringLiteral("Private chat is not included when meeting notes are shared"));
    auto* assistantRow = new QHBoxLayout(assistant);
    assistantRow->setContentsMargins(12, 0, 12, 0);
    assistantRow->setSpacing(8);
    m_suggestion = plainButton(name("suggestion"), assistant);
    m_suggestion->setFont(KestraneFont::system(11, QFont::DemiBold));
    m_suggestion->setAccessibleDescription(
        QStringLiteral("Uses a private Assistant chat that is not included when notes are shared"));
    setTextColour(m_suggestion, KestraneColor::interactiveQuiet());
    connect(m_suggestion, &QPushButton::clicked, this, &MeetingWorkspaceView::sendSuggestedPrompt);
    assistantRow->addWidget(m_suggestion);
    auto* divider = ScreenParts::hairline(Qt::Vertical, 1, assistant);
    divider->setFixedHeight(16);
    assistantRow->addWidget(divider);
    m_composer = new QLineEdit(assistant);
    m_composer->setObjectName(name("composer"));
    m_composer->setPlaceholderText(QStringLiteral("Ask anything"));
    m_composer->setFrame(false);
    m_composer->setFont(KestraneFont::system(12));
    m_composer->setAccessibleDescription(QStringLiteral("Private chat. Not included when meeting notes are shared."));
    // Return calls the same function as the send button, past the button's disabled state, so
    // sendComposer() checks for a blank question and a running answer itself.
    connect(m_composer, &QLineEdit::returnPressed, this, &MeetingWorkspaceView::sendComposer);
    // Each change of the text renders the assistant part again, which is what enables the send
    // button as soon as the field holds more than whitespace.
    connect(m_composer, &QLineEdit::textChanged, this, &MeetingWorkspaceView::renderAssistant);
    assistantRow->addWidget(m_composer, 1);
    m_sending = new QProgressBar(assistant);
    m_sending->setObjectName(name("sending"));
    m_sending->setRange(0, 0);
    m_sending->setTextVisible(false);
    m_sending->setFixedSize(18, 4);
    assistantRow->addWidget(m_sending);
    m_send = plainButton(name("send"), assistant);
    m_send->setIcon(KestraneSymbol::icon(QStringLiteral("arrow.up.circle.fill")));
    m_send->setIconSize(QSize(18, 18));
    m_send->setAccessibleName(QStringLiteral("Send private meeting question"));
    connect(m_send, &QPushButton::clicked, this, &MeetingWorkspaceView::sendComposer);
    assistantRow->addWidget(m_send);
    capsules->addWidget(assistant, 1);
    rows->addLayout(capsules);

    m_consent = ScreenParts::label(QStringLiteral("Get consent before recording others."), KestraneFont::system(9.5),
                                   KestraneColor::textSecondary(), name("consent"), dock);
    m_consent->setContentsMargins(8, 0, 0, 0);
    rows->addWidget(m_consent);
    layout()->addWidget(dock);
}

void MeetingWorkspaceView::render()
{
    renderHeader();
    renderNotes();
    renderDock();
}

// Brings the dock in line with the capture phase. The start form and the transport controls
// exclude each other, and the assistant part is rendered at the end because its suggestion depends
// on the phase as well.
void MeetingWorkspaceView::renderDock()
{
    const CapturePhase phase = m_model.phase();
    const bool active = R::isActive(phase);
    m_drawer->setVisible(m_showsLiveTranscript);
    // A hidden drawer is not fed. It misses nothing, since showing it goes through renderDock(),
    // which hands over the full current state.
    if (m_showsLiveTranscript) {
        m_drawer->setSegments(m_model.transcriptSegments());
        m_drawer->setStatus(m_model.transcriptionStatus());
        m_drawer->setRecording(active);
        m_drawer->setPaused(phase.is<CapturePhase::Paused>());
    }

    const auto capsule = R::capsule(phase);
    const bool transport = capsule.form == R::CapsulePresentation::Form::transport;
    m_startForm->setVisible(!transport);
    m_transport->setVisible(transport);
    // Also applies while the transport shows: startEnabled is then false, so the hidden button
    // cannot count as usable.
    m_start->setEnabled(capsule.startEnabled);
    if (!transport) {
        m_start->setProperty("showsSpinner", capsule.startShowsSpinner);
        m_start->setIcon(capsule.startShowsSpinner
                             ? KestraneSymbol::icon(QStringLiteral("arrow.triangle.2.circlepath"))
                             : KestraneSymbol::icon(QStringLiteral("waveform")));
        // No capture time is shown beside Start, so the view's own clock rests until the transport
        // returns.
        m_tick->stop();
    } else {
        m_pause->setIcon(KestraneSymbol::icon(capsule.pauseSymbol));
        m_pause->setProperty("symbol", capsule.pauseSymbol);
        m_pause->setAccessibleName(capsule.pauseLabel);
        const QColor tint = capsule.tintsRecording ? KestraneColor::recording() : KestraneColor::textSecondary();
        m_timerDot->setColor(tint);
        ScreenParts::setSymbol(m_transcriptWaveform, QStringLiteral("waveform"), 12, tint);
        m_transcriptToggle->setProperty("tintsRecording", capsule.tintsRecording);
        m_transcriptToggle->setAccessibleName(m_showsLiveTranscript ? QStringLiteral("Hide live transcript")
                                                                    : QStringLiteral("Show live transcript"));
        ScreenParts::setSymbol(m_transcriptChevron,
                               m_showsLiveTranscript ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"), 8,
                               KestraneColor::textSecondary());
        // Renders come often during a capture. Starting a running timer again would restart its
        // second each time and could hold the display back.
        if (!m_tick->isActive() && !m_seams.ticker)
            m_tick->start();
        // Sets the time at once, so the label is right when it appears and not only after the next
        // tick.
        refreshTimer();
    }
    m_consent->setVisible(!active);
    renderAssistant();
}

void MeetingWorkspaceView::refreshTimer()
{
    // With a shared ticker the time comes from it and not from the model's clock, so the label
    // matches the tick that caused the update.
    m_timer->setText(R::elapsedText(m_model.phase(), m_seams.ticker ? m_seams.ticker->now() : m_model.now()));
}

void MeetingWorkspaceView::renderAssistant()
{
    const bool active = R::isActive(m_model.phase());
    m_suggestion->setText(R::suggestionTitle(active));
    m_suggestion->setAccessibleName(R::suggestionAccessibleName(active));
    // While an answer streams, the progress bar takes the place of the send button, and Retry is
    // disabled so that one request cannot run twice at the same time.
    const bool streaming = m_model.assistantIsStreaming();
    m_sending->setVisible(streaming);
    m_send->setVisible(!streaming);
    m_send->setEnabled(!KestraneTextCharacters::trimmedWhitespace(m_composer->text()).isEmpty());

    // A local answer goes before the chat's entries and would cover a newer answer. Both ways of
    // asking therefore set or clear it before they send.
    const auto answer = R::latestAssistantResponse(m_meetingStatusResponse, m_previewAssistantResponse,
                                                   m_model.assistantEntries());
    m_answer->setVisible(bool(answer));
    m_answer->setText(answer.value_or(QString()));
    const auto error = m_model.assistantErrorMessage();
    m_error->setVisible(bool(error));
    m_errorText->setText(error ? R::assistantErrorText(*error) : QString());
    // Retry needs a remembered request. An error can show without one, for example after a local
    // answer has cleared it, and the button is then disabled.
    m_retry->setEnabled(m_lastAssistantRequest && !streaming);
}

// Compares the new phase with the last one to find the start and the end of a capture. A change
// between Recording and Paused is neither, so it renders without closing the drawer or renewing
// the loop.
void MeetingWorkspaceView::phaseChanged()
{
    const bool active = R::isActive(m_model.phase());
    // The drawer closes when the capture ends. This has to come before render(), which would
    // otherwise show it once more.
    if (m_wasActive && !active)
        m_showsLiveTranscript = false;
    const bool becameActive = active && !m_wasActive;
    m_wasActive = active;
    render();
    // A loop that stopped while nothing recorded starts again with recording.
    if (becameActive && m_refreshTask && m_refreshTask->isReady())
        m_refreshTask.reset();
    restartRefreshLoop();
}

void MeetingWorkspaceView::setShowsLiveTranscript(bool shows)
{
    m_showsLiveTranscript = shows;
    renderDock();
}

void MeetingWorkspaceView::toggleTranscript()
{
    setShowsLiveTranscript(!m_showsLiveTranscript);
}

void MeetingWorkspaceView::back()
{
    // Saves before leaving, so the note does not depend on how long the view survives the call
    // below.
    flushPendingSave();
    m_model.leaveWorkspace();
}

void MeetingWorkspaceView::start()
{
    // Asks the model for the phase again instead of trusting the button, because a click and the
    // Return key both end here and the phase may have changed since the last render.
    if (R::capsule(m_model.phase()).startEnabled && !R::isActive(m_model.phase()))
        m_model.startConfiguredCapture();
}

void MeetingWorkspaceView::finish()
{
    // The notes reach the recovery record before the capture is handed over.
    flushPendingSave();
    m_model.finishCapture();
}

void MeetingWorkspaceView::keyPressEvent(QKeyEvent* event)
{
    // Return starts a capture unless a text field has the keyboard.
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A QLineEdit passes Return on to its parent after reporting it. Without this check, sending a
    // question with Return before a capture would also start the recording.
    QWidget* focus = focusWidget();
    const bool inText = qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
    if (isReturn && !inText && m_startForm->isVisible() && m_start->isEnabled()) {
        start();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MeetingWorkspaceView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::canvas());
    QWidget::paintEvent(event);
}

// ---- Private assistant

void MeetingWorkspaceView::sendSuggestedPrompt()
{
    const bool active = R::isActive(m_model.phase());
    const auto outcome = R::suggestedPrompt(active, m_model.title(), m_model.note(),
                                            R::liveTranscriptText(m_model.transcriptSegments()));
    // Assigned in both cases: an outcome with a prompt has no local answer, so this clears an
    // earlier one that would hide the reply.
    m_meetingStatusResponse = outcome.localAnswer;
    if (!outcome.prompt) {
        // Nothing was sent, so there is nothing to repeat; an older request must not stay behind
        // the Retry button.
        m_lastAssistantRequest.reset();
        renderAssistant();
        return;
    }
    send(*outcome.prompt, outcome.previewResponse);
}

void MeetingWorkspaceView::sendComposer()
{
    // A question typed while an answer streams waits in the field.
    if (m_model.assistantIsStreaming())
        return;
    const auto prompt = R::composerPrompt(m_composer->text(), m_model.title(), m_model.note(),
                                          R::liveTranscriptText(m_model.transcriptSegments()));
    if (!prompt)
        return;
    // The prompt already holds the question, so the field can be emptied now. A blank question has
    // returned above and leaves the field as it is.
    m_composer->clear();
    m_meetingStatusResponse.reset();
    send(*prompt, R::composerPreviewResponse());
}

// Remembers the request for Retry, makes sure a private chat exists and hands the question to the
// model, which keeps the task so that it can go on after the view has closed.
void MeetingWorkspaceView::send(const QString& prompt, const QString& previewResponse)
{
    // Each question gets a fresh key, and retryAssistantRequest() sends the remembered one again,
    // so repeated attempts at one question share a key while two questions never do.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_lastAssistantRequest = AssistantRequest{prompt, previewResponse, key};
    // The first question from this view starts a new chat, before anything is sent; later ones do
    // not start another. The flag belongs to the view, so a workspace opened again begins its own
    // chat.
    if (!m_didStartPrivateChat) {
        m_model.startNewPrivateChat();
        m_didStartPrivateChat = true;
    }
    MeetingWorkspaceModel* model = &m_model;
    // As in createProject(), the values travel as arguments of a lambda without captures, so they
    // live in the coroutine's frame until the request ends.
    m_model.keep([](MeetingWorkspaceModel* model, QString prompt, QString key) -> QCoro::Task<void> {
        co_await model->sendPrivateQuestion(std::move(prompt), std::move(key));
    }(model, prompt, key));
    renderAssistant();
}

// Sends the last request again with the same prompt and key, so it repeats the notes and
// transcript as they were when first asked. It does nothing without a request or while an answer
// streams.
void MeetingWorkspaceView::retryAssistantRequest()
{
    if (!m_lastAssistantRequest || m_model.assistantIsStreaming())
        return;
    MeetingWorkspaceModel* model = &m_model;
    m_model.keep([](MeetingWorkspaceModel* model, QString prompt, QString key) -> QCoro::Task<void> {
        co_await model->sendPrivateQuestion(std::move(prompt), std::move(key));
    }(model, m_lastAssistantRequest->prompt, m_lastAssistantRequest->idempotencyKey));
}

} // namespace KestraneMac
