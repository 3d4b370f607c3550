#pragma once

#include <QString>

namespace KestraneFoundation {

// User-perceived characters (extended grapheme clusters) of a text: the unit
// of every length limit on titles and names.
qsizetype graphemeClusterCount(const QString& text);

} // namespace KestraneFoundation
