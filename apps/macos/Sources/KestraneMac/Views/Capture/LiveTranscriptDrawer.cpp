/*
 * Builds the panel that shows a meeting's transcript while it is being captured: a fixed title
 * row, a divider and a scroll area whose content is replaced as a whole. The setters store
 * segments, status, recording and pause flags, and then call render(), which reads those fields
 * and rebuilds the scrolled content from them. Segments are first turned into blocks by
 * LiveMeetingTranscriptPresentation; with no blocks, a placeholder chosen from the status and the
 * two flags takes their place. Line widgets therefore live only until the next render, so nothing
 * should hold on to them. The rounded background is painted by the drawer itself, behind
 * transparent children.
 */
#include <KestraneMac/Views/Capture/LiveTranscriptDrawer.h>

#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneSymbol/KestraneSymbol.h>
#include <KestraneMac/Models/LiveMeetingTranscriptPresentation.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// The destructive case leaves the switch and shares the final return, so a value matching none of
// the cases gets that colour too and every path returns one.
const QColor& liveTranscriptSpeakerColor(LiveMeetingSpeakerColor color)
{
    switch (color) {
    case LiveMeetingSpeakerColor::interactiveQuiet:
        return KestraneColor::interactiveQuiet();
    case LiveMeetingSpeakerColor::recording:
        return KestraneColor::recording();
    case LiveMeetingSpeakerColor::warningFill:
        return KestraneColor::warningFill();
    case LiveMeetingSpeakerColor::destructive:
        break;
    }
    return KestraneColor::destructive();
}

QLabel* liveTranscriptLabel(const QString& text, const QFont& font, const QColor& color, const QString& name,
                            QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    // Transcript text is arbitrary, so automatic format detection is turned off: a spoken or
    // transcribed "<b>" appears as typed instead of changing the label's look.
    label->setTextFormat(Qt::PlainText);
    // HexArgb writes the alpha first, as in #80ffffff, so a translucent colour keeps its opacity
    // in the style sheet. The default name() would drop it.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

QWidget* liveTranscriptLine(const LiveMeetingTranscriptBlock& block, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("liveTranscriptDrawer.line"));
    line->setProperty("blockID", block.id);
    const QString label =
        LiveMeetingTranscriptPresentation::confidenceText(block.attributionScore, block.attributionMethod, block.source);
    // Joins speaker, attribution and text into one name, so assistive technology can read the line
    // as "Speaker 1. <attribution>. Hello" rather than as three separate labels.
    line->setAccessibleName(block.speaker + QStringLiteral(". ") + label + QStringLiteral(". ") + block.text);
    auto* layout = new QVBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    // The colour follows the speaker's ID and the source, not the displayed name, so two speakers
    // shown under the same name can still differ.
    auto* dot = new ScreenParts::Dot(
        7, liveTranscriptSpeakerColor(LiveMeetingSpeakerColors::forSpeaker(block.speakerID, block.source)), line);
    dot->setObjectName(QStringLiteral("liveTranscriptDrawer.speakerDot"));
    dot->setProperty("speakerColor", dot->color());
    header->addWidget(dot, 0, Qt::AlignVCenter);
    header->addWidget(liveTranscriptLabel(block.speaker, KestraneFont::system(10.5, QFont::DemiBold),
                                          KestraneColor::textPrimary(), QStringLiteral("liveTranscriptDrawer.speaker"),
                                          line));
    header->addWidget(liveTranscriptLabel(label, KestraneFont::system(9.5, QFont::Medium), KestraneColor::textSecondary(),
                                          QStringLiteral("liveTranscriptDrawer.attribution"), line));
    header->addStretch(1);
    layout->addLayout(header);
    auto* text = liveTranscriptLabel(block.text, KestraneFont::system(12), KestraneColor::textPrimary(),
                                     QStringLiteral("liveTranscriptDrawer.text"), line);
    // The scroll area has no horizontal scroll bar, so long text has to wrap to stay readable.
    text->setWordWrap(true);
    layout->addWidget(text);
    return line;
}

