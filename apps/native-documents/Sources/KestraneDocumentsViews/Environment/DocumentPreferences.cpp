/*
 * Ties published values to the lifetime of their sources, sending a single changed() when a
 * destroyed source's entries go.
 */
#include <KestraneDocumentsViews/Environment/DocumentPreferences.h>

#include <algorithm>

namespace KestraneDocumentsViews {

void DocumentPreferences::watch(const QObject* source)
{
    // A source publishing under several keys is connected just once.
    if (!source || std::find(m_watched.begin(), m_watched.end(), source) != m_watched.end())
        return;
    m_watched.push_back(source);
    connect(source, &QObject::destroyed, this, [this, source] {
        std::erase(m_watched, source);
        bool removed = false;
        // removeSource() stands before the || so that short-circuiting can't skip the remaining
        // keys after the first removal.
        for (auto& [key, published] : m_published)
            removed = removeSource(published, source) || removed;
        if (removed)
            emit changed();
    });
}

bool DocumentPreferences::removeSource(std::vector<Published>& published, const QObject* source)
{
    return std::erase_if(published, [source](const Published& entry) { return entry.source == source; }) > 0;
}

} // namespace KestraneDocumentsViews
