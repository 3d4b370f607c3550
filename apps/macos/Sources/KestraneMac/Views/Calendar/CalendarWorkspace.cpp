/*
 * Shows the upcoming meetings of a connected calendar, or the way to connect one. The coordinator
 * owns the data; its signals lead to render(), which picks one of three bodies, flattens the
 * meetings into headings and events, and replaces the page's rows only if something shown has
 * changed. The header is built once and reused as row 0. Rows are made on demand by
 * makeListedRow() from m_listed, so that list and the page's rows have to be changed together.
 * Clock, locale and time zone can be supplied from outside, and the static rules work on their
 * arguments alone.
 */
#include <KestraneMac/Views/Calendar/CalendarWorkspace.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneDesignSystem/KestraneIconButton.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Views/Calendar/CalendarEventRow.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>
#include <KestraneMac/Views/Calendar/GoogleCalendarConnection.h>

#include <KestranePlatform/LocalizedDateFormatter.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace KestraneMac {

namespace CalendarWorkspaceDetail {

// A task of the screen that ends with the coordinator's work even when the
// screen goes first.
void calendarKeep(QCoro::Task<void> task, QObject* owner)
{
    // The continuation is empty because results reach the screen through the coordinator's
    // signals. The owner decides how long the end of the task is still of interest.
    QCoro::connect(std::move(task), owner, [] {});
}

// A row of the page's column: at most 860 wide, centred in the page, with
// the page's side padding and the space above it that the column gives.
QWidget* calendarPageRow(QWidget* content, int spaceAbove)
{
    // Returned without a parent, so it belongs to the caller until the page takes it in.
    auto* row = new QWidget;
    auto* centring = new QHBoxLayout(row);
    centring->setContentsMargins(24, spaceAbove, 24, 0);
    centring->setSpacing(0);
    content->setParent(row);
    content->setMaximumWidth(860);
    // The content takes the width first, up to its maximum, and the two side stretches share what
    // is left. In a page 1200 wide, 1200 - 48 leaves 1152: the content gets 860 and each side 146.
    // At 600 the content simply fills the remaining 552.
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);
    return row;
}

} // namespace CalendarWorkspaceDetail

// ---- Rules

CalendarWorkspace::Body CalendarWorkspace::body(bool isRefreshing, bool hasEvents, bool connected)
{
    // Comes before the connection test, so the first check shows progress instead of flashing the
    // connect card. Once there are events, a refresh no longer hides them.
    if (isRefreshing && !hasEvents)
        return Body::checking;
    if (!connected)
        return Body::connectCard;
    return Body::connected;
}

std::vector<CalendarEvent> CalendarWorkspace::visibleEvents(const std::vector<CalendarEvent>& events,
                                                            const QDateTime& now)
{
    std::vector<CalendarEvent> visible;
    for (const CalendarEvent& event : events) {
        // Judged by the end, so a running meeting stays listed: at 10:00 one from 9:30 to 10:15 is
        // kept, and one that ends at exactly 10:00 is dropped. An event whose end cannot be read
        // is left out.
        const auto end = event.endDate();
        if (end && *end > now)
            visible.push_back(event);
    }
    return visible;
}

std::vector<CalendarWorkspace::DayGroup> CalendarWorkspace::groupedEvents(const std::vector<CalendarEvent>& events,
                                                                          const QTimeZone& timeZone)
{
    // An unreadable start lies in the most distant future.
    const QDate distantFuture(9999, 12, 31);
    // The map keeps the days in date order without a separate sort, while the events within a day
    // stay in the order they came in.
    std::map<QDate, std::vector<CalendarEvent>> byDay;
    for (const CalendarEvent& event : events) {
        const auto start = event.startDate();
        // The day is taken in the given zone: a start at 23:30 UTC falls on the next day in a zone
        // two hours ahead. The index operator makes the day's entry on first use.
        byDay[start ? start->toTimeZone(timeZone).date() : distantFuture].push_back(event);
    }
    std::vector<DayGroup> groups;
    // Bound by non-const reference, so that the events are moved out of the map, which is not used
    // again.
    for (auto& [day, dayEvents] : byDay)
        groups.push_back({day, std::move(dayEvents)});
    return groups;
}

