/*
 * Shows the source behind a note's evidence in two widgets, one for audio with its transcript and
 * one for a photo. Each keeps the evidence on show apart from the one being asked for, so the old
 * content stays up until an answer comes. An answer arrives through a cancellable coroutine and is
 * used only if its run number is still the current one. Both then redraw through a refresh that
 * derives what it shows from the members, the capture's model and, for audio, the player, so new
 * state has to be stored before refresh is called.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideSourceViews.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Models/CaptureGuideViewModel.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuidePhotoThumbnail.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideProgressIndicator.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewRules.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QCoroCore>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

namespace Rules = CaptureGuideViewRules;

// The coordinator, id, evidence and token are taken by value because the coroutine may outlive the
// call that started it. It answers with nothing when the coordinator is gone, and reports no error
// in any other way.
QCoro::Task<std::optional<CaptureGuideSource>> sourceViewFetch(QPointer<CaptureGuideCoordinator> coordinator, QString captureID,
                                                               CaptureGuideEvidence evidence, std::stop_token stop)
{
    if (!coordinator)
        co_return std::nullopt;
    try {
        auto fetching = coordinator->source(captureID, evidence, stop);
        co_return co_await std::move(fetching);
    } catch (...) {
        // A cancelled fetch and a failed one both end as an empty answer. The callers tell them
        // apart by run number, not by the result.
        co_return std::nullopt;
    }
}



// Takes the owning pointer by reference so that it is empty afterwards; an empty one is accepted.
// Destroying a stop_source does not by itself ask for a stop, hence the explicit request. Tokens
// already handed out share its state and stay valid after the reset.
void sourceViewStop(std::unique_ptr<std::stop_source>& task)
{
    if (task)
        task->request_stop();
    task.reset();
}

// The round play and pause button of the audio source.
class CaptureGuidePlayButton final : public QPushButton {
public:
    explicit CaptureGuidePlayButton(QWidget* parent)
        : QPushButton(parent)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = KestraneColor::interactiveFill();
        // A disabled button differs only in its circle, which drops to 40% opacity; the symbol
        // keeps its colour.
        if (!isEnabled())
            fill = KestraneColor::withOpacity(fill, 0.4);
        KestraneShape::fill(painter, KestraneShape::circle(rect()), fill);
        // The symbol's name is read from a dynamic property at paint time, so whoever changes the
        // property must also ask for a repaint. The square is centred in the fixed 28 by 28
        // button: 8.5 + 11 + 8.5 = 28.
        KestraneSymbol::paint(painter, property("symbolName").toString(), QRectF(8.5, 8.5, 11, 11),
                              KestraneColor::interactiveOnFill());
    }
};

} // namespace

// Builds every label first, then connects, then fetches. The order matters because fetch calls
// refresh, which touches all of the child widgets. The moved-from parameters are not read in the
// body; the members are.
CaptureGuideAudioSourceView::CaptureGuideAudioSourceView(CaptureGuideViewEnvironment environment, QString captureID,
                                                         CaptureGuideEvidence evidence, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_captureID(std::move(captureID))
    , m_evidence(std::move(evidence))
{
    setObjectName(QStringLiteral("captureGuideAudioSource"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    // The row is a widget of its own so that refresh can hide the button, labels and loading
    // indicator together.
    m_playerRow = new QWidget(this);
    m_playerRow->setObjectName(QStringLiteral("captureGuideAudio.player"));
    auto* player = new QHBoxLayout(m_playerRow);
    player->setContentsMargins(0, 0, 0, 0);
    player->setSpacing(12);
    m_play = new CaptureGuidePlayButton(m_playerRow);
    m_play->setObjectName(QStringLiteral("captureGuideAudio.play"));
    connect(m_play, &QPushButton::clicked, this, &CaptureGuideAudioSourceView::pressPlay);
    player->addWidget(m_play);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    m_playFrom = ScreenParts::wrappedLabel({}, KestraneFont::system(12, QFont::Medium), KestraneColor::textPrimary(),
                                 QStringLiteral("captureGuideAudio.playFrom"), m_playerRow);
    labels->addWidget(m_playFrom);
    QFont digits = KestraneFont::system(11);
    digits.setStyleHint(QFont::Monospace);
    m_position = ScreenParts::wrappedLabel({}, digits, KestraneColor::textSecondary(), QStringLiteral("captureGuideAudio.position"),
                                 m_playerRow);
    labels->addWidget(m_position);
    player->addLayout(labels);
    player->addStretch(1);
    m_loading = new CaptureGuideProgressIndicator(12, m_playerRow);
    m_loading->setObjectName(QStringLiteral("captureGuideAudio.loading"));
    player->addWidget(m_loading);
    column->addWidget(m_playerRow);

    m_transcript = ScreenParts::text({}, KestraneFont::system(12), KestraneColor::textPrimary(), QStringLiteral("captureGuideAudio.transcript"), this);
    column->addWidget(m_transcript);
    // The text is fixed here and refresh only switches its visibility. The same holds for the
    // superseded line below.
    m_unavailable = ScreenParts::wrappedLabel(QStringLiteral("This source isn’t available right now. Your note is still saved."),
                                    KestraneFont::system(12), KestraneColor::textSecondary(),
                                    QStringLiteral("captureGuideAudio.unavailable"), this);
    column->addWidget(m_unavailable);
    m_transcriptLoading = new CaptureGuideProgressIndicator(16, this);
    m_transcriptLoading->setObjectName(QStringLiteral("captureGuideAudio.transcriptLoading"));
    m_transcriptLoading->setAccessibleName(QStringLiteral("Loading source transcript"));
    column->addWidget(m_transcriptLoading);
    m_message = ScreenParts::text({}, KestraneFont::system(11), KestraneColor::textSecondary(), QStringLiteral("captureGuideAudio.message"), this);
    column->addWidget(m_message);
    m_superseded = ScreenParts::wrappedLabel(QStringLiteral("This source was updated during final processing."), KestraneFont::system(11),
                                   KestraneColor::textSecondary(), QStringLiteral("captureGuideAudio.superseded"), this);
    column->addWidget(m_superseded);

    // Without a coordinator there is no model, and the view relies on the fetch alone, which then
    // answers empty. With one, details the model receives later can fill the view before its own
    // fetch is done.
    if (m_environment.coordinator) {
        m_model = m_environment.coordinator->model(m_captureID);
        connect(m_model, &CaptureGuideViewModel::sourceDetailsChanged, this, &CaptureGuideAudioSourceView::refresh);
    }
    if (CaptureGuideSourcePlayback* playback = m_environment.playback) {
        // The braced list needs one common type, so a signal with other parameters must be
        // connected separately. The player is shared, so refresh also runs for changes that
        // concern another source; isActive sorts those out.
        for (auto signal : {&CaptureGuideSourcePlayback::sourceIDChanged, &CaptureGuideSourcePlayback::isPlayingChanged,
                            &CaptureGuideSourcePlayback::isLoadingChanged, &CaptureGuideSourcePlayback::currentMsChanged,
                            &CaptureGuideSourcePlayback::messageChanged})
            connect(playback, signal, this, &CaptureGuideAudioSourceView::refresh);
    }
    fetch();
}

CaptureGuideAudioSourceView::~CaptureGuideAudioSourceView()
{
    // Asks the running fetch to stop. The player is left as it is, so closing the view does not
    // pause the audio.
    sourceViewStop(m_task);
}

// Handles three cases: the source already shown, the source already being asked for, and a
// different one. The first two compare only the source id, since evidence for the same source can
// still differ in its start or status.
void CaptureGuideAudioSourceView::setEvidence(const CaptureGuideEvidence& evidence)
{
    if (evidence.sourceId == m_evidence.sourceId) {
        // Back to the source shown: a fetch of another one is let go, and
        // the shown one's own fetch runs again if that one had replaced it.
        const bool wasPending = m_pending.has_value();
        m_pending.reset();
        m_evidence = evidence;
        if (wasPending) {
            // With A shown and B pending, going back to A has two outcomes. If A had been fetched
            // or had failed, B's fetch is merely dropped. If A was on show only from the model's
            // details, asking for B had stopped A's own fetch, so it is started again.
            if (m_fetched || m_failed)
                letGoOfFetch();
            else
                fetch();
        }
        refresh();
        return;
    }
    if (m_pending && evidence.sourceId == m_pending->sourceId) {
        // Only the stored evidence is replaced. The running fetch goes on, and its answer will be
        // shown with this newer start and status.
        m_pending = evidence;
        return;
    }
    // What was fetched for the source shown stays until the new one answers;
    // a source with nothing to show yet gives way at once.
    if (m_fetched || m_failed || source()) {
        m_pending = evidence;
    } else {
        m_pending.reset();
        // Here the old evidence had no fetched answer, no failure and nothing in the model, so it
        // can be swapped without clearing anything else.
        m_evidence = evidence;
    }
    fetch();
}

// Used when the evidence shown already has its answer. No new fetch follows, so m_task is left
// empty.
void CaptureGuideAudioSourceView::letGoOfFetch()
{
    // The stopped fetch still answers (empty, as cancelled): a new run
    // number keeps that answer from being taken for the source shown.
    sourceViewStop(m_task);
    ++m_run;
}

// Asks for the pending evidence if there is one, otherwise for the one shown. At most one fetch is
// current: starting another stops the one before and raises the run number.
void CaptureGuideAudioSourceView::fetch()
{
    sourceViewStop(m_task);
    m_task = std::make_unique<std::stop_source>();
    const std::uint64_t run = ++m_run;
    const CaptureGuideEvidence asked = m_pending.value_or(m_evidence);
    // The old answer is cleared only when it belongs to the evidence being asked for. With a
    // pending source it is still what the view shows.
    if (!m_pending) {
        m_fetched.reset();
        m_failed = false;
    }
    // The task and run number are set before this call, so the callback finds them in place even
    // if the answer is ready at once. Whichever source is asked for, a change of it raises m_run.
    // A set m_pending in a current run is therefore the source this answer is for: if A is run 1
    // and B is run 2, a late answer for A compares 1 with 2 and is dropped.
    QCoro::connect(sourceViewFetch(m_environment.coordinator, m_captureID, asked, m_task->get_token()), this,
                   [this, run](std::optional<CaptureGuideSource> source) {
                       // A fetch another source overtook (its cancellation, or a late cached
                       // answer) keeps its result to itself.
                       if (run != m_run)
                           return;
                       m_task.reset();
                       // The evidence changes over together with its answer and before refresh, so
                       // the start time and the transcript on show belong to the same source. This
                       // also happens when the answer is empty: the view then moves to the new
                       // source and marks it failed.
                       if (m_pending) {
                           m_evidence = *std::exchange(m_pending, std::nullopt);
                       }
                       m_failed = !source;
                       m_fetched = std::move(source);
                       refresh();
                   });
    // Brings up the waiting state, or keeps the old source on show while another is pending.
    refresh();
}

// Looks up the evidence shown, not the pending one. Because the model is consulted whenever there
// is no fetched answer, this can return a source even after a failed fetch.
std::optional<CaptureGuideSource> CaptureGuideAudioSourceView::source() const
{
    if (m_fetched)
        return m_fetched;
    if (m_model) {
        const auto& details = m_model->sourceDetails();
        if (auto found = details.find(m_evidence.sourceId); found != details.end())
            return found->second;
    }
    return std::nullopt;
}

// The player is shared, so it may hold a source other than the one shown here. When the evidence
// changes over, the view stops being active even if the earlier source plays on.
bool CaptureGuideAudioSourceView::isActive() const
{
    return m_environment.playback && m_environment.playback->sourceID() && *m_environment.playback->sourceID() == m_evidence.sourceId;
}

// Pauses when this source is playing and resumes when the player holds it but is not playing. In
// other cases it hands the source to the player, or does nothing if no source is known yet.
void CaptureGuideAudioSourceView::pressPlay()
{
    CaptureGuideSourcePlayback* playback = m_environment.playback;
    if (!playback)
        return;
    const bool active = isActive();
    if (active && playback->isPlaying()) {
        playback->pause();
    } else if (!active) {
        if (const auto current = source())
            playback->play(*current);
    } else {
        playback->resume();
    }
}

// Sets every part of the view afresh from the current state, so it can be called at any time after
// construction and as often as needed.
void CaptureGuideAudioSourceView::refresh()
{
    const auto current = source();
    const bool active = isActive();
    CaptureGuideSourcePlayback* playback = m_environment.playback;
    const bool playing = active && playback && playback->isPlaying();
    // Evidence without a start is labelled as starting at 0.
    const QString startText = Rules::offsetText(m_evidence.startMs.value_or(0));

    // An unset callback counts as a no, and the whole player row is hidden.
    m_playerRow->setVisible(m_environment.canPlayRecordings && m_environment.canPlayRecordings());
    m_play->setProperty("symbolName", playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause source audio") : QStringLiteral("Play from ") + startText);
    m_play->setEnabled(current && current->url);
    // Changing a dynamic property does not repaint a widget, so the new symbol needs this call to
    // appear.
    m_play->update();
    m_playFrom->setText(QStringLiteral("Play from ") + startText);
    m_position->setVisible(active);
    if (active && playback)
        m_position->setText(Rules::offsetText(playback->currentMs()));
    m_loading->setVisible(active && playback && playback->isLoading());

    const bool hasText = current && current->text && !current->text->isEmpty();
    m_transcript->setVisible(hasText);
    if (hasText)
        m_transcript->setText(QStringLiteral("\u201C") + *current->text + QStringLiteral("\u201D"));
    // Text takes precedence over failure: if the fetch fails but the model holds a transcript, the
    // transcript shows and this line stays hidden.
    m_unavailable->setVisible(!hasText && m_failed);
    m_transcriptLoading->setVisible(!hasText && !m_failed);

    std::optional<QString> message;
    // The player's message about this source comes first. The source's own explanation is used
    // only when the player has none and the source has no audio address.
    if (active && playback && playback->message())
        message = playback->message();
    else if (current && !current->url)
        message = current->unavailableAudioMessage();
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
    // Either the evidence or the source itself may carry the status, and one of them is enough.
    m_superseded->setVisible(m_evidence.sourceStatus == QStringLiteral("superseded")
                             || (current && current->status == QStringLiteral("superseded")));
}

void CaptureGuideAudioSourceView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(rect(), 8), KestraneColor::surfaceRaised());
}

// The picture address is copied from the m_mediaURL member, not from the moved-from parameter.
// This depends on m_mediaURL being declared before m_pictureURL, since members are initialised in
// declaration order.
CaptureGuidePhotoSourceView::CaptureGuidePhotoSourceView(CaptureGuideViewEnvironment environment, QString captureID,
                                                         CaptureGuideEvidence evidence, std::optional<QUrl> mediaURL,
                                                         QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_captureID(std::move(captureID))
    , m_evidence(std::move(evidence))
    , m_mediaURL(std::move(mediaURL))
    , m_pictureURL(m_mediaURL)
{
    setObjectName(QStringLiteral("captureGuidePhotoSource"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_thumbnail = new CaptureGuidePhotoThumbnail(m_environment, m_captureID, m_evidence, m_mediaURL,
                                                 CaptureGuidePhotoThumbnail::ContentMode::fit, this);
    m_thumbnail->setMinimumHeight(160);
    m_thumbnail->setAccessibleName(QStringLiteral("Photo linked to this note"));
    column->addWidget(m_thumbnail);
    m_takenAt = ScreenParts::wrappedLabel({}, KestraneFont::system(11), KestraneColor::textSecondary(),
                                QStringLiteral("captureGuidePhoto.takenAt"), this);
    column->addWidget(m_takenAt);
    m_availability = ScreenParts::text({}, KestraneFont::system(11), KestraneColor::textSecondary(), QStringLiteral("captureGuidePhoto.availability"), this);
    column->addWidget(m_availability);
    // Holds the notes that cite the photo. Its layout is emptied and refilled on each refresh, so
    // nothing permanent should be added to it.
    m_linked = new QWidget(this);
    m_linked->setObjectName(QStringLiteral("captureGuidePhoto.linked"));
    m_linkedLayout = new QVBoxLayout(m_linked);
    m_linkedLayout->setContentsMargins(0, 0, 0, 0);
    m_linkedLayout->setSpacing(6);
    column->addWidget(m_linked);
    m_open = new QPushButton(QStringLiteral("Open Original"), this);
    m_open->setObjectName(QStringLiteral("captureGuidePhoto.openOriginal"));
    m_open->setIcon(KestraneSymbol::icon(QStringLiteral("arrow.up.right.square")));
    m_open->setFlat(true);
    m_open->setFont(KestraneFont::system(12));
    m_open->setCursor(Qt::PointingHandCursor);
    // The address is worked out at the click rather than captured here, so the button follows the
    // photo on show after a change.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (const auto url = originalURL(); url && m_environment.openURL)
            m_environment.openURL(*url);
    });
    column->addWidget(m_open, 0, Qt::AlignLeft);

    if (m_environment.coordinator) {
        m_model = m_environment.coordinator->model(m_captureID);
        // The list of linked notes comes from the model's projection and has to be rebuilt when
        // that changes.
        connect(m_model, &CaptureGuideViewModel::projectionChanged, this, &CaptureGuidePhotoSourceView::refresh);
    }
    fetch();
}

CaptureGuidePhotoSourceView::~CaptureGuidePhotoSourceView()
{
    sourceViewStop(m_task);
}

// Follows the same three cases as the audio view, but m_answered alone decides whether the photo
// shown may stay. The model's source details play no part.
void CaptureGuidePhotoSourceView::setEvidence(const CaptureGuideEvidence& evidence, const std::optional<QUrl>& mediaURL)
{
    if (evidence.sourceId == m_evidence.sourceId) {
        // Back to the photo shown: a fetch of another one is let go, and the
        // shown one's own fetch runs again if that one had replaced it.
        const bool wasPending = m_pending.has_value();
        m_pending.reset();
        m_evidence = evidence;
        m_mediaURL = mediaURL;
        // A missing address does not erase a picture address already known, such as one taken from
        // an earlier answer. The thumbnail therefore keeps its picture when only the evidence is
        // updated.
        if (mediaURL)
            m_pictureURL = mediaURL;
        m_thumbnail->setEvidence(evidence, m_pictureURL);
        if (wasPending) {
            // With photo A answered and B pending, a return to A only drops B's fetch. Replacing a
            // photo needs an answer, but the fetch for A is still repeated if none was recorded.
            if (m_answered)
                letGoOfFetch();
            else
                fetch();
        }
        refresh();
        return;
    }
    if (m_pending && evidence.sourceId == m_pending->evidence.sourceId) {
        m_pending = Photo{evidence, mediaURL};
        return;
    }
    // An empty answer also sets m_answered, so a photo whose fetch failed stays on show with its
    // lines in the same way.
    if (m_answered) {
        // The photo shown stays, whole, until the new one answers.
        m_pending = Photo{evidence, mediaURL};
    } else {
        m_pending.reset();
        showPhoto(Photo{evidence, mediaURL}, mediaURL);
    }
    fetch();
}

// Makes a photo the one shown and forgets the previous photo's answer. A caller that already has
// the new answer must store it after this call, or it would be wiped.
void CaptureGuidePhotoSourceView::showPhoto(Photo photo, std::optional<QUrl> pictureURL)
{
    m_evidence = std::move(photo.evidence);
    m_mediaURL = std::move(photo.mediaURL);
    m_source.reset();
    m_answered = false;
    m_pictureURL = std::move(pictureURL);
    m_thumbnail->setEvidence(m_evidence, m_pictureURL);
}

void CaptureGuidePhotoSourceView::letGoOfFetch()
{
    // As the audio view's: the stopped fetch's empty answer is not this photo's.
    sourceViewStop(m_task);
    ++m_run;
}

// Unlike the audio view's fetch, this clears no answer; showPhoto does that when the photo
// changes.
void CaptureGuidePhotoSourceView::fetch()
{
    sourceViewStop(m_task);
    m_task = std::make_unique<std::stop_source>();
    const std::uint64_t run = ++m_run;
    const CaptureGuideEvidence asked = m_pending ? m_pending->evidence : m_evidence;
    QCoro::connect(sourceViewFetch(m_environment.coordinator, m_captureID, asked, m_task->get_token()), this,
                   [this, run](std::optional<CaptureGuideSource> source) {
                       if (run != m_run)
                           return;
                       m_task.reset();
                       if (m_pending) {
                           // The picture comes with the photo's own address, so the
                           // thumbnail shows this photo from the moment its lines do.
                           std::optional<QUrl> picture = m_pending->mediaURL;
                           // The address given with the evidence wins, and the fetched one only
                           // fills a gap. A relative address such as "photos/1.jpg" parses as a
                           // valid QUrl but has no scheme, so it is not used.
                           if (!picture && source && source->url) {
                               const QUrl url(*source->url, QUrl::StrictMode);
                               if (url.isValid() && !url.scheme().isEmpty())
                                   picture = url;
                           }
                           // The exchange empties m_pending as it hands the photo over, so the
                           // refresh below sees no photo still waiting.
                           showPhoto(*std::exchange(m_pending, std::nullopt), picture);
                       }
                       // Stored after showPhoto, which resets both of these members.
                       m_source = std::move(source);
                       m_answered = true;
                       refresh();
                   });
    refresh();
}

// A fetched address that does not pass the check does not end the search; the known address is
// tried next under the same check.
std::optional<QUrl> CaptureGuidePhotoSourceView::originalURL() const
{
    // A file, share or custom-scheme address from the service counts as no address.
    if (m_source && m_source->url) {
        const QUrl url(*m_source->url, QUrl::StrictMode);
        if (url.isValid() && captureGuideOpensURL(url))
            return url;
    }
    if (m_mediaURL && captureGuideOpensURL(*m_mediaURL))
        return m_mediaURL;
    return std::nullopt;
}

void CaptureGuidePhotoSourceView::refresh()
{
    // The evidence's own time wins over the source's. Testing for a value rather than for non-zero
    // keeps a photo taken at offset 0 labelled.
    std::optional<std::int64_t> taken = m_evidence.startMs;
    if (!taken && m_source)
        taken = m_source->startMs;
    m_takenAt->setVisible(taken.has_value());
    if (taken)
        m_takenAt->setText(QStringLiteral("Taken at ") + Rules::offsetText(*taken));

    std::optional<QString> availability;
    // Unavailable outranks processing. Only the presence of a reason counts here; its wording is
    // not shown.
    if ((m_source && m_source->unavailableReason) || m_evidence.sourceStatus == QStringLiteral("unavailable"))
        availability = QStringLiteral("This photo isn’t available right now. Your note is still saved.");
    else if (m_evidence.sourceStatus == QStringLiteral("processing"))
        availability = QStringLiteral("This photo is still being processed.");
    m_availability->setVisible(availability.has_value());
    m_availability->setText(availability.value_or(QString()));

    // takeAt gives up ownership of the layout item, which must be deleted here, while the widget
    // still belongs to its parent. Deletion of the widget waits for the event loop, so it is
    // hidden first to keep old rows from showing among the new ones.
    while (QLayoutItem* item = m_linkedLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    std::vector<CaptureGuideItem> linked;
    if (m_model)
        for (const CaptureGuideItem& item : m_model->projection().snapshot.items()) {
            if (item.hidden)
                continue;
            // Stops at the first match, so a note that cites this photo several times is listed
            // once.
            if (std::any_of(item.evidence.begin(), item.evidence.end(),
                            [&](const CaptureGuideEvidence& e) { return e.sourceId == m_evidence.sourceId; }))
                linked.push_back(item);
        }
    m_linked->setVisible(!linked.empty());
    if (!linked.empty()) {
        QFont heading = KestraneFont::system(10, QFont::Bold);
        heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
        QLabel* headingLabel = ScreenParts::wrappedLabel(QStringLiteral("LINKED NOTES"), heading, KestraneColor::textSecondary(),
                                               QStringLiteral("captureGuidePhoto.linkedHeading"), m_linked);
        m_linkedLayout->addWidget(headingLabel);
        // A child added to a parent that is already visible starts hidden, so the heading, like
        // each row below, is shown explicitly.
        headingLabel->show();
        for (const CaptureGuideItem& item : linked) {
            auto* row = new QWidget(m_linked);
            row->setObjectName(QStringLiteral("captureGuidePhoto.linkedNote"));
            const QString symbol = CaptureGuideIcon::symbol(item.icon, item.kind);
            row->setProperty("symbolName", symbol);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* icon = new QLabel(row);
            const qreal ratio = devicePixelRatioF();
            // Drawn in device pixels and then marked with the ratio, so it stays sharp at 12
            // units: a ratio of 2 gives a 24-pixel image shown at 12.
            QPixmap pixmap = QPixmap::fromImage(KestraneSymbol::image(symbol, int(12 * ratio), KestraneColor::textPrimary()));
            pixmap.setDevicePixelRatio(ratio);
            icon->setPixmap(pixmap);
            icon->setFixedSize(12, 12);
            KestraneAccessibility::hide(icon);
            line->addWidget(icon, 0, Qt::AlignTop);
            auto* title = ScreenParts::text({}, KestraneFont::system(12), KestraneColor::textPrimary(), QStringLiteral("captureGuidePhoto.linkedTitle"), row);
            title->setText(item.title);
            line->addWidget(title, 1);
            m_linkedLayout->addWidget(row);
            row->show();
        }
    }
    // Uses the same lookup as the click, so the button is offered only when there is an address to
    // open.
    m_open->setVisible(originalURL().has_value());
}

} // namespace KestraneMac
