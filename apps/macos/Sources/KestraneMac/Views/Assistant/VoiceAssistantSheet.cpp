/*
 * Shows one voice conversation and passes the user's decisions back to the session model. The
 * constructor builds the widgets once; after that the model's signals lead to render() for state,
 * approval, mute and retry, or to renderTranscript() for the lines, and both read the model afresh
 * instead of relying on what a signal carries. The buttons change nothing on screen themselves:
 * they call the model or the owner's callbacks, and the result comes back through those signals.
 * The first show starts the conversation, and ending it runs as a coroutine that dismisses the
 * sheet afterwards. The model is held by a guarded pointer, so it may go before the sheet does.
 */
#include <KestraneMac/Views/Assistant/VoiceAssistantSheet.h>

#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Views/Assistant/AssistantViewParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// Smaller than the 58-point status label that holds it, which leaves a tinted ring around the
// symbol.
constexpr int statusSymbolSide = 26;
constexpr int controlSide = 52;

} // namespace

// The approval's arguments, wrapped at the card's width (anywhere when a word
// is longer than a line, as compact JSON is) and cut after the first lines,
// so that one long line never widens the sheet.
class VoiceSheetArgumentsLabel final : public QLabel {
public:
    VoiceSheetArgumentsLabel(int lineLimit, QWidget* parent) : QLabel(parent), m_lineLimit(lineLimit)
    {
        // Arguments are data and may contain angle brackets; left to detect the format itself,
        // QLabel could take them for rich text and hide parts of them.
        setTextFormat(Qt::PlainText);
        // The sheet colours this label through the palette's WindowText entry, so the text has to
        // be drawn with that role.
        setForegroundRole(QPalette::WindowText);
        // The Ignored policy makes the layout disregard the text's own width. The label takes the
        // width the card gives it, and rewrap() then fits the text to that width rather than the
        // other way round.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setArguments(const QString& text)
    {
        // The full text is kept beside the wrapped one, because each new width has to wrap from
        // the original; wrapping the shown text again would keep old breaks and lose what was cut.
        m_arguments = text;
        rewrap();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Line breaks depend on the width, which is known once the layout has sized the label, so
        // text set before that is wrapped here.
        rewrap();
    }

private:
    // Lays out each paragraph at the current width and collects the resulting lines until the
    // limit is reached. With a limit of 5, a first paragraph that wraps into 4 lines and a second
    // that wraps into 3 give 4 + 1 lines, and the remaining 2 are dropped without an ellipsis.
    void rewrap()
    {
        const int width = contentsRect().width();
        QStringList shown;
        const QStringList paragraphs = m_arguments.split(QLatin1Char('\n'));
        for (const QString& paragraph : paragraphs) {
            if (shown.size() >= m_lineLimit)
                break;
            // An empty paragraph yields no text to wrap but still counts as one shown line.
            // Without a usable width, whole paragraphs go in unbroken until a resize brings one.
            if (paragraph.isEmpty() || width <= 0) {
                shown << paragraph;
                continue;
            }
            // Measured with the label's own font, since the breaks would otherwise not match what
            // QLabel draws.
            QTextLayout layout(paragraph, font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            // createLine() returns an invalid line when the paragraph is used up; the second test
            // stops in the middle of a paragraph once the limit is reached.
            for (QTextLine line = layout.createLine(); line.isValid() && shown.size() < m_lineLimit;
                 line = layout.createLine()) {
                line.setLineWidth(width);
                // Copies the piece that fitted on this line, so that the join below turns soft
                // wraps into real line breaks.
                shown << paragraph.mid(line.textStart(), line.textLength());
            }
            layout.endLayout();
        }
        const QString text = shown.join(QLatin1Char('\n'));
        // Setting the text asks for a new layout, which can resize the label and lead back here;
        // the comparison ends that circle as soon as the lines settle.
        if (text != QLabel::text())
            setText(text);
    }

    // Counts wrapped lines as shown, not the paragraphs of the original text.
    int m_lineLimit;
    QString m_arguments;
};

QString VoiceAssistantSheet::statusSymbol(const VoiceAssistantState& state)
{
    using Kind = VoiceAssistantState::Kind;
    // There is no default branch, so a compiler that checks enum switches can point out a kind
    // added without a symbol.
    switch (state.kind) {
    case Kind::connecting: return QStringLiteral("ellipsis");
    case Kind::listening:
    case Kind::userSpeaking: return QStringLiteral("waveform");
    case Kind::thinking: return QStringLiteral("ellipsis.bubble");
    case Kind::assistantSpeaking: return QStringLiteral("speaker.wave.2.fill");
    case Kind::usingTool: return QStringLiteral("wrench.and.screwdriver");
    case Kind::awaitingApproval: return QStringLiteral("checkmark.shield");
    case Kind::ended: return QStringLiteral("checkmark");
    case Kind::failed: return QStringLiteral("exclamationmark.triangle");
    }
    // Reached only for a value outside the listed kinds; the symbol name is then empty.
    return {};
}

QColor VoiceAssistantSheet::statusColor(const VoiceAssistantState& state)
{
    using Kind = VoiceAssistantState::Kind;
    switch (state.kind) {
    case Kind::thinking:
    case Kind::usingTool: return KestraneColor::textSecondary();
    case Kind::awaitingApproval: return KestraneColor::warning();
    case Kind::failed: return KestraneColor::destructive();
    // Connecting, listening, either side speaking and a normal end all share the success colour,
    // and so would a kind added later without its own case.
    default: return KestraneColor::success();
    }
}

VoiceAssistantSheet::VoiceAssistantSheet(VoiceAssistantSessionModel& model, std::function<void()> onRetry,
                                         std::function<void()> onFinished, std::function<void()> onDismiss,
                                         QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_onRetry(std::move(onRetry))
    , m_onFinished(std::move(onFinished))
    , m_onDismiss(std::move(onDismiss))
    , m_wasActive(model.isActive())
{
    // The object names set here and below are fixed strings by which a widget can be found or
    // styled, so renaming one affects whatever looks it up.
    setObjectName(QStringLiteral("voiceAssistantSheet"));
    setMinimumSize(640, 580);
    resize(680, 640);
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, KestraneColor::canvas());
    setPalette(canvas);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);

    auto* title = new QHBoxLayout;
    title->addWidget(ScreenParts::label(QStringLiteral("Voice mode"), KestraneFont::system(22, QFont::Bold),
                                        KestraneColor::textHeading(), QStringLiteral("voiceAssistantTitle"), this));
    title->addStretch(1);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("voiceAssistantCloseButton"));
    // The symbol's own icon draws the same in every state; this one fades
    // while the button is off, so that it looks as it acts.
    QIcon closeIcon;
    const QString closeSymbol = QStringLiteral("xmark");
    closeIcon.addPixmap(QPixmap::fromImage(KestraneSymbol::image(closeSymbol, 32, KestraneColor::textPrimary())));
    closeIcon.addPixmap(QPixmap::fromImage(KestraneSymbol::image(
                            closeSymbol, 32, KestraneColor::withOpacity(KestraneColor::textPrimary(), 0.3))),
                        QIcon::Disabled);
    m_close->setIcon(closeIcon);
    m_close->setFlat(true);
    m_close->setFixedSize(30, 30);
    m_close->setAccessibleName(QStringLiteral("Close voice mode"));
    // Shares its handler with the End button. Since render() enables this button only for a
    // finished conversation, a click here normally takes the branch that dismisses at once.
    connect(m_close, &QPushButton::clicked, this, &VoiceAssistantSheet::endPressed);
    title->addWidget(m_close);
    column->addLayout(title);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(QStringLiteral("voiceAssistantStatusSymbol"));
    // The side of 58 belongs with the 29px corner radius in render(): half the side makes the
    // background a circle, so the two numbers have to change together.
    m_symbol->setFixedSize(58, 58);
    m_symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_label = ScreenParts::label(QString(), KestraneFont::system(13, QFont::DemiBold), KestraneColor::textHeading(),
                                 QStringLiteral("voiceAssistantStateLabel"), this);
    m_label->setAlignment(Qt::AlignHCenter);
    header->addWidget(m_label);
    m_note = ScreenParts::label(QString(), KestraneFont::system(12), KestraneColor::textSecondary(),
                                QStringLiteral("voiceAssistantNote"), this);
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->setWordWrap(true);
    header->addWidget(m_note);
    column->addLayout(header);

