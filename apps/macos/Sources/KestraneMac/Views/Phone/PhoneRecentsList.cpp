/*
 * Turns the model's artifacts and the phone's contacts into a list of calls and shows either that
 * list or a notice that there are none. Each change signal leads to render, which builds the calls
 * afresh and hands them to the lazy column only if they differ from those listed. The column then
 * asks makeRow for single rows by index, so m_listed has to match the row count it was last given.
 * A click on a row's button starts a call in a detached task.
 */
#include <KestraneMac/Views/Phone/PhoneRecentsList.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneMac/Models/RecentCallPresentation.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/DetachedTask.h>

#include <QLabel>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// Holds the task in its own frame until the call request has ended, since the click handler
// returns straight away.
KestraneFoundation::DetachedTask recentsListRun(QCoro::Task<void> task)
{
    co_await std::move(task);
}

} // namespace

PhoneRecentsList::PhoneRecentsList(MacAppModel& model, PhoneCoordinator& phone, Calendar calendar, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_phone(&phone)
    , m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("phone.recents"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(16);
    m_list = new KestraneLazyColumn(this);
    m_list->setObjectName(QStringLiteral("phone.recents.scroll"));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContentMargins(QMargins(32, 16, 32, 0));
    column->addWidget(m_list, 1);

    KestraneActivityRow::Content empty;
    empty.systemImage = QStringLiteral("phone");
    empty.title = QStringLiteral("No calls yet");
    empty.summary = QStringLiteral("Calls to and from your Kestrane number will appear here.");
    auto* emptyRow = new KestraneActivityRow(empty);
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("phone.recents.empty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(32, 0, 32, 0);
    emptyColumn->addWidget(emptyRow);
    emptyColumn->addStretch(1);
    // The list and this notice have the same stretch and only one is visible at a time, so the
    // footer stays at the bottom either way.
    column->addWidget(m_empty, 1);

    auto* footer = ScreenParts::label(QStringLiteral("Calls with AI on are transcribed and summarized in All notes."),
                                      KestraneFont::system(13), KestraneColor::textSecondary(),
                                      QStringLiteral("phone.recents.footer"), this);
    footer->setAlignment(Qt::AlignHCenter);
    column->addWidget(footer);

    connect(&model, &MacAppModel::artifactsChanged, this, &PhoneRecentsList::render);
    connect(&phone, &PhoneCoordinator::contactsChanged, this, &PhoneRecentsList::render);
    render();
}

void PhoneRecentsList::render()
{
    if (!m_model || !m_phone)
        return;
    auto recents = RecentCallPresentation::make(m_model->artifacts(), m_phone->contacts());
    // Set before the comparison below on purpose. On a first render without calls both lists are
    // empty and equal, and the early return would otherwise leave the list and the notice both
    // showing.
    m_list->setVisible(!recents.empty());
    m_empty->setVisible(recents.empty());
    if (recents == m_listed)
        return;
    // Must be stored before setRows, because both functions passed there read m_listed by index
    // whenever the column calls them.
    m_listed = std::move(recents);
    // A call added at the top leaves the calls in view where they are.
    m_list->setRows(m_listed.size(), [this](std::size_t i) { return makeRow(i); },
                    [this](std::size_t i) { return m_listed[i].id; });
}

// The index must lie within m_listed.
QWidget* PhoneRecentsList::makeRow(std::size_t index)
{
    const RecentCall& call = m_listed[index];
    KestraneActivityRow::Content content;
    content.systemImage = call.isOutgoing ? QStringLiteral("phone.arrow.up.right") : QStringLiteral("phone.arrow.down.left");
    content.title = call.displayName;
    content.summary = call.detail;
    // The label is worked out when the row is made, against the time at that moment. The
    // calendar's now must hold a function, as calling an empty one throws.
    content.metadata = RecentCallPresentation::timeLabel(call.date, m_calendar.now(), m_calendar.timeZone, m_calendar.locale);
    content.isDestructive = call.isMissed;
    // Each row but the last gets a divider: of three, rows 0 and 1 have one and row 2 has none.
    content.showsDivider = index + 1 < m_listed.size();
    content.avatarName = call.avatarName;
    content.avatarLabel = call.isOutgoing ? QStringLiteral("Outgoing call") : QStringLiteral("Incoming call");
    QWidget* trailing = nullptr;
    // A missing number and an empty one are treated alike: trailing stays null and the row has no
    // call button.
    if (call.phoneNumber && !call.phoneNumber->isEmpty()) {
        auto* button = new KestraneCircleButton(QStringLiteral("phone.fill"), 38, false, QStringLiteral("Call ") + call.displayName);
        button->setObjectName(QStringLiteral("phone.recents.call.") + call.id);
        // Number and name are captured as copies, because call refers into m_listed, which a later
        // render replaces while the button may still exist. The coordinator is checked at the
        // click for the same reason.
        connect(button, &QAbstractButton::clicked, this, [this, number = *call.phoneNumber, name = call.displayName] {
            if (m_phone)
                recentsListRun(m_phone->makeCall(number, name));
        });
        trailing = button;
    }
    auto* row = new KestraneActivityRow(content, trailing);
    row->setObjectName(QStringLiteral("phone.recents.row.") + call.id);
    return row;
}

} // namespace KestraneMac
