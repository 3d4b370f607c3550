// SHA-256 of a large file read in blocks, against hashing the same file after
// reading it whole into memory.
#include "BenchSummary.h"

#include <KestraneFoundation/Hashing.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

// Writes a 256 MiB temporary file, times the streaming hash and then a read-all hash of it, and
// exits with 0 only if the two digests agree.
int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("large.bin");
    {
        // The inner scope closes the file, which flushes buffered writes, before it is read back.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, 'k');
        for (int i = 0; i < 256; ++i)
            f.write(block);
    }
    QElapsedTimer t;
    t.start();
    const auto streamed = KestraneFoundation::sha256HexOfFile(path);
    const double streamedMs = t.nsecsElapsed() / 1e6;

    t.restart();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray whole = f.readAll();
    // toHex() gives lower-case digits, so the streamed digest must be lower case too to match.
    const QString reference = QString::fromLatin1(QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex());
    const double wholeMs = t.nsecsElapsed() / 1e6;

    std::printf("file: 256 MiB\n");
    std::printf("streamed (1 MiB buffer):        %8.1f ms\n", streamedMs);
    std::printf("reference (whole file in RAM):  %8.1f ms, %lld bytes held\n", wholeMs, static_cast<long long>(whole.size()));
    // A streamed hash without a value is tested before it is dereferenced and counts as a
    // mismatch.
    std::printf("digests %s\n", streamed && *streamed == reference ? "match" : "DIFFER");
    BenchSummary::print("file_hash", streamedMs, wholeMs, "ms");
    return streamed && *streamed == reference ? 0 : 1;
}
