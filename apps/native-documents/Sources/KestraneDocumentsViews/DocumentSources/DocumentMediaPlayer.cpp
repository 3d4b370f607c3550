/*
 * Plays one media address in a sheet, from an optional start to an optional end. The engine
 * adapter turns the backend's callbacks into Qt signals, and the widget answers those signals by
 * updating its slider, labels and button. Showing the widget starts the load, the loaded signal
 * leads to the first seek and to play, and the reported positions move the slider and pause
 * playback at the end of the range. The flags for loaded, failed, range end and item end decide
 * what a later report or click may do. Slider changes made by code are signal-blocked, so they
 * don't come back as seeks.
 */
#include <KestraneDocumentsViews/DocumentSources/DocumentMediaPlayer.h>

#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/DocumentEvidence/DocumentEvidencePresentation.h>

#include <KestraneDesignSystem/KestraneFont.h>

#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <limits>
#include <utility>

namespace KestraneDocumentsViews {

// With no media engine m_player stays null. The other methods test for that: load reports a
// failure, isPlaying is false, and the remaining calls do nothing.
DocumentQtMediaEngine::DocumentQtMediaEngine(QObject* parent)
    : DocumentMediaEngine(parent)
{
    KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
    if (!media)
        return;
    // The player's events arrive while this engine lives: it owns the player.
    KestraneMedia::MediaPlayerEvents events;
    // Three statuses are passed on and the others dropped. m_player is tested because it is
    // assigned only after makePlayer returns, so an event raised during that call would still find
    // it null.
    events.statusChanged = [this](KestraneMedia::MediaStatus status) {
        if (status == KestraneMedia::MediaStatus::loaded) {
            emit loaded();
        } else if (status == KestraneMedia::MediaStatus::invalid) {
            emit failed();
        } else if (status == KestraneMedia::MediaStatus::endOfMedia && m_player) {
            // The last position reported falls short of the end it stopped at.
            emit positionChanged(m_player->duration());
            // Sent after the final position, because the widget ignores positions once it has
            // handled this signal.
            emit ended();
        }
    };
    // The error text is dropped. An invalid status also emits failed, so a listener has to cope
    // with hearing it twice for one item.
    events.failed = [this](const QString&) { emit failed(); };
    events.positionChanged = [this](std::int64_t milliseconds) { emit positionChanged(milliseconds); };
    events.hasVideoChanged = [this](bool hasVideo) { emit hasVideoChanged(hasVideo); };
    events.durationChanged = [this](std::int64_t milliseconds) { emit durationChanged(milliseconds); };
    // Reduced to a yes or no: a state other than playing, such as paused, reports false.
    events.playbackStateChanged = [this](KestraneMedia::PlaybackState state) {
        emit playingChanged(state == KestraneMedia::PlaybackState::playing);
    };
    m_player = media->makePlayer(std::move(events));
}

DocumentQtMediaEngine::~DocumentQtMediaEngine() = default;

void DocumentQtMediaEngine::load(const QUrl& url)
{
    if (m_player) {
        m_player->setSource(url);
        return;
    }
    // As an item that cannot be played: later, never inside the caller's call.
    QMetaObject::invokeMethod(this, [this] { emit failed(); }, Qt::QueuedConnection);
}

void DocumentQtMediaEngine::setPosition(std::int64_t milliseconds)
{
    if (m_player)
        m_player->setPosition(milliseconds);
}

void DocumentQtMediaEngine::play()
{
    if (m_player)
        m_player->play();
}

void DocumentQtMediaEngine::pause()
{
    if (m_player)
        m_player->pause();
}

// Setting an empty address is how the current item is let go; the player itself stays and can load
// again.
void DocumentQtMediaEngine::clear()
{
    if (m_player)
        m_player->setSource(QUrl());
}

bool DocumentQtMediaEngine::isPlaying() const
{
    return m_player && m_player->playbackState() == KestraneMedia::PlaybackState::playing;
}

// A null result makes the widget below put an empty placeholder in the picture's place.
QWidget* DocumentQtMediaEngine::videoOutput()
{
    return m_player ? m_player->videoOutput() : nullptr;
}

// Builds the controls and connects the engine but loads nothing; that waits for showEvent. A null
// engine is replaced by the default one, so m_engine can be used without a test from here on.
DocumentMediaPlayer::DocumentMediaPlayer(const DocumentEnvironment& environment, const QUrl& url,
                                         std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                                         const QString& title, std::unique_ptr<DocumentMediaEngine> engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine ? std::move(engine) : std::make_unique<DocumentQtMediaEngine>())
    , m_url(url)
    , m_startMs(startMs)
    , m_endMs(endMs)
    , m_title(title)
{
    setObjectName(QStringLiteral("document.media"));
    setMinimumWidth(300);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_video = m_engine->videoOutput();
    if (!m_video)
        m_video = new QWidget;
    m_video->setObjectName(QStringLiteral("document.media.video"));
    m_video->setParent(this);
    // No picture until the item reports one.
    m_video->hide();
    grid->addWidget(m_video, 0, 0);

    const DocumentTheme& theme = environment.documentTheme;
    m_failure = new QLabel(QStringLiteral("Couldn't play this recording. Close and try Play again."), this);
    m_failure->setObjectName(QStringLiteral("document.media.failure"));
    m_failure->setWordWrap(true);
    m_failure->setFont(DocumentTextStyle::body());
    m_failure->setMargin(20);
    m_failure->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; }")
                                 .arg(theme.text.name(QColor::HexArgb), theme.canvas.name(QColor::HexArgb)));
    m_failure->hide();
    // Shares grid cell 0,0 with the video, so the message lies over the picture and has to be
    // raised when it should be seen.
    grid->addWidget(m_failure, 0, 0, Qt::AlignCenter);
    grid->setRowStretch(0, 1);

    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("document.media.controls"));
    // Without this the palette's window colour set below would not be painted behind the controls.
    m_controls->setAutoFillBackground(true);
    QPalette controlsPalette = m_controls->palette();
    controlsPalette.setColor(QPalette::Window, theme.canvas);
    m_controls->setPalette(controlsPalette);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    m_toggle = new DocumentSourcePlayButton(environment, false, QStringLiteral("Play"), [this] { togglePlayback(); }, m_controls);
    m_toggle->setObjectName(QStringLiteral("document.media.toggle"));
    row->addWidget(m_toggle);
    const auto timeLabel = [&](const QString& name) {
        auto* label = new QLabel(KestraneDocuments::DocumentEvidencePresentation::timestamp(0), m_controls);
        label->setObjectName(name);
        label->setFont(KestraneMac::KestraneFont::monospaced(12));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme.secondary);
        label->setPalette(palette);
        return label;
    };
    m_elapsed = timeLabel(QStringLiteral("document.media.elapsed"));
    m_elapsed->setAccessibleName(QStringLiteral("Elapsed time"));
    row->addWidget(m_elapsed);
    m_position = new QSlider(Qt::Horizontal, m_controls);
    m_position->setObjectName(QStringLiteral("document.media.position"));
    m_position->setAccessibleName(QStringLiteral("Position"));
    // Stays 0 to 0 until lengthKnown gives a real length. It is set before the signals are
    // connected, so it causes no seek.
    m_position->setRange(0, 0);
    // Slider values are milliseconds: an arrow key moves 1 second, a page step 10 seconds.
    m_position->setSingleStep(1000);
    m_position->setPageStep(10000);
    // A thin track filled in the action colour up to a round handle.
    m_position->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
                                             "QSlider::sub-page:horizontal { border-radius: 2px; background: %2; }"
                                             "QSlider::handle:horizontal { width: 14px; margin: -5px 0; border-radius: 7px;"
                                             " background: %3; border: 1px solid %1; }"
                                             "QSlider::sub-page:horizontal:disabled { background: %1; }")
                                  .arg(theme.border.name(QColor::HexArgb), theme.action.name(QColor::HexArgb),
                                       theme.canvas.name(QColor::HexArgb)));
    m_position->setMinimumHeight(24);
    // While dragged, only the time follows; the player seeks where it is let
    // go. A click on the track or a key moves it at once.
    connect(m_position, &QSlider::sliderMoved, this, [this](int value) {
        m_elapsed->setText(KestraneDocuments::DocumentEvidencePresentation::timestamp(value));
    });
    // During a drag valueChanged is ignored below, so this is the one seek a drag makes.
    connect(m_position, &QSlider::sliderReleased, this, [this] { seek(m_position->value()); });
    connect(m_position, &QSlider::valueChanged, this, [this](int value) {
        if (!m_position->isSliderDown())
            seek(value);
    });
    row->addWidget(m_position, 1);
    m_total = timeLabel(QStringLiteral("document.media.total"));
    m_total->setAccessibleName(QStringLiteral("Total time"));
    row->addWidget(m_total);
    grid->addWidget(m_controls, 1, 0);

    connect(m_engine.get(), &DocumentMediaEngine::loaded, this, &DocumentMediaPlayer::itemLoaded);
    connect(m_engine.get(), &DocumentMediaEngine::failed, this, &DocumentMediaPlayer::itemFailed);
    connect(m_engine.get(), &DocumentMediaEngine::positionChanged, this, &DocumentMediaPlayer::position);
    connect(m_engine.get(), &DocumentMediaEngine::durationChanged, this, &DocumentMediaPlayer::lengthKnown);
    // The signal's bool is dropped; renderControls asks the engine for its state instead.
    connect(m_engine.get(), &DocumentMediaEngine::playingChanged, this, &DocumentMediaPlayer::renderControls);
    connect(m_engine.get(), &DocumentMediaEngine::hasVideoChanged, this, &DocumentMediaPlayer::showPicture);
    // The player's clock stops short of the end it reached: the end shows the length.
    connect(m_engine.get(), &DocumentMediaEngine::ended, this, [this] {
        // With no known length there is nothing better to show, so the last reported position
        // stays.
        if (m_duration > 0)
            position(m_duration);
        // Set after the call above, since position() returns at once while this flag is on.
        m_atItemEnd = true;
    });
    renderControls();
}

