/*
 * Draws a fixed-width popup from a model: a header, then either the idle choices or the running
 * capture, then a footer. Apart from the elapsed time nothing is updated in place; a changed
 * signal discards the body and builds another from the model's current answers. Clicks go to the
 * model or to the Actions callbacks, and one that alters the model can come back as changed, so a
 * rebuild may happen while a button's own handler is still running. The one-second timer runs in
 * the recording state and is stopped in the idle one.
 */
#include <KestraneMac/Shell/MenuBarStatusView.h>

#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneSupport/CaptureDurationFormatter.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace KestraneMac {

namespace MenuBarStatusViewDetail {

QLabel* menuBarLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& colour, const char* name = "")
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    // Titles from the calendar and the feed pass through here. With Qt's automatic detection, a
    // title that contains HTML tags would be rendered as rich text instead of being shown as
    // written.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Returns the widget it was given, so that creating and filling can be one expression.
QWidget* menuBarFilled(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // A child widget lets its parent's background show through unless this is set, so the palette
    // colour alone would have no effect.
    widget->setAutoFillBackground(true);
    return widget;
}

// Draws the symbol in physical pixels and then gives the image its ratio, so it is sharp without
// taking more room: a side of 12 at ratio 2 is drawn 24 pixels wide and laid out as 12. The
// product is truncated, so a side of 10 at ratio 1.25 gives 12 pixels.
QLabel* menuBarSymbol(QWidget* parent, const QString& name, int side)
{
    auto* label = new QLabel(parent);
    const qreal ratio = parent->devicePixelRatioF();
    QImage image = KestraneSymbol::image(name, int(side * ratio), KestraneColor::textPrimary());
    image.setDevicePixelRatio(ratio);
    label->setPixmap(QPixmap::fromImage(image));
    // A pixmap does not tell which symbol it came from, so the name is kept as a property that can
    // be read back.
    label->setProperty("systemImage", name);
    return label;
}

QPushButton* menuBarPlainButton(QWidget* parent, const QString& text, const QFont& font, const QColor& colour,
                                const char* name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    // The colours enter the style sheet as #rrggbb, so an alpha value would be dropped. The
    // disabled state needs a rule of its own, since the first rule's colour would otherwise apply
    // there as well.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0; "
                                         "text-align: left; } QPushButton:disabled { color: %2; }")
                              .arg(colour.name(), KestraneColor::textSecondary().name()));
    return button;
}

// The footer's hairline along its top edge.
class MenuBarFooter final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The line has to be painted after the fill: at an alpha of 0.65 it blends with the surface
    // colour beneath it, and the fill would cover it if it came second.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KestraneColor::surface());
        QColor line = KestraneColor::borderHairline();
        line.setAlphaF(0.65f);
        painter.fillRect(QRect(0, 0, width(), 1), line);
    }
};

} // namespace MenuBarStatusViewDetail

// The model is passed by reference but held in a QPointer, so it may be destroyed before the view,
// and the click handlers test it before use. The first rebuild comes last because it needs the
// layout, the timer and the clock set up above it.
MenuBarStatusView::MenuBarStatusView(MenuBarStatusModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), m_model(&model), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("menuBarStatus"));
    setFixedWidth(320);
    // Calling an empty std::function throws, and the clock is called without a test by both the
    // idle list and the elapsed time. The other callbacks are tested where they are called, so
    // they may be left empty.
    if (!m_actions.clock)
        m_actions.clock = [] { return QDateTime::currentDateTimeUtc(); };
    MenuBarStatusViewDetail::menuBarFilled(this, KestraneColor::background());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &MenuBarStatusView::updateTime);
    connect(&model, &MenuBarStatusModel::changed, this, &MenuBarStatusView::rebuild);
    rebuild();
}

