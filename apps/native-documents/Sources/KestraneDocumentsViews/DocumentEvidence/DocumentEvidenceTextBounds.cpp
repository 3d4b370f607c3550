/*
 * Moves an anchor's rectangle into an ancestor's coordinates by mapping its top-left corner and
 * keeping its size; a widget counts as inside itself.
 */
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceTextBounds.h>

namespace KestraneDocumentsViews {

std::optional<QRect> DocumentEvidenceTextBounds::Anchor::in(const QWidget* ancestor) const
{
    if (!widget || !ancestor || (widget != ancestor && !ancestor->isAncestorOf(widget)))
        return std::nullopt;
    return QRect(widget->mapTo(ancestor, bounds.topLeft()), bounds.size());
}

} // namespace KestraneDocumentsViews
