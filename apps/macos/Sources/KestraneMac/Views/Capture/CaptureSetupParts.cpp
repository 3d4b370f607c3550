/*
 * Supplies three pieces of the capture setup form: a framed text field, a banner explaining a
 * failed start, and a footer with the consent reminder and start button. The banner is driven from
 * outside through setFailure, which decides which remedies are visible and sends clicks to the
 * screen model. The footer drives itself: it listens to the coordinator's phase, turns it into a
 * Presentation and applies that to the button. Banner and footer hold references, so the model and
 * coordinator must outlive them.
 */
#include <KestraneMac/Views/Capture/CaptureSetupParts.h>

#include <KestraneMac/App/KestraneMenuBarPresentation.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneMac/Views/Capture/CaptureScreenModel.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace KestraneMac {

namespace CaptureSetupPartsDetail {

// The field's background and hairline, around its padded content.
class FieldFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(bounds, 8), KestraneColor::sheet());
        // The outline comes after the fill, which would otherwise cover it.
        KestraneShape::strokeOutline(painter,
                                     KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(bounds), 8),
                                     KestraneColor::borderHairline());
    }
};

// One frame of the small spinner as an icon mask (the button tints it).
QIcon spinnerIcon(qreal angle)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen reaches 1.75 beyond the arc on each side, so the margin of 4 around the 24 by 24 arc
    // keeps the round stroke inside the 32 by 32 pixmap.
    QPen pen(Qt::black, 3.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes a
    // growing angle turn clockwise. An angle of 90 starts the arc at -1440. The span of 270
    // degrees leaves a quarter open, which makes the turning visible.
    painter.drawArc(QRectF(4, 4, 24, 24), int(-angle * 16), 270 * 16);
    return QIcon(pixmap);
}

