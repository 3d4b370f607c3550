#include <KestraneDocumentsViews/DocumentSources/DocumentMediaPlayer.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>

#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>

namespace KestraneDocumentsViews {

DocumentQtMediaEngine::DocumentQtMediaEngine(QObject* parent)
    : DocumentMediaEngine(parent)
{
    KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
    if (!media)
        return;
    // The player's events arrive while this engine lives: it owns the player.
    KestraneMedia::MediaPlayerEvents events;
    events.statusChanged = [this](KestraneMedia::MediaStatus status) {
        if (status == KestraneMedia::MediaStatus::loaded)
            emit loaded();
        else if (status == KestraneMedia::MediaStatus::invalid)
            emit failed();
    };
    events.failed = [this](const QString&) { emit failed(); };
    events.positionChanged = [this](std::int64_t milliseconds) { emit positionChanged(milliseconds); };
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

void DocumentQtMediaEngine::clear()
{
    if (m_player)
        m_player->setSource(QUrl());
}

bool DocumentQtMediaEngine::isPlaying() const
{
    return m_player && m_player->playbackState() == KestraneMedia::PlaybackState::playing;
}

QWidget* DocumentQtMediaEngine::videoOutput()
{
    return m_player ? m_player->videoOutput() : nullptr;
}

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
    setMinimumSize(300, 240);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    QWidget* video = m_engine->videoOutput();
    if (!video)
        video = new QWidget;
    video->setObjectName(QStringLiteral("document.media.video"));
    video->setParent(this);
    grid->addWidget(video, 0, 0);

    const DocumentTheme& theme = environment.documentTheme;
    m_failure = new QLabel(QStringLiteral("Couldn't play this recording. Close and try Play again."), this);
    m_failure->setObjectName(QStringLiteral("document.media.failure"));
    m_failure->setWordWrap(true);
    m_failure->setFont(DocumentTextStyle::body());
    m_failure->setMargin(20);
    m_failure->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; }")
                                 .arg(theme.text.name(QColor::HexArgb), theme.canvas.name(QColor::HexArgb)));
    m_failure->hide();
    grid->addWidget(m_failure, 0, 0, Qt::AlignCenter);

    connect(m_engine.get(), &DocumentMediaEngine::loaded, this, &DocumentMediaPlayer::itemLoaded);
    connect(m_engine.get(), &DocumentMediaEngine::failed, this, &DocumentMediaPlayer::itemFailed);
    connect(m_engine.get(), &DocumentMediaEngine::positionChanged, this, &DocumentMediaPlayer::position);
}

DocumentMediaPlayer::~DocumentMediaPlayer()
{
    m_engine->disconnect(this);
    m_engine->pause();
    m_engine->clear();
}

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
    sheet->open();
    return sheet;
}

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
    // Seeking needs a loaded item, so the start waits for it.
    if (m_startMs)
        m_engine->setPosition(*m_startMs);
    m_engine->play();
}

void DocumentMediaPlayer::itemFailed()
{
    m_failed = true;
    m_failure->show();
    m_failure->raise();
}

void DocumentMediaPlayer::position(std::int64_t milliseconds)
{
    // The player has no end time of its own: pause once the end is reached.
    if (!m_endMs || m_reachedEnd || milliseconds < *m_endMs)
        return;
    m_reachedEnd = true;
    m_engine->pause();
}

} // namespace KestraneDocumentsViews
