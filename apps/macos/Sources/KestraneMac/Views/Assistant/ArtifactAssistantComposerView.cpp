/*
 * Shows a dialog that composes the first message of a new conversation, with a note attached or
 * not, and hands the result over to the assistant. The draft lives in the composer model: the
 * field, the skills binding and the chips write to it, and its change signal runs render, which
 * copies it back to whatever differs. Send and voice both call the model's start; once the model
 * has a route, completeHandoffIfPossible has the assistant open it and closes the dialog on
 * success. That needs an idle assistant, so render also watches for the moment it becomes idle and
 * tries again. Background jobs run from showing the dialog until it finishes or is destroyed.
 */
#include <KestraneMac/Views/Assistant/ArtifactAssistantComposerView.h>

#include <KestraneMac/App/ArtifactAssistantComposerModel.h>
#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Networking/VoiceNetworkAvailability.h>
#include <KestraneMac/Views/Assistant/AssistantConversationComposer.h>
#include <KestraneMac/Views/Assistant/AssistantSkillsSlot.h>
#include <KestraneMac/Views/Assistant/AssistantViewParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsControl.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>
#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace ArtifactComposerViewDetail {

// A suggested question: its whole text, wrapped, in an outlined capsule.
class SuggestionChip final : public QPushButton {
public:
    SuggestionChip(const QString& text, QWidget* parent) : QPushButton(parent)
    {
        setObjectName(QStringLiteral("artifactAssistantSuggestionChip"));
        // The button's own text stays empty because the label draws the words, so the accessible
        // name has to be set by hand.
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(16, 12, 16, 12);
        // A label carries the text because a push button does not wrap its own.
        m_label = ScreenParts::label(text, font(), KestraneColor::textPrimary(), QStringLiteral("artifactAssistantSuggestionText"), this);
        m_label->setWordWrap(true);
        // Without this the label would take the mouse events over the text, the larger part of the
        // chip, instead of leaving them to the button.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(m_label);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    QString suggestion() const { return m_label->text(); }
    // The size comes from the layout, since the button's own hint would measure its empty text.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    // Wrapped text needs more height as the chip gets narrower; these two overrides let the column
    // ask for the height at its actual width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

protected:
    // The base class is not called, so the button's usual frame and background are not drawn and
    // the outline is the whole look. Anything that should show a pressed or focused state must be
    // painted here.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so the half-unit inset keeps the line inside the
        // widget: a width of 100 is drawn from 0.5 to 99.5.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // A low chip gets fully round ends and a tall one stops at 22: height 37 gives 36 / 2 =
        // 18, while height 81 would give 40 and is held to 22.
        const qreal radius = std::min(bounds.height() / 2, 22.0);
        painter.setPen(QPen(isEnabled() ? KestraneColor::borderHairline()
                                        : KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.5), 1));
        painter.drawRoundedRect(bounds, radius, radius);
    }

private:
    QLabel* m_label;
};

// The button shows only an icon, so the label serves as both its tooltip and its accessible name.
QToolButton* composerSymbolButton(const QString& symbol, const QString& label, const QString& objectName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setIcon(KestraneSymbol::icon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(30, 30);
    return button;
}

} // namespace ArtifactComposerViewDetail

// The list is built on the first call and lives as long as the program, so the returned reference
// stays valid. It is shown while a note is attached and the model has no suggestions of its own.
const QStringList& ArtifactAssistantComposerView::defaultSuggestions()
{
    static const QStringList suggestions{QStringLiteral("What are the main takeaways?"),
                                         QStringLiteral("What should I follow up on?"),
                                         QStringLiteral("Draft a follow-up message")};
    return suggestions;
}

