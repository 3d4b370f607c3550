/*
 * Puts a title, the user's number and a tab switcher above one content widget, which is replaced
 * whenever the tab changes. A click on a segment changes the switcher's selection, and its signal
 * leads to showTab, which discards the old content and builds the new one. Each showing of the
 * workspace also starts a refresh of the contacts, with a stop source that hiding or destroying
 * the workspace triggers. The table of tabs at the top sets the order of the segments and is what
 * titles are looked up in.
 */
#include <KestraneMac/Views/Phone/PhoneWorkspace.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Views/Phone/PhoneContactsList.h>
#include <KestraneMac/Views/Phone/PhoneDialerPad.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/DetachedTask.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// A tab needs an entry here to get a segment and to be found by its title.
// PhoneTabSwitcher::render relies on the segments having been made in this same order.
constexpr PhoneTab phoneWorkspaceTabs[] = {PhoneTab::recents, PhoneTab::contacts, PhoneTab::dialer};

// The refresh of one showing; a hide before it ends leaves its answer unused.
KestraneFoundation::DetachedTask phoneWorkspaceRefresh(QPointer<PhoneCoordinator> phone, std::stop_token stop)
{
    // Pointer and token are held by value, so the coroutine keeps its own copies across the wait
    // even if the workspace is gone by then.
    if (phone && !stop.stop_requested())
        co_await phone->refreshContacts(stop);
}

} // namespace

// The titles also form the segments' object names, such as "phone.tab.Keypad", and are matched by
// phoneTabFromTitle, so a new wording changes all three.
QString phoneTabTitle(PhoneTab tab)
{
    switch (tab) {
    case PhoneTab::recents:
        return QStringLiteral("Recents");
    case PhoneTab::contacts:
        return QStringLiteral("Contacts");
    case PhoneTab::dialer:
        return QStringLiteral("Keypad");
    }
    return {};
}

// The match is exact, including case: "Keypad" gives the dialer, while "keypad" or "Dialer" gives
// nothing.
std::optional<PhoneTab> phoneTabFromTitle(const QString& title)
{
    for (PhoneTab tab : phoneWorkspaceTabs) {
        if (phoneTabTitle(tab) == title)
            return tab;
    }
    return std::nullopt;
}

PhoneTabSwitcher::PhoneTabSwitcher(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("phone.tabs"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The dot of the object name is escaped because a bare one would begin a class selector.
    // Matching by name keeps the background off the child widgets.
    setStyleSheet(QStringLiteral("#phone\\.tabs { background: %1; border-radius: 14px; }").arg(KestraneColor::inset().name(QColor::HexArgb)));
    // The 38 of a segment plus a margin of 4 above and below.
    setFixedHeight(46);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    for (PhoneTab tab : phoneWorkspaceTabs) {
        auto* segment = new QPushButton(phoneTabTitle(tab), this);
        segment->setObjectName(QStringLiteral("phone.tab.") + phoneTabTitle(tab));
        segment->setFixedHeight(38);
        segment->setFlat(true);
        segment->setFont(KestraneFont::system(13, QFont::DemiBold));
        segment->setCursor(Qt::PointingHandCursor);
        connect(segment, &QPushButton::clicked, this, [this, tab] { setSelection(tab); });
        row->addWidget(segment, 1);
        m_segments.push_back(segment);
    }
    render();
}

void PhoneTabSwitcher::setSelection(PhoneTab tab)
{
    // Choosing the current tab again emits nothing, so its content is not rebuilt and a number
    // half entered on the keypad stays.
    if (tab == m_selection)
        return;
    m_selection = tab;
    render();
    // Emitted last, when the new selection is already stored and drawn for whoever listens.
    Q_EMIT selectionChanged(tab);
}

void PhoneTabSwitcher::render()
{
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const bool selected = phoneWorkspaceTabs[i] == m_selection;
        QPushButton* segment = m_segments[i];
        segment->setCheckable(true);
        segment->setChecked(selected);
        segment->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px; }")
                                   .arg((selected ? KestraneColor::interactiveOnFill() : KestraneColor::textSecondary()).name(QColor::HexArgb),
                                        selected ? KestraneColor::interactiveFill().name(QColor::HexArgb) : QStringLiteral("transparent")));
    }
}