// Stops at the second match and does not sort, so the result is only as well ordered as the input.
// With now at 10:00, a meeting from 9:30 to 10:15 is kept because it is still running, while one
// that ended at exactly 10:00 is dropped.
std::vector<CalendarEvent> MenuBarStatusView::upcomingEvents(const std::vector<CalendarEvent>& events, const QDateTime& now)
{
    std::vector<CalendarEvent> upcoming;
    for (const auto& event : events) {
        if (event.allDay)
            continue;
        // An event without an end date cannot be compared with now and is left out.
        const auto end = event.endDate();
        if (!end || *end <= now)
            continue;
        upcoming.push_back(event);
        if (upcoming.size() == 2)
            break;
    }
    return upcoming;
}

QString MenuBarStatusView::displayedCaptureTitle(const QString& title)
{
    // The trim serves only the test: a title of three spaces gives the fallback, while a title
    // with text in it comes back with its outer spaces intact.
    return title.trimmed().isEmpty() ? QStringLiteral("Untitled capture") : title;
}

// Builds header, content and footer into a fresh body widget that owns all of them, so dropping
// that one widget later removes the lot. Whatever must outlive a rebuild, such as the timer and
// the outer layout, belongs to the view itself.
void MenuBarStatusView::rebuild()
{
    namespace D = MenuBarStatusViewDetail;
    // Once the model is gone, the last body stays as it was.
    if (!m_model)
        return;
    // Rebuilt from a click of one of its own buttons too: the old body goes later.
    if (m_body) {
        // Deletion waits for the event loop. Until then the old body must be out of the layout and
        // hidden, or it would take up room beside the new one.
        layout()->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    // The elapsed label was a child of the old body. Clearing the pointer keeps a timer tick from
    // writing to a deleted label, and it stays null when the idle content is built.
    m_time = nullptr;
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_body);

    // Header.
    auto* header = D::menuBarFilled(new QWidget(m_body), KestraneColor::canvas());
    header->setObjectName(QStringLiteral("menuBarHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->addWidget(new KestraneBrandMark(34, true, header));
    headerRow->addStretch(1);
    // Read once, so that the LIVE pill and the choice of content below rest on the same answer.
    const bool recording = m_model->hasVisibleActiveCapture();
    if (recording) {
        auto* pill = new KestraneStatusPill(QStringLiteral("LIVE"), QStringLiteral("circle.fill"),
                                            KestraneStatusPill::Tone::active, header);
        pill->setObjectName(QStringLiteral("menuBarLivePill"));
        headerRow->addWidget(pill);
    }
    column->addWidget(header);

    // Content.
    auto* content = new QVBoxLayout;
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(16);
    if (recording)
        buildRecording(content);
    else
        buildIdle(content);
    column->addLayout(content);

    // Footer.
    auto* footer = new D::MenuBarFooter(m_body);
    footer->setObjectName(QStringLiteral("menuBarFooter"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 12, 16, 12);
    // Used by both the open button and the quit tooltip, with a fallback for an empty display
    // name.
    const QString name = m_actions.displayName.isEmpty() ? QStringLiteral("Kestrane") : m_actions.displayName;
    auto* open = D::menuBarPlainButton(footer, QStringLiteral("Open ") + name, KestraneFont::system(11, QFont::DemiBold),
                                       KestraneColor::interactiveFill(), "menuBarOpen");
    connect(open, &QPushButton::clicked, this, [this] {
        if (m_actions.bringForward)
            m_actions.bringForward();
    });
    footerRow->addWidget(open);
    footerRow->addStretch(1);
    auto* settings = D::menuBarPlainButton(footer, QString(), KestraneFont::system(11), KestraneColor::textSecondary(),
                                           "menuBarSettings");
    settings->setIcon(KestraneSymbol::icon(QStringLiteral("gearshape")));
    settings->setToolTip(QStringLiteral("Settings"));
    settings->setAccessibleName(QStringLiteral("Settings"));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        // The destination is set before the window is raised, so the window comes forward with
        // settings already chosen. The test avoids setting a destination that is already current.
        if (m_model->destination() != DesktopDestination::settings)
            m_model->setDestination(DesktopDestination::settings);
        if (m_actions.bringForward)
            m_actions.bringForward();
    });
    footerRow->addWidget(settings);
    auto* quit = D::menuBarPlainButton(footer, QStringLiteral("Quit"), KestraneFont::system(11),
                                       KestraneColor::textSecondary(), "menuBarQuit");
    // Taken at build time, so a new answer reaches the button with the next rebuild. While
    // quitting is blocked, the tooltip gives the model's reason in place of the usual text.
    const bool safe = m_model->canTerminateSafely();
    quit->setEnabled(safe);
    quit->setToolTip(safe ? QStringLiteral("Quit ") + name : m_model->blockedTerminationMessage());
    connect(quit, &QPushButton::clicked, this, [this] {
        if (m_actions.requestQuit)
            m_actions.requestQuit();
    });
    footerRow->addWidget(quit);
    column->addWidget(footer);
    // The width is fixed, so this settles the height, which differs between idle and recording and
    // with the number of rows listed.
    adjustSize();
}

// Returns a button without text, which the caller fills with a layout of labels and symbols. The
// whole row then acts as one click target with one hover background.
QPushButton* MenuBarStatusView::rowButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px 0; } "
                                         "QPushButton:hover { background: %1; border-radius: 6px; }")
                              .arg(KestraneColor::inset().name()));
    return button;
}