QString CalendarWorkspace::dayLabel(const QDate& day, const QDate& today, const QLocale& locale,
                                    const QTimeZone& timeZone)
{
    // The caller has to work out today in the same time zone as the day, or both words can be off
    // by one.
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(1))
        return QStringLiteral("Tomorrow");
    // Noon keeps the day whatever the zone's daylight-saving shifts.
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone)
        .weekdayMonthDay(QDateTime(day, QTime(12, 0), timeZone));
}

// ---- Screen

CalendarWorkspace::CalendarWorkspace(MacAppModel& model, CalendarCoordinator& calendar,
                                     WebAuthenticationSession& session, Seams seams, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_calendar(&calendar)
    , m_seams(std::move(seams))
    , m_connection(std::make_unique<GoogleCalendarConnection>(calendar, session))
{
    namespace D = CalendarWorkspaceDetail;
    // The connection helper is already built by now, and the first render() below needs it for the
    // connect card.
    setObjectName(QStringLiteral("calendar.workspace"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvas());
    setPalette(palette);

    // The page scrolls as one column, header first; the meetings' rows are
    // made as they come into view.
    m_page = new KestraneLazyColumn(this);
    m_page->setObjectName(QStringLiteral("calendar.scroll"));
    m_page->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page and its viewport paint their own background, so they are given the same canvas
    // colour as the screen.
    m_page->setPalette(palette);
    m_page->viewport()->setAutoFillBackground(true);
    m_page->viewport()->setPalette(palette);
    m_page->setContentMargins(QMargins(0, 24, 0, 24));
    m_page->setSpacing(0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_page);

    // Header: the title and, while connected, the account with its actions.
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = ScreenParts::label(QStringLiteral("Calendar"), KestraneFont::ktPageTitle(), KestraneColor::textHeading(), QString(), header);
    title->setObjectName(QStringLiteral("calendar.title"));
    titles->addWidget(title);
    titles->addWidget(ScreenParts::label(QStringLiteral("See what\u2019s next and start a capture with one click."),
                                       KestraneFont::system(14), KestraneColor::textSecondary(), QString(), header));
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    // Account, Disconnect and Refresh share one container, so that renderHeader() can show or hide
    // them together.
    m_headerSide = new QWidget(header);
    auto* side = new QHBoxLayout(m_headerSide);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(12);
    auto* account = new QVBoxLayout;
    account->setSpacing(3);
    auto* accountLine = new QHBoxLayout;
    accountLine->setSpacing(6);
    accountLine->addWidget(ScreenParts::symbol(QStringLiteral("checkmark.circle.fill"), 13, KestraneColor::success(), m_headerSide));
    m_account = ScreenParts::label(QString(), KestraneFont::system(12.5, QFont::DemiBold), KestraneColor::textPrimary(), QString(), m_headerSide);
    m_account->setObjectName(QStringLiteral("calendar.account"));
    accountLine->addWidget(m_account);
    account->addLayout(accountLine);
    auto* disconnect = new QPushButton(QStringLiteral("Disconnect"), m_headerSide);
    disconnect->setObjectName(QStringLiteral("calendar.disconnect"));
    KestraneQuietButtonStyle::apply(disconnect);
    account->addWidget(disconnect, 0, Qt::AlignRight);
    side->addLayout(account);
    m_refresh = new KestraneIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh calendar"), false, 32,
                                       m_headerSide);
    m_refresh->setObjectName(QStringLiteral("calendar.refresh"));
    side->addWidget(m_refresh, 0, Qt::AlignVCenter);
    headerRow->addWidget(m_headerSide, 0, Qt::AlignTop);
    // Wrapped as a page row once and kept, since render() hands this same widget to the page each
    // time.
    m_header = D::calendarPageRow(header, 0);

    // Bound to the coordinator and not to the screen, so a refresh the user asked for is followed
    // through even if the screen closes.
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (m_calendar)
            D::calendarKeep(m_calendar->refresh(false), m_calendar);
    });
    connect(disconnect, &QAbstractButton::clicked, this, [this] {
        if (m_calendar)
            D::calendarKeep(m_calendar->disconnect(), m_calendar);
    });

    // The two signals have the same type, which lets one loop connect both. Either may change what
    // is listed, so they ask for a full comparison.
    for (auto signal : {&CalendarCoordinator::connectionChanged, &CalendarCoordinator::eventsChanged})
        connect(&calendar, signal, this, [this] { render(true); });
    // A refresh alone leaves a list in place; only the button shows it.
    connect(&calendar, &CalendarCoordinator::isRefreshingChanged, this, [this] { render(false); });
    connect(&calendar, &CalendarCoordinator::errorMessageChanged, this, &CalendarWorkspace::renderAlert);
    connect(m_connection.get(), &GoogleCalendarConnection::isAuthenticatingChanged, this, [this] {
        // The two buttons exist only while the connect card is the body; render() clears both
        // pointers when another body replaces it.
        if (m_connect) {
            m_connect->setLoading(m_connection->isAuthenticating());
            m_cancelConnect->setVisible(m_connection->isAuthenticating());
        }
    });
    // Nothing has been rendered yet, so this call always fills the page.
    render(true);
    renderAlert();
}

