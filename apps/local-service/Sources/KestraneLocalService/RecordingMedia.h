#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace KestraneLocalService {

// A recording session's uploaded audio as one AAC-in-M4A file: the segment
// files, in their order, decoded and encoded again as 48 kHz mono. Nothing
// when no file is given or none of them decodes to any audio.
std::optional<QByteArray> recordingM4A(const QStringList& segmentFiles);

} // namespace KestraneLocalService
