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
    if (artifact.processing && artifact.processing->speakerAttributions)
        return *artifact.processing->speakerAttributions;
    return {};
}

bool ArtifactPeopleBlock::isShown(bool canEditPeople, const std::vector<ArtifactPerson>& people,
                                  const std::vector<ArtifactSpeakerAttribution>& attributions)
{
    return canEditPeople || !people.empty() || !attributions.empty();
}

QString ArtifactPeopleBlock::calendarButtonTitle(const Artifact& artifact)
{
    const bool linked = artifact.captureContext && artifact.captureContext->calendarEventId;
    return linked ? QStringLiteral("Change linked calendar meeting") : QStringLiteral("Link Google Calendar meeting");
}

std::optional<QString> ArtifactPeopleBlock::linkedMeetingText(const Artifact& artifact)
{
    if (!artifact.captureContext || !artifact.captureContext->calendarEventId)
        return std::nullopt;
    const auto title = trimmedNonEmpty(artifact.captureContext->meetingTitle);
    if (!title)
        return std::nullopt;
    return QStringLiteral("Linked to ") + *title;
}

ArtifactPeopleBlock::ArtifactPeopleBlock(Artifact artifact, std::vector<ArtifactPerson> people, bool canEditPeople,
                                         std::vector<KestraneTask> tasks, std::function<void(const ArtifactPerson&)> openPerson,
                                         SpeakerAttributionRow::Update renameSpeaker, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("peopleBlock"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    if (canEditPeople) {
        auto* tools = new QVBoxLayout;
        tools->setSpacing(12);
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
        tools->addLayout(addRow);

        if (ArtifactCalendarLinkPolicy::canLink(artifact)) {
            auto* calendar = wideButton(calendarButtonTitle(artifact), QStringLiteral("calendar.badge.plus"),
                                        QStringLiteral("peopleBlock.linkCalendar"), content);
            connect(calendar, &QPushButton::clicked, this, &ArtifactPeopleBlock::linkCalendarRequested);
            tools->addWidget(calendar);
        }
        if (const auto linked = linkedMeetingText(artifact)) {
            auto* line = new QHBoxLayout;
            line->setSpacing(4);
            line->addWidget(ScreenParts::symbol(QStringLiteral("checkmark.circle.fill"), 11, KestraneColor::success(), content));
            line->addWidget(ScreenParts::label(*linked, KestraneFont::system(11), KestraneColor::success(),
                                               QStringLiteral("peopleBlock.linkedMeeting"), content),
                            1);
            tools->addLayout(line);
        }
        if (ArtifactMeetingSharePolicy::canShare(artifact)) {
            auto* share = wideButton(QStringLiteral("Email meeting notes to participants"), QStringLiteral("envelope"),
                                     QStringLiteral("peopleBlock.shareMeeting"), content);
            connect(share, &QPushButton::clicked, this, &ArtifactPeopleBlock::shareMeetingRequested);
            tools->addWidget(share);
        }
        column->addLayout(tools);
    }

    auto speakers = attributions(artifact);
    m_list = new ArtifactPeopleSection(std::move(artifact), std::move(people), std::move(speakers), std::move(tasks),
                                       std::move(openPerson), std::move(renameSpeaker), content);
    column->addWidget(m_list);
    auto* section = new ArtifactDocumentSection(QStringLiteral("People"), QStringLiteral("person.2"), std::nullopt, nullptr,
                                                content, this);
    section->setSectionName(QStringLiteral("peopleBlock.section"));
    outer->addWidget(section);
}

void ArtifactPeopleBlock::setTasks(std::vector<KestraneTask> tasks)
{
    m_list->setTasks(std::move(tasks));
}

} // namespace KestraneMac
