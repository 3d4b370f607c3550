/*
 * Runs the capture sheet from presentation to dismissal. The presenter opens or closes a dialog to
 * match the model's presented flag; the dialog follows the coordinator's phase and swaps between
 * the setup form and a recording view. The form keeps no copy of the settings: edits go to the
 * coordinator, whose change signals bring the widgets back in step. Starting, finishing and
 * cancelling go through the model. Closing the sheet doesn't cancel work under way, and model and
 * coordinator must outlive these widgets.
 */
#include <KestraneMac/Views/Capture/CaptureView.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Models/CapturePeopleSelection.h>
#include <KestraneMac/Views/Capture/CaptureModePicker.h>
#include <KestraneMac/Views/Capture/CapturePeopleEditor.h>
#include <KestraneMac/Views/Capture/CapturePermissionCard.h>
#include <KestraneMac/Views/Capture/CaptureRecordingView.h>
#include <KestraneMac/Views/Capture/CaptureScreenModel.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>
#include <KestraneMac/Views/Capture/CaptureSetupParts.h>
#include <KestraneMac/Views/Capture/MicrophoneInputControl.h>

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

namespace CaptureViewDetail {
constexpr int sheetWidth = 760;
constexpr int sheetHeight = 720;

// The phases in which the sheet may be closed from its window: nothing is being started, recorded
// or wound up here.
bool isFree(const CapturePhase& phase)
{
    return phase.is<CapturePhase::Idle>() || phase.is<CapturePhase::Queued>() || phase.is<CapturePhase::Failed>();
}

// Removes the input's own background and border, so that the frame drawn by CaptureFormField shows
// through.
void styleTextInput(QWidget* input)
{
    input->setStyleSheet(QStringLiteral("background: transparent; border: none; color: %1;")
                             .arg(KestraneColor::textPrimary().name()));
}
} // namespace CaptureViewDetail

// MARK: header

CaptureSheetHeader::CaptureSheetHeader(const QString& eyebrow, const QString& title, const QString& subtitle,
                                       std::function<void()> close, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("capture.header"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, 20, 32, 16);
    row->setSpacing(16);
    row->addWidget(new KestraneBrandMark(38, false, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(5);
    QFont eyebrowFont = KestraneFont::system(10, QFont::Bold);
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    texts->addWidget(CaptureScreenParts::label(eyebrow, eyebrowFont, KestraneColor::interactiveFill(),
                                               QStringLiteral("capture.header.eyebrow"), this));
    texts->addWidget(CaptureScreenParts::label(title, KestraneFont::system(25, QFont::Bold),
                                               KestraneColor::textHeading(), QStringLiteral("capture.header.title"),
                                               this));
    texts->addWidget(CaptureScreenParts::label(subtitle, KestraneFont::system(12), KestraneColor::textSecondary(),
                                               QStringLiteral("capture.header.subtitle"), this));
    row->addLayout(texts, 1);
    m_close = new CaptureGlyphButton(QStringLiteral("xmark"), 11, KestraneColor::textSecondary(), QSize(30, 30),
                                     QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("capture.header.close"));
    // Replaces the spoken name the constructor took from its label; the tooltip stays "Close".
    m_close->setAccessibleName(QStringLiteral("Close capture"));
    m_close->setCircleFill(KestraneColor::inset(), 30);
    // The callback is moved into the connection and lives as long as the button. An empty one
    // makes the click do nothing.
    connect(m_close, &QAbstractButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
    row->addWidget(m_close, 0, Qt::AlignTop);
}

QAbstractButton* CaptureSheetHeader::closeButton() const
{
    return m_close;
}

void CaptureSheetHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::canvas());
    // The divider lies on the last row, at height - 1, so it stays inside the widget.
    painter.fillRect(QRectF(0, height() - 1, width(), 1),
                     KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.6));
}

// MARK: setup form

std::optional<ArtifactCaptureContext>
CaptureSetupView::contextAfterModeChange(CaptureMode mode, const std::optional<ArtifactCaptureContext>& context)
{
    // A voice note belongs to the user alone.
    if (mode == CaptureMode::microphone || !context)
        return std::nullopt;
    // Works on a copy and changes only the kind, so the rest of the context survives a switch
    // between the two meeting modes. Switching to a voice note drops the context, and switching
    // back doesn't restore it.
    ArtifactCaptureContext changed = *context;
    changed.captureKind = CapturePeopleSelection::captureKind(mode);
    return changed;
}