QLabel* symbolLabel(const QString& symbol, qreal size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The image is requested at twice the screen's pixel density and tagged with the same factor,
    // so its logical size stays as asked. Size 14 on a screen of ratio 2 requests 56 and sets a
    // ratio of 4, which comes back to 14. Without a parent the ratio is taken as 1.
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QPixmap pixmap = QPixmap::fromImage(KestraneSymbol::image(symbol, int(size * ratio * 2), color));
    pixmap.setDevicePixelRatio(ratio * 2);
    label->setPixmap(pixmap);
    label->setProperty("symbolName", symbol);
    // The label is 2 larger than the symbol each way, which leaves a margin of 1 around the
    // centred image.
    label->setFixedSize(int(size) + 2, int(size) + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace CaptureSetupPartsDetail

// MARK: form field

CaptureFormField::CaptureFormField(const QString& label, bool optional, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto* header = new QHBoxLayout();
    header->setSpacing(5);
    QFont captionFont = KestraneFont::system(10);
    QFont labelFont = KestraneFont::system(10, QFont::DemiBold);
    auto* title = CaptureScreenParts::label(label, labelFont, KestraneColor::textPrimary(), QString(), this);
    // The title and the "Optional" mark get no object name here; the role property tells them
    // apart.
    title->setProperty("role", QStringLiteral("label"));
    header->addWidget(title);
    if (optional) {
        auto* optionalLabel = CaptureScreenParts::label(QStringLiteral("Optional"), captionFont,
                                                        KestraneColor::textTertiary(), QString(), this);
        optionalLabel->setProperty("role", QStringLiteral("optional"));
        header->addWidget(optionalLabel);
    }
    header->addStretch(1);
    column->addLayout(header);

    auto* frame = new CaptureSetupPartsDetail::FieldFrame(this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(12, 12, 12, 12);
    // The field takes over the input: it becomes a child of the frame and is destroyed with it.
    // Callers can therefore create the input without a parent.
    content->setParent(frame);
    content->setFont(KestraneFont::system(13));
    frameLayout->addWidget(content, 0, Qt::AlignTop);
    // The minimum covers the whole frame, including the padding of 12 above and below. The input
    // is aligned to the top, so spare height stays beneath it.
    frame->setMinimumHeight(minimumContentHeight(label));
    column->addWidget(frame);
}

// The comparison is exact, so "title" in lower case gets 62. After 24 of padding, 40 leaves 16 for
// a single line and 62 leaves 38.
int CaptureFormField::minimumContentHeight(const QString& label)
{
    return label == QStringLiteral("Title") ? 40 : 62;
}

// MARK: error banner

CaptureErrorBanner::CaptureErrorBanner(CaptureScreenModel& model, const QString& message, CaptureMode mode,
                                       QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("capture.errorBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    titleRow->addWidget(CaptureSetupPartsDetail::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                                             KestraneColor::warning(), this));
    titleRow->addWidget(CaptureScreenParts::label(QStringLiteral("Capture needs attention"),
                                                  KestraneFont::system(13, QFont::Bold), KestraneColor::warning(),
                                                  QStringLiteral("capture.errorBanner.title"), this));
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    m_message = CaptureScreenParts::label(message, KestraneFont::system(12), KestraneColor::textPrimary(),
                                          QStringLiteral("capture.errorBanner.message"), this);
    m_message->setWordWrap(true);
    column->addWidget(m_message);

    // Both remedies are built up front, and setFailure only switches their visibility. One banner
    // can thus move from one failure to another without being rebuilt.
    m_quit = new QPushButton(quitTitle(), this);
    m_quit->setObjectName(QStringLiteral("capture.errorBanner.quit"));
    KestraneSecondaryButtonStyle::apply(m_quit);
    connect(m_quit, &QPushButton::clicked, this, [this] { m_model.requestQuit(); });
    column->addWidget(m_quit, 0, Qt::AlignLeft);

    m_links = new QWidget(this);
    auto* links = new QHBoxLayout(m_links);
    links->setContentsMargins(0, 0, 0, 0);
    const QFont linkFont = KestraneFont::system(12);
    // Both links are children of m_links, so hiding that one widget hides the pair.
    auto* microphone = CaptureScreenParts::linkButton(QStringLiteral("Microphone Settings"), linkFont,
                                                      KestraneColor::interactiveFill(),
                                                      QStringLiteral("capture.errorBanner.microphoneSettings"), m_links);
    connect(microphone, &QPushButton::clicked, this,
            [this] { m_model.capabilities().openSettings(CapturePermissionKind::microphone); });
    links->addWidget(microphone);
    m_systemAudioLink = CaptureScreenParts::linkButton(QStringLiteral("System Audio Settings"), linkFont,
                                                       KestraneColor::interactiveFill(),
                                                       QStringLiteral("capture.errorBanner.systemAudioSettings"), m_links);
    connect(m_systemAudioLink, &QPushButton::clicked, this,
            [this] { m_model.capabilities().openSettings(CapturePermissionKind::systemAudio); });
    links->addWidget(m_systemAudioLink);
    links->addStretch(1);
    column->addWidget(m_links);
    // Runs last because it uses the message label, the quit button, the link row and the system
    // audio link, which must all exist by then.
    setFailure(message, mode);
}

// The failure arrives only as text, so the case is recognised by comparing the whole message. It
// must be the unaltered description from CaptureError; a prefix or different wording would bring
// up the settings links instead of the quit button.
bool CaptureErrorBanner::requiresRestart(const QString& message)
{
    return message == CaptureError::description(CaptureError::Code::systemAudioPermissionRequiresRestart);
}

QString CaptureErrorBanner::quitTitle()
{
    return QStringLiteral("Quit ") + kestraneDisplayName();
}

// Sets every visibility again on each call, so it may be repeated with any message and mode. The
// restart failure shows only the quit button. Another failure shows both links in meeting mode and
// just the microphone link in the other modes.
void CaptureErrorBanner::setFailure(const QString& message, CaptureMode mode)
{
    m_message->setText(message);
    const bool restart = requiresRestart(message);
    m_quit->setVisible(restart);
    m_links->setVisible(!restart);
    // The link can be marked visible while its row is hidden; it then appears only once the row
    // does.
    m_systemAudioLink->setVisible(mode == CaptureMode::meeting);
}

void CaptureErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(bounds, 12), KestraneColor::destructiveBackground());
    KestraneShape::strokeOutline(painter, KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(bounds), 12),
                                 KestraneColor::borderHairline());
}

// MARK: footer

CaptureSetupFooter::Presentation CaptureSetupFooter::presentation(const CapturePhase& phase)
{
    // Each phase in which work is under way disables the button, so a second start can't be
    // clicked. All remaining phases, such as Idle and Failed, fall through to an enabled "Start
    // Capture", which lets a failed start be tried again.
    if (phase.is<CapturePhase::RequestingPermissions>())
        return {true, QStringLiteral("Checking Access\u2026"), false};
    if (phase.is<CapturePhase::Preparing>())
        return {true, QStringLiteral("Preparing\u2026"), false};
    if (phase.is<CapturePhase::Cancelling>() || phase.is<CapturePhase::Finalizing>())
        return {true, QStringLiteral("Working\u2026"), false};
    return {false, QStringLiteral("Start Capture"), true};
}

CaptureSetupFooter::CaptureSetupFooter(CaptureCoordinator& capture, std::function<void()> start, QWidget* parent)
    : QWidget(parent), m_capture(capture), m_startAction(std::move(start))
{
    setObjectName(QStringLiteral("capture.footer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, 16, 32, 16);
    row->setSpacing(20);
    auto* consent = new QWidget(this);
    auto* consentRow = new QHBoxLayout(consent);
    consentRow->setContentsMargins(0, 0, 0, 0);
    consentRow->setSpacing(6);
    consentRow->addWidget(CaptureSetupPartsDetail::symbolLabel(QStringLiteral("person.2.badge.gearshape"), 13,
                                                               KestraneColor::textSecondary(), consent),
                          0, Qt::AlignTop);
    auto* consentText = CaptureScreenParts::label(
        QStringLiteral("Only record when everyone involved has given permission."), KestraneFont::system(10.5),
        KestraneColor::textSecondary(), QStringLiteral("capture.footer.consent"), consent);
    consentText->setWordWrap(true);
    consentRow->addWidget(consentText, 1);
    row->addWidget(consent, 1);

    m_start = new QPushButton(this);
    m_start->setObjectName(QStringLiteral("capture.footer.start"));
    KestranePrimaryButtonStyle::apply(m_start, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    // An empty start action is allowed; the click then does nothing.
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_startAction)
            m_startAction();
    });
    row->addWidget(m_start, 0, Qt::AlignVCenter);

    // One turn takes a second and the loop count of -1 repeats it until stop(), so updateButton
    // must stop it when the spinner is no longer shown.
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    // Each tick draws a new icon. It checks the phase again so that a tick can't put a spinner
    // over the record symbol after the work has ended.
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
        if (presentation(m_capture.phase()).showsSpinner)
            m_start->setIcon(CaptureSetupPartsDetail::spinnerIcon(angle.toReal()));
    });
    connect(&m_capture, &CaptureCoordinator::phaseChanged, this, &CaptureSetupFooter::updateButton);
    // A change of the motion setting takes effect at once, even in the middle of a spinner.
    connect(&KestraneAccessibilitySettings::shared(), &KestraneAccessibilitySettings::reduceMotionChanged, this,
            &CaptureSetupFooter::updateButton);
    // The signals report only later changes, so the button is brought to the current phase here.
    updateButton();
}

// Derives everything from the current phase and keeps no state of its own, so extra calls do no
// harm.
void CaptureSetupFooter::updateButton()
{
    const Presentation shown = presentation(m_capture.phase());
    m_start->setText(shown.title);
    m_start->setEnabled(shown.isEnabled);
    m_start->setProperty("showsSpinner", shown.showsSpinner);
    if (shown.showsSpinner) {
        // The first frame is set directly. With reduced motion it stays as a still sign of work;
        // otherwise the animation replaces it.
        m_start->setIcon(CaptureSetupPartsDetail::spinnerIcon(0));
        // start() does nothing on a running animation, so going from one busy phase to the next
        // doesn't start the turn over.
        if (!KestraneAccessibilitySettings::shared().reduceMotion())
            m_spin->start();
        else
            m_spin->stop();
    } else {
        m_spin->stop();
        m_start->setIcon(KestraneSymbol::icon(QStringLiteral("record.circle")));
    }
}

void CaptureSetupFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::sheet());
    // A line one unit high along the top edge, painted over the background, divides the footer
    // from the form above.
    painter.fillRect(QRectF(0, 0, width(), 1), KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.6));
}

} // namespace KestraneMac
