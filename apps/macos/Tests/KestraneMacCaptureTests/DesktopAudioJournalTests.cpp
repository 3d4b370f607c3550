/*
 * Checks the on-disk audio journal by driving it through real files in a temporary folder. A
 * capture appends PCM per source, markGap opens a gap at a stream time, connected closes it into a
 * byte range, and nextUpload and acknowledge work the ranges off. Times turn into offsets at 96
 * bytes per millisecond (48 kHz, 16-bit, mono), counted from the source's start. The tests look at
 * both the in-memory manifest and journal.json, since a reopened journal has nothing but its files
 * to go on.
 */
#include <KestraneMac/Capture/DesktopAudioJournal.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using KestraneMac::DesktopAudioJournal;
using KestraneMac::DesktopAudioJournalError;
using Range = KestraneMac::DesktopAudioJournal::Range;

namespace {

// Works on one temporary folder per instance, so two fixtures in the same test, like f and g
// below, share no files.
struct DesktopAudioJournalFixture {
    KestraneTestSupport::TemporaryFolder folder;
    QString live() const { return folder.filePath("LiveAudio"); }
    QByteArray manifestBytes() const
    {
        QFile file(folder.filePath("LiveAudio/journal.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A manifest that is replaced by a newly written file gets another inode, so an equal number
    // before and after a call shows that the call did not replace it. Comparing the bytes alone
    // would miss a rewrite with the same content.
    ino_t manifestInode() const
    {
        struct stat info {};
        ::stat(QFile::encodeName(folder.filePath("LiveAudio/journal.json")).constData(), &info);
        return info.st_ino;
    }
    // Each call builds a new journal over the same folder, so a second open meets the files the
    // first one left. The map gives each source's start in milliseconds.
    std::unique_ptr<DesktopAudioJournal> open(const QString& account, std::map<QString, std::int64_t> starts) const
    {
        return std::make_unique<DesktopAudioJournal>(folder.path(), account, starts);
    }
};

QByteArray desktopAudioJournalPCM(std::int64_t bytes, char fill = 1)
{
    return QByteArray(qsizetype(bytes), fill);
}

mode_t desktopAudioJournalMode(const QString& path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // The mask drops the file type bits, so folders and files can both be compared with plain
    // permission numbers.
    return info.st_mode & 0777;
}

} // namespace

TEST(DesktopAudioJournal, ANewJournalTreatsEverythingAsMissing)
{
    DesktopAudioJournalFixture f;
    auto journal = f.open("acc", {{"microphone", 1000}, {"system", 0}});
    // Compared byte for byte, so key order and the empty fields count too. Both gaps open at byte
    // 0 although the microphone starts at 1000 ms, because offsets are relative to each source's
    // own start.
    EXPECT_EQ(f.manifestBytes(),
              R"({"version":1,"sampleRate":48000,"accountID":"acc","startMilliseconds":{"microphone":1000,"system":0},)"
              R"("ranges":[],"openGaps":{"microphone":0,"system":0},"recoveredThrough":{}})");
    EXPECT_EQ(desktopAudioJournalMode(f.live()), 0700u);
    for (const char* name : {"journal.json", "microphone.pcm", "system.pcm"})
        EXPECT_EQ(desktopAudioJournalMode(QDir(f.live()).filePath(name)), 0600u) << name;
    EXPECT_EQ(journal->nextUpload(), std::nullopt);

    EXPECT_THROW(f.open("acc", {{"camera", 0}}), KestraneFoundation::CancellationError);
    EXPECT_THROW(journal->append("x", "camera"), KestraneFoundation::CancellationError);
}

// With a start of 1000 ms, connecting at 3000 closes the initial gap at (3000 - 1000) * 96 =
// 192000. A gap marked at 4000 opens at 288000, and connecting at 4500 ends it at 336000.
TEST(DesktopAudioJournal, GapsBecomeRangesAtTheirStreamTimes)
{
    DesktopAudioJournalFixture f;
    auto journal = f.open("acc", {{"microphone", 1000}});
    journal->append(desktopAudioJournalPCM(480000), "microphone");
    journal->connected("microphone", 3000);
    EXPECT_EQ(journal->manifest().ranges, (std::vector<Range>{{"microphone", 0, 192000}}));
    EXPECT_TRUE(journal->manifest().openGaps.empty());

    journal->markGap("microphone", 4000);
    EXPECT_EQ(journal->manifest().openGaps.at("microphone"), 288000);
    const ino_t before = f.manifestInode();
    journal->markGap("microphone", 4400); // later: the earlier offset stays, nothing is written
    EXPECT_EQ(journal->manifest().openGaps.at("microphone"), 288000);
    EXPECT_EQ(f.manifestInode(), before);
    journal->connected("microphone", 4500);
    EXPECT_EQ(journal->manifest().ranges, (std::vector<Range>{{"microphone", 0, 192000}, {"microphone", 288000, 336000}}));
    journal->connected("microphone", 9000); // no open gap: nothing happens
    EXPECT_EQ(journal->manifest().ranges.size(), 2u);

    // Beyond the written audio only what exists is queued; never a range twice.
    journal->markGap("microphone", 5000);
    journal->connected("microphone", 60000);
    // The gap opens at (5000 - 1000) * 96 = 384000. Connecting at 60000 would give an end far past
    // the file, so the range stops at the 480000 bytes appended.
    EXPECT_EQ(journal->manifest().ranges.back(), (Range{"microphone", 384000, 480000}));
    journal->markGap("microphone", 1500);
    journal->connected("microphone", 60000);
    EXPECT_EQ(journal->manifest().ranges.size(), 3u);
    EXPECT_EQ(KestraneFoundation::decodeJSONBytes<DesktopAudioJournal::Manifest>(f.manifestBytes()), journal->manifest());
}

// One upload carries at most 11520000 bytes, which is 120 seconds. The 30000000 bytes therefore
// leave in three parts starting at 500, 120500 and 240500 ms, and each part must be acknowledged
// before the next is offered.
TEST(DesktopAudioJournal, UploadsAreBoundedAndAcknowledgedInTurn)
{
    DesktopAudioJournalFixture f;
    auto journal = f.open("acc", {{"system", 500}});
    QByteArray audio(30000000, 0);
    // The pattern repeats every 256 bytes, so a part read from an offset that is wrong by fewer
    // bytes than that differs from the expected slice.
    for (qsizetype i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 7);
    journal->append(audio, "system");
    // 30000000 / 96 is 312500 ms of audio. Connecting 10 ms after its end again tests that the
    // range is cut at the written length.
    journal->connected("system", 500 + 30000000 / 96 + 10);
    std::int64_t expectedStart = 0;
    for (const std::int64_t size : {11520000, 11520000, 6960000}) {
        auto upload = journal->nextUpload();
        ASSERT_TRUE(upload);
        EXPECT_EQ(journal->nextUpload(), upload); // offered again until acknowledged
        EXPECT_EQ(upload->startByte, expectedStart);
        EXPECT_EQ(upload->startMilliseconds, 500 + expectedStart / 96);
        EXPECT_EQ(upload->pcm, audio.mid(expectedStart, size));
        journal->acknowledge(*upload);
        expectedStart += size;
    }
    EXPECT_EQ(journal->nextUpload(), std::nullopt);
    EXPECT_EQ(journal->manifest().recoveredThrough->at("system"), 30000000);

    // Appends still land at the end after those reads.
    journal->append(desktopAudioJournalPCM(96 * 100, 9), "system");
    EXPECT_EQ(QFile(QDir(f.live()).filePath("system.pcm")).size(), 30000000 + 9600);

    // A gap that opened before what was recovered starts after it.
    journal->markGap("system", 600);
    journal->connected("system", 500 + 30000000 / 96 + 100);
    // The gap at 600 ms would open at byte 9600, but everything up to 30000000 is already
    // recovered, so the range covers just the 9600 bytes appended since.
    EXPECT_EQ(journal->manifest().ranges, (std::vector<Range>{{"system", 30000000, 30009600}}));

    const ino_t before = f.manifestInode();
    // This upload does not match the queued range, so acknowledging it must neither remove the
    // range nor replace the manifest.
    journal->acknowledge({"system", 0, 12345, QByteArray(10, 0)});
    EXPECT_EQ(f.manifestInode(), before);
    EXPECT_EQ(journal->manifest().ranges.size(), 1u);
}

TEST(DesktopAudioJournal, ReopeningResumesOnlyForTheSameAccount)
{
    DesktopAudioJournalFixture f;
    {
        auto journal = f.open("acc", {{"microphone", 1000}});
        journal->append(desktopAudioJournalPCM(9600, 1), "microphone");
        journal->connected("microphone", 1050);
    }
    const QByteArray stored = f.manifestBytes();
    EXPECT_THROW(f.open("other", {{"microphone", 0}}), KestraneFoundation::CancellationError);
    EXPECT_EQ(f.manifestBytes(), stored);

    auto journal = f.open("acc", {{"microphone", 7777}});
    // The stored start wins over the 7777 passed in. Adopting the new value would shift the stream
    // time of all audio already in the file.
    EXPECT_EQ(journal->manifest().startMilliseconds.at("microphone"), 1000);
    EXPECT_EQ(journal->length("microphone"), 9600);
    journal->append(desktopAudioJournalPCM(96, 2), "microphone");
    QFile pcm(QDir(f.live()).filePath("microphone.pcm"));
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    EXPECT_EQ(pcm.readAll(), desktopAudioJournalPCM(9600, 1) + desktopAudioJournalPCM(96, 2));
    journal.reset();

    for (const char* changed : {R"("version":1)", R"("sampleRate":48000)"}) {
        QByteArray edited = stored;
        // The order of the replacements matters: 48000 holds no 1, so the first leaves it alone,
        // while swapping them would turn the 1 of 44100 into a 2.
        edited.replace(changed, QByteArray(changed).replace("1", "2").replace("48000", "44100"));
        QFile file(QDir(f.live()).filePath("journal.json"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(edited);
        file.close();
        EXPECT_THROW(f.open("acc", {{"microphone", 0}}), KestraneFoundation::CancellationError) << changed;
        EXPECT_EQ(f.manifestBytes(), edited);
    }
    QFile broken(QDir(f.live()).filePath("journal.json"));
    broken.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Valid JSON with the right version, rate and account but without the remaining fields is a
    // decoding error, told apart from the cancellation that a mismatch raises.
    broken.write(R"({"version":1,"sampleRate":48000,"accountID":"acc"})");
    broken.close();
    EXPECT_THROW(f.open("acc", {{"microphone", 0}}), KestraneFoundation::JSONDecodingError);
}

TEST(DesktopAudioJournal, FailuresAreToldApartByKind)
{
    DesktopAudioJournalFixture f;
    {
        auto journal = f.open("acc", {{"microphone", 0}, {"system", 0}});
        journal->append(desktopAudioJournalPCM(9600), "microphone");
        journal->connected("microphone", 100);
    }
    // The files as a long capture leaves them: sparse, so the test writes little.
    ASSERT_TRUE(QFile::resize(QDir(f.live()).filePath("system.pcm"), DesktopAudioJournal::maximumTotalBytes - 9600 - 10));
    // The manifest still queues bytes 0 to 9600 of the microphone, but the file now ends at 4800,
    // so reading the upload comes up short.
    ASSERT_TRUE(QFile::resize(QDir(f.live()).filePath("microphone.pcm"), 4800));
    auto journal = f.open("acc", {{"microphone", 0}, {"system", 0}});
    try {
        journal->nextUpload();
        ADD_FAILURE() << "read past the end of the file";
    } catch (const DesktopAudioJournalError& error) {
        EXPECT_EQ(error.kind(), DesktopAudioJournalError::Kind::corruptRead);
    }
    EXPECT_EQ(journal->manifest().ranges.size(), 1u); // stays queued

    // The files hold the maximum less 9600 + 10, plus 4800, so 4810 bytes are free. Filling them
    // exactly is allowed; the next single byte is refused, whichever source it belongs to.
    journal->append(desktopAudioJournalPCM(4800 + 10), "system"); // exactly 1 GiB in total
    try {
        journal->append(desktopAudioJournalPCM(1), "microphone");
        ADD_FAILURE() << "passed the size limit";
    } catch (const DesktopAudioJournalError& error) {
        EXPECT_EQ(error.kind(), DesktopAudioJournalError::Kind::outOfSpace);
    }
    EXPECT_EQ(QFile(QDir(f.live()).filePath("microphone.pcm")).size(), 4800);

    // A source file that cannot be created (its name leads into a missing folder).
    DesktopAudioJournalFixture g;
    QDir().mkpath(g.folder.filePath("LiveAudio"));
    // The link itself exists but points into a folder that does not, so creating the file through
    // it fails in the file system.
    ASSERT_TRUE(QFile::link(g.folder.filePath("missing/microphone.pcm"), g.folder.filePath("LiveAudio/microphone.pcm")));
    try {
        g.open("acc", {{"microphone", 0}});
        ADD_FAILURE() << "created a file in a missing folder";
    } catch (const DesktopAudioJournalError& error) {
        EXPECT_EQ(error.kind(), DesktopAudioJournalError::Kind::unknownWrite);
    }
}