// Builds the form from the coordinator's current values, then connects both directions, then runs
// the three update methods once. The living configuration may be null; otherwise the form takes it
// over.
CaptureSetupView::CaptureSetupView(CaptureScreenModel& model, QWidget* livingCaptureConfiguration,
                                   std::function<void()> close, KestraneFoundation::Clock clock, QWidget* parent)
    : QWidget(parent), m_model(model), m_capture(model.capture()), m_livingConfiguration(livingCaptureConfiguration)
{
    setObjectName(QStringLiteral("capture.setup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new CaptureSheetHeader(QStringLiteral("NEW CAPTURE"), QStringLiteral("What should Kestrane hear?"),
                                      QStringLiteral("Capture a meeting or a voice note directly on this Mac."),
                                      std::move(close), this);
    column->addWidget(m_header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("capture.setup.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Created without a parent because the scroll area takes ownership in setWidget below.
    auto* items = new QWidget();
    items->setObjectName(QStringLiteral("capture.setup.items"));
    QPalette palette = items->palette();
    palette.setColor(QPalette::Window, KestraneColor::background());
    items->setPalette(palette);
    items->setAutoFillBackground(true);
    m_items = new QVBoxLayout(items);
    m_items->setContentsMargins(32, 16, 32, 16);
    m_items->setSpacing(20);

    // A pick only sets the coordinator's mode. The picker and the permission card are then updated
    // by the modeChanged handler, so a mode set elsewhere takes the same path.
    m_picker = new CaptureModePicker(m_capture.mode(), items);
    connect(m_picker, &CaptureModePicker::selectionPicked, this,
            [this](CaptureMode mode) { m_capture.setMode(mode); });
    m_items->addWidget(m_picker);
    if (m_livingConfiguration) {
        m_livingConfiguration->setParent(items);
        m_items->addWidget(m_livingConfiguration);
    }
    m_permissions = new CapturePermissionCard(m_model.capabilities(), m_capture.mode(), items);
    m_items->addWidget(m_permissions);
    auto* microphone = new MicrophoneInputControl(m_capture.microphone(), m_model.capabilities(), false);
    // The chooser's explanation wraps, so the form keeps to the sheet's width.
    if (auto* explanation = microphone->findChild<QLabel*>(QStringLiteral("capture.microphoneInput.subtitle")))
        explanation->setWordWrap(true);
    auto* microphoneCard = new KestraneCard(microphone, 16, 1.0, items);
    microphoneCard->setObjectName(QStringLiteral("capture.microphoneCard"));
    m_items->addWidget(microphoneCard);
    m_items->addWidget(new CapturePeopleEditor(m_model, m_capture, std::move(clock), items));

    auto* fields = new QVBoxLayout();
    fields->setSpacing(16);
    // The input has no parent until CaptureFormField adopts it a few lines further down.
    m_title = new QLineEdit(m_capture.title());
    m_title->setObjectName(QStringLiteral("capture.titleField"));
    m_title->setPlaceholderText(QStringLiteral("Give this capture a useful name"));
    m_title->setFrame(false);
    m_title->setAccessibleName(QStringLiteral("Title"));
    CaptureViewDetail::styleTextInput(m_title);
    // Lets eventFilter see Return in the title before the line edit handles it.
    m_title->installEventFilter(this);
    auto* titleField = new CaptureFormField(QStringLiteral("Title"), true, m_title, items);
    titleField->setObjectName(QStringLiteral("capture.titleFormField"));
    fields->addWidget(titleField);
    m_context = new QPlainTextEdit(m_capture.note());
    m_context->setObjectName(QStringLiteral("capture.contextField"));
    m_context->setPlaceholderText(QStringLiteral("Add names, goals, or anything Kestrane should know"));
    m_context->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of inserting a tab character, so keyboard users can
    // leave the field.
    m_context->setTabChangesFocus(true);
    m_context->setAccessibleName(QStringLiteral("Context for the notes"));
    m_context->document()->setDocumentMargin(0);
    m_context->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_context->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CaptureViewDetail::styleTextInput(m_context);
    auto* contextField = new CaptureFormField(QStringLiteral("Context for the notes"), true, m_context, items);
    contextField->setObjectName(QStringLiteral("capture.contextFormField"));
    fields->addWidget(contextField);
    m_items->addLayout(fields);
    // This stretch must remain the last item: updateBanner counts back from the end to place the
    // banner before it.
    m_items->addStretch(1);
    // The layout is already installed at this point, as QScrollArea expects of the widget it is
    // given.
    scroll->setWidget(items);
    column->addWidget(scroll, 1);

    m_footer = new CaptureSetupFooter(m_capture, [this] { m_model.startConfiguredCapture(); }, this);
    column->addWidget(m_footer);

    // The living bar and the footer share the bottom of the form; updateLiving shows one and hides
    // the other.
    m_livingBar = new QWidget(this);
    m_livingBar->setObjectName(QStringLiteral("capture.livingBar"));
    auto* bar = new QVBoxLayout(m_livingBar);
    bar->setContentsMargins(32, 32, 32, 32);
    bar->setSpacing(10);
    m_livingFailure = CaptureScreenParts::label(QString(), KestraneFont::system(12), KestraneColor::textSecondary(),
                                                QStringLiteral("capture.livingBar.failure"), m_livingBar);
    m_livingFailure->setWordWrap(true);
    bar->addWidget(m_livingFailure);
    auto* barRow = new QHBoxLayout();
    barRow->addWidget(CaptureScreenParts::label(
        QStringLiteral("Start with notes or linked sources. Record when you\u2019re ready."), KestraneFont::system(12),
        KestraneColor::textSecondary(), QStringLiteral("capture.livingBar.text"), m_livingBar));
    barRow->addStretch(1);
    m_openCapture = new QPushButton(openCaptureTitle(false), m_livingBar);
    m_openCapture->setObjectName(QStringLiteral("capture.livingBar.open"));
    KestranePrimaryButtonStyle::apply(m_openCapture, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(m_openCapture, &QPushButton::clicked, this, [this] { m_model.openConfiguredCapture(); });
    barRow->addWidget(m_openCapture);
    bar->addLayout(barRow);
    column->addWidget(m_livingBar);

    // textEdited reports only what the user types, not setText, so the handler below can't send a
    // title back to the coordinator.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) { m_capture.setTitle(text); });
    connect(&m_capture, &CaptureCoordinator::titleChanged, this, [this] {
        // Setting the same text again would still move the cursor to the end, so while the user
        // types in the middle of the title the field is left alone.
        if (m_title->text() != m_capture.title())
            m_title->setText(m_capture.title());
    });
    // textChanged also fires for setPlainText. Comparing with the stored note stops the echo when
    // the text came from the coordinator, while the height is updated in both cases.
    connect(m_context, &QPlainTextEdit::textChanged, this, [this] {
        if (m_context->toPlainText() != m_capture.note())
            m_capture.setNote(m_context->toPlainText());
        updateContextHeight();
    });
    connect(&m_capture, &CaptureCoordinator::noteChanged, this, [this] {
        // The comparison protects the cursor and undo history, which setPlainText would reset on
        // each typed character.
        if (m_context->toPlainText() != m_capture.note())
            m_context->setPlainText(m_capture.note());
    });
    connect(&m_capture, &CaptureCoordinator::modeChanged, this, [this] {
        const CaptureMode mode = m_capture.mode();
        m_picker->setSelection(mode);
        m_permissions->setMode(mode);
        // The context stored with the capture must match the mode, so it is rewritten on each mode
        // change, whoever caused it.
        m_capture.setCaptureContext(contextAfterModeChange(mode, m_capture.captureContext()));
        // A failure still on display must offer the links that fit the new mode.
        updateBanner();
    });
    connect(&m_capture, &CaptureCoordinator::phaseChanged, this, &CaptureSetupView::updateBanner);
    connect(&m_model, &CaptureScreenModel::livingCapturesEnabledChanged, this, &CaptureSetupView::updateLiving);
    connect(&m_model, &CaptureScreenModel::idleCreationChanged, this, &CaptureSetupView::updateLiving);
    // No signal has arrived yet, so the initial state is applied by hand.
    updateLiving();
    updateBanner();
    updateContextHeight();
}

// Reads the same flag as updateLiving, so the button returned belongs to the bottom bar that is
// shown. The sheet clicks it on Return.
QAbstractButton* CaptureSetupView::defaultButton() const
{
    return m_model.livingCapturesEnabled() ? static_cast<QAbstractButton*>(m_openCapture)
                                           : static_cast<QAbstractButton*>(m_footer->startButton());
}

QAbstractButton* CaptureSetupView::cancelButton() const
{
    return m_header->closeButton();
}

void CaptureSetupView::focusTitle()
{
    m_title->setFocus(Qt::OtherFocusReason);
}

// Return in the title moves on to the context field. Returning true ends the event there;
// otherwise the key could travel up to the sheet, whose key handler would click the default button
// and start a capture.
bool CaptureSetupView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_title && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_context->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Reads everything afresh from the model, so one method serves both signals. With living captures
// on, the configuration and the living bar are shown and the footer is hidden; with them off it is
// the reverse.
void CaptureSetupView::updateLiving()
{
    const bool living = m_model.livingCapturesEnabled();
    if (m_livingConfiguration)
        m_livingConfiguration->setVisible(living);
    m_footer->setVisible(!living);
    m_livingBar->setVisible(living);
    const std::optional<CaptureScreenModel::IdleCreationStatus> creation = m_model.idleCreation();
    // Without a creator the status is none, which counts as not busy and without failure, so the
    // open button stays enabled.
    const bool busy = creation && creation->busy;
    const std::optional<QString> failure = creation ? creation->failureMessage : std::nullopt;
    m_livingFailure->setText(failure.value_or(QString()));
    // Hidden rather than left blank, so that no empty line takes up space in the bar.
    m_livingFailure->setVisible(failure.has_value());
    m_openCapture->setText(openCaptureTitle(busy));
    m_openCapture->setEnabled(!busy);
}

// Keeps at most one banner, present only while the phase is Failed. It runs on phase and mode
// changes; a further failure reuses the banner that is already there.
void CaptureSetupView::updateBanner()
{
    const auto* failed = std::get_if<CapturePhase::Failed>(&m_capture.phase().value);
    if (!failed) {
        if (m_banner) {
            m_items->removeWidget(m_banner);
            m_banner->hide();
            m_banner->setParent(nullptr);
            // The banner leaves the layout and the form at once, but its deletion waits for the
            // event loop in case one of its own handlers is still running. Clearing the pointer
            // lets the next failure build a new banner.
            m_banner->deleteLater();
            m_banner = nullptr;
        }
        return;
    }
    if (!m_banner) {
        m_banner = new CaptureErrorBanner(m_model, failed->message, m_capture.mode(), m_items->parentWidget());
        // The last item, before the closing stretch.
        m_items->insertWidget(m_items->count() - 1, m_banner);
        m_banner->show();
    }
    // Also runs for a banner that was already shown, whose message and links may belong to an
    // earlier failure or mode.
    m_banner->setFailure(failed->message, m_capture.mode());
}

void CaptureSetupView::updateContextHeight()
{
    // Three lines at least, four at most; more text scrolls.
    const QFontMetrics metrics(m_context->font());
    // Counts lines as displayed, so a wrapped paragraph counts several times. A paragraph wrapped
    // over two lines followed by an empty one gives 3. A block not laid out yet may report 0 and
    // is counted as 1.
    int lines = 0;
    for (QTextBlock block = m_context->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    const int shown = std::clamp(lines, 3, 4);
    // With a line spacing of 16, an empty field is 3 * 16 + 4 = 52 high, and one with nine lines
    // is 4 * 16 + 4 = 68.
    m_context->setFixedHeight(shown * metrics.lineSpacing() + 4);
}

// MARK: sheet

bool CaptureView::showsRecordingView(const CapturePhase& phase)
{
    // Finalizing and Cancelling are not included, so the setup form returns as soon as a recording
    // is being wound up, with its start button disabled and showing "Working…".
    return phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
}

bool CaptureView::allowsInteractiveDismissal(const CapturePhase& phase)
{
    // Governs closing through the window only. The close button in the header calls closeSheet
    // directly and also works during a start.
    return CaptureViewDetail::isFree(phase);
}

CaptureView::CaptureView(CaptureScreenModel& model, QWidget* livingCaptureConfiguration,
                         KestraneFoundation::Clock clock, QWidget* parent)
    : QDialog(parent), m_model(model), m_capture(model.capture()), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("capture.sheet"));
    setWindowTitle(QStringLiteral("New Capture"));
    setModal(true);
    setFixedSize(CaptureViewDetail::sheetWidth, CaptureViewDetail::sheetHeight);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The form is created once and kept for the life of the sheet; updateContent only hides and
    // shows it, so its input survives a recording.
    m_setup = new CaptureSetupView(m_model, livingCaptureConfiguration, [this] { closeSheet(); }, m_clock, this);
    m_layout->addWidget(m_setup);
    connect(&m_capture, &CaptureCoordinator::phaseChanged, this, &CaptureView::updateContent);
    // The sheet may be opened while a recording is already running; this call then replaces the
    // form right away.
    updateContent();
    // Content chosen during construction is not a switch, so a flag set by fadeIn in the call
    // above is cleared.
    m_lastSwitchAnimated = false;
}

// Deletes a remaining question here, while the members of the sheet still exist, because its
// callback captures this sheet.
CaptureView::~CaptureView()
{
    if (m_confirmation)
        delete m_confirmation;
}

bool CaptureView::showsDiscardConfirmation() const
{
    // A box that has been closed but is still waiting for its deletion doesn't count as shown.
    return m_confirmation && m_confirmation->isVisible();
}

void CaptureView::updateContent()
{
    const bool recording = showsRecordingView(m_capture.phase());
    // The existence of m_recording tells which content is shown. Going from Recording to Paused
    // gives true on both sides, so the view is kept and doesn't fade in again.
    if (recording == bool(m_recording))
        return;
    if (recording) {
        m_recording = new CaptureRecordingView(
            m_capture, [this] { m_model.finishCapture(); }, [this] { askToDiscard(); }, m_clock, this);
        m_setup->hide();
        m_layout->addWidget(m_recording);
        m_recording->show();
        fadeIn(m_recording);
        // The form is hidden now, so the focus moves to the new view instead of staying with a
        // field that can't be seen.
        m_recording->setFocus(Qt::OtherFocusReason);
    } else {
        m_recording->hide();
        m_recording->setParent(nullptr);
        // The phase may have changed inside a click on this view's own finish or discard button,
        // so the view is deleted later, from the event loop.
        m_recording->deleteLater();
        m_recording = nullptr;
        // The recording ended while the question was open, so there is nothing left to discard and
        // the box is closed.
        if (m_confirmation)
            m_confirmation->reject();
        m_setup->show();
        fadeIn(m_setup);
    }
}

void CaptureView::fadeIn(QWidget* widget)
{
    // Remembers whether the latest switch was animated. With reduced motion the widget appears at
    // full opacity at once.
    m_lastSwitchAnimated = !KestraneAccessibilitySettings::shared().reduceMotion();
    if (!m_lastSwitchAnimated) {
        // Removes the effect of an earlier fade, which could otherwise leave the widget partly
        // transparent.
        widget->setGraphicsEffect(nullptr);
        return;
    }
    // setGraphicsEffect deletes the effect that was there before, and the animation is a child of
    // its effect. A new fade on the same widget therefore replaces an unfinished one.
    auto* effect = new QGraphicsOpacityEffect(widget);
    // Starts out invisible, so the widget doesn't flash at full opacity before the first step of
    // the animation.
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(200);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QPointer<QWidget> target(widget);
    connect(animation, &QPropertyAnimation::finished, widget, [target] {
        // The effect is only for the fade; painting without it is cheaper.
        if (target)
            target->setGraphicsEffect(nullptr);
    });
    animation->start();
}

void CaptureView::askToDiscard()
{
    // A second request while the question is open is ignored, so two boxes can't be stacked.
    if (showsDiscardConfirmation())
        return;
    // Only the model is told to cancel. The sheet changes back to the form when the coordinator
    // reports the new phase.
    m_confirmation = CaptureScreenParts::openDiscardConfirmation(this, [this] { m_model.cancelCapture(); });
}

void CaptureView::closeSheet()
{
    // Only the sheet goes away: a start under way continues.
    done(QDialog::Rejected);
}

// Return and Escape click a button of the content on show: finish and discard during a recording,
// the default and close buttons on the form. Going through click() gives keys and mouse the same
// path.
void CaptureView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Enter on the number pad carries the keypad modifier, so that one is let through. With any
    // other modifier, such as Shift, the key goes to QDialog.
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    QAbstractButton* target = nullptr;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        target = m_recording ? static_cast<QAbstractButton*>(m_recording->finishButton()) : m_setup->defaultButton();
    else if (key == Qt::Key_Escape)
        target = m_recording ? static_cast<QAbstractButton*>(m_recording->discardButton()) : m_setup->cancelButton();
    if (!target) {
        QDialog::keyPressEvent(event);
        return;
    }
    // The key is used up even when the button can't be clicked. Return during Preparing does
    // nothing, and Escape doesn't reach QDialog, which would close the sheet.
    event->accept();
    if (target->isEnabled() && target->isVisible())
        target->click();
}

void CaptureView::closeEvent(QCloseEvent* event)
{
    // While a capture is starting, running or being wound up, the close request is refused and the
    // sheet stays open.
    if (!allowsInteractiveDismissal(m_capture.phase())) {
        event->ignore();
        return;
    }
    event->accept();
    closeSheet();
}

void CaptureView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The title gets the focus only when the form is shown; a recording view has already received
    // it in updateContent.
    if (!m_recording)
        m_setup->focusTitle();
}

void CaptureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::background());
}

