/*
 * Matches window owners and titles against the naming patterns of four meeting apps and offers a
 * match as a candidate once it has held steady across polls. A poll lists the windows, lets detect
 * pick one match, and compares its signature with the last one observed and with the muted ones
 * before setCandidate publishes a change. The observed signature and its time carry the wait from
 * one poll to the next, and mutes are keyed by the same signature. Matching works on lower-cased
 * text, while the displayed name is cut from the title as given.
 */
#include <KestraneMac/Capture/MeetingDetector.h>

#include <KestraneSupport/KestraneLog.h>
#include <KestranePlatform/WindowListProvider.h>

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <initializer_list>

namespace KestraneMac {

namespace {

constexpr int meetingDetectorPollMilliseconds = 1000;
constexpr qint64 meetingDetectorStableMilliseconds = 2000;
constexpr qint64 meetingDetectorCooldownSeconds = 1800;
// The Meet web host without its top-level domain, as browsers put it in titles.
const QString meetingDetectorMeetHost = QStringLiteral("meet.google");

// The test is a QString member such as startsWith or contains. It compares case-sensitively, so
// both the text and the needles must already be in lower case.
bool meetingDetectorAny(const QString& text, std::initializer_list<const char*> needles,
                        bool (QString::*test)(const QString&, Qt::CaseSensitivity) const)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&](const char* needle) { return (text.*test)(QString::fromLatin1(needle), Qt::CaseSensitive); });
}

bool meetingDetectorIsHuddleTitle(const QString& t)
{
    return t == QLatin1String("huddle") || t == QLatin1String("slack huddle")
        || meetingDetectorAny(t, {"huddle - ", "huddle: ", "huddle | ", "slack huddle - "}, &QString::startsWith)
        || meetingDetectorAny(t, {"huddle with ", "huddle in ", " (huddle)", " - huddle - "}, &QString::contains)
        || t.endsWith(QLatin1String(" - huddle"));
}

bool meetingDetectorIsMeetTitle(const QString& t)
{
    // "meet - " counts only at the start or after ": ", so a title like "swim meet - results" does
    // not match.
    return t.contains(QLatin1String("google meet")) || t.contains(meetingDetectorMeetHost)
        || t.startsWith(QLatin1String("meet - ")) || t.contains(QLatin1String(": meet - "));
}

bool meetingDetectorIsSlack(const QString& b)
{
    // The other platform's bundle identifier, and the WM_CLASS class here.
    return b == QLatin1String("com.tinyspeck.slackmacgap") || b == QLatin1String("slack");
}

bool meetingDetectorIsBrowser(const QString& b)
{
    static const QStringList browsers{
        QStringLiteral("com.apple.safari"), QStringLiteral("com.google.chrome"), QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("company.thebrowser.browser"), QStringLiteral("company.thebrowser.dia"),
        // WM_CLASS classes of the browsers on Linux.
        QStringLiteral("google-chrome"), QStringLiteral("chromium"), QStringLiteral("chromium-browser"),
        QStringLiteral("microsoft-edge"), QStringLiteral("firefox"), QStringLiteral("firefox-esr"),
        QStringLiteral("brave-browser")};
    return browsers.contains(b);
}

} // namespace

MeetingDetector::MeetingDetector(std::shared_ptr<KestranePlatform::WindowListProvider> windows,
                                 KestraneFoundation::Clock clock, QObject* parent)
    : QObject(parent)
    , m_windows(std::move(windows))
    , m_clock(std::move(clock))
{
}

MeetingDetector::~MeetingDetector() = default;

// An offered candidate is not withdrawn here; the next poll sees the flag and does that.
void MeetingDetector::setCaptureActive(bool active)
{
    if (m_isCaptureActive == active)
        return;
    m_isCaptureActive = active;
    emit isCaptureActiveChanged();
}

bool MeetingDetector::isRunning() const
{
    return m_timer != nullptr;
}

void MeetingDetector::start()
{
    if (m_timer)
        return;
    // Polling before the timer exists starts the stability wait now instead of one interval later.
    poll();
    m_timer = new QTimer(this);
    m_timer->setInterval(meetingDetectorPollMilliseconds);
    // The timer belongs to the detector, so a tick never outlives it.
    connect(m_timer, &QTimer::timeout, this, &MeetingDetector::poll);
    m_timer->start();
}

void MeetingDetector::stop()
{
    delete m_timer;
    m_timer = nullptr;
}

void MeetingDetector::dismiss()
{
    // Without an offered candidate nothing is muted, but the observation is still forgotten, so
    // the wait starts over.
    if (m_candidate)
        m_cooldowns.insert(m_candidate->signature, m_clock().addSecs(meetingDetectorCooldownSeconds));
    setCandidate(std::nullopt);
    m_observedSignature.reset();
    m_observedAt.reset();
}

void MeetingDetector::setCandidate(std::optional<MeetingCandidate> candidate)
{
    if (m_candidate == candidate)
        return;
    m_candidate = std::move(candidate);
    emit candidateChanged();
}

