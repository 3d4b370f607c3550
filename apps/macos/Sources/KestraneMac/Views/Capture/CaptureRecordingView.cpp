/*
 * Shows a running capture: a level orb, the elapsed time, title and source on a dark panel, with
 * two buttons in a footer below. The view keeps no recording state of its own; coordinator and
 * microphone signals make it read the current values again, and a one-second timer advances the
 * duration. New levels go to the orb, which eases its drawn level toward them and repaints. The
 * buttons only call the functions given to the constructor, so ending or dropping the capture is
 * left to the owner.
 */
#include <KestraneMac/Views/Capture/CaptureRecordingView.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneSupport/CaptureDurationFormatter.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace KestraneMac {

namespace CaptureRecordingViewDetail {

// The dark panel behind the orb.
class Panel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KestraneColor::interactiveFillFixed());
    }
};

class Footer final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KestraneColor::sheet());
    }
};

QColor white(qreal opacity)
{
    return KestraneColor::withOpacity(QColor(Qt::white), opacity);
}

} // namespace CaptureRecordingViewDetail

// MARK: orb

RecordingOrb::RecordingOrb(float level, bool reduceMotion, QWidget* parent)
    : QWidget(parent), m_level(level), m_shownLevel(level), m_reduceMotion(reduceMotion),
      m_animation(new QVariantAnimation(this))
{
    // Both levels start at the given value, so the orb is first drawn at its current size instead
    // of growing from zero.
    setObjectName(QStringLiteral("capture.recording.orb"));
    setAccessibleName(QStringLiteral("Audio level"));
    setAccessibleDescription(accessibilityValue(level));
    setFixedSize(sizeHint());
    m_animation->setDuration(100);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the value to draw and asks for a repaint; this is the path by
    // which m_shownLevel follows m_level.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownLevel = value.toFloat();
        update();
    });
}

// The comparison is strict, so exactly 0.12 still reads "Listening". Callers pass the target
// level, not the eased one, so the description changes before the circles finish moving.
QString RecordingOrb::accessibilityValue(float level)
{
    return level > 0.12f ? QStringLiteral("Voice detected") : QStringLiteral("Listening");
}

// At level 1 the outer circle measures 178 × 1.12 = 199.36, which just fits the 200 side. A larger
// diameter or scale factor needs a larger size here, or the circle is clipped.
QSize RecordingOrb::sizeHint() const
{
    // Room for the outer circle at full level.
    return {200, 200};
}

// Starts each move from the level drawn now, so a new reading in mid-animation causes no jump: if
// 0.2 arrives while the orb shows 0.4 on its way to 0.8, it eases from 0.4 to 0.2.
void RecordingOrb::setLevel(float level)
{
    if (m_level == level)
        return;
    m_level = level;
    setAccessibleDescription(accessibilityValue(level));
    // Needed because start() does nothing on an animation that is still running.
    m_animation->stop();
    m_animation->setStartValue(m_shownLevel);
    m_animation->setEndValue(level);
    m_animation->start();
}

// A repaint is enough, since the scale functions look at the flag on each paint. Levels are still
// tracked meanwhile, so turning the setting off shows the current level at once.
void RecordingOrb::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    update();
}

// Paints from the back forward, so the wide translucent circles lie behind the solid one. Only the
// outer two scale; the inner circle and the symbol keep their size.
void RecordingOrb::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Scales around the widget's centre. For example, diameter 178 at level 0.5 has scale 1.06,
    // giving a radius of 94.34.
    auto circle = [&](qreal diameter, qreal scale) {
        const qreal r = diameter * scale / 2;
        return KestraneShape::circle(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r));
    };
    KestraneShape::fill(painter, circle(178, outerScale(m_shownLevel, m_reduceMotion)),
                        CaptureRecordingViewDetail::white(0.06));
    KestraneShape::fill(painter, circle(142, middleScale(m_shownLevel, m_reduceMotion)),
                        KestraneColor::withOpacity(KestraneColor::accent(), 0.18));
    KestraneShape::fill(painter, circle(108, 1.0), KestraneColor::accent());
    KestraneSymbol::paint(painter, QStringLiteral("waveform"), QRectF(centre.x() - 19, centre.y() - 19, 38, 38),
                          KestraneColor::onAccent());
}

