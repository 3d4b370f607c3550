#pragma once

#include <QString>

namespace KestraneAssistantSkills {

// Unicode scalar values of a text: the unit of most skill limits.
qsizetype skillScalarCount(const QString& text);
// The first scalars of a text; a surrogate pair is never split.
QString skillScalarPrefix(const QString& text, qsizetype scalars);
// The first user-perceived characters of a text.
QString skillGraphemePrefix(const QString& text, qsizetype characters);

} // namespace KestraneAssistantSkills