ArtifactAssistantComposerView::ArtifactAssistantComposerView(MacAppModel* app, AssistantModel& assistant,
                                                             ArtifactAssistantComposerModel& model, QString title,
                                                             QWidget* parent)
    : QDialog(parent)
    , m_app(app)
    , m_assistant(&assistant)
    , m_model(&model)
    , m_title(std::move(title))
    , m_network(new VoiceNetworkAvailability(this))
    , m_draft(new KestraneAssistantSkillsViews::SkillComposerBinding(this))
{
    setObjectName(QStringLiteral("artifactAssistantComposer"));
    setWindowTitle(QStringLiteral("New chat"));
    setWindowModality(Qt::WindowModal);
    // finished() follows both accept and reject, so every way of finishing the dialog stops the
    // jobs, even if the object lives on.
    connect(this, &QDialog::finished, this, &ArtifactAssistantComposerView::stopJobs);
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    // The layout keeps the dialog's size limits in step with its content, which changes as the
    // note, chips, error and offline rows are shown and hidden.
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* header = new QHBoxLayout;
    QFont titleFont = KestraneFont::system(17, QFont::Bold);
    header->addWidget(ScreenParts::label(QStringLiteral("New chat"), titleFont, KestraneColor::textHeading(),
                                         QStringLiteral("artifactAssistantTitle"), this));
    header->addStretch(1);
    header->addWidget(ScreenParts::label(QStringLiteral("Assistant"), KestraneFont::system(13), KestraneColor::textSecondary(),
                                         QStringLiteral("artifactAssistantSubtitle"), this));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("artifactAssistantCloseButton"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    m_attachedRow = new AssistantViewParts::RoundedFill(KestraneColor::surfaceInset(), 16, this);
    m_attachedRow->setObjectName(QStringLiteral("artifactAssistantAttachedNote"));
    {
        auto* line = new QHBoxLayout(m_attachedRow);
        line->setContentsMargins(12, 10, 12, 10);
        line->addWidget(ScreenParts::symbol(QStringLiteral("doc.text"), 18, KestraneColor::textPrimary(), m_attachedRow));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = ScreenParts::label(m_title, KestraneFont::system(13, QFont::DemiBold), KestraneColor::textPrimary(),
                                          QStringLiteral("artifactAssistantNoteTitle"), m_attachedRow);
        name->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(ScreenParts::label(QStringLiteral("Attached as context"), KestraneFont::system(12),
                                            KestraneColor::textSecondary(), QStringLiteral("artifactAssistantNoteDetail"),
                                            m_attachedRow));
        line->addLayout(texts, 1);
        m_remove = ArtifactComposerViewDetail::composerSymbolButton(QStringLiteral("xmark"), QStringLiteral("Remove note"),
                                                                    QStringLiteral("artifactAssistantRemoveNoteButton"),
                                                                    m_attachedRow);
        // The click only changes the draft. The row disappears when the model's draftChanged leads
        // to render, which also drops the chips and changes the placeholder.
        connect(m_remove, &QToolButton::clicked, this, [this] {
            if (m_model)
                m_model->setDraftAttached(false);
        });
        line->addWidget(m_remove);
    }
    column->addWidget(m_attachedRow);
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("artifactAssistantSuggestions"));
    m_chipColumn = new QVBoxLayout(m_chips);
    m_chipColumn->setContentsMargins(0, 0, 0, 0);
    m_chipColumn->setSpacing(20);
    column->addWidget(m_chips);

    m_skills = new AssistantSkillsSlot(QStringLiteral("artifactAssistantSkillsControl"), this);
    column->addWidget(m_skills);

    auto* input = new QHBoxLayout;
    m_field = new AssistantMessageField(6, false, this);
    m_field->setObjectName(QStringLiteral("artifactAssistantQuestionField"));
    // The stored draft goes in before textChanged is connected below, so filling the field is not
    // taken for an edit.
    m_field->setPlainText(model.draft().text);
    auto* fieldHolder = new QWidget;
    auto* fieldLine = new QHBoxLayout(fieldHolder);
    fieldLine->setContentsMargins(8, 4, 8, 4);
    fieldLine->addWidget(m_field);
    input->addWidget(new KestraneInputSurface(fieldHolder, false, 8, this), 1);
    m_voice = ArtifactComposerViewDetail::composerSymbolButton(QStringLiteral("waveform"), QStringLiteral("Start voice chat"),
                                                               QStringLiteral("artifactAssistantVoiceButton"), this);
    connect(m_voice, &QToolButton::clicked, this, [this] {
        // The condition is asked again at the click, as the button's enabled state is only as
        // fresh as the last render. The argument is what tells voice, true, from a written
        // message, false.
        if (m_model && isVoiceEnabled())
            m_model->start(true);
    });
    input->addWidget(m_voice);
    m_send = ArtifactComposerViewDetail::composerSymbolButton(QStringLiteral("arrow.up"), QStringLiteral("Send message"),
                                                              QStringLiteral("artifactAssistantSendButton"), this);
    connect(m_send, &QToolButton::clicked, this, [this] {
        if (m_model && isSendEnabled())
            m_model->start(false);
    });
    input->addWidget(m_send);
    column->addLayout(input);

    m_errorRow = new QWidget(this);
    {
        auto* line = new QHBoxLayout(m_errorRow);
        line->setContentsMargins(0, 0, 0, 0);
        m_error = ScreenParts::label(QString(), KestraneFont::system(13), KestraneColor::textSecondary(),
                                     QStringLiteral("artifactAssistantError"), m_errorRow);
        m_error->setWordWrap(true);
        line->addWidget(m_error, 1);
        m_openConversation = new QPushButton(QStringLiteral("Open conversation"), m_errorRow);
        m_openConversation->setObjectName(QStringLiteral("artifactAssistantOpenConversationButton"));
        m_openConversation->setFlat(true);
        connect(m_openConversation, &QPushButton::clicked, this, [this] {
            if (!m_model)
                return;
            // The retry is announced to the model before the handoff is attempted, because
            // completeHandoffIfPossible gets its route from the model's beginHandoff. With a busy
            // assistant nothing opens yet, and render tries again once it is idle.
            m_model->retryHandoff();
            completeHandoffIfPossible();
        });
        line->addWidget(m_openConversation);
    }
    column->addWidget(m_errorRow);
    m_offline = ScreenParts::label(QStringLiteral("Your draft is saved. Reconnect to start a conversation."),
                                   KestraneFont::system(13), KestraneColor::textPrimary(),
                                   QStringLiteral("artifactAssistantOfflineNotice"), this);
    m_offline->setWordWrap(true);
    column->addWidget(m_offline);

    // Every edit of the field is a write of the stored draft; a chosen skill
    // or chip writes the draft, which the field then shows.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // The comparison ends the circle of field, draft, render and field: when render has just
        // put the draft's text into the field, both are equal and nothing is written back.
        if (m_model && m_model->draft().text != m_field->toPlainText())
            m_model->setDraftText(m_field->toPlainText());
    });
    // The same guard for the skills binding, whose text render also sets from the draft.
    connect(m_draft, &KestraneAssistantSkillsViews::SkillComposerBinding::textChanged, this, [this] {
        if (m_model && m_model->draft().text != m_draft->text())
            m_model->setDraftText(m_draft->text());
    });
    connect(&model, &ArtifactAssistantComposerModel::draftChanged, this, [this] {
        // The row's "attached" property holds the value of the last render, so it must be read
        // before render overwrites it. Removing the note gives true against false here, and
        // startAttachedJob then cancels the loading without starting a new one. Before the dialog
        // is shown no job is started, as startJobs does that.
        const bool attachedChanged = m_model && m_model->draft().attached != (m_attachedRow->property("attached").toBool());
        render();
        if (attachedChanged && m_jobsRunning)
            startAttachedJob();
    });
    for (auto signal : {&ArtifactAssistantComposerModel::suggestionsChanged, &ArtifactAssistantComposerModel::busyChanged,
                        &ArtifactAssistantComposerModel::errorChanged})
        connect(&model, signal, this, &ArtifactAssistantComposerView::render);
    // This signal also comes when the route is cleared, in which case the view is only redrawn.
    connect(&model, &ArtifactAssistantComposerModel::routeChanged, this, [this] {
        render();
        if (m_model && m_model->route())
            completeHandoffIfPossible();
    });
    for (auto signal : {&AssistantModel::isStreamingChanged, &AssistantModel::isLoadingThreadChanged,
                        &AssistantModel::voiceSessionChanged, &AssistantModel::skillsEnabledChanged,
                        &AssistantModel::voiceModeEnabledChanged})
        connect(&assistant, signal, this, &ArtifactAssistantComposerView::render);
    // The question takes the first keys; only the send button sends.
    KestraneSheetKeys::install(this, nullptr);
    // The question is the stored draft as it is typed, which the card shows
    // again when it next opens: Escape loses nothing, so it asks nothing.
    KestraneSheetKeys::letEscapeClose(this);
    connect(m_network, &VoiceNetworkAvailability::isOnlineChanged, this, &ArtifactAssistantComposerView::render);
    // The app is optional. Without it there are no capture or call changes to follow, and
    // isVoiceEnabled skips those checks.
    if (app) {
        connect(app, &MacAppModel::terminationSafetyChanged, this, &ArtifactAssistantComposerView::render);
        connect(app, &MacAppModel::profileChanged, this, &ArtifactAssistantComposerView::render);
    }
    // Set before the first render, so an assistant that is idle from the start does not count as
    // having just become idle and set off a handoff from the constructor.
    m_wasIdle = isAssistantIdle();
    render();
}