QWidget* liveTranscriptEmptyState(const LiveTranscriptDrawer::EmptyState& state, QWidget* parent)
{
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("liveTranscriptDrawer.emptyState"));
    empty->setMinimumHeight(124);
    auto* layout = new QVBoxLayout(empty);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setObjectName(QStringLiteral("liveTranscriptDrawer.emptySymbol"));
    symbol->setProperty("symbolName", state.symbol);
    // The image is requested in device pixels and then tagged with the ratio, so it still occupies
    // 16 logical units. At a ratio of 2 it is 32 pixels wide; at 1.25 it is 20. Without the tag it
    // would be drawn too large on a dense display.
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QImage image = KestraneSymbol::image(state.symbol, int(16 * ratio), KestraneColor::textSecondary());
    image.setDevicePixelRatio(ratio);
    symbol->setPixmap(QPixmap::fromImage(image));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(liveTranscriptLabel(state.title, KestraneFont::system(12, QFont::DemiBold),
                                          KestraneColor::textPrimary(), QStringLiteral("liveTranscriptDrawer.emptyTitle"),
                                          empty),
                      0, Qt::AlignHCenter);
    auto* detail = liveTranscriptLabel(state.detail, KestraneFont::system(10.5), KestraneColor::textSecondary(),
                                       QStringLiteral("liveTranscriptDrawer.emptyDetail"), empty);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignHCenter);
    detail->setMaximumWidth(245);
    // Centred by stretches rather than an alignment flag, so the wrapped text
    // gets its full height for the width it is given.
    auto* detailRow = new QHBoxLayout;
    // The detail has the only stretch factor, so it takes the width first, up to its limit of 245.
    // The two spacers share what remains: in a row 300 wide, 55 is split between both sides.
    detailRow->addStretch(0);
    detailRow->addWidget(detail, 1);
    detailRow->addStretch(0);
    layout->addLayout(detailRow);
    layout->addStretch(1);
    return empty;
}

} // namespace

LiveTranscriptDrawer::LiveTranscriptDrawer(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("liveTranscriptDrawer"));
    setAccessibleName(QStringLiteral("Live meeting transcript"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(liveTranscriptLabel(QStringLiteral("Live transcript"), KestraneFont::system(11.5, QFont::Bold),
                                          KestraneColor::textPrimary(), QStringLiteral("liveTranscriptDrawer.title"),
                                          this));
    header->addStretch(1);
    m_chip = new QWidget(this);
    m_chip->setObjectName(QStringLiteral("liveTranscriptDrawer.statusChip"));
    auto* chip = new QHBoxLayout(m_chip);
    chip->setContentsMargins(0, 0, 0, 0);
    chip->setSpacing(5);
    m_chipDot = new ScreenParts::Dot(6, KestraneColor::recording(), m_chip);
    m_chipDot->setObjectName(QStringLiteral("liveTranscriptDrawer.statusDot"));
    chip->addWidget(m_chipDot, 0, Qt::AlignVCenter);
    m_statusText = liveTranscriptLabel(QString(), KestraneFont::system(10.5, QFont::Medium),
                                       KestraneColor::textSecondary(), QStringLiteral("liveTranscriptDrawer.statusText"),
                                       m_chip);
    chip->addWidget(m_statusText);
    header->addWidget(m_chip);
    layout->addLayout(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;")
                               .arg(KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.55).name(QColor::HexArgb)));
    layout->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("liveTranscriptDrawer.scroll"));
    // Lets the content follow the viewport's width, which is what gives the wrapped labels a width
    // to wrap to.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Set on the scroll area and matched by descent, so the rule also covers each new content
    // widget that render() installs. Transparency lets the panel drawn in paintEvent show through.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(m_scroll, 1);
    // Must come last: render() uses the chip, its dot, the status label and the scroll area
    // without checking them for null.
    render();
}

LiveTranscriptDrawer::~LiveTranscriptDrawer() = default;

// Unlike the other setters this one does not compare with the old value, so every call rebuilds
// the content, even for identical segments.
void LiveTranscriptDrawer::setSegments(std::vector<ArtifactTranscriptSegment> segments)
{
    m_segments = std::move(segments);
    render();
}

void LiveTranscriptDrawer::setStatus(std::optional<LiveMeetingTranscriptionStatus> status)
{
    // Skips the rebuild when nothing changed. Two empty optionals compare equal, so clearing an
    // already absent status is free as well.
    if (m_status == status)
        return;
    m_status = status;
    render();
}

void LiveTranscriptDrawer::setRecording(bool isRecording)
{
    if (m_isRecording == isRecording)
        return;
    m_isRecording = isRecording;
    render();
}