void MeetingDetector::poll()
{
    if (m_isCaptureActive) {
        // The observation survives a capture, so a meeting already observed for long enough can be
        // offered by the first poll afterwards.
        setCandidate(std::nullopt);
        return;
    }
    std::optional<MeetingCandidate> found;
    if (m_windows) {
        if (const auto windows = m_windows->windows())
            found = detect(*windows);
    }
    // An unavailable window list and a list without a match end up here alike, and both restart
    // the wait.
    if (!found) {
        setCandidate(std::nullopt);
        m_observedSignature.reset();
        m_observedAt.reset();
        return;
    }
    const QDateTime now = m_clock();
    // This refers into found, so it must not be read once found has been moved into setCandidate.
    const QString& signature = found->signature;
    const auto muted = m_cooldowns.constFind(signature);
    // The mute ends at the stored time itself, since only a later time counts as muted. Expired
    // entries stay in the hash until another dismissal overwrites them.
    if (muted != m_cooldowns.constEnd() && *muted > now)
        return;
    // Seen first at 0 ms, a meeting is still too new at 1000 ms and is offered at 2000 ms. Later
    // polls with the same signature leave that offer untouched.
    if (m_observedSignature == signature) {
        if (!m_observedAt || m_observedAt->msecsTo(now) < meetingDetectorStableMilliseconds)
            return;
        if (!m_candidate || m_candidate->signature != signature) {
            qCInfo(KestraneLog::capture()).noquote().nospace()
                << "Meeting detected; application=" << found->applicationName << "; title=" << found->title;
            setCandidate(std::move(found));
        }
        return;
    }
    // A different signature withdraws the old offer at once and begins its own wait.
    setCandidate(std::nullopt);
    m_observedSignature = signature;
    m_observedAt = now;
}

// The first matching rule wins. Zoom and Teams need only appear within the identifier, while Slack
// and the browsers must equal a listed one. The original title goes to clean so that the displayed
// name keeps its capitals.
std::optional<MeetingCandidate> MeetingDetector::candidate(const QString& bundleID, const QString& title)
{
    const QString b = bundleID.toLower();
    const QString t = title.toLower();
    QString app;
    if (b.contains(QLatin1String("zoom")) && (t.contains(QLatin1String("meeting")) || t.contains(QLatin1String("webinar"))))
        app = QStringLiteral("Zoom");
    else if (b.contains(QLatin1String("teams")) && (t.contains(QLatin1String("meeting")) || t.contains(QLatin1String("call"))))
        app = QStringLiteral("Microsoft Teams");
    else if (meetingDetectorIsSlack(b) && meetingDetectorIsHuddleTitle(t))
        app = QStringLiteral("Slack Huddle");
    else if (meetingDetectorIsBrowser(b) && meetingDetectorIsMeetTitle(t))
        app = QStringLiteral("Google Meet");
    else
        return std::nullopt;
    return MeetingCandidate::detected(b, t, app, clean(title, app));
}

// A huddle wins wherever it stands in the list; otherwise the order of the window list decides.
std::optional<MeetingCandidate> MeetingDetector::preferredCandidate(const std::vector<MeetingCandidate>& candidates)
{
    const auto huddle = std::find_if(candidates.begin(), candidates.end(), [](const MeetingCandidate& c) {
        return c.applicationName == QLatin1String("Slack Huddle");
    });
    if (huddle != candidates.end())
        return *huddle;
    if (candidates.empty())
        return std::nullopt;
    return candidates.front();
}

std::optional<MeetingCandidate> MeetingDetector::detect(const std::vector<KestranePlatform::WindowListEntry>& windows)
{
    std::vector<MeetingCandidate> found;
    for (const KestranePlatform::WindowListEntry& window : windows) {
        if (!window.title || window.title->isEmpty() || !window.ownerName || !window.ownerPID
            || !window.runningApplicationIdentifier)
            continue;
        if (auto candidate = MeetingDetector::candidate(*window.runningApplicationIdentifier, *window.title))
            found.push_back(std::move(*candidate));
    }
    return preferredCandidate(found);
}

QString MeetingDetector::clean(const QString& title, const QString& app)
{
    // " - Huddle - Slack" has to go before " - Slack", or "Design - Huddle - Slack" would end as
    // "Design - Huddle" instead of "Design". The texts are removed wherever they occur, not just
    // at the end.
    QString text = title;
    for (const char* suffix : {" - Google Meet", " | Microsoft Teams", " - Zoom Meeting", " - Huddle - Slack", " | Slack",
                               " - Slack", " (Huddle)"})
        text.remove(QString::fromLatin1(suffix), Qt::CaseSensitive);
    text = text.trimmed();
    // Drops everything up to and including the marker: "Meet - Standup - Google Meet" has already
    // become "Meet - Standup" and now becomes "Standup".
    const auto keepAfter = [&text](const QString& marker) {
        const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at >= 0)
            text = text.mid(at + marker.size()).trimmed();
    };
    if (app == QLatin1String("Google Meet"))
        keepAfter(QStringLiteral("Meet - "));
    if (app == QLatin1String("Slack Huddle"))
        keepAfter(QStringLiteral("Huddle - "));
    if (text.isEmpty())
        return app + QStringLiteral(" meeting");
    return text;
}

} // namespace KestraneMac
