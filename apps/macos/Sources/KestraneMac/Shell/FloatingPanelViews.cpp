/*
 * Builds and paints the recorder bar and the meeting prompt card, both fed by a DesktopPanelModel.
 * The model's changed signal runs refresh, which reads the model afresh and rewrites the labels
 * and symbols; a click only calls the model, and the view follows when the model signals back.
 * Time comes from a clock function or a ticker, so what is shown can be driven from outside. The
 * model is held through a QPointer, so a view that outlives it goes quiet instead of reading a
 * deleted object.
 */
#include <KestraneMac/Shell/FloatingPanelViews.h>

#include <KestraneMac/Views/Shared/WindowDrag.h>

#include <KestraneMac/Shell/DesktopPanelModel.h>
#include <KestraneMac/Shell/FloatingPanelLayout.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneSupport/CaptureDurationFormatter.h>
#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace KestraneMac {

namespace FloatingPanelViewsDetail {

// Renders the symbol in device pixels, rounded up, and then tags the image with the ratio so that
// it is laid out at its logical size. A side of 11 at ratio 1.5 gives 16.5, so 17 pixels are
// drawn.
QPixmap floatingPanelSymbol(const QString& name, const QColor& colour, int side, qreal ratio)
{
    QImage image = KestraneSymbol::image(name, int(std::ceil(side * ratio)), colour);
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}

QLabel* floatingPanelLabel(QWidget* parent, const char* name, const QFont& font, const QColor& colour)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Turns an empty clock into the system's UTC time. The prompt and its countdown call their clock
// without testing it, so a clock has to pass through here first.
std::function<QDateTime()> floatingPanelClockOr(std::function<QDateTime()> clock)
{
    if (clock)
        return clock;
    return [] { return QDateTime::currentDateTimeUtc(); };
}

// The prompt's thin bar running down over its visible seconds.
class MeetingPromptCountdown final : public QWidget {
public:
    // The clock must be callable, as painting calls it unchecked. Deadline and clock are copies,
    // fixed for the life of the bar.
    MeetingPromptCountdown(const QDateTime& deadline, std::function<QDateTime()> clock, QWidget* parent)
        : QWidget(parent), m_deadline(deadline), m_clock(std::move(clock))
    {
        setObjectName(QStringLiteral("meetingPromptCountdown"));
        setFixedHeight(3);
        setAccessibleName(QStringLiteral("Meeting prompt time remaining"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // One reading of the clock serves both the spoken text and the bar, so the two agree
        // within a paint.
        const QDateTime now = m_clock();
        setAccessibleDescription(MeetingPromptView::countdownAccessibilityValue(m_deadline, now));
        const double fraction = MeetingPromptView::countdownFraction(m_deadline, now);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = KestraneColor::accent();
        fill.setAlphaF(0.85f);
        // The bar keeps its left end and shrinks from the right. At the deadline its width is 0;
        // dismissing the prompt is not done here.
        const QRectF bar(0, 0, width() * fraction, height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(bar, height() / 2.0, height() / 2.0);
    }

private:
    QDateTime m_deadline;
    std::function<QDateTime()> m_clock;
};

} // namespace FloatingPanelViewsDetail

PanelDragHandle::PanelDragHandle(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("panelDragHandle"));
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Only the left button starts a drag; other buttons take QWidget's default handling. The listener
// is told and the cursor closed before WindowDrag takes over.
void PanelDragHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (onDraggingChanged)
        onDraggingChanged(true);
    setCursor(Qt::ClosedHandCursor);
    WindowDrag::begin(this, event);
}

// Undoes what the press set up: the open hand returns and the listener hears that the drag is
// over.
void PanelDragHandle::mouseReleaseEvent(QMouseEvent* event)
{
    setCursor(Qt::OpenHandCursor);
    if (onDraggingChanged)
        onDraggingChanged(false);
    event->accept();
}

// A given ticker is borrowed: it is kept as a plain pointer and used by refresh and timeText, so
// it must outlive the view, and `clock` is then ignored. Without one the view creates its own
// ticker as a child, which Qt deletes with it.
FloatingRecorderView::FloatingRecorderView(DesktopPanelModel& model, std::function<QDateTime()> clock, QWidget* parent,
                                           CaptureElapsedTicker* ticker)
    : QWidget(parent), m_model(&model),
      m_ticker(ticker ? ticker
                      : new CaptureElapsedTicker(FloatingPanelViewsDetail::floatingPanelClockOr(std::move(clock)), this))
{
    namespace D = FloatingPanelViewsDetail;
    setObjectName(QStringLiteral("floatingRecorder"));
    setFixedSize(360, 60);
    // Needed for the rounded corners: paintEvent fills only the rounded rectangle, and what lies
    // outside it must stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);

    m_pause = new KestraneCircleButton(QStringLiteral("pause.fill"), 36, false, QStringLiteral("Pause"), this);
    m_pause->setObjectName(QStringLiteral("floatingRecorderPause"));
    m_pause->setFixedWidth(40);
    row->addWidget(m_pause);

    auto* dragArea = new QWidget(this);
    dragArea->setObjectName(QStringLiteral("floatingRecorderDragArea"));
    dragArea->setFixedHeight(32);
    dragArea->setAccessibleName(QStringLiteral("Drag live meeting timer"));
    dragArea->setAccessibleDescription(QStringLiteral("Drag to move the timer"));
    dragArea->setToolTip(QStringLiteral("Drag to move"));
    // The marks and the handle share one cell: the handle lies on top.
    auto* stack = new QGridLayout(dragArea);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* marks = new QWidget(dragArea);
    marks->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* middle = new QHBoxLayout(marks);
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(8);
    middle->addStretch(1);
    m_mark = new QLabel(marks);
    m_mark->setObjectName(QStringLiteral("floatingRecorderMark"));
    m_mark->setFixedSize(12, 12);
    middle->addWidget(m_mark);
    m_time = D::floatingPanelLabel(marks, "floatingRecorderTime", KestraneFont::monospaced(13, QFont::DemiBold),
                                   KestraneColor::textPrimary());
    middle->addWidget(m_time);
    m_waveform = new KestraneWaveform(true, 22, model.microphoneLevel(), 3, marks);
    m_waveform->setObjectName(QStringLiteral("floatingRecorderWaveform"));
    m_waveform->setFixedWidth(78);
    middle->addWidget(m_waveform);
    middle->addStretch(1);
    // Created after the marks, so it stacks above them in their shared cell and receives the mouse
    // over the whole drag area.
    auto* handle = new PanelDragHandle(dragArea);
    handle->onDraggingChanged = [](bool) {};
    stack->addWidget(marks, 0, 0);
    stack->addWidget(handle, 0, 0);
    row->addWidget(dragArea, 1);

    m_finish = new KestraneCircleButton(QStringLiteral("stop.fill"), 36, true, QStringLiteral("Finish"), this);
    m_finish->setObjectName(QStringLiteral("floatingRecorderFinish"));
    m_finish->setFixedWidth(40);
    row->addWidget(m_finish);

    // The button does not change its own symbol here; refresh does that once the model reports the
    // new phase.
    connect(m_pause, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->toggleCapturePause();
    });
    connect(m_finish, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->finishCapture();
    });
    connect(&model, &DesktopPanelModel::changed, this, &FloatingRecorderView::refresh);
    // The level has a signal of its own, so a new level moves only the waveform and does not
    // redraw the symbols, labels and time.
    connect(&model, &DesktopPanelModel::microphoneLevelChanged, this, [this] {
        if (m_model)
            m_waveform->setLevel(m_model->microphoneLevel());
    });
    connect(m_ticker, &CaptureElapsedTicker::ticked, this, [this] { m_time->setText(timeText()); });
    // Fills in everything that depends on the phase, which the construction above leaves blank or
    // at a default. It must come after the widgets exist.
    refresh();
}

