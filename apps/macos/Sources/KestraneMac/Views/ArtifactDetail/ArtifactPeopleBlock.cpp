/*
 * Builds the people part of a note's page: a strip of tools above a list of people and speakers,
 * both inside one titled section. The constructor and setContent follow the same path: the note is
 * reduced to a Tools value for setTools, which rebuilds the strip only when that value has
 * changed, and the note, people, speakers and tasks go on to the list. Clicks on the tools leave
 * as signals, so nothing here changes the note.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeopleBlock.h>

#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Models/ArtifactPolicies.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDocumentSection.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeopleSection.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// The symbol's name is kept as a property as well, so it can be read back from the button, which
// the icon alone does not offer.
QPushButton* wideButton(const QString& title, const QString& symbol, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setIcon(KestraneSymbol::icon(symbol));
    button->setProperty("symbol", symbol);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    KestraneSecondaryButtonStyle::apply(button);
    return button;
}

} // namespace

std::vector<ArtifactSpeakerAttribution> ArtifactPeopleBlock::attributions(const Artifact& artifact)
{
    // A processing result can itself come without attributions. Both cases give an empty list, so
    // the callers need not tell them apart.
    if (artifact.processing && artifact.processing->speakerAttributions)
        return *artifact.processing->speakerAttributions;
    return {};
}

bool ArtifactPeopleBlock::isShown(bool canEditPeople, const std::vector<ArtifactPerson>& people,
                                  const std::vector<ArtifactSpeakerAttribution>& attributions)
{
    // Someone who may edit sees the block even with nothing to list, because the tools are how the
    // first person gets added. Others see it only when there is a person or a speaker to show.
    return canEditPeople || !people.empty() || !attributions.empty();
}

QString ArtifactPeopleBlock::calendarButtonTitle(const Artifact& artifact)
{
    // The event id decides, not the title, so a linked meeting without a title still reads "Change
    // linked calendar meeting".
    const bool linked = artifact.captureContext && artifact.captureContext->calendarEventId;
    return linked ? QStringLiteral("Change linked calendar meeting") : QStringLiteral("Link Google Calendar meeting");
}

std::optional<QString> ArtifactPeopleBlock::linkedMeetingText(const Artifact& artifact)
{
    if (!artifact.captureContext || !artifact.captureContext->calendarEventId)
        return std::nullopt;
    // A missing or blank title gives no line at all, rather than "Linked to " with nothing after
    // it.
    const auto title = trimmedNonEmpty(artifact.captureContext->meetingTitle);
    if (!title)
        return std::nullopt;
    return QStringLiteral("Linked to ") + *title;
}

ArtifactPeopleBlock::Tools ArtifactPeopleBlock::Tools::of(const Artifact& artifact, bool canEditPeople)
{
    // The default value has shown set to false, so for a reader setTools builds no strip, whatever
    // the note holds.
    if (!canEditPeople)
        return {};
    // The values are matched to the fields of Tools by position, so this list must keep the order
    // in which the struct declares them.
    return {true, ArtifactCalendarLinkPolicy::canLink(artifact), calendarButtonTitle(artifact), linkedMeetingText(artifact),
            ArtifactMeetingSharePolicy::canShare(artifact)};
}

ArtifactPeopleBlock::ArtifactPeopleBlock(Artifact artifact, std::vector<ArtifactPerson> people, bool canEditPeople,
                                         std::vector<KestraneTask> tasks, std::function<void(const ArtifactPerson&)> openPerson,
                                         SpeakerAttributionRow::Update renameSpeaker, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("peopleBlock"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // This has to come after m_content has its layout, into which setTools inserts the strip, and
    // before the note is moved into the list below.
    setTools(Tools::of(artifact, canEditPeople));

    // Taken out in a statement of its own: the call below moves the note, and the order in which
    // its arguments are evaluated is not fixed.
    auto speakers = attributions(artifact);
    m_list = new ArtifactPeopleSection(std::move(artifact), std::move(people), std::move(speakers), std::move(tasks),
                                       std::move(openPerson), std::move(renameSpeaker), m_content);
    column->addWidget(m_list);
    auto* section = new ArtifactDocumentSection(QStringLiteral("People"), QStringLiteral("person.2"), std::nullopt, nullptr,
                                                m_content, this);
    section->setSectionName(QStringLiteral("peopleBlock.section"));
    outer->addWidget(section);
}

void ArtifactPeopleBlock::setTools(const Tools& tools)
{
    // Equal tools leave the strip standing, so an update that only touches people or tasks does
    // not replace the buttons under the user's pointer or focus. With no strip there is nothing to
    // keep, and the code goes on to the check of shown.
    if (m_tools && tools == m_shownTools)
        return;
    m_shownTools = tools;
    if (m_tools) {
        // One of its buttons may be delivering its click.
        m_tools->hide();
        // Leaving the parent takes the strip out of the layout at once, so the new one can go in
        // its place, while the object itself lives until the event loop deletes it.
        m_tools->setParent(nullptr);
        m_tools->deleteLater();
        m_tools = nullptr;
    }
    if (!tools.shown)
        return;
    // From here a set m_tools means that a strip is present; the next call relies on that to
    // compare and to remove it.
    QWidget* content = m_tools = new QWidget(m_content);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(ScreenParts::wrappedLabel(QStringLiteral("Add anyone who was present so names and tasks can be linked."),
                                                KestraneFont::system(11), KestraneColor::textSecondary(),
                                                QStringLiteral("peopleBlock.hint"), content),
                      1);
    auto* add = new QPushButton(QStringLiteral("Add person"), content);
    add->setObjectName(QStringLiteral("peopleBlock.addPerson"));
    add->setFlat(true);
    add->setIcon(KestraneSymbol::icon(QStringLiteral("person.badge.plus")));
    add->setFont(KestraneFont::system(11, QFont::DemiBold));
    QPalette palette = add->palette();
    palette.setColor(QPalette::ButtonText, KestraneColor::interactiveFill());
    add->setPalette(palette);
    connect(add, &QPushButton::clicked, this, &ArtifactPeopleBlock::addPersonRequested);
    addRow->addWidget(add);
    rows->addLayout(addRow);

    if (tools.linksCalendar) {
        auto* calendar = wideButton(tools.calendarTitle, QStringLiteral("calendar.badge.plus"),
                                    QStringLiteral("peopleBlock.linkCalendar"), content);
        connect(calendar, &QPushButton::clicked, this, &ArtifactPeopleBlock::linkCalendarRequested);
        rows->addWidget(calendar);
    }
    if (tools.linkedMeeting) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(ScreenParts::symbol(QStringLiteral("checkmark.circle.fill"), 11, KestraneColor::success(), content));
        line->addWidget(ScreenParts::label(*tools.linkedMeeting, KestraneFont::system(11), KestraneColor::success(),
                                           QStringLiteral("peopleBlock.linkedMeeting"), content),
                        1);
        rows->addLayout(line);
    }
    if (tools.sharesMeeting) {
        auto* share = wideButton(QStringLiteral("Email meeting notes to participants"), QStringLiteral("envelope"),
                                 QStringLiteral("peopleBlock.shareMeeting"), content);
        connect(share, &QPushButton::clicked, this, &ArtifactPeopleBlock::shareMeetingRequested);
        rows->addWidget(share);
    }
    // Index 0 puts the strip above the list in both situations: in the constructor the layout is
    // still empty and the list is added after it, and later the list is already there.
    static_cast<QVBoxLayout*>(m_content->layout())->insertWidget(0, content);
    // A widget made under a parent that is already on screen starts hidden, which is the case
    // whenever the strip is rebuilt after an update.
    content->show();
}

void ArtifactPeopleBlock::setContent(Artifact artifact, std::vector<ArtifactPerson> people, bool canEditPeople,
                                     std::vector<KestraneTask> tasks)
{
    // The tools and the speakers are both read from the note before it is moved into the list, so
    // these steps can't be swapped. The callbacks for opening a person and renaming a speaker stay
    // the ones given to the constructor.
    setTools(Tools::of(artifact, canEditPeople));
    auto speakers = attributions(artifact);
    m_list->setContent(std::move(artifact), std::move(people), std::move(speakers), std::move(tasks));
}

} // namespace KestraneMac
