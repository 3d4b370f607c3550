#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace KestraneMac {

// Gathers a listing page after page, by one rule for every listing. It stops
// when a page says there is no more, when it gives no next cursor or an empty
// one, once itemCap items are gathered (counted after the page, so a last page
// is never cut), when a cursor repeats any cursor of this listing (a server
// that would send us back to an earlier page or round in a circle), and after
// a run of empty pages: a service may filter a page empty, so one empty page
// is not the end, but pages that keep coming empty with new cursors never
// reach one. A listing that keeps bringing items is never cut below the cap.
struct PagedListing {
    static constexpr std::size_t itemCap = 1000;
    static constexpr int emptyPagesInARow = 10;

    // hasMore is a plain flag on most pages; an optional one counts as false when absent.
    static bool saysMore(bool hasMore) { return hasMore; }
    static bool saysMore(const std::optional<bool>& hasMore) { return hasMore.value_or(false); }

    // fetch(cursor) answers one page; the first call has no cursor. Page is a
    // record with hasMore, cursor and the items under `items`. A failed page
    // fails the whole listing.
    template <class Page, class Item, class Fetch>
    static QCoro::Task<std::vector<Item>> collect(Fetch fetch, std::vector<Item> Page::*items)
    {
        std::vector<Item> result;
        std::optional<QString> cursor;
        QSet<QString> usedCursors;
        int emptyPages = 0;
        for (;;) {
            Page page = co_await fetch(cursor);
            auto& pageItems = page.*items;
            emptyPages = pageItems.empty() ? emptyPages + 1 : 0;
            result.insert(result.end(), std::make_move_iterator(pageItems.begin()), std::make_move_iterator(pageItems.end()));
            if (!saysMore(page.hasMore) || !page.cursor || page.cursor->isEmpty() || result.size() >= itemCap
                || usedCursors.contains(*page.cursor) || emptyPages >= emptyPagesInARow)
                co_return result;
            usedCursors.insert(*page.cursor);
            cursor = page.cursor;
        }
    }
};

} // namespace KestraneMac
