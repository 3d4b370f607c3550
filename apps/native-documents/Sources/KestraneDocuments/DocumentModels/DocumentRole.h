/*
 * Tells the two documents of an artifact apart and gives them the strings "live_notes" and
 * "output" that stand for them in JSON.
 */
#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <array>
#include <utility>

namespace KestraneDocuments {

// Which document of an artifact.
enum class DocumentRole { liveNotes, output };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentRole> {
    using E = KestraneDocuments::DocumentRole;
    static constexpr std::array values{std::pair{E::liveNotes, "live_notes"}, std::pair{E::output, "output"}};
};
