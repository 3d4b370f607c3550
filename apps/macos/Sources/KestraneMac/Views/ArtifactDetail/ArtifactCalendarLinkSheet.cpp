/*
 * Builds the dialog that links a note to one of the calendar's upcoming meetings. Signals from the
 * coordinator lead to render(), which reads its current state, lets panel() choose one of four
 * panels, builds that panel anew and swaps it into the column. A click on a row runs link(), which
 * marks the event in m_linkingEventID, awaits the injected operation and accepts the dialog on
 * success. Signing in goes through a connection object that exists when a web sign-in was
 * supplied. Coroutines and signals can outlast the objects they concern, so the model, the
 * calendar and the sheet are held through QPointer and tested before use.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactCalendarLinkSheet.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneMac/Views/Calendar/CalendarEventRow.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestranePlatform/LocalizedDateFormatter.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneMac {

namespace ArtifactCalendarLinkSheetDetail {

// One meeting: a rounded row on the page colour, outlined in the accent when
// the note is linked to it; the whole rectangle takes the click.
class CalendarLinkRow final : public QAbstractButton {
public:
    CalendarLinkRow(bool linked, QWidget* parent) : QAbstractButton(parent), m_linked(linked)
    {
        setMinimumHeight(68);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    }
    // The layout's hint is raised to a height of at least 68: content 54 high gives 68, content 80
    // high stays 80. Before a layout is set the hint is 0 by 68.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint().expandedTo({0, 68}) : QSize(0, 68); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so the row draws its own face here; the
    // labels and the state mark are child widgets that paint themselves on top.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = KestraneShape::insetForStroke(QRectF(rect()));
        const QPainterPath shape = KestraneShape::continuousRoundedRect(frame, 8);
        KestraneShape::fill(painter, shape, KestraneColor::background());
        KestraneShape::strokeOutline(painter, shape,
                                     m_linked ? KestraneColor::accent()
                                              : KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.65));
    }

private:
    // Fixed for the row's life. A change of state shows because render() builds new rows.
    bool m_linked;
};

// A task of the sheet that ends with the coordinator's work even when the
// sheet closes first.
void keepCalendarWork(QCoro::Task<void> task, QObject* owner)
{
    // QCoro::connect takes over the task, so the caller need not hold it. The callback has nothing
    // to do, and with the owner as context it is not called once the owner is gone.
    QCoro::connect(std::move(task), owner, [] {});
}

} // namespace ArtifactCalendarLinkSheetDetail

// The operation holds the model weakly and answers false once the model is gone, which link()
// treats as a failed link that leaves the sheet open.
ArtifactCalendarLinkSheet::Operations ArtifactCalendarLinkSheet::Operations::of(MacAppModel& model)
{
    const QPointer<MacAppModel> held(&model);
    Operations operations;
    // The capture lives in the lambda, not in the coroutine's frame, so held is read before the
    // first suspension and not after it. The parameters are taken by value because they must last
    // across the wait.
    operations.link = [held](Artifact artifact, CalendarEvent event) -> QCoro::Task<bool> {
        if (!held)
            co_return false;
        co_return co_await held->linkArtifactCalendarEvent(std::move(artifact), std::move(event));
    };
    return operations;
}

// ---- Rules

ArtifactCalendarLinkSheet::Panel ArtifactCalendarLinkSheet::panel(bool isRefreshing, bool hasEvents, bool connected,
                                                                  bool hasUpcoming)
{
    // The order of the tests matters. A first refresh shows loading even while not connected,
    // whereas a refresh over events already held falls through and keeps them on screen.
    if (isRefreshing && !hasEvents)
        return Panel::loading;
    if (!connected)
        return Panel::notConnected;
    if (!hasUpcoming)
        return Panel::empty;
    return Panel::list;
}

// The end must lie strictly after now, so a meeting in progress still counts: at 10:00 one from
// 9:30 to 10:30 is kept, and one from 9:00 to 10:00 is dropped. An event whose end is absent is
// dropped too.
std::vector<CalendarEvent> ArtifactCalendarLinkSheet::upcomingEvents(const std::vector<CalendarEvent>& events,
                                                                     const QDateTime& now)
{
    std::vector<CalendarEvent> kept;
    for (const CalendarEvent& event : events) {
        const auto end = event.endDate();
        if (end && *end > now)
            kept.push_back(event);
    }
    return CalendarCoordinator::sortedEvents(std::move(kept));
}

// The match is by event id alone; a note without a capture context, or with one that has no event
// id, is linked to nothing.
bool ArtifactCalendarLinkSheet::isLinked(const Artifact& artifact, const CalendarEvent& event)
{
    return artifact.captureContext && artifact.captureContext->calendarEventId
           && *artifact.captureContext->calendarEventId == event.eventId;
}

QString ArtifactCalendarLinkSheet::attendeeText(std::int64_t count)
{
    if (count == 1)
        return QStringLiteral("1 attendee");
    return QString::number(count) + QStringLiteral(" attendees");
}

QString ArtifactCalendarLinkSheet::accessibilityLabel(const CalendarEvent& event)
{
    return QStringLiteral("Link ") + event.title + QStringLiteral(", ") + QString::number(event.attendeeCount)
           + QStringLiteral(" attendees");
}

// makeRow() puts the result straight into a label, so an event without a start gets a blank date
// line.
QString ArtifactCalendarLinkSheet::dateText(const CalendarEvent& event, const QLocale& locale, const QTimeZone& timeZone)
{
    const auto start = event.startDate();
    if (!start)
        return {};
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).abbreviatedWeekdayMonthDay(*start);
}

// ---- Sheet

ArtifactCalendarLinkSheet::ArtifactCalendarLinkSheet(Artifact artifact, CalendarCoordinator& calendar,
                                                     Operations operations, ArtifactCalendarLinkSeams seams,
                                                     QWidget* parent)
    : QDialog(parent)
    , m_artifact(std::move(artifact))
    , m_calendar(&calendar)
    , m_operations(std::move(operations))
    , m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("calendarLink"));
    setWindowTitle(QStringLiteral("Link a calendar meeting"));
    // Window modality blocks the parent window while the application's other windows stay usable.
    setWindowModality(Qt::WindowModal);
    setFixedSize(590, 560);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::sheet());
    setPalette(palette);

    // Without a web sign-in m_connection stays null, so whatever uses it must test it first, as
    // isSigningIn() and connectGoogleCalendar() do.
    if (m_seams.webAuthentication) {
        m_connection = std::make_unique<GoogleCalendarConnection>(calendar, *m_seams.webAuthentication);
        if (m_seams.anchorWindow)
            m_connection->setAnchorWindow(m_seams.anchorWindow);
        // A change in the sign-in updates the two buttons in place instead of going through
        // render(), which would replace the whole panel.
        connect(m_connection.get(), &GoogleCalendarConnection::isAuthenticatingChanged, this,
                &ArtifactCalendarLinkSheet::renderConnectButton);
    }

    // The header is added once and stays; render() then keeps the current panel as the item below
    // it.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(20);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ScreenParts::label(QStringLiteral("Link a calendar meeting"), KestraneFont::system(20, QFont::Bold),
                                         KestraneColor::textHeading(), QStringLiteral("calendarLink.title"), this));
    titles->addWidget(ScreenParts::label(QStringLiteral("Choose a meeting to add its attendees to these notes."),
                                         KestraneFont::system(10), KestraneColor::textSecondary(),
                                         QStringLiteral("calendarLink.subtitle"), this));
    header->addLayout(titles, 1);
    auto* close = new QPushButton(KestraneSymbol::icon(QStringLiteral("xmark")), QString(), this);
    close->setObjectName(QStringLiteral("calendarLink.close"));
    close->setFlat(true);
    close->setFixedSize(44, 44);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    m_column->addLayout(header);

    // Each signal causes a full render() from the coordinator's present state, so the order in
    // which they arrive does not matter. The braced list compiles because the three signals share
    // one signature.
    for (auto signal : {&CalendarCoordinator::connectionChanged, &CalendarCoordinator::eventsChanged,
                        &CalendarCoordinator::isRefreshingChanged})
        connect(&calendar, signal, this, &ArtifactCalendarLinkSheet::render);
    // Errors take a path of their own, so a new message leaves the panel and its scroll position
    // alone.
    connect(&calendar, &CalendarCoordinator::errorMessageChanged, this, &ArtifactCalendarLinkSheet::renderAlert);
    // A list of meetings: nothing to type, and the close button must not take a Space.
    KestraneSheetKeys::install(this, nullptr);
    // Gives the column a panel before the dialog first appears; the refresh itself waits for
    // showEvent().
    render();
}

ArtifactCalendarLinkSheet::~ArtifactCalendarLinkSheet()
{
    // Closing the sheet does not end a running sign-in: the calendar keeps
    // the connection until its flow has ended, so the sign-in's end still
    // refreshes the calendar or reports there.
    if (m_connection && m_calendar && m_connection->task() && !m_connection->task()->isFinished()) {
        // The unique_ptr must let go before the calendar becomes the parent, or both would delete
        // the connection.
        GoogleCalendarConnection* orphan = m_connection.release();
        orphan->setParent(m_calendar);
        const QPointer<GoogleCalendarConnection> held(orphan);
        // The calendar may be destroyed first and take the connection with it, hence the guarded
        // pointer. deleteLater() lets the callback return before its own context object goes.
        QCoro::connect(orphan->task()->finished(), orphan, [held] {
            if (held)
                held->deleteLater();
        });
    }
}

KestraneAlert* ArtifactCalendarLinkSheet::alert() const { return m_alert; }

// makeConnect() and renderConnectButton() both ask here, so a panel rebuilt during a sign-in comes
// up in the same state as one updated in place.
bool ArtifactCalendarLinkSheet::isSigningIn() const { return m_connection && m_connection->isAuthenticating(); }

// Read at render time, so a meeting that ends while the list is on screen stays there until the
// next render().
QDateTime ArtifactCalendarLinkSheet::wallNow() const
{
    return m_seams.clock ? m_seams.clock() : QDateTime::currentDateTimeUtc();
}

void ArtifactCalendarLinkSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs on each show, which Qt also reports when a minimized window is restored. The task's
    // owner is the calendar, not the sheet, so closing the sheet does not cut the refresh short.
    if (m_calendar)
        ArtifactCalendarLinkSheetDetail::keepCalendarWork(m_calendar->refresh(false), m_calendar);
    // A text another screen left is shown at once.
    renderAlert();
}

// Replaces the panel as a whole rather than patching it. The new one is made before the old one
// leaves, so for a moment both are children of the sheet.
void ArtifactCalendarLinkSheet::render()
{
    // Once the calendar is destroyed there is nothing to read, and the last panel stays as it was.
    if (!m_calendar)
        return;
    const std::vector<CalendarEvent> events = m_calendar->events();
    // The second argument counts all events held, the last one just those not yet ended. With a
    // single past event and a connected calendar the call is panel(…, true, true, false), which
    // gives empty even during a refresh.
    const Panel next = panel(m_calendar->isRefreshing(), !events.empty(), m_calendar->connection().connected,
                             !upcomingEvents(events, wallNow()).empty());
    QWidget* made = nullptr;
    switch (next) {
    case Panel::loading:
        made = makeLoading();
        break;
    case Panel::notConnected:
        made = makeConnect();
        break;
    case Panel::empty:
        made = makeEmpty();
        break;
    case Panel::list:
        made = makeList();
        break;
    }
    // Both pointers lead to children of the connect panel, which is about to be deleted. Left set,
    // they would dangle and renderConnectButton() would use them at the next sign-in change.
    if (next != Panel::notConnected) {
        m_connect = nullptr;
        m_cancelConnect = nullptr;
    }
    if (m_panel) {
        // Out of the sheet at once; deleted once the event that led here ends.
        m_column->removeWidget(m_panel);
        m_panel->hide();
        // Once detached, the old panel no longer turns up in a search of the sheet's children,
        // where its object names could match those of the new one.
        m_panel->setParent(nullptr);
        // link() comes here from a click on a row inside this very panel, so deleting at once
        // would destroy the button while it is still emitting clicked.
        m_panel->deleteLater();
    }
    m_shownPanel = next;
    m_panel = made;
    m_column->addWidget(m_panel, 1);
    // A child added to a visible parent does not appear at once by itself. Before the dialog is
    // visible, the call just lets the panel appear along with it.
    m_panel->show();
}

QWidget* ArtifactCalendarLinkSheet::makeLoading()
{
    auto* loading = new QWidget(this);
    loading->setObjectName(QStringLiteral("calendarLink.loading"));
    loading->setMinimumHeight(260);
    auto* layout = new QVBoxLayout(loading);
    layout->addStretch(1);
    auto* progress = new QProgressBar(loading);
    // Equal minimum and maximum put the bar in its busy mode, as the length of the refresh is not
    // known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    layout->addWidget(ScreenParts::label(QStringLiteral("Loading upcoming meetings\u2026"), KestraneFont::ktInterface(),
                                         KestraneColor::textSecondary(), QStringLiteral("calendarLink.loading.text"),
                                         loading),
                      0, Qt::AlignHCenter);
    layout->addStretch(1);
    return loading;
}

QWidget* ArtifactCalendarLinkSheet::makeConnect()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("calendarLink.notConnected"));
    panel->setMinimumHeight(260);
    auto* layout = new QVBoxLayout(panel);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(new KestraneEmptyState(QStringLiteral("calendar.badge.plus"), QStringLiteral("Connect Google Calendar"),
                                             QStringLiteral("Connect once to choose a meeting and import its attendees."),
                                             panel));
    // Starts from the present sign-in state, because a coordinator signal may rebuild this panel
    // while a sign-in is waiting.
    m_connect = new KestraneGoogleButton(QStringLiteral("Connect Google Calendar"), QStringLiteral("Connecting\u2026"),
                                         isSigningIn(), panel);
    m_connect->setObjectName(QStringLiteral("calendarLink.connect"));
    m_connect->setFixedWidth(252);
    layout->addWidget(m_connect, 0, Qt::AlignHCenter);
    // While the browser's sign-in waits, the user may give it up here.
    m_cancelConnect = new QPushButton(QStringLiteral("Cancel"), panel);
    m_cancelConnect->setObjectName(QStringLiteral("calendarLink.connectCancel"));
    KestraneQuietButtonStyle::apply(m_cancelConnect);
    m_cancelConnect->setVisible(isSigningIn());
    layout->addWidget(m_cancelConnect, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(m_connect, &QAbstractButton::clicked, this, &ArtifactCalendarLinkSheet::connectGoogleCalendar);
    // The handler leaves the buttons alone; they follow isAuthenticatingChanged through
    // renderConnectButton().
    connect(m_cancelConnect, &QAbstractButton::clicked, this, [this] {
        if (m_connection)
            m_connection->cancel();
    });
    return panel;
}

QWidget* ArtifactCalendarLinkSheet::makeEmpty()
{
    // The seven days are not enforced in this sheet: upcomingEvents() filters by end time alone,
    // so the span depends on what the coordinator holds.
    auto* empty = new KestraneEmptyState(QStringLiteral("calendar"), QStringLiteral("No upcoming meetings"),
                                         QStringLiteral("Google Calendar has no meetings to link in the next seven days."),
                                         this);
    empty->setObjectName(QStringLiteral("calendarLink.empty"));
    empty->setMinimumHeight(260);
    return empty;
}

QWidget* ArtifactCalendarLinkSheet::makeList()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("calendarLink.list"));
    // Makes the rows follow the viewport's width, which is what sets the width a long title is cut
    // at.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the rows equally wide whether or not the list overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* rows = new QWidget(scroll);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The returned vector lives for the whole loop, and makeRow() copies what it keeps, so no row
    // refers to it afterwards.
    for (const CalendarEvent& event : upcomingEvents(m_calendar->events(), wallNow()))
        column->addWidget(makeRow(event, rows));
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(rows);
    return scroll;
}

// Lays out a time block, the titles and a state mark from left to right. Part names derive from
// the event id, so they are unique as long as the ids are.
QWidget* ArtifactCalendarLinkSheet::makeRow(const CalendarEvent& event, QWidget* parent)
{
    const QLocale locale = m_seams.locale.value_or(QLocale());
    const QTimeZone zone = m_seams.timeZone.value_or(QTimeZone::systemTimeZone());
    const bool linked = isLinked(m_artifact, event);
    auto* row = new ArtifactCalendarLinkSheetDetail::CalendarLinkRow(linked, parent);
    const QString name = QStringLiteral("calendarLink.event.") + event.eventId;
    row->setObjectName(name);
    row->setAccessibleName(accessibilityLabel(event));
    row->setProperty("linked", linked);
    // Rows built while a link is running are disabled, so a second meeting cannot be chosen until
    // it ends.
    row->setEnabled(!m_linkingEventID);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);

    auto* timeBlock = new QWidget(row);
    // The same width in each row lines the titles up whatever the length of the time text.
    timeBlock->setFixedWidth(76);
    auto* times = new QVBoxLayout(timeBlock);
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(2);
    times->addWidget(ScreenParts::label(CalendarEventRow::timeText(event, locale, zone), KestraneFont::system(12, QFont::Bold),
                                        KestraneColor::textPrimary(), name + QStringLiteral(".time"), timeBlock));
    times->addWidget(ScreenParts::label(dateText(event, locale, zone), KestraneFont::system(10), KestraneColor::textTertiary(),
                                        name + QStringLiteral(".date"), timeBlock));
    layout->addWidget(timeBlock);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = ScreenParts::label(QString(), KestraneFont::system(12, QFont::DemiBold), KestraneColor::textPrimary(),
                                     name + QStringLiteral(".title"), row);
    // One line: a long title is cut with an ellipsis at the width it gets.
    title->setProperty("fullText", event.title);
    title->setText(event.title);
    // With an ignored width the text's length sets no minimum, so a long title cannot push the row
    // past the viewport.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(title);
    titles->addWidget(ScreenParts::label(attendeeText(event.attendeeCount), KestraneFont::system(10),
                                         KestraneColor::textSecondary(), name + QStringLiteral(".attendees"), row));
    layout->addLayout(titles, 1);

    QWidget* state = nullptr;
    // An empty optional equals no id, so no spinner shows when nothing is running. This test comes
    // before the linked one, so choosing the meeting already linked shows the spinner rather than
    // the check mark.
    if (m_linkingEventID == event.eventId) {
        auto* spinner = new QProgressBar(row);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(28, 6);
        spinner->setProperty("stateKind", QStringLiteral("linking"));
        state = spinner;
    } else if (linked) {
        state = ScreenParts::symbol(QStringLiteral("checkmark.circle.fill"), 16, KestraneColor::success(), row);
        state->setAccessibleName(QStringLiteral("Currently linked"));
        state->setProperty("stateKind", QStringLiteral("linked"));
    } else {
        state = ScreenParts::symbol(QStringLiteral("chevron.right"), 10, KestraneColor::textTertiary(), row);
        state->setProperty("stateKind", QStringLiteral("choose"));
    }
    state->setObjectName(name + QStringLiteral(".state"));
    layout->addWidget(state, 0, Qt::AlignVCenter);
    // Lets presses on the texts and the mark fall through to the row's button. It must come after
    // the children are made, since findChildren() returns those that exist at this point.
    for (auto* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The handler owns a copy of the event, and link() receives a reference to it. That reference
    // survives the render() inside link() because the old row is deleted later, not at once.
    connect(row, &QAbstractButton::clicked, this, [this, event] { link(event); });
    return row;
}

void ArtifactCalendarLinkSheet::link(const CalendarEvent& event)
{
    // One link runs at a time; a further call, or one without an operation, does nothing.
    if (m_linkingEventID || !m_operations.link)
        return;
    // Set before render(), so the spinner and the disabled rows are in place before the operation
    // starts.
    m_linkingEventID = event.eventId;
    render();
    const QPointer<ArtifactCalendarLinkSheet> self(this);
    // The lambda captures nothing and receives its data as parameters, which are stored in the
    // coroutine's frame. Captures would end with this temporary lambda while the coroutine was
    // still suspended.
    m_tasks.keep([](QPointer<ArtifactCalendarLinkSheet> self, Operations operations, Artifact artifact,
                    CalendarEvent event) -> QCoro::Task<void> {
        const bool linked = co_await operations.link(std::move(artifact), std::move(event));
        if (!self)
            co_return;
        // Cleared before render() so the new rows are enabled again. After a failed link the sheet
        // stays open and another meeting can be chosen.
        self->m_linkingEventID.reset();
        self->render();
        if (linked)
            self->accept();
    }(self, m_operations, m_artifact, event));
}

// A failure to open the sign-in is stored on the coordinator instead of being shown here; its
// errorMessageChanged signal is what leads to renderAlert().
void ArtifactCalendarLinkSheet::connectGoogleCalendar()
{
    if (!m_connection) {
        // No sign-in to open it in.
        if (m_calendar)
            m_calendar->setErrorMessage(QStringLiteral("Google Calendar sign-in could not be opened."));
        return;
    }
    m_connection->connectGoogleCalendar();
}

// m_connect and m_cancelConnect are set together in makeConnect() and cleared together in
// render(), so one null test covers both.
void ArtifactCalendarLinkSheet::renderConnectButton()
{
    if (!m_connect)
        return;
    m_connect->setLoading(isSigningIn());
    m_cancelConnect->setVisible(isSigningIn());
}

// Reached from errorMessageChanged and from showEvent(), so it may run with m_alert already set.
// As a QPointer, m_alert reads null once its alert is deleted.
void ArtifactCalendarLinkSheet::renderAlert()
{
    GoogleCalendarConnection::renderErrorAlert(this, m_calendar, m_alert, QStringLiteral("calendarLink.alert"));
}

} // namespace KestraneMac