CalendarWorkspace::~CalendarWorkspace() = default;

QDateTime CalendarWorkspace::wallNow() const
{
    return m_seams.clock ? m_seams.clock() : QDateTime::currentDateTimeUtc();
}

// An unset locale means the application's default and an unset zone the system's, both looked up
// on each call, so later rows follow a change.
QLocale CalendarWorkspace::locale() const { return m_seams.locale.value_or(QLocale()); }
QTimeZone CalendarWorkspace::timeZone() const { return m_seams.timeZone.value_or(QTimeZone::systemTimeZone()); }

void CalendarWorkspace::connectGoogleCalendar() { m_connection->connectGoogleCalendar(); }

void CalendarWorkspace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Bound to the screen: its end is not awaited once the screen is gone.
    if (m_calendar)
        CalendarWorkspaceDetail::calendarKeep(m_calendar->refresh(false), this);
}

// Decides how much to rebuild. The header is always brought up to date; a refresh that leaves the
// body the same stops there, and an unchanged list of meetings stops a little later. Only past
// both tests are rows replaced.
void CalendarWorkspace::render(bool contentChanged)
{
    namespace D = CalendarWorkspaceDetail;
    if (!m_calendar)
        return;
    renderHeader();
    const Body next = body(m_calendar->isRefreshing(), !m_calendar->events().empty(), m_calendar->connection().connected);
    // With meetings on screen, the start of a refresh gives the same body and no changed content,
    // so the list is left alone and just the refresh button moves.
    if (m_rendered && next == m_shownBody && !contentChanged)
        return;
    std::vector<Listed> listed;
    if (next == Body::connected)
        listed = listEvents();
    // The same meetings keep their rows.
    if (m_rendered && next == Body::connected && m_shownBody == Body::connected && !listed.empty() && listed == m_listed)
        return;
    // Stored before setRows(), because both functions passed there read m_listed, and may do so
    // long after this method has returned.
    m_listed = std::move(listed);
    m_rendered = true;
    m_shownBody = next;
    // The old card goes with its rows, so its buttons must no longer be reached through these
    // pointers. When the card is needed again, makeConnectCard() sets them anew.
    if (next != Body::connectCard) {
        m_connect = nullptr;
        m_cancelConnect = nullptr;
    }
    QWidget* single = nullptr;
    switch (next) {
    case Body::checking:
        single = makeChecking();
        break;
    case Body::connectCard:
        single = makeConnectCard();
        break;
    case Body::connected:
        // Connected without upcoming meetings: one card takes the place of the list.
        if (m_listed.empty())
            single = makeEmpty();
        break;
    }
    // The header is kept; the body's rows are made again, the meetings'
    // ones as they come into view. The rows replaced go once the first new
    // ones are made. The keys name the meetings and days, so that the rows
    // in view stay where they are when meetings come or go above them.
    const std::size_t bodyRows = single ? 1 : m_listed.size();
    if (single)
        single = D::calendarPageRow(single, 24);
    // Row 0 is the header, so body rows are shifted by one. Three list entries make 4 rows, and
    // page row 3 is m_listed[2].
    m_page->setRows(1 + bodyRows, [this, single](std::size_t index) -> QWidget* {
        if (index == 0)
            return m_header;
        if (single)
            return single;
        return makeListedRow(index - 1);
    }, [this, single](std::size_t index) -> QString {
        if (index == 0)
            return QStringLiteral("header");
        // The single cards share one key, as only one of them can be present at a time.
        if (single)
            return QStringLiteral("body");
        const Listed& listed = m_listed[index - 1];
        // The prefixes keep an event id and a heading with the same text apart.
        return listed.event ? QStringLiteral("event:") + listed.event->eventId : QStringLiteral("day:") + listed.heading;
    });
}