// An empty optional equals neither status, so a missing status reads "Listening", as does any
// status other than the two tested.
QString LiveTranscriptDrawer::statusText(std::optional<LiveMeetingTranscriptionStatus> status)
{
    if (status == LiveMeetingTranscriptionStatus::unavailable)
        return QStringLiteral("Unavailable");
    if (status == LiveMeetingTranscriptionStatus::degraded)
        return QStringLiteral("One track reconnecting");
    return QStringLiteral("Listening");
}

// Pause is stored apart from recording, and neither setter changes the other's flag. Stopping a
// recording therefore leaves the pause flag as it was until it is set again.
void LiveTranscriptDrawer::setPaused(bool isPaused)
{
    if (m_isPaused == isPaused)
        return;
    m_isPaused = isPaused;
    render();
}

// The order of the tests decides: a degraded or unavailable status comes before the flags. With a
// degraded status during a pause, the placeholder explains the lost track while the chip in
// render() says "Paused". Pause counts only together with recording; alone it falls through to the
// "Transcript" prompt.
LiveTranscriptDrawer::EmptyState LiveTranscriptDrawer::emptyState(std::optional<LiveMeetingTranscriptionStatus> status,
                                                                  bool isRecording, bool isPaused)
{
    if (status == LiveMeetingTranscriptionStatus::degraded)
        return {QStringLiteral("exclamationmark.bubble"), QStringLiteral("Live transcription unavailable"),
                QStringLiteral("One audio track disconnected. Kestrane is still recording locally and will keep "
                               "showing any live text that remains available.")};
    if (status == LiveMeetingTranscriptionStatus::unavailable)
        return {QStringLiteral("exclamationmark.bubble"), QStringLiteral("Live transcription unavailable"),
                QStringLiteral("Kestrane is still recording locally. Reconnect to the current API before your next "
                               "capture to see live text.")};
    if (isRecording && isPaused)
        return {QStringLiteral("text.bubble"), QStringLiteral("Paused"),
                QStringLiteral("Live text will appear here as it becomes available.")};
    if (isRecording)
        return {QStringLiteral("text.bubble"), QStringLiteral("Listening"),
                QStringLiteral("Live text will appear here as it becomes available.")};
    return {QStringLiteral("text.bubble"), QStringLiteral("Transcript"),
            QStringLiteral("Start capture to begin the meeting transcript.")};
}

void LiveTranscriptDrawer::render()
{
    m_chip->setVisible(m_isRecording);
    // The same grey as the paused capsule's dot and waveform.
    m_statusText->setText(m_isPaused ? QStringLiteral("Paused") : statusText(m_status));
    m_chipDot->setColor(m_isPaused ? KestraneColor::textSecondary() : KestraneColor::recording());

    // Created without a parent, because setWidget below takes ownership of it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("liveTranscriptDrawer.content"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const auto blocks = LiveMeetingTranscriptPresentation::blocks(m_segments);
    if (blocks.empty()) {
        // The drawer is passed as parent so that the symbol is sized with its pixel ratio; adding
        // the placeholder to the layout then moves it under the content, and it is deleted along
        // with it.
        layout->addWidget(liveTranscriptEmptyState(emptyState(m_status, m_isRecording, m_isPaused), this));
    } else {
        for (const LiveMeetingTranscriptBlock& block : blocks)
            layout->addWidget(liveTranscriptLine(block, content));
    }
    // Takes up the spare height, so a few short lines stay together at the top instead of
    // spreading over the viewport.
    layout->addStretch(1);
    // The old content goes with its replacement; the view does not scroll by itself.
    const int position = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // takeWidget hands ownership back, so the old content must be deleted here. On the first
    // render it returns null, which delete accepts. The scroll position is read beforehand because
    // removing the content can reset the bar.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
    // The scroll bar clamps the value to its current range: a saved 400 becomes 250 if the range
    // now ends there.
    m_scroll->verticalScrollBar()->setValue(position);
}

void LiveTranscriptDrawer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen of width 1 is centred on its path, so the half-unit inset keeps the whole outline
    // inside the widget. At a width of 300 the path runs from 0.5 to 299.5 and the stroke covers 0
    // to 300.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, KestraneColor::withOpacity(KestraneColor::surfaceInset(), 0.52));
    painter.setPen(QPen(KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.7), 1));
    painter.drawPath(shape);
}

} // namespace KestraneMac
