#pragma once

#include <QSet>
#include <QString>

namespace KestraneDocuments {

// The photos field views already show inline: lower-cased tile ids and, for
// tiles of a media source, the source id. Values published below a reader
// combine by union.
struct DocumentInlinePhotoIDs {
    using Value = QSet<QString>;

    static Value defaultValue() { return {}; }
    static void reduce(Value& value, const Value& nextValue) { value.unite(nextValue); }
};

} // namespace KestraneDocuments