// MARK: presenter

CaptureSheetPresenter::CaptureSheetPresenter(CaptureScreenModel& model, QWidget* window,
                                             ConfigurationFactory livingCaptureConfiguration, QObject* parent)
    : QObject(parent), m_model(model), m_window(window), m_livingCaptureConfiguration(std::move(livingCaptureConfiguration))
{
    connect(&m_model, &CaptureScreenModel::isCapturePresentedChanged, this, &CaptureSheetPresenter::update);
    // The flag may already be set before the presenter exists, and no signal would announce that.
    update();
}

CaptureSheetPresenter::~CaptureSheetPresenter()
{
    // A sheet that was closed has been cleared from m_sheet by then, so this destroys only one
    // that is still open; deleting null does nothing.
    delete m_sheet;
}

// Acts only when the flag and the existence of a sheet disagree, so repeated signals neither open
// a second sheet nor close one twice.
void CaptureSheetPresenter::update()
{
    if (m_model.isCapturePresented() && !m_sheet) {
        // The factory is called for each new sheet, because the form takes over the widget and
        // destroys it along with itself. Without a factory the form simply has no such section.
        QWidget* configuration = m_livingCaptureConfiguration ? m_livingCaptureConfiguration() : nullptr;
        auto* sheet = new CaptureView(m_model, configuration, {}, m_window);
        // With a window the sheet blocks only that window; without one it blocks the whole
        // application.
        sheet->setWindowModality(m_window ? Qt::WindowModal : Qt::ApplicationModal);
        m_sheet = sheet;
        // However the sheet was closed, this brings the model's flag back in step. The sheet is
        // forgotten before the flag changes, so the update() that follows finds nothing to close.
        // The comparison spares a newer sheet, and deletion is deferred because the sheet is still
        // emitting finished.
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            if (m_sheet == sheet)
                m_sheet = nullptr;
            sheet->deleteLater();
            m_model.setIsCapturePresented(false);
        });
        sheet->open();
    } else if (!m_model.isCapturePresented() && m_sheet) {
        CaptureView* sheet = m_sheet;
        // Cleared before done(), which emits finished synchronously; the handler above then sees
        // that the sheet has already been given up and only schedules its deletion and resets the
        // flag.
        m_sheet = nullptr;
        sheet->done(QDialog::Rejected);
    }
}

} // namespace KestraneMac
