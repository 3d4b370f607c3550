/*
 * Turns one calendar event into a card with a capture button. The static functions hold the
 * wording and the rules, and the constructor lays out their results; where one returns nothing,
 * its label is left out instead of being shown empty. The texts are fixed when the row is made, so
 * a changed event needs a new row. Only the button changes later, following the app model's
 * capture phase.
 */
#include <KestraneMac/Views/Calendar/CalendarEventRow.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace CalendarEventRowDetail {

// The 3 x 44 accent bar between the times and the title.
class CalendarAccentBar final : public QWidget {
public:
    explicit CalendarAccentBar(QWidget* parent) : QWidget(parent) { setFixedSize(3, 44); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bar is 3 wide, so its corner radius of 2 leaves no straight edge at the top and
        // bottom.
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(QRectF(rect()), 2), KestraneColor::accent());
    }
};

} // namespace CalendarEventRowDetail

QString CalendarEventRow::timeText(const CalendarEvent& event, const QLocale& locale, const QTimeZone& timeZone)
{
    // Tested before the start is read, so an all-day event says so even when its start cannot be
    // read.
    if (event.allDay)
        return QStringLiteral("All day");
    const auto start = event.startDate();
    if (!start)
        return QStringLiteral("\u2014");
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).shortTime(*start);
}

std::optional<QString> CalendarEventRow::endTimeText(const CalendarEvent& event, const QLocale& locale,
                                                     const QTimeZone& timeZone)
{
    const auto end = event.endDate();
    // An all-day event gets no end time even if it carries one, as it would stand under "All day".
    if (event.allDay || !end)
        return std::nullopt;
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).shortTime(*end);
}

std::optional<QString> CalendarEventRow::attendeeText(const CalendarEvent& event)
{
    // Zero and negative counts both mean that there is nothing to show.
    if (event.attendeeCount <= 0)
        return std::nullopt;
    return QString::number(event.attendeeCount) + QStringLiteral(" people");
}

std::optional<QString> CalendarEventRow::locationText(const CalendarEvent& event)
{
    // A meeting link placed in the location field is not shown.
    if (!event.location || event.location->startsWith(QLatin1String("http")))
        return std::nullopt;
    return event.location;
}

QString CalendarEventRow::captureTitle(const CalendarEvent& event)
{
    return event.joinUrl ? QStringLiteral("Join & Capture") : QStringLiteral("Capture");
}

bool CalendarEventRow::capturesAllowed(const CapturePhase& phase)
{
    // A failed capture does not block the next one, and a queued one is not yet busy; any phase
    // outside these three keeps the button off.
    return phase.is<CapturePhase::Idle>() || phase.is<CapturePhase::Queued>() || phase.is<CapturePhase::Failed>();
}

CalendarEventRow::CalendarEventRow(MacAppModel& model, CalendarEvent event, const QLocale& locale,
                                   const QTimeZone& timeZone, QWidget* parent)
    : QWidget(parent), m_model(&model), m_event(std::move(event))
{
    namespace D = CalendarEventRowDetail;
    setObjectName(QStringLiteral("calendar.event.") + m_event.eventId);
    auto* content = new QWidget;
    content->setMinimumHeight(76);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(16);

    auto* times = new QWidget(content);
    // A fixed width lines up the accent bars and titles of all rows, whatever the length of their
    // times.
    times->setFixedWidth(72);
    auto* timeColumn = new QVBoxLayout(times);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    timeColumn->setSpacing(2);
    // Together with the stretch at the end this centres the times vertically, whether there is one
    // line or two.
    timeColumn->addStretch(1);
    timeColumn->addWidget(ScreenParts::label(timeText(m_event, locale, timeZone), KestraneFont::system(14, QFont::Bold),
                                              KestraneColor::textPrimary(), QStringLiteral("calendar.event.time"), times),
                          0, Qt::AlignHCenter);
    if (const auto end = endTimeText(m_event, locale, timeZone))
        timeColumn->addWidget(ScreenParts::label(*end, KestraneFont::system(10), KestraneColor::textTertiary(),
                                                  QStringLiteral("calendar.event.endTime"), times),
                              0, Qt::AlignHCenter);
    timeColumn->addStretch(1);
    row->addWidget(times);
    row->addWidget(new D::CalendarAccentBar(content));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch(1);
    auto* title = ScreenParts::label(m_event.title, KestraneFont::system(14, QFont::DemiBold),
                                      KestraneColor::textPrimary(), QStringLiteral("calendar.event.title"), content);
    // The title comes from the calendar, so it is shown as typed and never read as markup; the
    // same goes for the location.
    title->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    const auto attendees = attendeeText(m_event);
    const auto location = locationText(m_event);
    // The second line exists only if it has something to hold; otherwise the title is centred
    // alone.
    if (attendees || location) {
        auto* meta = new QHBoxLayout;
        meta->setSpacing(8);
        if (attendees) {
            meta->addWidget(ScreenParts::symbol(QStringLiteral("person.2"), 11, KestraneColor::textSecondary(), content));
            meta->addWidget(ScreenParts::label(*attendees, KestraneFont::system(11), KestraneColor::textSecondary(),
                                                QStringLiteral("calendar.event.attendees"), content));
        }
        if (location) {
            auto* place = ScreenParts::label(*location, KestraneFont::system(11), KestraneColor::textSecondary(),
                                              QStringLiteral("calendar.event.location"), content);
            place->setTextFormat(Qt::PlainText);
            meta->addWidget(place);
        }
        meta->addStretch(1);
        texts->addLayout(meta);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);

    // Qt reads an ampersand in a button's text as a shortcut mark, so "Join & Capture" goes
    // through literal() to keep its sign.
    m_capture = new QPushButton(KestraneMnemonicText::literal(captureTitle(m_event)), content);
    m_capture->setObjectName(QStringLiteral("calendar.event.capture"));
    KestranePrimaryButtonStyle::apply(m_capture, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    row->addWidget(m_capture);
    // Works on the row's own copy of the event, so it does not depend on the list the row was made
    // from. The second argument is true when there is a link to join.
    connect(m_capture, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->captureCalendarEvent(m_event, m_event.joinUrl.has_value());
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new KestraneCard(content, 0, 1, this));

    // The signal is only the cue; whether the button is on is decided from the phase itself.
    connect(&model, &MacAppModel::hasVisibleActiveCaptureChanged, this, &CalendarEventRow::updateCaptureButton);
    updateCaptureButton();
}

void CalendarEventRow::updateCaptureButton()
{
    CapturePhase phase;
    // Without a capture collaborator the phase keeps its default value and is judged by the same
    // rule.
    if (m_model && m_model->collaborators().capture)
        phase = m_model->collaborators().capture->phase();
    // With the model gone a click could do nothing, so the button is off whatever the phase.
    m_capture->setEnabled(m_model && capturesAllowed(phase));
}

} // namespace KestraneMac