DocumentMediaPlayer::~DocumentMediaPlayer()
{
    // Disconnected first, so that whatever pause and clear report does not reach the slots of a
    // widget being destroyed.
    m_engine->disconnect(this);
    m_engine->pause();
    m_engine->clear();
}

// An empty factory gives a null engine, which the constructor replaces with the default one. The
// sheet deletes itself on closing, so a caller must drop the returned pointer when the sheet
// finishes.
KestraneSheetFrame* DocumentMediaPlayer::present(const DocumentEnvironment& environment, const QUrl& url,
                                                 std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                                                 const QString& title, const DocumentMediaEngineFactory& makeEngine,
                                                 QWidget* parent)
{
    auto* player = new DocumentMediaPlayer(environment, url, startMs, endMs, title, makeEngine ? makeEngine() : nullptr);
    KestraneSheetFrame::Options options;
    options.closeIdentifier = QStringLiteral("document.media.close");
    options.environment = environment;
    auto* sheet = new KestraneSheetFrame(player, title, std::move(options), parent ? parent->window() : nullptr);
    sheet->setObjectName(QStringLiteral("document.media.sheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, so the caller can connect to the sheet before the user closes it.
    sheet->open();
    return sheet;
}

// A widget can be shown more than once. m_started ties the load to the first showing, so hiding
// and showing again does not restart the item.
void DocumentMediaPlayer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_engine->load(m_url);
}

void DocumentMediaPlayer::itemLoaded()
{
    // An item loads once; a seek past its end may report it loaded again.
    if (std::exchange(m_loaded, true))
        return;
    // Seeking needs a loaded item, so the start waits for it.
    if (m_startMs)
        seek(*m_startMs);
    // Comes after the seek, so a start of 65000 is asked for before playback begins instead of
    // after some of the opening was heard.
    m_engine->play();
    renderControls();
}

// Nothing in this class clears m_failed, so the controls stay disabled for the rest of the
// widget's life. A repeated failure just shows the same message again.
void DocumentMediaPlayer::itemFailed()
{
    m_failed = true;
    m_failure->show();
    m_failure->raise();
    renderControls();
}

// Handles each position report. With an end of 90000, a report of 89800 only moves the display,
// while 90050 pauses and sets m_reachedEnd, so further reports do not pause again.
void DocumentMediaPlayer::position(std::int64_t milliseconds)
{
    if (m_atItemEnd)
        return;
    // Recorded even during a drag, when the display is left alone, because togglePlayback compares
    // it with the length.
    m_at = milliseconds;
    if (!m_position->isSliderDown()) {
        // Without the blocker, setValue would emit valueChanged and each report would send a seek
        // back to the engine.
        const QSignalBlocker blocker(m_position);
        // Until the length is known the maximum is 0, so the handle rests at the left while the
        // label already shows the time.
        m_position->setValue(int(std::clamp<std::int64_t>(milliseconds, 0, m_position->maximum())));
        m_elapsed->setText(KestraneDocuments::DocumentEvidencePresentation::timestamp(milliseconds));
    }
    // The player has no end time of its own: pause once the end is reached.
    if (!m_endMs || m_reachedEnd || milliseconds < *m_endMs)
        return;
    // Set before pausing, so a position reported during that call does not enter this branch
    // again.
    m_reachedEnd = true;
    m_engine->pause();
    renderControls();
}

void DocumentMediaPlayer::lengthKnown(std::int64_t milliseconds)
{
    // A negative length counts as unknown, that is 0, which keeps the slider disabled.
    m_duration = std::max<std::int64_t>(0, milliseconds);
    {
        // Narrowing the range can move the slider's value, which would otherwise be taken for a
        // user's seek.
        const QSignalBlocker blocker(m_position);
        // QSlider works in int, so lengths above 2147483647 ms, nearly 25 days, are capped here;
        // m_duration and the total label keep the full value.
        m_position->setRange(0, int(std::min<std::int64_t>(m_duration, std::numeric_limits<int>::max())));
    }
    m_total->setText(KestraneDocuments::DocumentEvidencePresentation::timestamp(m_duration));
    renderControls();
}

void DocumentMediaPlayer::showPicture(bool hasVideo)
{
    m_video->setVisible(hasVideo);
    // A picture gets the sheet's room; controls alone need only their own.
    setMinimumHeight(hasVideo ? 240 : 0);
    // Keeps the failure message above a picture that is reported after the failure.
    if (m_failed)
        m_failure->raise();
}

// The one way to move playback, used for the start, the slider and the replay. The display changes
// at once, without waiting for the engine's next report.
void DocumentMediaPlayer::seek(std::int64_t milliseconds)
{
    // Lets position reports through again after the item's end.
    m_atItemEnd = false;
    m_at = milliseconds;
    // Moved back before the end, the range plays to its end again.
    if (m_endMs && milliseconds < *m_endMs)
        m_reachedEnd = false;
    m_engine->setPosition(milliseconds);
    // valueChanged is connected to this method, so an unblocked setValue could call seek again
    // from inside itself.
    const QSignalBlocker blocker(m_position);
    m_position->setValue(int(std::clamp<std::int64_t>(milliseconds, 0, m_position->maximum())));
    m_elapsed->setText(KestraneDocuments::DocumentEvidencePresentation::timestamp(milliseconds));
}

// Public, so it checks for itself that the item is ready instead of relying on the disabled
// button.
void DocumentMediaPlayer::togglePlayback()
{
    if (m_failed || !m_loaded)
        return;
    if (m_engine->isPlaying()) {
        m_engine->pause();
    } else {
        // At the end (of the range, or of the item), play starts over from the start.
        const bool atItemEnd = m_duration > 0 && m_at >= m_duration;
        // The test for a positive length matters: with length and position both 0, an unknown
        // length would pass for the end. At 120000 of 120000 playback returns to m_startMs, or to
        // 0 if there is none.
        if (m_reachedEnd || atItemEnd)
            seek(m_startMs.value_or(0));
        m_engine->play();
    }
    renderControls();
}

void DocumentMediaPlayer::renderControls()
{
    const bool playing = m_engine->isPlaying();
    m_toggle->setPlaying(playing, playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_toggle->setEnabled(m_loaded && !m_failed);
    // Seeking also needs a known length, since a range of 0 to 0 leaves the handle nowhere to go.
    m_position->setEnabled(m_loaded && !m_failed && m_duration > 0);
}

} // namespace KestraneDocumentsViews
