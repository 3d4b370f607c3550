#pragma once

#include "KestranePersonLinker.h"

#include <QUrl>

#include <functional>

namespace KestraneMac {

// Opening a link found in text the service wrote. Only web and mail links are
// handed to the desktop; any other scheme (a file, a script, a custom handler)
// is ignored, so generated text cannot start other programs.
namespace KestraneExternalLink {
bool isAllowed(const QUrl& url);
// Opens an allowed link with the desktop's handler; answers whether it did.
bool open(const QUrl& url);
} // namespace KestraneExternalLink

// What a text view does with a tapped link: person links open the person
// through the host; every other link goes to the desktop (see
// KestraneExternalLink).
class KestranePersonOpenURLAction {
public:
    enum class Result { handled, systemAction };

    // onOpenPerson receives the index in people of the person opened; none
    // means person links are drawn but do nothing when tapped.
    KestranePersonOpenURLAction(QList<KestranePersonReference> people,
                                std::function<void(qsizetype personIndex)> onOpenPerson);

    // The decision alone: calls onOpenPerson for a resolved person link.
    Result resolve(const QString& link) const;
    // Resolves, and hands what is not a person link to the desktop.
    void operator()(const QString& link) const;

private:
    QList<KestranePersonReference> m_people;
    std::function<void(qsizetype)> m_onOpenPerson;
};

} // namespace KestraneMac
