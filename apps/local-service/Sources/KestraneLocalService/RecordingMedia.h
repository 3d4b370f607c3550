#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace KestraneLocalService {

// A recording session's uploaded audio as one AAC-in-M4A file: the segment
// files, in their order, decoded and encoded again as 48 kHz mono. Nothing
// when no file is given, one of them cannot be decoded or none holds audio.
std::optional<QByteArray> recordingM4A(const QStringList& segmentFiles);
// Bytes of a mono 16-bit 48 kHz WAV file holding the samples.
QByteArray monoWAV(const QByteArray& pcm);

} // namespace KestraneLocalService
