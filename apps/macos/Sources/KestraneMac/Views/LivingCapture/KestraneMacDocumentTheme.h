#pragma once

#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

namespace KestraneMac {

// The documents package's palette drawn from the application's colour tokens;
// warning background, warning mark and editable tint take the palette's own
// derivations.
KestraneDocumentsViews::DocumentTheme kestraneMacDocumentTheme();

} // namespace KestraneMac
