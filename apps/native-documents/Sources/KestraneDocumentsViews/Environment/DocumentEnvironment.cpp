/*
 * Derives an environment copy with its own fresh preference collector, leaving the original's
 * collector in place.
 */
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

namespace KestraneDocumentsViews {

DocumentEnvironment DocumentEnvironment::collectingPreferences() const
{
    DocumentEnvironment copy = *this;
    copy.preferences = std::make_shared<DocumentPreferences>();
    return copy;
}

} // namespace KestraneDocumentsViews
