/*
 * Turns the text of a draft into the title to store, comparing normalised forms so that extra
 * spaces alone yield no rename.
 */
#include <KestraneDocuments/DocumentPresentation/DocumentTitleDraft.h>

#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

namespace KestraneDocuments {

std::optional<QString> DocumentTitleDraft::renamed() const
{
    const QString title = DocumentPresentation::renamedItemTitle(text);
    if (title.isEmpty() || title == DocumentPresentation::renamedItemTitle(original))
        return std::nullopt;
    return title;
}

} // namespace KestraneDocuments
