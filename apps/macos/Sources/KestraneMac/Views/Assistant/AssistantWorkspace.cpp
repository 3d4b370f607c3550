/*
 * Builds the assistant page and keeps it in step with the model, the network state and the app's
 * capture and call state. Signals from these lead to render(), which recomputes whether voice may
 * start and refreshes the source strip. Starting voice runs as a detached coroutine; the session
 * then shows up through voiceSessionChanged, and followVoiceSession() opens, replaces or closes
 * the sheet to match. Model, app and page are held through weak pointers, since a coroutine or
 * callback can outlast them.
 */
#include <KestraneMac/Views/Assistant/AssistantWorkspace.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capabilities/CapturePermissions.h>
#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Networking/VoiceNetworkAvailability.h>
#include <KestraneMac/Views/Assistant/AssistantConversation.h>
#include <KestraneMac/Views/Assistant/AssistantViewParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>
#include <KestraneMac/Views/Assistant/VoiceAssistantSheet.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>
#include <KestraneSymbol/KestraneSymbol.h>
#include <KestraneFoundation/Cancellation.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace AssistantWorkspaceDetail {

// Starts the session and sorts its failures. A capability error goes to the page's alert, with
// true only when the microphone itself was denied; anything else becomes the model's error
// message, except a cancellation, which stays silent. The parameters are taken by value so that
// they live in the coroutine frame, and both pointers are tested again after the await because
// either object may be gone by then.
QCoro::Task<void> workspaceStartVoice(QPointer<AssistantModel> model, QPointer<AssistantWorkspace> page,
                                      std::function<void(QString, bool)> microphoneDenied)
{
    if (!model)
        co_return;
    try {
        co_await model->startVoiceSession();
    } catch (const MacCapabilityError& error) {
        if (page)
            microphoneDenied(error.errorDescription(), error.errorCase() == MacCapabilityError::Case::microphoneDenied);
    } catch (...) {
        if (model && !KestraneFoundation::isCancellation(std::current_exception()))
            model->setErrorMessage(MacAppModel::describeError(std::current_exception()));
    }
}

// Retries from the sheet; a failure lands in the model's error message, so no page is needed here.
QCoro::Task<void> workspaceRetryVoice(QPointer<AssistantModel> model)
{
    if (!model)
        co_return;
    try {
        co_await model->retryVoiceSession();
    } catch (...) {
        if (model)
            model->setErrorMessage(MacAppModel::describeError(std::current_exception()));
    }
}

} // namespace AssistantWorkspaceDetail

// ---- Voice sheet

void AssistantVoiceSheetDialog::reject()
{
    // An unset canDismiss lets the sheet go, which followVoiceSession() uses to close it from
    // code.
    if (canDismiss && !canDismiss())
        return;
    QDialog::reject();
}

