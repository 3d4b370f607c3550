/*
 * Lets the user say who is present in a capture: the user's own row, the people chosen so far, a
 * calendar suggestion, organization members to add and a manual entry form. The chosen people live
 * in the CaptureCoordinator's capture context, not in this widget. Edits build a new context and
 * hand it to setCaptureContext(), and the view follows through captureContextChanged, which runs
 * rebuild(). Profile, directory, calendar and mode changes lead to the same rebuild(). The static
 * rule functions at the top decide texts and filtering without touching any widget.
 */
#include <KestraneMac/Views/Capture/CapturePeopleEditor.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Models/CapturePeopleSelection.h>
#include <KestraneMac/Views/Capture/CaptureScreenModel.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace KestraneMac {

namespace CapturePeopleEditorDetail {

// A thin rule.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.55));
    }
};

// The rounded field behind a manual-entry text input.
class FieldBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(bounds, 8), KestraneColor::background());
        KestraneShape::strokeOutline(painter,
                                     KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(bounds), 8),
                                     KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.9));
    }
};

// One row of a person: check mark, name and e-mail, and what trails it.
QWidget* personRow(const QString& objectName, const QString& title, const std::optional<QString>& subtitle,
                   QWidget* parent, QLabel** titleLabel = nullptr, QLabel** subtitleLabel = nullptr)
{
    // The title and subtitle labels get object names derived from the row's, such as
    // "capture.people.you.title".
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    row->setMinimumHeight(44);
    // Callers cast this layout back to QHBoxLayout to append a tag or a remove button, so its type
    // must not change without changing them too.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new CaptureSymbolView(QStringLiteral("checkmark.circle.fill"), 16,
                                            KestraneColor::interactiveFill(), QSize(18, 18), row),
                      0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = CaptureScreenParts::label(title, KestraneFont::system(12, QFont::DemiBold),
                                           KestraneColor::textPrimary(), objectName + QStringLiteral(".title"), row);
    texts->addWidget(name);
    auto* second = CaptureScreenParts::label(subtitle.value_or(QString()), KestraneFont::system(10),
                                             KestraneColor::textSecondary(), objectName + QStringLiteral(".subtitle"),
                                             row);
    // The subtitle label exists even when there is no subtitle and is just hidden, so
    // subtitleLabel receives a valid pointer either way. An empty string still counts as a
    // subtitle here; only an unset optional hides the label.
    second->setVisible(subtitle.has_value());
    texts->addWidget(second);
    layout->addLayout(texts, 1);
    if (titleLabel)
        *titleLabel = name;
    if (subtitleLabel)
        *subtitleLabel = second;
    return row;
}

// The glyph is 10 in size inside a 44 by 44 button, which gives a small cross a large area to
// click.
CaptureGlyphButton* closeGlyph(const QString& label, const QString& objectName, QWidget* parent)
{
    auto* button = new CaptureGlyphButton(QStringLiteral("xmark"), 10, KestraneColor::textSecondary(), QSize(44, 44),
                                          label, parent);
    button->setObjectName(objectName);
    return button;
}

// Returns the input itself, while frame receives the painted background that contains it. The
// caller must put the frame into its layout, not the field, and frame must not be null because it
// is written without a check.
QLineEdit* peopleTextField(const QString& placeholder, const QString& objectName, QWidget* parent, QWidget** frame)
{
    auto* background = new FieldBackground(parent);
    background->setMinimumHeight(38);
    auto* layout = new QHBoxLayout(background);
    layout->setContentsMargins(12, 0, 12, 0);
    auto* field = new QLineEdit(background);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    // The line edit gives up its own frame and background so that the rounded field painted behind
    // it shows through.
    field->setFrame(false);
    field->setFont(KestraneFont::system(13));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                             .arg(KestraneColor::textPrimary().name()));
    layout->addWidget(field);
    *frame = background;
    return field;
}

} // namespace CapturePeopleEditorDetail

// MARK: rules