// Covers a dialog deleted without finishing; after a normal finish m_jobsRunning is already false
// and the call does nothing.
ArtifactAssistantComposerView::~ArtifactAssistantComposerView() { stopJobs(); }

// An assistant that is gone counts as not idle, which turns off sending, voice and the handoff
// together.
bool ArtifactAssistantComposerView::isAssistantIdle() const
{
    return m_assistant && !m_assistant->isStreaming() && !m_assistant->isLoadingThread()
           && !m_assistant->isVoiceSessionActive();
}

// The text is trimmed only for the test, so a draft of nothing but spaces cannot be sent while the
// draft itself stays as typed. An attached note is not enough without a question.
bool ArtifactAssistantComposerView::isSendEnabled() const
{
    return m_model && !m_model->busy() && m_network->isOnline() && isAssistantIdle()
           && !m_model->draft().text.trimmed().isEmpty();
}

// Unlike sending, voice needs no text, but it does need the assistant's voice mode switched on.
bool ArtifactAssistantComposerView::isVoiceEnabled() const
{
    if (!m_model || m_model->busy() || !m_network->isOnline() || !isAssistantIdle() || !m_assistant->voiceModeEnabled())
        return false;
    if (!m_app)
        return true;
    const KestraneTerminationSafety safety = m_app->terminationSafety();
    // A paused recording still counts as capturing. An active call or one still ringing in rules
    // voice out as well.
    const bool capturing = safety.capturePhase.is<CapturePhase::Recording>() || safety.capturePhase.is<CapturePhase::Paused>();
    return !capturing && !safety.hasActiveCall && !safety.hasPendingIncomingCall;
}