// Adds the start buttons, then the upcoming meetings and the recent notes, leaving out a section
// whose list is empty. It uses m_model without a test, which holds because rebuild has checked it
// before calling.
void MenuBarStatusView::buildIdle(QVBoxLayout* content)
{
    namespace D = MenuBarStatusViewDetail;
    auto* intro = new QVBoxLayout;
    intro->setSpacing(4);
    intro->addWidget(D::menuBarLabel(m_body, QStringLiteral("Start a capture"), KestraneFont::system(13, QFont::DemiBold),
                                     KestraneColor::textHeading()));
    intro->addWidget(D::menuBarLabel(m_body, QStringLiteral("Kestrane stays private on this Mac."), KestraneFont::system(11),
                                     KestraneColor::textSecondary()));
    content->addLayout(intro);
    const bool signedIn = m_model->isAuthenticated();
    struct Start {
        const char* name;
        QString title;
        QString image;
        bool primary;
        std::function<void()> act;
    };
    // Pairs each button with its action. The meeting and voice note entries call quickStartCapture
    // and leave the main window alone; the in-person entry calls presentCapture and then brings
    // the window forward.
    const std::vector<Start> starts{
        {"menuBarCaptureMeeting", QStringLiteral("Capture a Meeting"), QStringLiteral("macbook.and.iphone"), true,
         [this] { m_model->quickStartCapture(CaptureMode::meeting); }},
        {"menuBarCaptureInPerson", QStringLiteral("Capture an In-Person Meeting"), QStringLiteral("person.3.fill"), false,
         [this] {
             m_model->presentCapture(CaptureMode::inPerson);
             if (m_actions.bringForward)
                 m_actions.bringForward();
         }},
        {"menuBarVoiceNote", QStringLiteral("Record a Voice Note"), QStringLiteral("mic.fill"), false,
         [this] { m_model->quickStartCapture(CaptureMode::microphone); }},
    };
    for (const auto& start : starts) {
        auto* button = new QPushButton(KestraneSymbol::icon(start.image), start.title, m_body);
        button->setObjectName(QString::fromLatin1(start.name));
        if (start.primary)
            KestranePrimaryButtonStyle::apply(button, {true, KestranePrimaryButtonStyle::Tone::brand, true});
        else
            KestraneSecondaryButtonStyle::apply(button);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // When signed out, the buttons stay visible but cannot be pressed.
        button->setEnabled(signedIn);
        // The action is copied because the table is gone by the time of a click. The model is
        // tested here since the actions themselves use it directly.
        connect(button, &QPushButton::clicked, this, [this, act = start.act] {
            if (m_model)
                act();
        });
        content->addWidget(button);
    }

    // The list is worked out once per build. The timer does not refresh it, so a meeting that has
    // ended drops out at the next rebuild.
    const QDateTime now = m_actions.clock();
    const auto upcoming = upcomingEvents(m_model->calendarEvents(), now);
    if (!upcoming.empty()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(9);
        auto* heading = new QHBoxLayout;
        QFont small = KestraneFont::system(10, QFont::Bold);
        small.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
        heading->addWidget(D::menuBarLabel(m_body, QStringLiteral("COMING UP"), small, KestraneColor::textTertiary()));
        heading->addStretch(1);
        auto* viewAll = D::menuBarPlainButton(m_body, QStringLiteral("View all"), KestraneFont::system(10, QFont::DemiBold),
                                              KestraneColor::interactiveFill(), "menuBarViewAll");
        connect(viewAll, &QPushButton::clicked, this, [this] {
            if (m_model && m_model->destination() != DesktopDestination::calendar)
                m_model->setDestination(DesktopDestination::calendar);
            if (m_actions.bringForward)
                m_actions.bringForward();
        });
        heading->addWidget(viewAll);
        section->addLayout(heading);
        for (const auto& event : upcoming) {
            auto* row = rowButton(QStringLiteral("menuBarMeeting-") + event.eventId, m_body);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            // Only the end was checked when the event was picked, so the start can still be
            // missing; a dash then takes the place of the local time.
            const auto start = event.startDate();
            line->addWidget(D::menuBarLabel(
                row, start ? QLocale().toString(start->toLocalTime().time(), QLocale::ShortFormat) : QStringLiteral("\u2014"),
                KestraneFont::system(12, QFont::DemiBold), KestraneColor::textPrimary()));
            auto* title = D::menuBarLabel(row, event.title, KestraneFont::system(12), KestraneColor::textPrimary());
            // Ignoring the title's own width lets the stretch give it whatever room is left, so a
            // long title is cut off instead of forcing the row wider than the popup.
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(title, 1);
            line->addWidget(D::menuBarSymbol(row, event.joinUrl ? QStringLiteral("video.fill") : QStringLiteral("record.circle"),
                                             12));
            // A push button works out its size from its own text and icon, not from a layout
            // placed inside it, so the row has to be given a height.
            row->setMinimumHeight(22);
            // Copies the event, because the list it comes from ends with this function. The second
            // argument is true exactly when the event has a join link, in step with the video
            // symbol shown in the row.
            connect(row, &QPushButton::clicked, this, [this, event] {
                if (m_model)
                    m_model->captureCalendarEvent(event, event.joinUrl.has_value());
            });
            section->addWidget(row);
        }
        content->addLayout(section);
    }

    const auto feed = m_model->feedArtifacts();
    if (!feed.empty()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(9);
        QFont small = KestraneFont::system(10, QFont::Bold);
        small.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
        section->addWidget(D::menuBarLabel(m_body, QStringLiteral("RECENT"), small, KestraneColor::textTertiary()));
        // Takes the first two in the model's order; the minimum keeps the index in range when
        // there is only one.
        for (std::size_t i = 0; i < std::min<std::size_t>(2, feed.size()); ++i) {
            const Artifact& artifact = feed[i];
            auto* row = rowButton(QStringLiteral("menuBarRecent-") + artifact.artifactId, m_body);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            if (artifact.type == QLatin1String("call_recording")) {
                // A name from the model wins, even an empty one, since value_or falls back only
                // when there is no value. Next comes the artifact's own contact name, trimmed, and
                // last an empty string.
                const QString name = m_model->callContactName(artifact)
                                         .value_or(artifact.contactName.value_or(QString()).trimmed());
                auto* avatar = new KestraneAvatar(name, 24, row);
                avatar->setObjectName(QStringLiteral("menuBarRecentAvatar"));
                line->addWidget(avatar);
            } else {
                line->addWidget(D::menuBarSymbol(row, QStringLiteral("waveform"), 12));
            }
            auto* title = D::menuBarLabel(row, artifact.title, KestraneFont::system(12), KestraneColor::textPrimary());
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(title, 1);
            line->addWidget(D::menuBarSymbol(row, QStringLiteral("chevron.right"), 10));
            row->setMinimumHeight(26);
            const QString id = artifact.artifactId;
            // Captures the id alone, since the artifact reference points into a list that does not
            // outlive this function. The destination and the selection are set first and the
            // window is raised last, when both are in place.
            connect(row, &QPushButton::clicked, this, [this, id] {
                if (!m_model)
                    return;
                if (m_model->destination() != DesktopDestination::feed)
                    m_model->setDestination(DesktopDestination::feed);
                m_model->setLiveCaptureSelected(false);
                m_model->setSelectedItemID(id);
                if (m_actions.bringForward)
                    m_actions.bringForward();
            });
            section->addWidget(row);
        }
        content->addLayout(section);
    }
    // A timer started by an earlier recording would otherwise go on firing every second with no
    // label to fill.
    m_tick->stop();
}