std::optional<CalendarEvent> CapturePeopleEditor::suggestedEvent(const std::vector<CalendarEvent>& events,
                                                                  const QDateTime& now)
{
    // Finds the timed event whose start is nearest to now, whether it lies ahead or has already
    // passed. With now at 10:00, a start at 09:10 is 3,000,000 ms away and one at 10:40 is
    // 2,400,000 ms away, so the later event wins.
    std::optional<CalendarEvent> best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const CalendarEvent& event : events) {
        if (event.allDay)
            continue;
        const std::optional<QDateTime> start = event.startDate();
        if (!start)
            continue; // counts as the distant past
        const qint64 distance = std::llabs(now.msecsTo(*start));
        // The limit is two hours in milliseconds, and it is exclusive: an event starting exactly
        // two hours away is not suggested.
        if (distance >= 7'200'000)
            continue;
        // The strict comparison means that of two events equally far away the first in the list is
        // kept.
        if (distance < bestDistance) {
            best = event;
            bestDistance = distance;
        }
    }
    return best;
}

// Keeps the directory's order and drops two kinds of users: the signed-in user, matched by e-mail
// in any letter case, and people CapturePeopleSelection already finds in the context.
std::vector<OrgDirectoryUser>
CapturePeopleEditor::availableDirectoryUsers(const std::vector<OrgDirectoryUser>& users,
                                             const std::optional<UserProfile>& profile,
                                             const std::optional<ArtifactCaptureContext>& context)
{
    const QString own = profile ? profile->email : QString();
    std::vector<OrgDirectoryUser> available;
    for (const OrgDirectoryUser& user : users) {
        if (user.email.compare(own, Qt::CaseInsensitive) == 0)
            continue;
        if (CapturePeopleSelection::contains(user.email, context))
            continue;
        available.push_back(user);
    }
    return available;
}

// Either field alone is enough. The Add button's enabled state and addManualPerson() both use this
// rule, so a change here reaches both.
bool CapturePeopleEditor::canAddManualPerson(const QString& name, const QString& email)
{
    return CaptureScreenParts::trimmedNonEmpty(name) || CaptureScreenParts::trimmedNonEmpty(email);
}

// The added 1 is the user, who has a fixed row and is not among the context's rows: three rows
// read "4 expected". A voice note ignores the context and reads "You".
QString CapturePeopleEditor::countText(CaptureMode mode, const std::optional<ArtifactCaptureContext>& context)
{
    if (mode == CaptureMode::microphone)
        return QStringLiteral("You");
    return QString::number(CapturePeopleSelection::rows(context).size() + 1) + QStringLiteral(" expected");
}

// Falls back from name to e-mail to a fixed text, so a row has a title even when both fields are
// unset.
QString CapturePeopleEditor::participantTitle(const ArtifactMeetingParticipant& participant)
{
    if (auto name = CaptureScreenParts::trimmedNonEmpty(participant.name.value_or(QString())))
        return *name;
    if (auto email = CaptureScreenParts::trimmedNonEmpty(participant.email.value_or(QString())))
        return *email;
    return QStringLiteral("Unknown person");
}