// Measures the phase's elapsed time at the ticker's moment, not at the current one, so views that
// share a ticker show the same time. Empty once the model is gone.
QString FloatingRecorderView::timeText() const
{
    if (!m_model)
        return {};
    return CaptureDurationFormatter::string(m_model->capturePhase().elapsed(m_ticker->now()));
}

void FloatingRecorderView::refresh()
{
    namespace D = FloatingPanelViewsDetail;
    if (!m_model)
        return;
    // Any phase other than Paused is shown as recording.
    const bool paused = m_model->capturePhase().is<CapturePhase::Paused>();
    m_pause->setSystemImage(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    m_pause->setLabel(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // Keeps the symbol's name on the label, since it cannot be read back from the pixmap.
    m_mark->setProperty("systemImage", paused ? QStringLiteral("pause.circle.fill") : QStringLiteral("record.circle.fill"));
    m_mark->setPixmap(D::floatingPanelSymbol(paused ? QStringLiteral("pause.circle.fill") : QStringLiteral("record.circle.fill"),
                                            paused ? KestraneColor::textSecondary() : KestraneColor::recording(), 11,
                                            devicePixelRatioF()));
    m_waveform->setActive(!paused);
    m_waveform->setLevel(m_model->microphoneLevel());
    // Read the clock now, for the window's view of the time as well.
    m_ticker->tick();
    // Any mode other than microphone is announced as a meeting.
    setAccessibleName(m_model->captureMode() == CaptureMode::microphone ? QStringLiteral("Active voice note capture")
                                                                        : QStringLiteral("Active meeting capture"));
    update();
}

void FloatingRecorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = KestraneColor::background();
    fill.setAlphaF(0.94f);
    painter.setPen(QPen(KestraneColor::borderHairline(), 1));
    painter.setBrush(fill);
    // A pen 1 wide is centred on its path, so half of it would fall outside the widget. Moving the
    // path in by 0.5 on each side keeps the whole hairline inside.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// The deadline is fixed at construction; a prompt with another deadline needs a new view. The
// members are initialised before the body runs, which matters because the countdown copies the
// deadline and the already defaulted clock.
MeetingPromptView::MeetingPromptView(DesktopPanelModel& model, QDateTime dismissalDeadline,
                                     std::function<QDateTime()> clock, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_deadline(std::move(dismissalDeadline))
    , m_clock(FloatingPanelViewsDetail::floatingPanelClockOr(std::move(clock)))
{
    namespace D = FloatingPanelViewsDetail;
    setObjectName(QStringLiteral("meetingPrompt"));
    setFixedSize(356, 100);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_content = new QWidget(this);
    // The fixed heights add up to the card: 94 for the content, 3 for the countdown and 3 for the
    // margin below it make 100. Change one and the others must follow.
    m_content->setFixedHeight(94);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    auto* icon = new QLabel(m_content);
    icon->setObjectName(QStringLiteral("meetingPromptIcon"));
    icon->setFixedSize(30, 30);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(D::floatingPanelSymbol(QStringLiteral("video.fill"), KestraneColor::interactiveOnFill(), 13,
                                          devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px;").arg(KestraneColor::interactiveFill().name()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_heading = D::floatingPanelLabel(m_content, "meetingPromptHeading", KestraneFont::system(12.5, QFont::Bold),
                                      KestraneColor::textHeading());
    m_title = D::floatingPanelLabel(m_content, "meetingPromptTitle", KestraneFont::system(11.5, QFont::Medium),
                                    KestraneColor::textPrimary());
    m_subtitle = D::floatingPanelLabel(m_content, "meetingPromptSubtitle", KestraneFont::system(10),
                                       KestraneColor::textSecondary());
    // The title and application name come from the candidate, so plain text keeps any markup in
    // them from being interpreted. The Ignored policy drops the text's own width from the layout,
    // so a long title cannot push the buttons out of the card.
    for (QLabel* label : {m_heading, m_title, m_subtitle}) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    row->addSpacing(4);
    m_capture = new QPushButton(m_content);
    m_capture->setObjectName(QStringLiteral("meetingPromptCapture"));
    KestranePrimaryButtonStyle::apply(m_capture, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    row->addWidget(m_capture);
    m_dismiss = new QToolButton(m_content);
    m_dismiss->setObjectName(QStringLiteral("meetingPromptDismiss"));
    m_dismiss->setFixedSize(24, 24);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(QIcon(D::floatingPanelSymbol(QStringLiteral("xmark"), KestraneColor::textSecondary(), 10,
                                                   devicePixelRatioF())));
    m_dismiss->setIconSize(QSize(10, 10));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss meeting prompt"));
    m_dismiss->setToolTip(QStringLiteral("Not now"));
    m_dismiss->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(m_dismiss);
    column->addWidget(m_content);
    m_countdown = new D::MeetingPromptCountdown(m_deadline, m_clock, this);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 0, 12, 3);
    bar->addWidget(m_countdown);
    column->addLayout(bar);

    // The candidate is asked for at the click instead of being kept from the last refresh, so a
    // click after it has gone does nothing. It is joined exactly when it has a link, the same test
    // by which refresh picks the button's text.
    connect(m_capture, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        if (const auto candidate = m_model->meetingCandidate())
            m_model->captureMeeting(*candidate, candidate->joinURL.has_value());
    });
    // Dismisses the candidate of this moment and leaves hiding to the model: the content goes when
    // refresh finds no candidate.
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        if (!m_model)
            return;
        if (const auto candidate = m_model->meetingCandidate())
            m_model->dismissMeeting(*candidate);
    });
    connect(&model, &DesktopPanelModel::changed, this, &MeetingPromptView::refresh);
    m_tick = new QTimer(this);
    // About 30 repaints a second. The bar is 356 - 24 = 332 wide, so over 8 seconds it loses about
    // 1.4 per repaint, which reads as smooth motion.
    m_tick->setInterval(33);
    // QWidget::update is overloaded; qOverload<> picks the one without arguments. Each repaint
    // reads the clock again, so a late or missed tick does not make the bar lag behind the
    // deadline.
    connect(m_tick, &QTimer::timeout, m_countdown, qOverload<>(&QWidget::update));
    m_tick->start();
    refresh();
}

// The factor 0.125 is one eighth and so belongs to the 8 seconds of
// MeetingPromptPolicy::visibleDuration; the two must change together. With 6 seconds left the
// share is 0.75. More than 8 seconds gives a full bar, a passed deadline an empty one.
double MeetingPromptView::countdownFraction(const QDateTime& deadline, const QDateTime& now)
{
    const double remaining = now.msecsTo(deadline) / 1000.0;
    return std::clamp(remaining * 0.125, 0.0, 1.0);
}

// Rounding up keeps the count from reaching 0 before the deadline: 7200 ms left reads as 8 and 400
// ms as 1. After the deadline the negative remainder is raised to 0.
QString MeetingPromptView::countdownAccessibilityValue(const QDateTime& deadline, const QDateTime& now)
{
    const double remaining = now.msecsTo(deadline) / 1000.0;
    const auto whole = static_cast<long long>(std::max(0.0, std::ceil(remaining)));
    return QString::number(whole) + QStringLiteral(" seconds");
}

// The start time is converted to local time and written in the short format of the user's locale,
// followed by a dot and the application's name. Without a start time the name stands alone.
QString MeetingPromptView::candidateSubtitle(const MeetingCandidate& candidate)
{
    if (!candidate.startAt)
        return candidate.applicationName;
    return QLocale().toString(candidate.startAt->toLocalTime().time(), QLocale::ShortFormat) + QStringLiteral(" \u00b7 ")
        + candidate.applicationName;
}

// Shows or hides the card's contents by whether there is a candidate. The candidate is read once,
// so all the texts describe the same meeting.
void MeetingPromptView::refresh()
{
    const auto candidate = m_model ? m_model->meetingCandidate() : std::nullopt;
    // Without a candidate the prompt shows nothing until its panel is hidden.
    m_content->setVisible(candidate.has_value());
    m_countdown->setVisible(candidate.has_value());
    if (!candidate) {
        // The card's background is painted by this widget, not by the hidden children, so it needs
        // a repaint of its own to disappear.
        update();
        return;
    }
    m_heading->setText(candidate->isScheduled ? QStringLiteral("Meeting starts soon") : QStringLiteral("Meeting detected"));
    m_title->setText(candidate->title);
    m_subtitle->setText(candidateSubtitle(*candidate));
    // Qt takes a single ampersand in a button's text as the mark of a shortcut letter, so the text
    // goes through literal to show it as written.
    m_capture->setText(KestraneMnemonicText::literal(candidate->joinURL ? QStringLiteral("Join & capture") : QStringLiteral("Capture")));
    update();
}

void MeetingPromptView::paintEvent(QPaintEvent*)
{
    // refresh hides the content when there is no candidate; returning early then leaves the
    // translucent widget empty instead of drawing a bare card.
    if (!m_content->isVisible())
        return;
    // The floating glass: a mostly opaque canvas in a rounded rectangle with a hairline.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KestraneColor::borderHairline(), 1));
    QColor fill = KestraneColor::background();
    fill.setAlphaF(0.96f);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

} // namespace KestraneMac
