/*
 * Decides what a tapped link does. The call operator asks resolve() first, which reports a known
 * person's index to the host; whatever resolve() does not handle goes to
 * KestraneExternalLink::open, which passes only allowed schemes to the desktop.
 */
#include "KestranePersonOpenURLAction.h"

#include <KestraneSupport/KestraneLog.h>

#include <QDesktopServices>

namespace KestraneMac {

namespace KestraneExternalLink {

bool isAllowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto");
}

bool open(const QUrl& url)
{
    if (!isAllowed(url)) {
        // Logs the scheme alone, so the rest of the address stays out of the log.
        qCInfo(KestraneLog::app(), "Link not opened; scheme=%s", qPrintable(url.scheme()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace KestraneExternalLink

KestranePersonOpenURLAction::KestranePersonOpenURLAction(QList<KestranePersonReference> people,
                                                         std::function<void(qsizetype)> onOpenPerson)
    : m_people(std::move(people)), m_onOpenPerson(std::move(onOpenPerson))
{
}

KestranePersonOpenURLAction::Result KestranePersonOpenURLAction::resolve(const QString& link) const
{
    const qsizetype colon = link.indexOf(QLatin1Char(':'));
    if (colon <= 0 || link.left(colon) != QLatin1String(KestranePersonLinker::scheme))
        return Result::systemAction;
    const auto id = KestranePersonLinker::personId(link);
    if (!id)
        return Result::systemAction;
    // The index refers to the list given at construction, and the first entry with the identifier
    // wins.
    for (qsizetype i = 0; i < m_people.size(); ++i) {
        if (m_people.at(i).personId == *id) {
            // Without a callback the link still counts as handled and goes no further.
            if (m_onOpenPerson)
                m_onOpenPerson(i);
            return Result::handled;
        }
    }
    // A person link with an unknown identifier also ends here; open() then refuses it, as its
    // scheme is not on the list.
    return Result::systemAction;
}

void KestranePersonOpenURLAction::operator()(const QString& link) const
{
    if (resolve(link) == Result::systemAction)
        KestraneExternalLink::open(QUrl(link));
}

} // namespace KestraneMac