// Gives no subtitle when there is no e-mail, or when the name is the same address in any letter
// case, since the title line already shows it.
std::optional<QString> CapturePeopleEditor::participantSubtitle(const ArtifactMeetingParticipant& participant)
{
    const auto email = CaptureScreenParts::trimmedNonEmpty(participant.email.value_or(QString()));
    if (!email || email->compare(participant.name.value_or(QString()), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return email;
}

// Checks whether a field is set, not whether it is blank. addManualPerson() leaves a blank name
// unset, which is what lets the e-mail take its place here.
QString CapturePeopleEditor::removeLabel(const ArtifactMeetingParticipant& participant)
{
    if (participant.name)
        return QStringLiteral("Remove ") + *participant.name;
    if (participant.email)
        return QStringLiteral("Remove ") + *participant.email;
    return QStringLiteral("Remove person");
}

QString CapturePeopleEditor::suggestionTitle(const CalendarEvent& event)
{
    // The user and resources such as rooms are not counted: five attendees that include the user
    // and one room read "Use 3 people from" and the title. An event without an attendee list
    // counts as 0.
    int people = 0;
    for (const CalendarAttendee& attendee : event.attendees.value_or(std::vector<CalendarAttendee>{}))
        if (!attendee.isSelf && !attendee.isResource)
            ++people;
    // The event title is filled in last, so a percent sign followed by a digit inside it is not
    // taken for another placeholder.
    return QStringLiteral("Use %1 people from %2").arg(people).arg(event.title);
}

// MARK: view

CapturePeopleEditor::CapturePeopleEditor(CaptureScreenModel& model, CaptureCoordinator& capture,
                                         KestraneFoundation::Clock clock, QWidget* parent)
    : QWidget(parent), m_model(model), m_capture(capture),
      m_clock(clock ? std::move(clock) : KestraneFoundation::systemClock())
{
    using namespace CapturePeopleEditorDetail;
    // The widgets made here last as long as the editor; only the rows inside m_dynamicContent are
    // replaced later. The model and the coordinator are held by reference and must outlive the
    // editor.
    setObjectName(QStringLiteral("capture.people"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* icon = new CaptureSymbolView(QStringLiteral("person.2.fill"), 15, KestraneColor::interactiveFill(),
                                       QSize(34, 34), content);
    icon->setTile(CaptureSymbolView::Tile::circle, KestraneColor::surfaceInset());
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(CaptureScreenParts::label(QStringLiteral("People"), KestraneFont::system(13, QFont::DemiBold),
                                                KestraneColor::textPrimary(), QStringLiteral("capture.people.title"),
                                                content));
    m_subtitle = CaptureScreenParts::label(QString(), KestraneFont::system(10), KestraneColor::textSecondary(),
                                           QStringLiteral("capture.people.subtitle"), content);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_count = CaptureScreenParts::label(QString(), KestraneFont::system(10, QFont::DemiBold),
                                        KestraneColor::interactiveFill(), QStringLiteral("capture.people.count"),
                                        content);
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new Divider(content));

    // The row starts with empty texts; updateHeader(), called through rebuild() at the end of the
    // constructor, fills them from the profile.
    m_userRow = personRow(QStringLiteral("capture.people.you"), QString(), QString(), content, &m_userName,
                          &m_userEmail);
    auto* youTag = CaptureScreenParts::label(QStringLiteral("You"), KestraneFont::system(10, QFont::DemiBold),
                                             KestraneColor::interactiveFill(), QStringLiteral("capture.people.you.tag"),
                                             m_userRow);
    static_cast<QHBoxLayout*>(m_userRow->layout())->addWidget(youTag, 0, Qt::AlignVCenter);
    column->addWidget(m_userRow);

    // Holds everything that makes sense only with other people present, so a voice note can hide
    // it with one call.
    m_meetingPart = new QWidget(content);
    auto* meeting = new QVBoxLayout(m_meetingPart);
    meeting->setContentsMargins(0, 0, 0, 0);
    meeting->setSpacing(12);
    // The changing rows have a container of their own, apart from the manual fields. That way a
    // rebuild() triggered while the user types leaves the typed text and the focus alone.
    m_dynamicContent = new QWidget(m_meetingPart);
    m_dynamic = new QVBoxLayout(m_dynamicContent);
    m_dynamic->setContentsMargins(0, 0, 0, 0);
    m_dynamic->setSpacing(12);
    meeting->addWidget(m_dynamicContent);

    auto* manual = new QVBoxLayout();
    manual->setSpacing(8);
    manual->addWidget(CaptureScreenParts::caption(QStringLiteral("ADD SOMEONE ELSE"), 0.7,
                                                  KestraneColor::textTertiary(),
                                                  QStringLiteral("capture.people.manualCaption"), m_meetingPart));
    auto* fields = new QHBoxLayout();
    fields->setSpacing(12);
    QWidget* nameFrame = nullptr;
    QWidget* emailFrame = nullptr;
    m_manualName = peopleTextField(QStringLiteral("Name"), QStringLiteral("capture.people.manualName"),
                                   m_meetingPart, &nameFrame);
    m_manualEmail = peopleTextField(QStringLiteral("Email (optional)"), QStringLiteral("capture.people.manualEmail"),
                                    m_meetingPart, &emailFrame);
    // Both inputs send their key events through eventFilter(), which gives Return its meaning in
    // this form.
    m_manualName->installEventFilter(this);
    m_manualEmail->installEventFilter(this);
    fields->addWidget(nameFrame, 1);
    fields->addWidget(emailFrame, 1);
    m_add = new QPushButton(QStringLiteral("Add"), m_meetingPart);
    m_add->setObjectName(QStringLiteral("capture.people.add"));
    KestraneSecondaryButtonStyle::apply(m_add);
    connect(m_add, &QPushButton::clicked, this, &CapturePeopleEditor::addManualPerson);
    fields->addWidget(m_add);
    manual->addLayout(fields);
    meeting->addLayout(manual);
    column->addWidget(m_meetingPart);

    auto* card = new KestraneCard(content, 16, 1.0, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    connect(m_manualName, &QLineEdit::textChanged, this, &CapturePeopleEditor::updateAddEnabled);
    connect(m_manualEmail, &QLineEdit::textChanged, this, &CapturePeopleEditor::updateAddEnabled);
    // Once the editor has been shown, a switch from a voice note to a meeting has to ask for the
    // directory here, because showEvent() does so only the first time. Before that, showEvent()
    // will do it with whatever mode is then set.
    connect(&m_capture, &CaptureCoordinator::modeChanged, this, [this] {
        rebuild();
        if (m_appeared)
            loadDirectoryUnlessVoiceNote();
    });
    // The methods that change the context do not call rebuild() themselves; they rely on this
    // connection to refresh the rows.
    connect(&m_capture, &CaptureCoordinator::captureContextChanged, this, &CapturePeopleEditor::rebuild);
    connect(&m_model, &CaptureScreenModel::profileChanged, this, &CapturePeopleEditor::rebuild);
    connect(&m_model, &CaptureScreenModel::directoryUsersChanged, this, &CapturePeopleEditor::rebuild);
    connect(&m_model, &CaptureScreenModel::isLoadingDirectoryChanged, this, &CapturePeopleEditor::rebuild);
    // Whether an event is near enough to suggest is worked out against the clock during rebuild(),
    // not by a timer.
    connect(&m_model, &CaptureScreenModel::calendarEventsChanged, this, &CapturePeopleEditor::rebuild);
    // Sets the button's first state, since textChanged fires only when the text changes later.
    updateAddEnabled();
    rebuild();
}

// A widget is shown again each time it was hidden in between, so m_appeared limits the directory
// request to the first time. Waiting until then means that an editor which is built but not shown
// requests nothing.
void CapturePeopleEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    loadDirectoryUnlessVoiceNote();
}

// A voice note has no other people to pick, so the directory is not requested for it.
void CapturePeopleEditor::loadDirectoryUnlessVoiceNote()
{
    if (m_capture.mode() != CaptureMode::microphone)
        m_model.loadOrganizationDirectory();
}

// Return in the name field moves on to the e-mail field, and Return there adds the person.
// Returning true stops the event before the line edit or a parent sees it; other keys go through
// as usual.
bool CapturePeopleEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return stays in the card: it never starts the capture.
            if (watched == m_manualName) {
                m_manualEmail->setFocus(Qt::OtherFocusReason);
                return true;
            }
            if (watched == m_manualEmail) {
                // The key is consumed even if both fields are blank and nothing gets added.
                addManualPerson();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Dismissal hides one event by its id. While that event is still the nearest, nothing is suggested
// in its place; once another becomes the nearest, that one can appear. Only the last dismissed id
// is remembered.
std::optional<CalendarEvent> CapturePeopleEditor::visibleSuggestedEvent() const
{
    std::optional<CalendarEvent> event = suggestedEvent(m_model.calendarEvents(), m_clock());
    if (event && m_dismissedCalendarSuggestionID == event->eventId)
        return std::nullopt;
    return event;
}

void CapturePeopleEditor::updateHeader()
{
    const bool voiceNote = m_capture.mode() == CaptureMode::microphone;
    m_subtitle->setText(voiceNote ? QStringLiteral("Voice notes are always attributed to you.")
                                  : QStringLiteral("Add who is here so each voice can be identified."));
    // The count depends on both mode and context, so it is refreshed here on each rebuild()
    // instead of being tracked separately.
    m_count->setText(countText(m_capture.mode(), m_capture.captureContext()));
    const std::optional<UserProfile> profile = m_model.profile();
    m_userName->setText(profile ? profile->name : QStringLiteral("You"));
    m_userEmail->setText(profile ? profile->email : QString());
    m_userEmail->setVisible(profile.has_value());
    // The row reads as one phrase: name, e-mail and the "You" tag. Without a profile the name is
    // itself "You", which gives "You, You".
    m_userRow->setAccessibleName(profile ? profile->name + QStringLiteral(", ") + profile->email +
                                               QStringLiteral(", You")
                                         : QStringLiteral("You, You"));
}

void CapturePeopleEditor::updateAddEnabled()
{
    m_add->setEnabled(canAddManualPerson(m_manualName->text(), m_manualEmail->text()));
}

// Updates the header, then throws away the changing rows and builds them again in a fixed order:
// chosen people, calendar suggestion, organization. It can be called at any time and as often as
// needed, as it keeps nothing from the previous rows.
void CapturePeopleEditor::rebuild()
{
    using namespace CapturePeopleEditorDetail;
    updateHeader();
    const bool voiceNote = m_capture.mode() == CaptureMode::microphone;
    m_meetingPart->setVisible(!voiceNote);

    // The dynamic rows are made again from what they show.
    while (QLayoutItem* item = m_dynamic->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // A button of the row may be the sender of this rebuild: it goes later.
            widget->hide();
            // Deletion waits for the event loop, so the old row is detached now. Otherwise a child
            // lookup could still find it beside its successor, which has the same object name.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // This frees only the layout's item; the item does not own the widget, which is why the
        // widget is handled separately above.
        delete item;
    }
    // One copy of the context serves the people rows, the suggestion and the directory filter, so
    // all three agree within a rebuild.
    const std::optional<ArtifactCaptureContext> context = m_capture.captureContext();
    for (const CapturePeopleSelection::Row& row : CapturePeopleSelection::rows(context)) {
        QWidget* widget = personRow(QStringLiteral("capture.people.person"), participantTitle(row.participant),
                                    participantSubtitle(row.participant), m_dynamicContent);
        widget->setProperty("identity", row.id);
        auto* removeButton = closeGlyph(QStringLiteral("Remove person"), QStringLiteral("capture.people.person.remove"),
                                        widget);
        // The accessible name says who will be removed, so the buttons of several rows can be told
        // apart by a screen reader.
        removeButton->setAccessibleName(removeLabel(row.participant));
        // The handler needs its own copy, because the row list it comes from is gone once the loop
        // ends.
        const ArtifactMeetingParticipant participant = row.participant;
        connect(removeButton, &QAbstractButton::clicked, this, [this, participant] { remove(participant); });
        static_cast<QHBoxLayout*>(widget->layout())->addWidget(removeButton, 0, Qt::AlignVCenter);
        m_dynamic->addWidget(widget);
        // A widget added under a parent that is already on screen starts out hidden, so each new
        // row is shown explicitly.
        widget->show();
    }

    // A suggestion appears only while the context is not yet tied to a calendar event, and only if
    // the event lists attendees to take over.
    if (const std::optional<CalendarEvent> event = visibleSuggestedEvent();
        event && (!context || !context->calendarEventId) && event->attendees && !event->attendees->empty()) {
        auto* suggestion = new QWidget(m_dynamicContent);
        suggestion->setObjectName(QStringLiteral("capture.people.suggestion"));
        auto* row = new QHBoxLayout(suggestion);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        // QPushButton reads an ampersand in its text as a shortcut marker, so text from outside,
        // such as an event titled "R&D", goes through literal() first. The user names on the chips
        // below do the same.
        auto* acceptButton = new QPushButton(KestraneSymbol::icon(QStringLiteral("calendar.badge.plus")),
                                             KestraneMnemonicText::literal(suggestionTitle(*event)), suggestion);
        acceptButton->setObjectName(QStringLiteral("capture.people.suggestion.accept"));
        KestraneSecondaryButtonStyle::apply(acceptButton);
        acceptButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const CalendarEvent accepted = *event;
        connect(acceptButton, &QPushButton::clicked, this, [this, accepted] { accept(accepted); });
        row->addWidget(acceptButton, 1);
        auto* dismiss = closeGlyph(QStringLiteral("Dismiss calendar suggestion"),
                                   QStringLiteral("capture.people.suggestion.dismiss"), suggestion);
        dismiss->setAccessibleName(QStringLiteral("Dismiss ") + event->title + QStringLiteral(" calendar suggestion"));
        const QString eventID = event->eventId;
        // Dismissing changes no context, so no signal would refresh the view and rebuild() is
        // called directly. That call takes down the very row whose button is being clicked, which
        // is why rows go by deleteLater().
        connect(dismiss, &QAbstractButton::clicked, this, [this, eventID] {
            m_dismissedCalendarSuggestionID = eventID;
            rebuild();
        });
        row->addWidget(dismiss);
        m_dynamic->addWidget(suggestion);
        suggestion->show();
    }

    const std::vector<OrgDirectoryUser> directory = m_model.directoryUsers();
    const std::vector<OrgDirectoryUser> available = availableDirectoryUsers(directory, m_model.profile(), context);
    // The loading row stands in only while there are no users at all. During a reload with users
    // already known, their chips stay; if everyone has been added, neither the loading row nor the
    // section appears.
    if (m_model.isLoadingDirectory() && directory.empty()) {
        auto* loading = new QWidget(m_dynamicContent);
        loading->setObjectName(QStringLiteral("capture.people.organization.loading"));
        auto* row = new QHBoxLayout(loading);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* spinner = new QProgressBar(loading);
        // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 16);
        row->addWidget(spinner);
        row->addWidget(CaptureScreenParts::label(QStringLiteral("Loading your organization\u2026"),
                                                 KestraneFont::system(10), KestraneColor::textSecondary(),
                                                 QStringLiteral("capture.people.organization.loadingText"), loading));
        row->addStretch(1);
        m_dynamic->addWidget(loading);
        loading->show();
    } else if (!available.empty()) {
        auto* section = new QWidget(m_dynamicContent);
        section->setObjectName(QStringLiteral("capture.people.organization"));
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        sectionColumn->setSpacing(8);
        sectionColumn->addWidget(CaptureScreenParts::caption(QStringLiteral("ADD FROM YOUR ORGANIZATION"), 0.7,
                                                             KestraneColor::textTertiary(),
                                                             QStringLiteral("capture.people.organization.caption"),
                                                             section));
        auto* scroll = new QScrollArea(section);
        scroll->setFrameShape(QFrame::NoFrame);
        // Without visible bars the row can still be scrolled by wheel or trackpad, and moving the
        // focus with Tab brings a chip into view.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the chips widget grow to the viewport's width. It does not shrink below its minimum
        // size, so a long row overflows and scrolls instead of being squeezed.
        scroll->setWidgetResizable(true);
        scroll->setAutoFillBackground(false);
        auto* chips = new QWidget();
        chips->setAutoFillBackground(false);
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(12);
        int chipHeight = 0;
        for (const OrgDirectoryUser& user : available) {
            auto* chip = new QPushButton(KestraneSymbol::icon(QStringLiteral("plus")), KestraneMnemonicText::literal(user.name), chips);
            chip->setObjectName(QStringLiteral("capture.people.organization.user"));
            chip->setProperty("email", user.email);
            chip->setAccessibleDescription(QStringLiteral("Adds ") + user.email + QStringLiteral(" to this capture"));
            KestraneSecondaryButtonStyle::apply(chip);
            connect(chip, &QPushButton::clicked, this, [this, user] { addUser(user); });
            chipRow->addWidget(chip);
            // Measured after the button style is applied, as the style can change the size a chip
            // asks for.
            chipHeight = std::max(chipHeight, chip->sizeHint().height());
        }
        chipRow->addStretch(1);
        // The scroll area takes ownership of the chips widget, which was created without a parent.
        scroll->setWidget(chips);
        scroll->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget() switches background filling on for its widget, so it is the
        // transparent palette colors, passed down from the viewport, that let the card show
        // through behind the chips.
        QPalette clear = scroll->palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        clear.setColor(QPalette::Base, Qt::transparent);
        scroll->setPalette(clear);
        scroll->viewport()->setPalette(clear);
        // A scroll area does not take its height from a single row by itself, so it is fixed to
        // the tallest chip plus 2: chips of 28 give 30.
        scroll->setFixedHeight(chipHeight + 2);
        sectionColumn->addWidget(scroll);
        m_dynamic->addWidget(section);
        section->show();
    }
    // With no rows the container is hidden, so the layout does not leave an empty gap of 12 above
    // the manual form.
    m_dynamicContent->setVisible(m_dynamic->count() > 0);
}

// Takes the e-mail as the directory has it, while addManualPerson() lowercases what was typed. The
// source is "manual" in both cases. adding() works out the new context from the current one, and
// the result replaces it as a whole.
void CapturePeopleEditor::addUser(const OrgDirectoryUser& user)
{
    ArtifactMeetingParticipant participant;
    participant.name = user.name;
    participant.email = user.email;
    participant.source = QStringLiteral("manual");
    m_capture.setCaptureContext(
        CapturePeopleSelection::adding(participant, m_capture.captureContext(), m_capture.mode(), m_capture.title()));
}

void CapturePeopleEditor::addManualPerson()
{
    // The check is needed although the Add button is disabled for blank input, because Return in
    // the e-mail field calls this method directly.
    if (!canAddManualPerson(m_manualName->text(), m_manualEmail->text()))
        return;
    ArtifactMeetingParticipant participant;
    // A blank name leaves the field unset instead of storing an empty string, so the labels fall
    // back to the e-mail.
    participant.name = CaptureScreenParts::trimmedNonEmpty(m_manualName->text());
    if (auto email = CaptureScreenParts::trimmedNonEmpty(m_manualEmail->text()))
        participant.email = email->toLower();
    participant.source = QStringLiteral("manual");
    m_capture.setCaptureContext(
        CapturePeopleSelection::adding(participant, m_capture.captureContext(), m_capture.mode(), m_capture.title()));
    // The fields are cleared only after their text has been used. Clearing them also fires
    // textChanged, which disables Add again, and the focus returns to the name field for the next
    // person.
    m_manualName->clear();
    m_manualEmail->clear();
    m_manualName->setFocus(Qt::OtherFocusReason);
}

// Matches by CapturePeopleSelection's identity, not by position, so every participant sharing that
// identity goes at once. Without a context there is nothing to remove. When the last person goes,
// the context itself stays, with an empty list.
void CapturePeopleEditor::remove(const ArtifactMeetingParticipant& participant)
{
    std::optional<ArtifactCaptureContext> context = m_capture.captureContext();
    if (!context)
        return;
    const QString identity = CapturePeopleSelection::identity(participant);
    std::erase_if(context->participants, [&](const ArtifactMeetingParticipant& candidate) {
        return CapturePeopleSelection::identity(candidate) == identity;
    });
    m_capture.setCaptureContext(std::move(context));
}

// The event's context takes the place of the current one as a whole; the two are not merged. The
// capture kind is then set from the current mode, so that accepting an event does not change what
// kind of capture this is.
void CapturePeopleEditor::accept(const CalendarEvent& event)
{
    ArtifactCaptureContext context = event.captureContext();
    context.captureKind = CapturePeopleSelection::captureKind(m_capture.mode());
    m_capture.setCaptureContext(std::move(context));
}

} // namespace KestraneMac
