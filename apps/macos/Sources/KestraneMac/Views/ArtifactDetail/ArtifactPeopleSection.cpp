/*
 * Shows a note's people and speakers as a column of rows and keeps it in step with the note.
 * ArtifactParticipantPresentation supplies the rows, and render makes a clickable button for a
 * person or a SpeakerAttributionRow for a speaker alone. setContent compares old and new first: if
 * people, attributions and participants are unchanged the rows stay and are only refreshed,
 * otherwise render lays the column out again. Rows and labels are found again by object name, so
 * the names given at creation and those searched for must agree.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeopleSection.h>

#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeoplePresentation.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTaskAssignmentPresentation.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace KestraneMac {

QString ArtifactPeopleSection::rowName(const ArtifactPerson& person,
                                       const std::optional<ArtifactSpeakerAttribution>& attribution)
{
    // The person's own name comes first, then the one on the attribution, then the label, as in
    // "Speaker B". "You" and "Unknown person" are used only when no speaker is attached, so the
    // user's own unnamed record with a speaker shows the speaker's name or label.
    if (const auto name = trimmedNonEmpty(person.name))
        return *name;
    if (!attribution)
        return person.isSelf ? QStringLiteral("You") : QStringLiteral("Unknown person");
    if (const auto name = trimmedNonEmpty(attribution->name))
        return *name;
    return QStringLiteral("Speaker ") + attribution->speakerLabel;
}

QString ArtifactPeopleSection::attributionDescription(const ArtifactSpeakerAttribution& attribution)
{
    const QString& method = attribution.method;
    // The source matters for this method only; the others are described by the method alone. A
    // method not listed here ends as "Speaker not identified".
    if (method == QLatin1String("channel"))
        return attribution.source == QLatin1String("microphone") ? QStringLiteral("Your microphone")
                                                                  : QStringLiteral("Audio channel");
    if (method == QLatin1String("calendar_context"))
        return QStringLiteral("Suggested from calendar");
    if (method == QLatin1String("browser_context"))
        return QStringLiteral("Identified by Google Meet");
    if (method == QLatin1String("user_confirmed"))
        return QStringLiteral("Confirmed by you");
    return QStringLiteral("Speaker not identified");
}

QString ArtifactPeopleSection::detail(const ArtifactPerson& person,
                                      const std::optional<ArtifactSpeakerAttribution>& attribution, int taskCount)
{
    std::optional<QString> contact = trimmedNonEmpty(person.email);
    // The phone number stands in only when there is no e-mail; the two are not shown together.
    if (!contact)
        contact = trimmedNonEmpty(person.phoneNumber);
    std::optional<QString> tasks;
    if (taskCount > 0)
        tasks = QString::number(taskCount) + (taskCount == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks"));
    QStringList parts;
    // With a speaker, the way it was identified is given and a missing contact is passed over:
    // "Confirmed by you · 2 tasks". Without one, the prompt to link an email takes the contact's
    // place: "Link an email to identify this person · 1 task".
    if (attribution) {
        if (contact)
            parts << *contact;
        parts << attributionDescription(*attribution);
    } else {
        parts << contact.value_or(QStringLiteral("Link an email to identify this person"));
    }
    if (tasks)
        parts << *tasks;
    return parts.join(QStringLiteral(" · "));
}

QString ArtifactPeopleSection::statusLabel(const ArtifactPerson& person)
{
    // Being the user outranks the state, so the user's own record reads "You" even as a member of
    // the organization. A state not matched below counts as "External".
    if (person.isSelf)
        return QStringLiteral("You");
    if (person.state == QLatin1String("organization_member"))
        return QStringLiteral("In your org");
    if (person.state == QLatin1String("kestrane"))
        return QStringLiteral("On Kestrane");
    if (person.state == QLatin1String("anonymous"))
        return QStringLiteral("Anonymous");
    return QStringLiteral("External");
}

QString ArtifactPeopleSection::initialsText(const ArtifactPerson& person)
{
    if (const auto name = trimmedNonEmpty(person.name)) {
        // A name can still yield no initials; it then falls through to the same text as a missing
        // name.
        if (const auto initials = contactAvatarInitials(*name))
            return *initials;
    }
    return person.isSelf ? QStringLiteral("YOU") : QStringLiteral("?");
}

ArtifactPeopleSection::ArtifactPeopleSection(Artifact artifact, std::vector<ArtifactPerson> people,
                                             std::vector<ArtifactSpeakerAttribution> attributions,
                                             std::vector<KestraneTask> tasks,
                                             std::function<void(const ArtifactPerson&)> openPerson,
                                             SpeakerAttributionRow::Update renameSpeaker, QWidget* parent)
    : QWidget(parent)
    , m_artifact(std::move(artifact))
    , m_people(std::move(people))
    , m_attributions(std::move(attributions))
    , m_tasks(std::move(tasks))
    , m_openPerson(std::move(openPerson))
    , m_renameSpeaker(std::move(renameSpeaker))
{
    setObjectName(QStringLiteral("peopleSection"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Needs m_layout and the moved-in lists, so it comes last.
    render();
}

int ArtifactPeopleSection::taskCount(const ArtifactPerson& person) const
{
    int count = 0;
    for (const auto& task : m_tasks) {
        const auto owner = ArtifactTaskAssignmentPresentation::personFor(task, m_people);
        // The comparison adds 1 or 0, and a task without an owner adds nothing. Ownership is
        // settled by ArtifactTaskAssignmentPresentation against the full list of people, and the
        // match here is by person id.
        count += owner && owner->personId == person.personId;
    }
    return count;
}

void ArtifactPeopleSection::setTasks(std::vector<KestraneTask> tasks)
{
    if (tasks == m_tasks)
        return;
    // Replaced before the loop because taskCount reads m_tasks.
    m_tasks = std::move(tasks);
    // Rows are worked out again from the unchanged people and attributions, so each text is built
    // from the same inputs as in personRow and only the count can differ. Speakers without a
    // person show no count and are skipped.
    for (const auto& row : ArtifactParticipantPresentation::rows(m_people, m_attributions)) {
        if (!row.person)
            continue;
        const QString name = QStringLiteral("peopleSection.person.") + row.person->personId + QStringLiteral(".detail");
        // The label sits inside the person's button, so the search has to go deeper than the
        // direct children, as findChild does by default.
        if (auto* detailLabel = findChild<QLabel*>(name))
            detailLabel->setText(detail(*row.person, row.attribution, taskCount(*row.person)));
    }
}

void ArtifactPeopleSection::setContent(Artifact artifact, std::vector<ArtifactPerson> people,
                                       std::vector<ArtifactSpeakerAttribution> attributions, std::vector<KestraneTask> tasks)
{
    const auto participants = [](const Artifact& of) {
        return of.captureContext ? of.captureContext->participants : std::vector<ArtifactMeetingParticipant>{};
    };
    // Compared before anything is replaced, since the members still hold the old state.
    // Participants belong to the comparison because the names offered in the speaker rows come
    // from them; a note without a capture context counts as having none.
    const bool sameRows = people == m_people && attributions == m_attributions
        && participants(artifact) == participants(m_artifact);
    m_artifact = std::move(artifact);
    if (sameRows) {
        // A speaker's rename still names this note.
        const QStringList names = candidates();
        // A speaker claimed by a person has no row of its own, so the search finds nothing for it
        // and it is skipped.
        for (const auto& attribution : m_attributions) {
            if (auto* row = findChild<SpeakerAttributionRow*>(QStringLiteral("speakerRow.") + attribution.speakerId,
                                                              Qt::FindDirectChildrenOnly))
                row->setContent(m_artifact, attribution, names);
        }
        // setTasks does its own comparison, so unchanged tasks cost no relabelling.
        setTasks(std::move(tasks));
        return;
    }
    m_people = std::move(people);
    m_attributions = std::move(attributions);
    m_tasks = std::move(tasks);
    render();
}

QStringList ArtifactPeopleSection::candidates() const
{
    // Reads m_artifact, so a new note must be stored before this is called, as setContent does.
    return SpeakerCandidatePresentation::names(
        m_artifact.captureContext ? m_artifact.captureContext->participants : std::vector<ArtifactMeetingParticipant>{});
}

void ArtifactPeopleSection::render()
{
    // Speaker rows are kept by speaker; the rest is made again.
    std::map<QString, SpeakerAttributionRow*> speakers;
    // takeAt hands over the layout item but not the widget: the item is deleted here, while the
    // widget stays a child of this section until it is dealt with below.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        QWidget* widget = item->widget();
        delete item;
        if (!widget)
            continue;
        if (auto* speaker = qobject_cast<SpeakerAttributionRow*>(widget)) {
            // Kept aside under its speaker id and still a child of this section, so the row can go
            // back into the layout together with whatever state it holds.
            speakers.emplace(speaker->speakerID(), speaker);
            continue;
        }
        // A person row may be delivering its click.
        widget->hide();
        // Unparenting at once matters beyond the layout: until the deferred deletion, an old row
        // would otherwise still be found by name, and setTasks could write to its label instead of
        // the new one.
        widget->setParent(nullptr);
        widget->deleteLater();
    }
    const auto rows = ArtifactParticipantPresentation::rows(m_people, m_attributions);
    const QStringList names = candidates();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (row.person) {
            m_layout->addWidget(personRow(*row.person, row.attribution));
        } else if (row.attribution) {
            SpeakerAttributionRow* speaker = nullptr;
            if (const auto kept = speakers.find(row.attribution->speakerId); kept != speakers.end()) {
                speaker = kept->second;
                // Taking a reused row out of the map leaves only those without a place in the new
                // list, which the last loop removes.
                speakers.erase(kept);
                speaker->setContent(m_artifact, *row.attribution, names);
            } else {
                // m_renameSpeaker is handed over only here; a reused row keeps the callback it was
                // made with.
                speaker = new SpeakerAttributionRow(m_artifact, *row.attribution, names, m_renameSpeaker, this);
            }
            m_layout->addWidget(speaker);
            speaker->show();
        }
        if (row.id != rows.back().id) {
            auto* separator = ScreenParts::hairline(Qt::Horizontal, 0.45, this);
            separator->setObjectName(QStringLiteral("peopleSection.separator"));
            m_layout->addWidget(separator);
            separator->show();
        }
    }
    // A speaker a person now claims, or one no longer heard, goes.
    for (const auto& [id, gone] : speakers) {
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
}

QWidget* ArtifactPeopleSection::personRow(const ArtifactPerson& person, const std::optional<ArtifactSpeakerAttribution>& attribution)
{
    const int count = taskCount(person);
    const QString base = QStringLiteral("peopleSection.person.") + person.personId;
    auto* button = new QPushButton(this);
    button->setObjectName(base);
    button->setFlat(true);
    // A QPushButton takes its size from its own text and icon, not from a layout set on it, so the
    // height is given: the 32 icon plus margins of 10 above and below makes 52.
    button->setMinimumHeight(52);
    const QString name = rowName(person, attribution);
    // The button has no text of its own, as its labels are separate children, so assistive tools
    // need the name set here.
    button->setAccessibleName(QStringLiteral("Open ") + name);
    // Goes by the person's speaker id, not by the attribution, which may be absent although the id
    // is set.
    button->setAccessibleDescription(person.speakerId ? QStringLiteral("Edit speaker name, email, and access")
                                                      : QStringLiteral("Opens person details"));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    QLabel* icon;
    // With a speaker the icon tells where the sound came from, a microphone or another source;
    // without one it is a label with the person's initials.
    if (attribution) {
        const bool microphone = attribution->source == QLatin1String("microphone");
        icon = ScreenParts::symbol(microphone ? QStringLiteral("mic.fill") : QStringLiteral("waveform"), 12,
                                   microphone ? KestraneColor::interactiveFill() : KestraneColor::accent(), button);
        icon->setProperty("symbol", microphone ? QStringLiteral("mic.fill") : QStringLiteral("waveform"));
    } else {
        icon = ScreenParts::label(initialsText(person), KestraneFont::system(10.5, QFont::Bold),
                                  KestraneColor::interactiveFill(), QString(), button);
    }
    icon->setObjectName(base + QStringLiteral(".icon"));
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(ScreenParts::label(name, KestraneFont::system(13.5, QFont::DemiBold), KestraneColor::textPrimary(),
                                        base + QStringLiteral(".name"), button));
    texts->addWidget(ScreenParts::label(detail(person, attribution, count), KestraneFont::system(11),
                                        KestraneColor::textSecondary(), base + QStringLiteral(".detail"), button));
    layout->addLayout(texts, 1);
    const bool member = person.state == QLatin1String("organization_member");
    auto* status = ScreenParts::label(statusLabel(person), KestraneFont::system(11, QFont::DemiBold),
                                      member ? KestraneColor::success() : KestraneColor::textSecondary(),
                                      base + QStringLiteral(".status"), button);
    status->setProperty("success", member);
    layout->addWidget(status);
    layout->addWidget(ScreenParts::symbol(QStringLiteral("chevron.right"), 10, KestraneColor::textTertiary(), button));
    // Lets mouse events through to the button, so the whole row acts as one target. It must follow
    // the last child added, because findChildren sees only those that exist by now.
    for (auto* child : button->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The person is captured by value, so a click passes on the record as it was when the row was
    // made. That stays current because setContent renders again whenever the people change.
    connect(button, &QPushButton::clicked, this, [this, person] {
        if (m_openPerson)
            m_openPerson(person);
    });
    // Rows made after the section is on screen start hidden, so each is shown explicitly.
    button->show();
    return button;
}

} // namespace KestraneMac