// Brings every widget in line with the current state, whichever signal called it. It can run again
// from inside its own writes, so the texts are compared before they are set.
void ArtifactAssistantComposerView::render()
{
    if (!m_model || !m_assistant)
        return;
    // The session can appear or be replaced while the dialog is open, so it is connected here and
    // not in the constructor. Render passes this point many times, and UniqueConnection keeps it
    // to one connection per session; that works for a member function but not for a lambda.
    if (VoiceAssistantSessionModel* session = m_assistant->voiceSession())
        connect(session, &VoiceAssistantSessionModel::stateChanged, this, &ArtifactAssistantComposerView::render,
                Qt::UniqueConnection);
    const auto& draft = m_model->draft();
    const bool busy = m_model->busy();
    m_attachedRow->setProperty("attached", draft.attached);
    m_attachedRow->setVisible(draft.attached);
    m_remove->setEnabled(!busy);
    renderSuggestions();
    m_chips->setEnabled(!busy);
    m_skills->update(*m_assistant, m_app, std::nullopt, m_draft);
    m_skills->setEnabled(!busy);
    // While the user types, the draft already equals the field and the cursor stays put. Setting
    // the text each time would move it, so only a write from elsewhere, such as a chip, replaces
    // the text and puts the cursor at the end.
    if (m_field->toPlainText() != draft.text) {
        m_field->setPlainText(draft.text);
        m_field->moveCursor(QTextCursor::End);
    }
    if (m_draft->text() != draft.text)
        m_draft->setText(draft.text);
    m_field->setPlaceholderText(draft.attached ? QStringLiteral("Ask about this capture…") : QStringLiteral("Ask Assistant…"));
    m_field->setEnabled(!busy);
    m_voice->setEnabled(isVoiceEnabled());
    m_send->setEnabled(isSendEnabled());
    m_errorRow->setVisible(m_model->error().has_value());
    m_error->setText(m_model->error().value_or(QString()));
    // An error with a route means a conversation exists that can still be opened. An error without
    // one shows its text alone.
    m_openConversation->setVisible(m_model->error() && m_model->route());
    m_offline->setVisible(!m_network->isOnline());

    const bool idle = isAssistantIdle();
    const bool becameIdle = idle && !m_wasIdle;
    // The new state is stored before the handoff, which can lead back into render through the
    // model's signals. The inner call then finds idle both before and now, and does not start a
    // second handoff.
    m_wasIdle = idle;
    if (becameIdle)
        completeHandoffIfPossible();
}

void ArtifactAssistantComposerView::renderSuggestions()
{
    // No note gives no chips, a note without loaded suggestions gives the three defaults, and
    // otherwise the model's own list is shown.
    const QStringList suggestions = !m_model->draft().attached ? QStringList()
                                    : m_model->suggestions().empty()
                                        ? defaultSuggestions()
                                        : QStringList(m_model->suggestions().begin(), m_model->suggestions().end());
    m_chips->setVisible(!suggestions.isEmpty());
    // Render runs for each edit of the draft, so an unchanged list keeps its chips. This also
    // matters when a chip is clicked: the click changes the draft and renders again while that
    // chip is still delivering its signal.
    if (suggestions == m_shownSuggestions)
        return;
    m_shownSuggestions = suggestions;
    ScreenParts::clear(m_chipColumn);
    for (const QString& suggestion : suggestions) {
        auto* chip = new ArtifactComposerViewDetail::SuggestionChip(suggestion, m_chips);
        // A chip replaces the whole draft and sends nothing, so the user can still change the
        // question.
        connect(chip, &QPushButton::clicked, this, [this, suggestion] {
            if (m_model)
                m_model->setDraftText(suggestion);
        });
        m_chipColumn->addWidget(chip);
    }
}