void AssistantVoiceSheetDialog::closeEvent(QCloseEvent* event)
{
    // Ignoring the event is what keeps the window open; the same test in reject() covers Escape.
    if (canDismiss && !canDismiss()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---- Page

const QStringList& AssistantWorkspace::suggestions()
{
    static const QStringList prompts{QStringLiteral("Summarize today"), QStringLiteral("What’s due this week"),
                                     QStringLiteral("Draft a text to Maya")};
    return prompts;
}

// The composer binding and network watcher are created in the initialiser list because the chat
// list callback, the conversation and the first render() below all use them. A null app is
// accepted: its signal is then not connected and its conditions are skipped.
AssistantWorkspace::AssistantWorkspace(MacAppModel* app, AssistantModel& model, Seams seams, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(&model)
    , m_composer(new KestraneAssistantSkillsViews::SkillComposerBinding(this))
    , m_voiceNetwork(new VoiceNetworkAvailability(this))
{
    setObjectName(QStringLiteral("assistantWorkspace"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_chatList = new AssistantChatList(
        model,
        [this] {
            // The text goes even when the model keeps the conversation.
            m_composer->setText(QString());
            if (m_model)
                m_model->startNewChat();
        },
        std::move(seams.dates), this);
    m_chatList->setFixedWidth(300);
    row->addWidget(m_chatList);

    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    m_sourceStrip = new QWidget(this);
    m_sourceStrip->setObjectName(QStringLiteral("assistantSourceStrip"));
    auto* strip = new QHBoxLayout(m_sourceStrip);
    strip->setContentsMargins(8, 8, 8, 8);
    m_sourceButton = new QPushButton(KestraneSymbol::icon(QStringLiteral("doc.text")), QString(), m_sourceStrip);
    m_sourceButton->setObjectName(QStringLiteral("assistantSourceButton"));
    // The thread is looked up at click time, so the button opens the note of the thread selected
    // now and not of the one last drawn.
    connect(m_sourceButton, &QPushButton::clicked, this, [this] {
        const auto thread = m_model ? m_model->selectedThread() : std::nullopt;
        if (m_app && thread && thread->artifactContext)
            m_app->openAssistantArtifact(thread->artifactContext->artifactId);
    });
    m_sourceGone = ScreenParts::label(QString(), KestraneFont::system(13), KestraneColor::textSecondary(),
                                      QStringLiteral("assistantSourceUnavailable"), m_sourceStrip);
    m_sourceGoneSymbol = ScreenParts::symbol(QStringLiteral("doc.text"), 14, KestraneColor::textSecondary(), m_sourceStrip);
    strip->addStretch(1);
    strip->addWidget(m_sourceButton);
    strip->addWidget(m_sourceGoneSymbol);
    strip->addWidget(m_sourceGone);
    strip->addStretch(1);
    right->addWidget(m_sourceStrip);
    m_conversation = new AssistantConversation(app, model, *m_composer, suggestions(), [this] { startVoice(); },
                                               std::move(seams.pickFiles), this);
    right->addWidget(m_conversation, 1);
    row->addLayout(right, 1);

    // The list deduces a single pointer type, so a signal with different parameters needs its own
    // connect. The voice button is only as fresh as the last render(), so a new condition in
    // canStartVoice() needs its change signal connected here too.
    for (auto signal : {&AssistantModel::isStreamingChanged, &AssistantModel::entriesChanged,
                        &AssistantModel::voiceModeEnabledChanged, &AssistantModel::selectedThreadIDChanged,
                        &AssistantModel::threadsChanged})
        connect(&model, signal, this, &AssistantWorkspace::render);
    connect(&model, &AssistantModel::voiceSessionChanged, this, [this] {
        followVoiceSession();
        render();
    });
    connect(m_voiceNetwork, &VoiceNetworkAvailability::isOnlineChanged, this, &AssistantWorkspace::render);
    if (app)
        connect(app, &MacAppModel::terminationSafetyChanged, this, &AssistantWorkspace::render);
    // A session may already be running when the page is built, and the signal reports only later
    // changes.
    followVoiceSession();
    render();
}

AssistantWorkspace::~AssistantWorkspace() = default;

// Every condition must hold at once: a queued capture, no call, a working network and an idle
// model give true, while the same state with a ringing call gives false. Without an app, the
// capture and phone conditions count as met.
bool AssistantWorkspace::canStartVoice() const
{
    if (!m_model || m_model->hasPendingContinuation())
        return false;
    bool captureSettled = true;
    bool phoneIdle = true;
    if (m_app) {
        const KestraneTerminationSafety safety = m_app->terminationSafety();
        const CapturePhase& phase = safety.capturePhase;
        captureSettled = phase.is<CapturePhase::Idle>() || phase.is<CapturePhase::Queued>() || phase.is<CapturePhase::Failed>();
        // A parked call and a direct call ringing both count as pending.
        phoneIdle = !safety.hasActiveCall && !safety.hasPendingIncomingCall && !safety.isBridging;
    }
    return !m_model->isStreaming() && m_voiceNetwork->isOnline() && captureSettled && phoneIdle
           && !m_model->isVoiceSessionActive();
}

void AssistantWorkspace::startVoice()
{
    // Asked again here because the state may have changed since the button was last drawn.
    if (!canStartVoice())
        return;
    const QPointer<AssistantWorkspace> self(this);
    AssistantViewParts::launch(AssistantWorkspaceDetail::workspaceStartVoice(
        m_model, self, [self](QString message, bool canOpenSettings) {
            if (self)
                self->showMicrophoneDenied(message, canOpenSettings);
        }));
}

void AssistantWorkspace::render()
{
    if (!m_model)
        return;
    m_conversation->composer()->setVoice(m_model->voiceModeEnabled(), canStartVoice());
    renderSourceStrip();
}

// Uses m_model unchecked, so call it only after a null test, as render() does.
void AssistantWorkspace::renderSourceStrip()
{
    const auto thread = m_model->selectedThread();
    const std::optional<ArtifactAssistantReference> source = thread ? thread->artifactContext : std::nullopt;
    m_sourceStrip->setVisible(source.has_value());
    if (!source)
        return;
    // Exactly one of button and label shows. The text is set through the Qt property both classes
    // have, as QWidget offers no common setter.
    const auto [text, opens] = sourceStrip(*source);
    m_sourceButton->setVisible(opens);
    m_sourceGone->setVisible(!opens);
    m_sourceGoneSymbol->setVisible(!opens);
    (opens ? static_cast<QWidget*>(m_sourceButton) : m_sourceGone)->setProperty("text", text);
}

// A source titled Budget gives "Budget · Attached as context" and true while available, otherwise
// "Budget · Source no longer available" and false.
std::pair<QString, bool> AssistantWorkspace::sourceStrip(const ArtifactAssistantReference& source)
{
    if (source.isAvailable())
        return {source.title + QStringLiteral(" · Attached as context"), true};
    return {source.title + QStringLiteral(" · Source no longer available"), false};
}

// Brings the sheet in line with the model's session. No session closes an open sheet; a session
// always gets a new sheet, even if one is already up.
void AssistantWorkspace::followVoiceSession()
{
    VoiceAssistantSessionModel* session = m_model ? m_model->voiceSession() : nullptr;
    if (!session) {
        if (m_voiceSheet) {
            // The model forgot the session: the sheet goes without asking it again.
            AssistantVoiceSheetDialog* sheet = m_voiceSheet;
            // Cleared before closing, and done() with Accepted does not emit rejected, so the
            // handler below sends no second dismissal.
            m_voiceSheet = nullptr;
            sheet->canDismiss = {};
            sheet->done(QDialog::Accepted);
            sheet->deleteLater();
        }
        return;
    }
    // This can run more than once for the same session; the unique connection keeps render() from
    // being called several times per change.
    connect(session, &VoiceAssistantSessionModel::stateChanged, this, &AssistantWorkspace::render, Qt::UniqueConnection);
    if (m_voiceSheet)
        m_voiceSheet->deleteLater();
    auto* sheet = new AssistantVoiceSheetDialog(this);
    m_voiceSheet = sheet;
    sheet->setObjectName(QStringLiteral("assistantVoiceSheet"));
    sheet->setWindowTitle(QStringLiteral("Voice mode"));
    sheet->setWindowModality(Qt::WindowModal);
    const QPointer<VoiceAssistantSessionModel> watched(session);
    // A session that no longer exists also allows closing, so the sheet cannot get stuck open.
    sheet->canDismiss = [watched] { return !watched || watched->state().isFinished(); };
    // The callbacks capture this weak copy instead of the page, so they stay valid without it.
    const QPointer<AssistantModel> model = m_model;
    auto* content = new VoiceAssistantSheet(
        *session, [model] { AssistantViewParts::launch(AssistantWorkspaceDetail::workspaceRetryVoice(model)); },
        [model] {
            if (model)
                AssistantViewParts::launch(model->refreshAfterVoice());
        },
        [model] {
            if (model)
                AssistantViewParts::launch(model->dismissVoiceSession());
        },
        sheet);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Dismissed through the sheet itself (Escape once the conversation is over).
    connect(sheet, &QDialog::rejected, this, [this, sheet, model] {
        if (m_voiceSheet == sheet && model)
            AssistantViewParts::launch(model->dismissVoiceSession());
    });
    sheet->open();
}

void AssistantWorkspace::showMicrophoneDenied(const QString& message, bool canOpenSettings)
{
    // A second denial replaces the alert still showing instead of stacking another on top.
    if (m_microphoneAlert)
        m_microphoneAlert->deleteLater();
    auto* alert = new KestraneAlert(this);
    m_microphoneAlert = alert;
    alert->setObjectName(QStringLiteral("assistantMicrophoneAlert"));
    alert->setText(QStringLiteral("Microphone access is off"));
    alert->setInformativeText(message);
    if (canOpenSettings) {
        QPushButton* open = alert->addButton(QStringLiteral("Open Settings"), KestraneAlert::Role::accept,
                                             QStringLiteral("assistantMicrophoneOpenSettingsButton"));
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_app)
                m_app->capabilities().openSettings(CapturePermissionKind::microphone);
        });
    }
    alert->addButton(QStringLiteral("Cancel"), KestraneAlert::Role::reject, QStringLiteral("assistantMicrophoneCancelButton"));
    // The alert deletes itself once finished, which also resets the weak m_microphoneAlert to
    // null.
    connect(alert, &QDialog::finished, alert, &QObject::deleteLater);
    alert->open();
}

} // namespace KestraneMac
