/*
 * Turns a feed item into the content of an activity row and wraps that row in a checkable button.
 * The static functions work from their arguments alone, the current time, locale and time zone
 * included, so content() can be worked out without creating a widget. The constructor calls it
 * once and hands the result to m_row; no code here refreshes it afterwards, so the relative date
 * stays as it was at construction.
 */
#include <KestraneMac/Views/DesktopShell/DesktopArtifactRow.h>

#include <KestraneMac/Models/TelephonyRecords.h>
#include <KestraneMac/Views/Projects/ProjectArtifactRow.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QVBoxLayout>

namespace KestraneMac {

// An item without an artifact is a pending capture and gets the circling arrows. Artifact types
// are compared as strings, and one that matches none of the three falls back to the waveform.
QString DesktopArtifactRow::systemImage(const ArtifactListItem& item)
{
    const Artifact* artifact = item.artifact();
    if (!artifact)
        return QStringLiteral("arrow.triangle.2.circlepath");
    if (artifact->type == QLatin1String("call_recording"))
        return QStringLiteral("phone.fill");
    if (artifact->type == QLatin1String("photo"))
        return QStringLiteral("photo.fill");
    if (artifact->type == QLatin1String("note"))
        return QStringLiteral("note.text");
    return QStringLiteral("waveform");
}

// Relies on an item holding one of the two: without an artifact, the pending capture is
// dereferenced unchecked.
QDateTime DesktopArtifactRow::date(const ArtifactListItem& item)
{
    if (const Artifact* artifact = item.artifact())
        return artifact->displayDate();
    return item.pendingCapture()->createdAt.dateTime();
}

// The contacts matter only for a call recording, where they help find the caller's name. For other
// items avatarName keeps its default.
KestraneActivityRow::Content DesktopArtifactRow::content(const ArtifactListItem& item, bool selected,
                                                         bool showsDivider, const std::vector<PhoneContact>& contacts,
                                                         const QDateTime& now, const QLocale& locale,
                                                         const QTimeZone& timeZone)
{
    KestraneActivityRow::Content content;
    content.systemImage = systemImage(item);
    if (const Artifact* artifact = item.artifact()) {
        content.title = artifact->title;
        if (artifact->type == QLatin1String("call_recording"))
            content.avatarName = ProjectArtifactRow::callerName(*artifact, contacts);
    } else {
        content.title = item.pendingCapture()->title;
    }
    content.summary = item.status();
    content.metadata = KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).relativeDate(date(item), now);
    content.isSelected = selected;
    content.showsDivider = showsDivider;
    content.avatarLabel = QStringLiteral("Call contact");
    return content;
}

DesktopArtifactRow::DesktopArtifactRow(const ArtifactListItem& item, bool selected, bool showsDivider,
                                       const std::vector<PhoneContact>& contacts, const QDateTime& now,
                                       const QLocale& locale, const QTimeZone& timeZone, QWidget* parent)
    : QAbstractButton(parent)
    , m_row(new KestraneActivityRow(content(item, selected, showsDivider, contacts, now, locale, timeZone), nullptr, this))
{
    setObjectName(QStringLiteral("feed.row.") + item.id());
    setAccessibleName(m_row->content().title);
    // Checked is how the selected row reads to assistive technology.
    setCheckable(true);
    // Has to follow setCheckable(true), because Qt ignores setChecked() on a button that is not
    // checkable.
    setChecked(selected);
    setFocusPolicy(Qt::StrongFocus);
    // Lets presses fall through to the button, which the row covers completely.
    m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
}

void DesktopArtifactRow::paintEvent(QPaintEvent*)
{
    // The activity row draws everything, the selection included.
}

} // namespace KestraneMac
