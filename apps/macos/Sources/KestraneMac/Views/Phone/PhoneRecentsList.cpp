#include <KestraneMac/Views/Phone/PhoneRecentsList.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Models/RecentCallPresentation.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/DetachedTask.h>

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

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
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("phone.recents.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rowsHost = new QWidget;
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(32, 16, 32, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(rowsHost);
    column->addWidget(m_scroll, 1);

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
    ScreenParts::clear(m_rows);
    const auto recents = RecentCallPresentation::make(m_model->artifacts(), m_phone->contacts());
    m_scroll->setVisible(!recents.empty());
    m_empty->setVisible(recents.empty());
    const QDateTime now = m_calendar.now();
    for (std::size_t i = 0; i < recents.size(); ++i) {
        const RecentCall& call = recents[i];
        KestraneActivityRow::Content content;
        content.systemImage = call.isOutgoing ? QStringLiteral("phone.arrow.up.right") : QStringLiteral("phone.arrow.down.left");
        content.title = call.displayName;
        content.summary = call.detail;
        content.metadata = RecentCallPresentation::timeLabel(call.date, now, m_calendar.timeZone, m_calendar.locale);
        content.isDestructive = call.isMissed;
        content.showsDivider = i + 1 < recents.size();
        content.avatarName = call.avatarName;
        content.avatarLabel = call.isOutgoing ? QStringLiteral("Outgoing call") : QStringLiteral("Incoming call");
        QWidget* trailing = nullptr;
        if (call.phoneNumber && !call.phoneNumber->isEmpty()) {
            auto* button = new KestraneCircleButton(QStringLiteral("phone.fill"), 38, false, QStringLiteral("Call ") + call.displayName);
            button->setObjectName(QStringLiteral("phone.recents.call.") + call.id);
            connect(button, &QAbstractButton::clicked, this,
                    [this, number = *call.phoneNumber, name = call.displayName] {
                        if (m_phone)
                            recentsListRun(m_phone->makeCall(number, name));
                    });
            trailing = button;
        }
        auto* row = new KestraneActivityRow(content, trailing);
        row->setObjectName(QStringLiteral("phone.recents.row.") + call.id);
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);
}

} // namespace KestraneMac