PhoneWorkspace::PhoneWorkspace(MacAppModel& model, PhoneCoordinator& phone, PhoneRecentsList::Calendar calendar, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_phone(&phone)
    , m_calendar(std::move(calendar))
{
    // An empty function would throw as soon as a recents row asked for the time, and a
    // default-made time zone is invalid, so both are filled in before any tab receives the
    // calendar.
    if (!m_calendar.now)
        m_calendar.now = [] { return QDateTime::currentDateTime(); };
    if (!m_calendar.timeZone.isValid())
        m_calendar.timeZone = QTimeZone::systemTimeZone();
    setObjectName(QStringLiteral("phone.workspace"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#phone\\.workspace { background: %1; }").arg(KestraneColor::canvas().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    // The 704 less the side margins of 32 leaves 640 for the header's content. The tab content has
    // the same maximum width, so their edges line up.
    header->setMaximumWidth(704);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(32, 28, 32, 0);
    headerColumn->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(ScreenParts::label(QStringLiteral("Phone"), KestraneFont::ktPageTitle(), KestraneColor::textHeading(),
                                           QStringLiteral("phone.workspace.title"), header),
                        0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    m_userNumber = ScreenParts::label(QString(), KestraneFont::system(13), KestraneColor::textSecondary(),
                                      QStringLiteral("phone.workspace.userNumber"), header);
    titleRow->addWidget(m_userNumber, 0, Qt::AlignBaseline);
    headerColumn->addLayout(titleRow);
    m_switcher = new PhoneTabSwitcher(header);
    headerColumn->addWidget(m_switcher);
    column->addWidget(header, 0, Qt::AlignHCenter);
    header->setMinimumWidth(0);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_contentHost = new QVBoxLayout;
    m_contentHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentHost, 1);

    connect(m_switcher, &PhoneTabSwitcher::selectionChanged, this, &PhoneWorkspace::showTab);
    connect(&phone, &PhoneCoordinator::profileChanged, this, &PhoneWorkspace::renderUserNumber);
    connect(&phone, &PhoneCoordinator::credentialsChanged, this, &PhoneWorkspace::renderUserNumber);
    renderUserNumber();
    // The switcher signals only changes, so the first tab is shown by a direct call, once the
    // layout that takes it exists.
    showTab(PhoneTab::recents);
}

PhoneWorkspace::~PhoneWorkspace()
{
    // Tells a refresh still under way to stop, as it runs detached and does not end with this
    // widget.
    m_refresh.request_stop();
}

// The content is made anew at each change, so what the old widget held, such as the digits entered
// on the keypad, goes with it.
void PhoneWorkspace::showTab(PhoneTab tab)
{
    if (m_content) {
        m_contentHost->removeWidget(m_content);
        // The widget leaves the layout now but is destroyed only once control is back in the event
        // loop. The pointer is cleared at once, so the early return below cannot leave it aimed at
        // a widget about to go.
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (!m_model || !m_phone)
        return;
    switch (tab) {
    case PhoneTab::recents:
        m_content = new PhoneRecentsList(*m_model, *m_phone, m_calendar, this);
        break;
    case PhoneTab::contacts:
        m_content = new PhoneContactsList(*m_phone, this);
        break;
    case PhoneTab::dialer:
        m_content = new PhoneDialerPad(*m_phone, this);
        break;
    }
    m_content->setMaximumWidth(704);
    m_contentHost->addWidget(m_content, 1, Qt::AlignHCenter);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt does not show a child at once when it is added to a visible parent. While the workspace
    // is still hidden, as in the constructor, the content appears together with it. Being shown is
    // also what makes the keypad take the focus.
    if (isVisible())
        m_content->show();
}

void PhoneWorkspace::renderUserNumber()
{
    // Without a coordinator or a number the label is emptied and hidden instead of showing the
    // prefix alone.
    const auto number = m_phone ? m_phone->userNumberDisplay() : std::nullopt;
    m_userNumber->setVisible(number.has_value());
    m_userNumber->setText(number ? QStringLiteral("Your number · ") + *number : QString());
}

void PhoneWorkspace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A stop source that has been triggered stays so, and the last hide may have done that; each
    // showing therefore needs a new one.
    m_refresh = std::stop_source();
    phoneWorkspaceRefresh(m_phone, m_refresh.get_token());
}

void PhoneWorkspace::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only a request: the refresh ends when the code holding the token next looks at it.
    m_refresh.request_stop();
}

} // namespace KestraneMac