    auto* lines = new QWidget;
    lines->setObjectName(QStringLiteral("voiceAssistantTranscript"));
    m_lines = new QVBoxLayout(lines);
    m_lines->setContentsMargins(18, 18, 18, 18);
    m_lines->setSpacing(14);
    m_transcriptScroll = new QScrollArea;
    m_transcriptScroll->setObjectName(QStringLiteral("voiceAssistantTranscriptScroll"));
    // Lets the transcript follow the width of the scroll area, which the word-wrapped lines need
    // to reflow when the sheet is resized.
    m_transcriptScroll->setWidgetResizable(true);
    m_transcriptScroll->setFrameShape(QFrame::NoFrame);
    m_transcriptScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area takes ownership of the transcript widget, which was created without a
    // parent.
    m_transcriptScroll->setWidget(lines);
    m_transcriptScroll->setMinimumHeight(230);
    m_transcriptScroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches background filling on for the widget it
    // receives. With it off here and on the viewport, the input surface behind stays visible.
    lines->setAutoFillBackground(false);
    // The stretch of 1 gives the transcript the spare height when the sheet grows, or when the
    // approval card below it disappears.
    column->addWidget(new KestraneInputSurface(m_transcriptScroll, false, 12, this), 1);

    auto* card = new QWidget;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(10);
    auto* cardTitle = new QHBoxLayout;
    cardTitle->addWidget(ScreenParts::symbol(QStringLiteral("checkmark.shield"), 16, KestraneColor::textHeading(), card));
    cardTitle->addWidget(ScreenParts::label(QStringLiteral("Approve this change?"), KestraneFont::system(13, QFont::DemiBold),
                                            KestraneColor::textHeading(), QStringLiteral("voiceAssistantApprovalTitle"), card));
    cardTitle->addStretch(1);
    cardColumn->addLayout(cardTitle);
    m_approvalName = ScreenParts::label(QString(), KestraneFont::system(12, QFont::DemiBold), KestraneColor::textPrimary(),
                                        QStringLiteral("voiceAssistantApprovalName"), card);
    cardColumn->addWidget(m_approvalName);
    m_approvalArguments = new VoiceSheetArgumentsLabel(maximumArgumentLines, card);
    m_approvalArguments->setObjectName(QStringLiteral("voiceAssistantApprovalArguments"));
    // Set before any arguments arrive. A later font change would not wrap the text again by
    // itself, because rewrap() runs on new arguments and on resizing.
    m_approvalArguments->setFont(KestraneFont::monospaced(11));
    QPalette argumentsPalette = m_approvalArguments->palette();
    argumentsPalette.setColor(QPalette::WindowText, KestraneColor::textSecondary());
    m_approvalArguments->setPalette(argumentsPalette);
    cardColumn->addWidget(m_approvalArguments);
    auto* decisions = new QHBoxLayout;
    m_deny = new QPushButton(QStringLiteral("Deny"), card);
    m_deny->setObjectName(QStringLiteral("voiceAssistantDenyButton"));
    KestraneSecondaryButtonStyle::apply(m_deny);
    // The card is not hidden here; it goes when render() finds that the model has no approval
    // left.
    connect(m_deny, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->decideApproval(false);
    });
    m_approve = new QPushButton(QStringLiteral("Approve"), card);
    m_approve->setObjectName(QStringLiteral("voiceAssistantApproveButton"));
    KestranePrimaryButtonStyle::apply(m_approve, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(m_approve, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->decideApproval(true);
    });
    decisions->addWidget(m_deny);
    decisions->addWidget(m_approve);
    decisions->addStretch(1);
    cardColumn->addLayout(decisions);
    m_approvalCard = new KestraneCard(card, 16, 1, this);
    m_approvalCard->setObjectName(QStringLiteral("voiceAssistantApprovalCard"));
    column->addWidget(m_approvalCard);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(26);
    controls->addStretch(1);
    // As wide as the retry button on the other side: the microphone and End
    // stay centred, whether a retry is offered or not.
    auto* balance = new QWidget(this);
    balance->setObjectName(QStringLiteral("voiceAssistantControlsBalance"));
    controls->addWidget(balance, 0, Qt::AlignVCenter);
    // The label is left empty because render() names the button after the current mute state.
    m_microphone = new KestraneCircleButton(QStringLiteral("mic.fill"), controlSide, false, QString(), this);
    m_microphone->setObjectName(QStringLiteral("voiceAssistantMicrophoneButton"));
    connect(m_microphone, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->toggleMute();
    });
    controls->addWidget(m_microphone, 0, Qt::AlignVCenter);
    m_end = new QPushButton(KestraneSymbol::icon(QStringLiteral("phone.down.fill")), QStringLiteral("End"), this);
    m_end->setObjectName(QStringLiteral("voiceAssistantEndButton"));
    KestranePrimaryButtonStyle::apply(m_end, {false, KestranePrimaryButtonStyle::Tone::destructive, true});
    connect(m_end, &QPushButton::clicked, this, &VoiceAssistantSheet::endPressed);
    controls->addWidget(m_end, 0, Qt::AlignVCenter);
    m_retry = new KestraneCircleButton(QStringLiteral("arrow.clockwise"), controlSide, false,
                                       QStringLiteral("Retry voice mode"), this);
    m_retry->setObjectName(QStringLiteral("voiceAssistantRetryButton"));
    m_retry->setToolTip(QStringLiteral("Retry voice mode"));
    m_retry->setAccessibleName(QStringLiteral("Retry voice mode"));
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    controls->addWidget(m_retry, 0, Qt::AlignVCenter);
    // Keeps the row in place while no retry is offered.
    m_retryPlaceholder = new QWidget(this);
    m_retryPlaceholder->setObjectName(QStringLiteral("voiceAssistantRetryPlaceholder"));
    m_retryPlaceholder->setFixedSize(m_retry->sizeHint());
    balance->setFixedSize(m_retry->sizeHint());
    controls->addWidget(m_retryPlaceholder, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    column->addLayout(controls);

    // One slot serves these four signals. It reads the complete state each time, so the order in
    // which they arrive does not matter.
    connect(&model, &VoiceAssistantSessionModel::stateChanged, this, &VoiceAssistantSheet::render);
    connect(&model, &VoiceAssistantSessionModel::approvalChanged, this, &VoiceAssistantSheet::render);
    connect(&model, &VoiceAssistantSessionModel::isMutedChanged, this, &VoiceAssistantSheet::render);
    connect(&model, &VoiceAssistantSessionModel::canRetryChanged, this, &VoiceAssistantSheet::render);
    // The transcript has its own path, since new words can arrive often and do not concern the
    // status, the card or the controls.
    connect(&model, &VoiceAssistantSessionModel::transcriptChanged, this, [this] {
        renderTranscript();
        // Back to the bottom of the last line once the new layout is in place.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the model may have gone, or the transcript may have been
            // cleared, before this later turn of the event loop.
            if (!m_model || m_model->transcript().empty())
                return;
            // Brings the transcript to its new height first, so that the maximum read below
            // already counts the latest lines.
            m_transcriptScroll->widget()->adjustSize();
            QScrollBar* bar = m_transcriptScroll->verticalScrollBar();
            bar->setValue(bar->maximum());
        });
    });
    // Leaving the active application is noted by the conversation; it goes on.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Inactive, hidden and suspended all count as leaving; the report goes to the model and
        // the sheet stays as it is.
        if (state != Qt::ApplicationActive && m_model)
            m_model->handleAppBackgrounding();
    });
    // Both run once by hand, since the model may already hold lines and a state for which no
    // further signal will come.
    renderTranscript();
    render();
}

void VoiceAssistantSheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget receives a show event each time it reappears, for example after being hidden; the
    // flag keeps that from starting the conversation again.
    if (m_started)
        return;
    m_started = true;
    // The conversation starts on the next turn, once the sheet is on screen.
    const QPointer<VoiceAssistantSessionModel> model = m_model;
    // The timer is bound to the sheet, so nothing starts if the sheet is destroyed before its
    // turn. The captured guarded pointer covers the model going first.
    QTimer::singleShot(0, this, [model] {
        if (model)
            model->start();
    });
}

// Brings everything except the transcript in line with the model. It can run at any time and
// repeatedly, as it sets values and builds no widgets. Reporting the end to the owner comes last,
// because that call may lead to the sheet being closed.
void VoiceAssistantSheet::render()
{
    if (!m_model)
        return;
    const VoiceAssistantState& state = m_model->state();
    const bool active = !state.isFinished();
    const QColor color = statusColor(state);
    const QString symbol = statusSymbol(state);
    m_symbol->setProperty("symbolName", symbol);
    m_symbol->setPixmap(KestraneSymbol::icon(symbol).pixmap(statusSymbolSide, statusSymbolSide));
    // The HexArgb form keeps the alpha in the colour's name; the plain form would drop it and
    // paint a solid disc behind the symbol.
    m_symbol->setStyleSheet(QStringLiteral("background: %1; border-radius: 29px;")
                                .arg(KestraneColor::withOpacity(color, 0.12).name(QColor::HexArgb)));
    m_symbol->setProperty("statusColor", color);
    m_label->setText(state.label());
    const bool failed = state.kind == VoiceAssistantState::Kind::failed;
    // After a failure the note gives the reason instead of the saving notice, and stays blank if
    // the state carries no message.
    m_note->setText(failed ? state.message.value_or(QString())
                           : QStringLiteral("Transcripts from this conversation are saved to this chat. Audio is not saved."));
    QPalette notePalette = m_note->palette();
    notePalette.setColor(QPalette::WindowText, failed ? KestraneColor::destructive() : KestraneColor::textSecondary());
    m_note->setPalette(notePalette);

    m_close->setEnabled(!active);
    m_close->setToolTip(active ? QStringLiteral("End voice mode before closing") : QStringLiteral("Close"));

    // A card belongs to a conversation still going: an ended one decides nothing.
    const auto& approval = active ? m_model->approval() : std::nullopt;
    // The conditional above yields a copy of the approval, or an empty optional, and the const
    // reference keeps it alive for the rest of this method.
    m_approvalCard->setVisible(approval.has_value());
    if (approval) {
        m_approvalName->setText(voiceToolDisplayName(approval->name));
        m_approvalArguments->setArguments(approval->arguments);
        // The buttons announce the tool's own name, while the card's title line shows the display
        // name made from it.
        m_deny->setAccessibleName(QStringLiteral("Deny ") + approval->name);
        m_approve->setAccessibleName(QStringLiteral("Approve ") + approval->name);
    }

    const bool muted = m_model->isMuted();
    // The picture shows the present state and the text names what a press will do: while muted,
    // the slashed microphone goes with "Unmute microphone".
    m_microphone->setSystemImage(muted ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic.fill"));
    m_microphone->setEnabled(active);
    const QString microphoneName = muted ? QStringLiteral("Unmute microphone") : QStringLiteral("Mute microphone");
    m_microphone->setLabel(microphoneName);
    m_microphone->setAccessibleName(microphoneName);
    // The hover help is shorter than the announced name.
    m_microphone->setToolTip(muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));

    m_retry->setVisible(m_model->canRetry());
    // The exact opposite of the line above, so one of the two always fills the place on the right
    // and the row does not shift.
    m_retryPlaceholder->setVisible(!m_model->canRetry());

    // Only the change from active to finished is reported, so a sheet that opens on a finished
    // conversation stays silent. The flag is cleared before the call, because the callback may set
    // off another render() that must not report the same end again. The return avoids touching
    // members after the owner has had its say.
    if (m_wasActive && !active && m_onFinished) {
        m_wasActive = false;
        m_onFinished();
        return;
    }
    // If a retry makes the same model active again, this arms the report for the next end.
    m_wasActive = active;
}

