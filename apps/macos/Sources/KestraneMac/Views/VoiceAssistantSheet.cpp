/*
 * Shows the state of one voice session and turns button presses into calls on that session or on
 * the owner's callbacks. A stateChanged signal leads to render, which reads the state afresh and
 * sets the label and both buttons from it. render also compares the state with m_wasLive, so the
 * finished callback runs on the step from live to finished and not on every redraw. The close
 * button reads the state at the moment of the press: it ends a live session and dismisses a
 * finished one.
 */
#include <KestraneMac/Views/VoiceAssistantSheet.h>

#include <KestraneMac/App/VoiceAssistantSession.h>
#include <KestraneMac/DesignSystem/KestraneButtonStyles.h>
#include <KestraneMac/DesignSystem/KestraneColor.h>
#include <KestraneMac/DesignSystem/KestraneFont.h>
#include <KestraneMac/Views/AssistantViewParts.h>
#include <KestraneMac/Views/ScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

// A session that is already finished here starts with m_wasLive false, so the first render does
// not report a finish this sheet never saw.
VoiceAssistantSheet::VoiceAssistantSheet(VoiceAssistantSession& model, std::function<void()> onRetry,
                                         std::function<void()> onFinished, std::function<void()> onDismiss,
                                         QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_onRetry(std::move(onRetry))
    , m_onFinished(std::move(onFinished))
    , m_onDismiss(std::move(onDismiss))
    , m_wasLive(!model.state().isFinished())
{
    setObjectName(QStringLiteral("voiceAssistantSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(ScreenParts::label(QStringLiteral("Voice mode"), KestraneFont::ktPageTitle(),
                                         KestraneColor::textHeading(), QStringLiteral("voiceAssistantTitle"), this));
    m_state = ScreenParts::label(QString(), KestraneFont::system(14), KestraneColor::textSecondary(),
                                 QStringLiteral("voiceAssistantState"), this);
    m_state->setWordWrap(true);
    column->addWidget(m_state);
    auto* buttons = new QHBoxLayout;
    m_retry = new QPushButton(QStringLiteral("Retry voice mode"), this);
    m_retry->setObjectName(QStringLiteral("voiceAssistantRetryButton"));
    KestraneSecondaryButtonStyle::apply(m_retry);
    // Calling an empty std::function throws, so each callback is tested first and may be left out.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("voiceAssistantCloseButton"));
    KestranePrimaryButtonStyle::apply(m_close, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(m_close, &QPushButton::clicked, this, &VoiceAssistantSheet::closePressed);
    buttons->addWidget(m_retry);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    column->addLayout(buttons);
    connect(&model, &VoiceAssistantSession::stateChanged, this, &VoiceAssistantSheet::render);
    // Draws the initial state, since the signal reports only later changes. It must come after the
    // label and both buttons exist, because render uses them without a null check.
    render();
}

QString VoiceAssistantSheet::stateText(const VoiceAssistantSession& model)
{
    using Kind = VoiceAssistantState::Kind;
    const VoiceAssistantState state = model.state();
    switch (state.kind) {
    case Kind::connecting: return QStringLiteral("Connecting…");
    case Kind::listening: return QStringLiteral("Listening");
    case Kind::userSpeaking: return QStringLiteral("You’re speaking");
    case Kind::thinking: return QStringLiteral("Thinking…");
    case Kind::assistantSpeaking: return QStringLiteral("Speaking");
    case Kind::usingTool:
        return state.toolName ? QStringLiteral("Using ") + *state.toolName : QStringLiteral("Using a tool");
    case Kind::awaitingApproval: return QStringLiteral("Waiting for your approval");
    case Kind::ended: return QStringLiteral("Voice conversation ended");
    case Kind::failed: return state.message.value_or(QStringLiteral("Voice mode stopped"));
    }
    return {};
}

void VoiceAssistantSheet::render()
{
    // The QPointer turns null when the session is destroyed; the sheet then keeps its last text.
    if (!m_model)
        return;
    const VoiceAssistantState state = m_model->state();
    m_state->setText(stateText(*m_model));
    m_retry->setVisible(state.kind == VoiceAssistantState::Kind::failed);
    m_close->setText(state.isFinished() ? QStringLiteral("Close") : QStringLiteral("End"));
    const bool live = !state.isFinished();
    if (m_wasLive && !live && m_onFinished)
        m_onFinished();
    // Kept for the next change: a session that turns live again can report another finish.
    m_wasLive = live;
}

void VoiceAssistantSheet::closePressed()
{
    if (!m_model)
        return;
    if (!m_model->state().isFinished()) {
        // The sheet stays open here; a press made once the state is finished takes the dismiss
        // path below.
        AssistantViewParts::launch(m_model->end(QStringLiteral("user")));
        return;
    }
    if (m_onDismiss)
        m_onDismiss();
}

} // namespace KestraneMac
