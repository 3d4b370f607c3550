/*
 * Builds the content of a project's meeting row from an artifact and wraps the design system's
 * activity row in a button. The artifact constructor only prepares that content and hands it to
 * the second constructor, where the inner row is made and laid out. The inner row does the
 * drawing, while the button around it takes clicks and focus and carries the accessible name. A
 * small padded placeholder for empty lists sits here as well.
 */
#include <KestraneMac/Views/Projects/ProjectArtifactRow.h>

#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneMac/Models/ProjectPolicies.h>
#include <KestraneMac/Models/RecentCallPresentation.h>
#include <KestraneMac/Models/TelephonyRecords.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QStringList>
#include <QVBoxLayout>

namespace KestraneMac {

QString ProjectArtifactRow::capitalizedWords(const QString& text)
{
    // The split keeps empty parts, so a double blank survives the join: "in  review" becomes "In
    // Review".
    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

QString ProjectArtifactRow::callerName(const Artifact& artifact, const std::vector<PhoneContact>& contacts)
{
    // A matching phone contact wins over the name stored with the call, so a renamed contact shows
    // its current name.
    if (const auto contact = CallContactPresentation::contact(artifact, contacts))
        return contact->name;
    return artifact.contactName ? artifact.contactName->trimmed() : QString();
}

KestraneActivityRow::Content ProjectArtifactRow::content(const Artifact& artifact,
                                                         const std::vector<PhoneContact>& contacts, bool selected,
                                                         bool showsDivider, const QLocale& locale,
                                                         const QTimeZone& timeZone)
{
    KestraneActivityRow::Content content;
    content.systemImage = ProjectArtifactPolicy::systemImage(artifact);
    content.title = artifact.title;
    // The status stands in only when no summary exists; a summary that is present but empty still
    // counts and leaves the line empty.
    if (artifact.processing && artifact.processing->summary)
        content.summary = *artifact.processing->summary;
    else
        content.summary = capitalizedWords(artifact.status);
    content.metadata =
        KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).mediumDateShortTime(artifact.displayDate());
    content.isSelected = selected;
    content.showsDivider = showsDivider;
    // Other kinds of meeting leave both avatar fields at their defaults and are told apart by
    // their symbol.
    if (artifact.type == QLatin1String("call_recording")) {
        content.avatarName = callerName(artifact, contacts);
        content.avatarLabel = QStringLiteral("Call contact");
    }
    return content;
}

ProjectArtifactRow::ProjectArtifactRow(const Artifact& artifact, const std::vector<PhoneContact>& contacts,
                                       bool selected, bool showsDivider, const QLocale& locale,
                                       const QTimeZone& timeZone, QWidget* parent)
    : ProjectArtifactRow(QStringLiteral("project.meeting.") + artifact.artifactId,
                         content(artifact, contacts, selected, showsDivider, locale, timeZone), nullptr, parent)
{
    setAccessibleName(artifact.title);
}

ProjectArtifactRow::ProjectArtifactRow(const QString& objectName, const KestraneActivityRow::Content& content,
                                       QWidget* trailing, QWidget* parent)
    : QAbstractButton(parent), m_row(new KestraneActivityRow(content, trailing, this))
{
    setObjectName(objectName);
    setAccessibleName(content.title);
    setFocusPolicy(Qt::StrongFocus);
    // As wide as the list, not as its longest line (a button would take its
    // whole text's width as its least), and as tall as its wrapped texts at
    // that width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The inner row covers the whole button, as the margins are 0, and would otherwise take the
    // clicks itself. The attribute holds for its children too, so a trailing widget is never
    // clicked on its own.
    m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
}

// QAbstractButton leaves painting pure virtual, so this body must exist even though it draws
// nothing.
void ProjectArtifactRow::paintEvent(QPaintEvent*)
{
    // The activity row draws everything, the selection included.
}

ProjectEmptyState::ProjectEmptyState(const QString& systemImage, const QString& title, const QString& detail,
                                     QWidget* parent)
    : QWidget(parent)
{
    // A default name; an owner may set its own after construction, as the meetings column does.
    setObjectName(QStringLiteral("project.empty"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addWidget(new KestraneEmptyState(systemImage, title, detail, this));
}

} // namespace KestraneMac
