#include <KestraneDocumentsViews/DocumentSources/DocumentMediaPlayer.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <QAudioOutput>
#include <QGridLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace KestraneDocumentsViews {

struct DocumentQtMediaEngine::Parts {
    QMediaPlayer player;
    QAudioOutput output;
    QVideoWidget* video = nullptr;
};

DocumentQtMediaEngine::DocumentQtMediaEngine(QObject* parent)
    : DocumentMediaEngine(parent)
    , m_parts(std::make_unique<Parts>())
{
    m_parts->player.setAudioOutput(&m_parts->output);
    connect(&m_parts->player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia)
            emit loaded();
        else if (status == QMediaPlayer::InvalidMedia)
            emit failed();
    });
    connect(&m_parts->player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError)
            emit failed();
    });
    connect(&m_parts->player, &QMediaPlayer::positionChanged, this,
            [this](qint64 milliseconds) { emit positionChanged(milliseconds); });
}

DocumentQtMediaEngine::~DocumentQtMediaEngine()
{
    // The widget belongs to the player's view; detach before either goes.
    m_parts->player.setVideoOutput(nullptr);
}

void DocumentQtMediaEngine::load(const QUrl& url) { m_parts->player.setSource(url); }
void DocumentQtMediaEngine::setPosition(std::int64_t milliseconds) { m_parts->player.setPosition(milliseconds); }
void DocumentQtMediaEngine::play() { m_parts->player.play(); }
void DocumentQtMediaEngine::pause() { m_parts->player.pause(); }
void DocumentQtMediaEngine::clear() { m_parts->player.setSource(QUrl()); }
bool DocumentQtMediaEngine::isPlaying() const { return m_parts->player.playbackState() == QMediaPlayer::PlayingState; }

QWidget* DocumentQtMediaEngine::videoOutput()
{
    if (!m_parts->video) {
        m_parts->video = new QVideoWidget;
        m_parts->player.setVideoOutput(m_parts->video);
    }
    return m_parts->video;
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