void CalendarWorkspace::renderHeader()
{
    const CalendarConnection& connection = m_calendar->connection();
    // Hides the account and both actions while there is no connection for them to act on.
    m_headerSide->setVisible(connection.connected);
    // Falls back to the service's name when the connection does not tell an address.
    m_account->setText(connection.email.value_or(QStringLiteral("Google Calendar")));
    m_refresh->setLoading(m_calendar->isRefreshing());
}

QWidget* CalendarWorkspace::makeChecking()
{
    auto* checking = new QWidget;
    checking->setObjectName(QStringLiteral("calendar.checking"));
    checking->setMinimumHeight(260);
    auto* layout = new QVBoxLayout(checking);
    layout->addStretch(1);
    auto* progress = new QProgressBar(checking);
    // An empty range makes the bar a busy indicator, as there is no progress to measure.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addWidget(ScreenParts::label(QStringLiteral("Checking your calendar\u2026"),
                                                             KestraneFont::ktInterface(), KestraneColor::textSecondary(), QString(),
                                                             checking),
                      0, Qt::AlignHCenter);
    layout->addStretch(1);
    return checking;
}

// Builds the card and records its two changing buttons in the members that the sign-in signal
// uses. It reads the sign-in state at once, since the card may be rebuilt while a sign-in is
// already running and no new signal would then correct it.
QWidget* CalendarWorkspace::makeConnectCard()
{
    namespace D = CalendarWorkspaceDetail;
    auto* content = new QWidget;
    content->setMinimumHeight(340);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(18);
    stack->addStretch(1);
    stack->addWidget(ScreenParts::symbol(QStringLiteral("calendar.badge.plus"), 40, KestraneColor::interactiveFill(), content),
                     0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    auto* heading = ScreenParts::label(QStringLiteral("Bring your meetings into Kestrane"), KestraneFont::system(20, QFont::Bold),
                                     KestraneColor::textHeading(), QString(), content);
    texts->addWidget(heading, 0, Qt::AlignHCenter);
    auto* detail = new KestraneTextLabel(
        QStringLiteral("Connect Google Calendar to see upcoming meetings and get a reminder before calls. Kestrane "
                       "requests read-only access and never edits your calendar."),
        content);
    detail->setFont(KestraneFont::system(14));
    detail->setColor(KestraneColor::textSecondary());
    detail->setAlignment(Qt::AlignHCenter);
    // Its lines are fixed: a fixed size keeps all of them in the centred column.
    detail->setFixedSize(520, detail->heightForWidth(520));
    texts->addWidget(detail, 0, Qt::AlignHCenter);
    stack->addLayout(texts);
    m_connect = new KestraneGoogleButton(QStringLiteral("Connect Google Calendar"), QStringLiteral("Connecting\u2026"),
                                         m_connection->isAuthenticating(), content);
    m_connect->setObjectName(QStringLiteral("calendar.connect"));
    m_connect->setFixedWidth(252);
    stack->addWidget(m_connect, 0, Qt::AlignHCenter);
    // The browser's sign-in cannot be closed from here: the user ends it.
    m_cancelConnect = new QPushButton(QStringLiteral("Cancel"), content);
    m_cancelConnect->setObjectName(QStringLiteral("calendar.connectCancel"));
    KestraneQuietButtonStyle::apply(m_cancelConnect);
    m_cancelConnect->setVisible(m_connection->isAuthenticating());
    stack->addWidget(m_cancelConnect, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    // Both connections end with the buttons, so a replaced card leaves nothing behind.
    connect(m_connect, &QAbstractButton::clicked, this, &CalendarWorkspace::connectGoogleCalendar);
    connect(m_cancelConnect, &QAbstractButton::clicked, m_connection.get(), &GoogleCalendarConnection::cancel);

    auto* card = new KestraneCard(content, 0, 1);
    card->setObjectName(QStringLiteral("calendar.connectCard"));
    return card;
}

// Flattens the day groups into one list in which each heading stands before its meetings. Two
// meetings today and one tomorrow give five entries: a heading, two events, a heading, one event.
// An entry without an event is a heading.
std::vector<CalendarWorkspace::Listed> CalendarWorkspace::listEvents() const
{
    std::vector<Listed> listed;
    // Read once, so that the filter and the words for today and tomorrow agree even around
    // midnight.
    const QDateTime now = wallNow();
    const std::vector<CalendarEvent> visible = visibleEvents(m_calendar->events(), now);
    const QLocale locale = this->locale();
    const QTimeZone zone = timeZone();
    const QDate today = now.toTimeZone(zone).date();
    for (const DayGroup& group : groupedEvents(visible, zone)) {
        // The heading's final text is stored, so a label that has changed since, such as tomorrow
        // becoming today, makes the lists differ and the rows be rebuilt.
        listed.push_back({locale.toUpper(dayLabel(group.day, today, locale, zone)), std::nullopt});
        for (const CalendarEvent& event : group.events)
            listed.push_back({QString(), event});
    }
    return listed;
}

QWidget* CalendarWorkspace::makeEmpty()
{
    auto* empty = new KestraneEmptyState(QStringLiteral("calendar"), QStringLiteral("No upcoming meetings"),
                                         QStringLiteral("Your next seven days are clear."));
    empty->setMinimumHeight(280);
    auto* card = new KestraneCard(empty, 0, 1);
    card->setObjectName(QStringLiteral("calendar.empty"));
    return card;
}

// Called by the page when a row is needed; the index counts within m_listed, with the header
// already taken off.
QWidget* CalendarWorkspace::makeListedRow(std::size_t index)
{
    namespace D = CalendarWorkspaceDetail;
    const Listed& listed = m_listed[index];
    if (listed.event)
        return D::calendarPageRow(new CalendarEventRow(*m_model, *listed.event, locale(), timeZone()), 10);
    // A day's heading: the column's space above the first, the sections'
    // space above the others.
    QFont headingFont = KestraneFont::system(11, QFont::Bold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    auto* heading = ScreenParts::label(listed.heading, headingFont, KestraneColor::textTertiary(), QString(), nullptr);
    heading->setObjectName(QStringLiteral("calendar.dayHeading"));
    // The first entry is always a heading, and its 24 equals the space above the single cards, so
    // the body starts at the same height in each state.
    return D::calendarPageRow(heading, index == 0 ? 24 : 18);
}

void CalendarWorkspace::renderAlert()
{
    // Runs on each change of the error message and once from the constructor, for an error that
    // was there before the screen.
    GoogleCalendarConnection::renderErrorAlert(this, m_calendar, m_alert, QStringLiteral("calendar.alert"));
}

} // namespace KestraneMac