// Like buildIdle, relies on rebuild having checked the model. It is the only place that sets
// m_time to a label, which is what makes updateTime take effect.
void MenuBarStatusView::buildRecording(QVBoxLayout* content)
{
    namespace D = MenuBarStatusViewDetail;
    // Created empty and filled by updateTime below. In a monospaced font the centred digits do not
    // shift sideways as they change.
    m_time = D::menuBarLabel(m_body, QString(), KestraneFont::monospaced(34, QFont::DemiBold), KestraneColor::textHeading(),
                             "menuBarElapsed");
    m_time->setAlignment(Qt::AlignCenter);
    content->addWidget(m_time);
    auto* title = D::menuBarLabel(m_body, displayedCaptureTitle(m_model->captureTitle()),
                                  KestraneFont::system(12, QFont::DemiBold), KestraneColor::textPrimary(),
                                  "menuBarCaptureTitle");
    title->setAlignment(Qt::AlignCenter);
    content->addWidget(title);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Decides only the icon and the wording. The click sends the same toggle in both cases, and
    // the button changes when the model's changed signal brings a rebuild.
    const bool paused = m_model->capturePhase().is<CapturePhase::Paused>();
    auto* pause = new QPushButton(KestraneSymbol::icon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")),
                                  paused ? QStringLiteral("Resume") : QStringLiteral("Pause"), m_body);
    pause->setObjectName(QStringLiteral("menuBarPause"));
    KestraneSecondaryButtonStyle::apply(pause);
    pause->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(pause, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->toggleCapturePause();
    });
    auto* finish = new QPushButton(KestraneSymbol::icon(QStringLiteral("stop.fill")), QStringLiteral("Finish"), m_body);
    finish->setObjectName(QStringLiteral("menuBarFinish"));
    KestranePrimaryButtonStyle::apply(finish, {true, KestranePrimaryButtonStyle::Tone::brand, true});
    finish->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(finish, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->finishCapture();
    });
    buttons->addWidget(pause, 1);
    buttons->addWidget(finish, 1);
    content->addLayout(buttons);
    // The first timeout comes a full second after the start, so without this call the label would
    // be blank until then.
    updateTime();
    // Only the running time ticks, and only while it is shown.
    m_tick->start();
}

// Computes the elapsed time afresh from the phase and the clock instead of counting ticks, so late
// or skipped timeouts cause no drift. Without a label or a model it does nothing.
void MenuBarStatusView::updateTime()
{
    if (m_time && m_model)
        m_time->setText(CaptureDurationFormatter::string(m_model->capturePhase().elapsed(m_actions.clock())));
}

} // namespace KestraneMac