KestraneAssistantSkillsViews::AssistantSkillsControl* ArtifactAssistantComposerView::skills() const
{
    return m_skills->control();
}

// Called when a route arrives, when the assistant becomes idle and from the "Open conversation"
// button, so it has to be harmless when there is nothing to hand over. The result comes back
// through a callback, which either closes the dialog or shows an error.
void ArtifactAssistantComposerView::completeHandoffIfPossible()
{
    if (!m_model || !m_assistant || !isAssistantIdle())
        return;
    // Asked only after the idle check, so a busy assistant leaves the handoff unbegun and a later
    // call can still make it.
    const std::optional<ArtifactAssistantRoute> route = m_model->beginHandoff();
    if (!route)
        return;
    const QPointer<ArtifactAssistantComposerView> self(this);
    // The callback may come after the dialog or its model is gone, hence the QPointer and the
    // check on both.
    m_assistant->openArtifactConversation(*route, [self](bool opened) {
        if (!self || !self->m_model)
            return;
        // Busy is cleared for both outcomes; after a failure the dialog stays open and its
        // controls must work again.
        self->m_model->setBusy(false);
        if (!opened) {
            self->m_model->setError(
                QStringLiteral("The conversation was created, but could not be opened. Try opening it again."));
            return;
        }
        if (self->m_app && self->m_app->destination() != DesktopDestination::assistant)
            self->m_app->setDestination(DesktopDestination::assistant);
        // Accepting emits finished(), which runs stopJobs and its cancel calls, so it comes after
        // the conversation is open and the destination is set.
        self->accept();
    });
}

void ArtifactAssistantComposerView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A show event can come more than once while the dialog is open, and the flag keeps the jobs
    // from starting twice. After stopJobs has cleared it, showing the dialog again starts them
    // anew.
    if (!m_jobsRunning)
        startJobs();
}

void ArtifactAssistantComposerView::startJobs()
{
    m_jobsRunning = true;
    // The job captures a QPointer to the assistant and not the dialog, so it touches no widget and
    // can end after the dialog is gone.
    const QPointer<AssistantModel> assistant = m_assistant;
    m_capabilitiesJob = m_jobs.start([assistant](std::stop_token) -> QCoro::Task<void> {
        try {
            if (assistant)
                co_await assistant->refreshCapabilities();
        } catch (...) {
            // The flags stay as they were; the card has nothing to show for it.
        }
    });
    startAttachedJob();
}

// Starts loading suggestions for the attached note. An earlier job is cancelled first, so a note
// removed and attached again does not leave two loads in charge, and with no note the method ends
// after the cancelling.
void ArtifactAssistantComposerView::startAttachedJob()
{
    if (m_attachedJob)
        m_attachedJob->cancel();
    m_attachedJob.reset();
    if (!m_model || !m_model->draft().attached)
        return;
    const QPointer<AssistantModel> assistant = m_assistant;
    const QPointer<ArtifactAssistantComposerModel> model = m_model;
    m_attachedJob = m_jobs.start([assistant, model](std::stop_token stop) -> QCoro::Task<void> {
        try {
            if (!assistant)
                co_return;
            co_await assistant->bootstrap();
            // Everything is checked again because the wait for bootstrap gives time for the job to
            // be cancelled, the model to be deleted or the note to be removed.
            if (stop.stop_requested() || !model || !model->draft().attached)
                co_return;
            co_await model->loadSuggestions(stop);
        } catch (...) {
            // Suggestions that fail to load leave the chips as they were.
        }
    });
}

void ArtifactAssistantComposerView::stopJobs()
{
    if (!m_jobsRunning)
        return;
    // Cleared before anything is cancelled, so that a draft change set off by the cancelling
    // cannot start a new suggestions job.
    m_jobsRunning = false;
    // Either handle may be empty, for instance the second when no note was attached.
    for (const OwnedTasks::Handle& job : {m_capabilitiesJob, m_attachedJob})
        if (job)
            job->cancel();
    m_capabilitiesJob.reset();
    m_attachedJob.reset();
    // Closing also drops a submission under way and a conversation being opened, so neither goes
    // on for a dialog that has been dismissed.
    if (m_model)
        m_model->cancelSubmission();
    if (m_assistant)
        m_assistant->cancelArtifactConversation();
}

} // namespace KestraneMac