// Matches the widgets to the transcript with as few changes as possible: the common leading lines
// stay, those after the first difference are removed, and the missing ones are built. Kept widgets
// are what lets a growing line change without flicker or a rebuilt list.
void VoiceAssistantSheet::renderTranscript()
{
    if (!m_model)
        return;
    QWidget* host = m_transcriptScroll->widget();
    const auto& transcript = m_model->transcript();
    // The stretch is added once and stays the last item. It pushes the lines to the top, and the
    // insertions below count on it being there.
    if (m_lines->count() == 0)
        m_lines->addStretch(1);
    // True when the hint is missing but needed, or present but no longer needed; in the other two
    // combinations it is left alone.
    if (transcript.empty() != (m_emptyTranscript != nullptr)) {
        if (m_emptyTranscript) {
            m_lines->removeWidget(m_emptyTranscript);
            m_emptyTranscript->hide();
            m_emptyTranscript->setParent(nullptr);
            // Deletion waits for the event loop, in case the widget still has an event in
            // progress; hiding and detaching it already removes it from view.
            m_emptyTranscript->deleteLater();
            m_emptyTranscript = nullptr;
        } else {
            m_emptyTranscript = new QWidget(host);
            auto* box = new QVBoxLayout(m_emptyTranscript);
            box->setContentsMargins(0, 54, 0, 0);
            auto* empty = ScreenParts::label(QStringLiteral("Start speaking when Kestrane is listening."), KestraneFont::system(13),
                                             KestraneColor::textSecondary(), QStringLiteral("voiceAssistantEmptyTranscript"),
                                             m_emptyTranscript);
            empty->setAlignment(Qt::AlignHCenter);
            box->addWidget(empty);
            m_lines->insertWidget(0, m_emptyTranscript);
        }
    }
    // The lines shown that still lead the transcript keep their widgets.
    std::size_t kept = 0;
    // Compares position by position and stops at the first difference. With lines a, b, c shown
    // and a, b, d, e in the transcript, kept is 2: the block of c goes, and d and e are built. The
    // text is not compared, since it may grow under the same id.
    while (kept < m_shownLines.size() && kept < transcript.size() && m_shownLines[kept].id == transcript[kept].id
           && m_shownLines[kept].role == transcript[kept].role)
        ++kept;
    for (std::size_t index = kept; index < m_shownLines.size(); ++index) {
        QWidget* block = m_shownLines[index].block;
        m_lines->removeWidget(block);
        block->hide();
        block->setParent(nullptr);
        block->deleteLater();
    }
    // Shortened only after the loop above has used the dropped entries to find their widgets.
    m_shownLines.resize(kept);
    for (std::size_t index = 0; index < kept; ++index) {
        if (m_shownLines[index].text->text() != transcript[index].text)
            m_shownLines[index].text->setText(transcript[index].text);
    }
    for (std::size_t index = kept; index < transcript.size(); ++index) {
        const VoiceTranscriptLine& line = transcript[index];
        auto* block = new QWidget(host);
        // Numbered by position. The numbers stay right because kept blocks are always the leading
        // ones and never move.
        block->setObjectName(QStringLiteral("voiceAssistantLine%1").arg(index));
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(4);
        // Any role other than "user" is shown as the assistant's.
        blockColumn->addWidget(ScreenParts::label(line.role == QLatin1String("user") ? QStringLiteral("You") : QStringLiteral("Kestrane"),
                                                  KestraneFont::system(11, QFont::DemiBold), KestraneColor::textSecondary(),
                                                  QStringLiteral("voiceAssistantLineSpeaker"), block));
        auto* text = ScreenParts::label(line.text, KestraneFont::system(13), KestraneColor::textPrimary(),
                                        QStringLiteral("voiceAssistantLineText"), block);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        blockColumn->addWidget(text);
        // Before the closing stretch.
        m_lines->insertWidget(m_lines->count() - 1, block);
        // A child added to a parent that is already on screen stays hidden until it is shown.
        block->show();
        // These pointers do not own anything: the block belongs to the transcript widget, and its
        // label to the block.
        m_shownLines.push_back(ShownLine{line.id, line.role, block, text});
    }
}

// Serves both the close button and End. With no model left, or a finished conversation, there is
// nothing to end and the owner is asked to dismiss at once; otherwise the conversation is ended
// first.
void VoiceAssistantSheet::endPressed()
{
    if (!m_model || m_model->state().isFinished()) {
        if (m_onDismiss)
            m_onDismiss();
        return;
    }
    AssistantViewParts::launch(endThenDismiss());
}

QCoro::Task<void> VoiceAssistantSheet::endThenDismiss()
{
    // The coroutine can outlast the sheet, so it keeps a guarded pointer to it and one to the
    // model as locals instead of relying on members after the wait.
    const QPointer<VoiceAssistantSheet> self(this);
    const QPointer<VoiceAssistantSessionModel> model = m_model;
    // The model is used without a check because endPressed(), the one caller, has just made it.
    co_await model->end(QStringLiteral("user"));
    // The order of the test matters: m_onDismiss is a member and may be read only once the sheet
    // is known to exist.
    if (self && m_onDismiss)
        m_onDismiss();
}

} // namespace KestraneMac
