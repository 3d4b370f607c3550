#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace KestraneMac {

// Gathers a listing page after page. A listing stops when a page says there is
// no more, when it gives no next cursor, an empty one or one it gave before (a
// server that would otherwise send us back to the first page or round in a
// circle), once itemCap items are gathered (counted after the page, so a last
// page is never cut), or after maxPages requests (pages that keep coming empty).
struct PagedListing {
    static constexpr std::size_t itemCap = 1000;
    static constexpr int maxPages = 100;

    // fetch(cursor) answers one page; the first call has no cursor. Page is a
    // record with hasMore, cursor and the items under `items`. A failed page
    // fails the whole listing.
    template <class Page, class Item, class Fetch>
    static QCoro::Task<std::vector<Item>> collect(Fetch fetch, std::vector<Item> Page::*items)
    {
        std::vector<Item> result;
        std::optional<QString> cursor;
        QSet<QString> usedCursors;
        for (int pages = 1;; ++pages) {
            Page page = co_await fetch(cursor);
            auto& pageItems = page.*items;
            result.insert(result.end(), std::make_move_iterator(pageItems.begin()), std::make_move_iterator(pageItems.end()));
            if (!page.hasMore || !page.cursor || page.cursor->isEmpty() || result.size() >= itemCap || pages >= maxPages
                || usedCursors.contains(*page.cursor))
                co_return result;
            usedCursors.insert(*page.cursor);
            cursor = page.cursor;
        }
    }
};

} // namespace KestraneMac