// MARK: view

QString CaptureRecordingView::recordingSourceLabel(CaptureMode mode, const std::optional<QString>& deviceName)
{
    // Only a missing name is replaced; an empty one is used as it is. In a meeting without a
    // device name the line reads "Online meeting audio + microphone".
    const QString name = deviceName.value_or(QStringLiteral("microphone"));
    switch (mode) {
    case CaptureMode::meeting:
        return QStringLiteral("Online meeting audio + ") + name;
    case CaptureMode::inPerson:
        return QStringLiteral("Listening for multiple voices on ") + name;
    case CaptureMode::microphone:
        return name;
    }
    return name;
}

// Trimming is used only for the blank test, so a title with spaces around it is returned
// unchanged.
QString CaptureRecordingView::displayedTitle(const QString& title)
{
    return title.trimmed().isEmpty() ? QStringLiteral("Untitled capture") : title;
}

// The coordinator is held by reference and must outlive the view. An empty clock is replaced by
// the system clock, so updateDuration() can call m_clock without checking it.
CaptureRecordingView::CaptureRecordingView(CaptureCoordinator& capture, std::function<void()> finish,
                                           std::function<void()> discard, KestraneFoundation::Clock clock,
                                           QWidget* parent)
    : QWidget(parent), m_capture(capture), m_finishAction(std::move(finish)), m_discardAction(std::move(discard)),
      m_clock(clock ? std::move(clock) : KestraneFoundation::systemClock())
{
    using CaptureRecordingViewDetail::white;
    setObjectName(QStringLiteral("capture.recording"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* panel = new CaptureRecordingViewDetail::Panel(this);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(32);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new KestraneBrandMark(34, false, panel), 0, Qt::AlignVCenter);
    header->addWidget(CaptureScreenParts::label(QStringLiteral("Kestrane"), KestraneFont::system(17, QFont::Bold),
                                                QColor(Qt::white), QStringLiteral("capture.recording.product"), panel),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    auto* pill = new KestraneStatusPill(QStringLiteral("RECORDING"), QStringLiteral("circle.fill"),
                                        KestraneStatusPill::Tone::active, panel);
    pill->setObjectName(QStringLiteral("capture.recording.status"));
    header->addWidget(pill, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    // This stretch and its twin after the titles share the spare height, which keeps the orb,
    // duration and titles centred between the header and the line at the bottom.
    stack->addStretch(1);

    const bool reduceMotion = KestraneAccessibilitySettings::shared().reduceMotion();
    // The orb gets the level and motion setting as they are now; the connections further down
    // deliver only later changes.
    m_orb = new RecordingOrb(capture.microphoneLevel(), reduceMotion, panel);
    stack->addWidget(m_orb, 0, Qt::AlignHCenter);

    // Created empty, like the title and source labels; the update calls at the end of the
    // constructor fill them in.
    m_duration = CaptureScreenParts::label(QString(), KestraneFont::monospaced(46, QFont::DemiBold), QColor(Qt::white),
                                           QStringLiteral("capture.recording.duration"), panel);
    m_duration->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_duration);

    auto* titles = new QVBoxLayout();
    titles->setSpacing(6);
    m_title = CaptureScreenParts::label(QString(), KestraneFont::system(17, QFont::DemiBold), QColor(Qt::white),
                                        QStringLiteral("capture.recording.title"), panel);
    m_title->setAlignment(Qt::AlignCenter);
    titles->addWidget(m_title);
    m_source = CaptureScreenParts::label(QString(), KestraneFont::system(12), white(0.68),
                                         QStringLiteral("capture.recording.source"), panel);
    m_source->setAlignment(Qt::AlignCenter);
    titles->addWidget(m_source);
    stack->addLayout(titles);
    stack->addStretch(1);

    auto* reassurance = new QHBoxLayout();
    reassurance->setSpacing(6);
    reassurance->addStretch(1);
    auto* eye = new CaptureSymbolView(QStringLiteral("eye.slash.fill"), 13, white(0.72), QSize(16, 16), panel);
    reassurance->addWidget(eye, 0, Qt::AlignVCenter);
    reassurance->addWidget(CaptureScreenParts::label(
        QStringLiteral("Kestrane is private on this Mac. No bot has joined the call."), KestraneFont::system(12),
        white(0.72), QStringLiteral("capture.recording.reassurance"), panel));
    reassurance->addStretch(1);
    stack->addLayout(reassurance);
    // The stretch factor gives the panel all extra height, while the footer keeps its own.
    column->addWidget(panel, 1);

    auto* footer = new CaptureRecordingViewDetail::Footer(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(32, 20, 32, 20);
    footerRow->setSpacing(12);
    m_discard = new QPushButton(QStringLiteral("Discard"), footer);
    m_discard->setObjectName(QStringLiteral("capture.recording.discard"));
    KestraneSecondaryButtonStyle::apply(m_discard);
    connect(m_discard, &QPushButton::clicked, this, [this] {
        if (m_discardAction)
            m_discardAction();
    });
    footerRow->addWidget(m_discard);
    footerRow->addStretch(1);
    // Qt reads a single "&" in button text as a shortcut marker, which is why this text goes
    // through KestraneMnemonicText::literal.
    m_finish = new QPushButton(KestraneSymbol::icon(QStringLiteral("stop.fill")),
                               KestraneMnemonicText::literal(QStringLiteral("Finish & Generate Notes")), footer);
    m_finish->setObjectName(QStringLiteral("capture.recording.finish"));
    KestranePrimaryButtonStyle::apply(m_finish, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(m_finish, &QPushButton::clicked, this, [this] {
        if (m_finishAction)
            m_finishAction();
    });
    footerRow->addWidget(m_finish);
    column->addWidget(footer);

    connect(&m_capture, &CaptureCoordinator::microphoneLevelChanged, this,
            [this] { m_orb->setLevel(m_capture.microphoneLevel()); });
    // The settings object is shared across the app, so the orb is the receiver and Qt drops the
    // connection when the orb is destroyed.
    connect(&KestraneAccessibilitySettings::shared(), &KestraneAccessibilitySettings::reduceMotionChanged, m_orb,
            &RecordingOrb::setReduceMotion);
    // The source line depends on both the mode and the device name, so either change, like a new
    // title, refreshes the texts.
    connect(&m_capture, &CaptureCoordinator::titleChanged, this, &CaptureRecordingView::updateTexts);
    connect(&m_capture, &CaptureCoordinator::modeChanged, this, &CaptureRecordingView::updateTexts);
    connect(&m_capture.microphone(), &MicrophoneRecorder::activeDeviceNameChanged, this,
            &CaptureRecordingView::updateTexts);
    // Shows a phase change right away instead of up to a second later at the next tick.
    connect(&m_capture, &CaptureCoordinator::phaseChanged, this, &CaptureRecordingView::updateDuration);
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CaptureRecordingView::updateDuration);
    m_timer->start();
    // The signals report only changes and the timer first fires after a second, so both updates
    // are run once here to avoid empty labels.
    updateTexts();
    updateDuration();
}

void CaptureRecordingView::updateTexts()
{
    m_title->setText(displayedTitle(m_capture.title()));
    m_source->setText(recordingSourceLabel(m_capture.mode(), m_capture.microphone().activeDeviceName()));
}

// Computes the time from the phase and the clock on every call instead of counting ticks, so a
// late or skipped tick does not add up to an error. The accessible name carries the same text with
// words that say what the number is.
void CaptureRecordingView::updateDuration()
{
    const QString text = CaptureDurationFormatter::string(m_capture.phase().elapsed(m_clock()));
    m_duration->setText(text);
    m_duration->setAccessibleName(QStringLiteral("Recording duration ") + text);
}

} // namespace KestraneMac
