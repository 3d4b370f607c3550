/*
 * Exercises LiveTranscriptDrawer as a real widget: the tests set its status, recording flag and
 * segments, then read the result back through child widgets found by object name. One test runs
 * without segments and checks the empty state and the status chip; the other supplies segments and
 * checks how they are grouped, attributed and coloured. The object names and dynamic properties
 * read here (symbolName, blockID, speakerColor) are a contract with the widget, so renaming one
 * there breaks these tests.
 */
#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneTheme.h>
#include <KestraneMac/Views/Capture/LiveTranscriptDrawer.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using KestraneMac::ArtifactTranscriptSegment;
using KestraneMac::LiveMeetingTranscriptionStatus;
using KestraneMac::LiveTranscriptDrawer;

// The label depends on the speaker ID alone: "me" becomes "You" and any other ID becomes "Speaker
// 1". Two different remote IDs would therefore carry the same label.
ArtifactTranscriptSegment transcriptDrawerSegment(QString id, QString speaker, QString source, QString text,
                                                  std::optional<double> score)
{
    ArtifactTranscriptSegment segment;
    segment.segmentId = id;
    segment.speakerId = speaker;
    segment.speakerLabel = speaker == "me" ? QStringLiteral("You") : QStringLiteral("Speaker 1");
    segment.source = source;
    segment.text = text;
    segment.attributionScore = score;
    segment.attributionMethod = "voice";
    return segment;
}

// A label that isn't found yields "<missing>" instead of a null dereference, so the comparison
// fails with a readable value and the test goes on.
QString transcriptDrawerText(LiveTranscriptDrawer& drawer, const char* name)
{
    auto* label = drawer.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Writes beside the test executable, whatever the working directory is, and a later run replaces
// the picture of the same name.
void transcriptDrawerSave(LiveTranscriptDrawer& drawer, const QString& name)
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    drawer.grab().save(path);
    std::cout << "Drawer written to " << path.toStdString() << std::endl;
}

TEST(LiveTranscriptDrawerTests, EmptyStatesAndStatusChip)
{
    // A null chip means the status chip must be hidden; otherwise it is the text the chip must
    // show.
    struct Case {
        std::optional<LiveMeetingTranscriptionStatus> status;
        bool recording;
        const char* symbol;
        const char* title;
        const char* chip;
    };
    // The two degraded rows differ only in the recording flag: the empty title stays the same, but
    // the chip appears only while recording.
    const Case cases[] = {
        {std::nullopt, false, "text.bubble", "Transcript", nullptr},
        {LiveMeetingTranscriptionStatus::connecting, true, "text.bubble", "Listening", "Listening"},
        {LiveMeetingTranscriptionStatus::live, true, "text.bubble", "Listening", "Listening"},
        {LiveMeetingTranscriptionStatus::degraded, true, "exclamationmark.bubble", "Live transcription unavailable",
         "One track reconnecting"},
        {LiveMeetingTranscriptionStatus::degraded, false, "exclamationmark.bubble", "Live transcription unavailable",
         nullptr},
        {LiveMeetingTranscriptionStatus::unavailable, true, "exclamationmark.bubble", "Live transcription unavailable",
         "Unavailable"},
    };
    for (const Case& c : cases) {
        // A new drawer for each row keeps the status of one row from affecting the next.
        LiveTranscriptDrawer drawer;
        drawer.resize(320, 260);
        drawer.setStatus(c.status);
        drawer.setRecording(c.recording);
        // isVisible() is true only once the parents are shown too, so without this the chip check
        // would fail for the rows that expect a chip.
        drawer.show();
        SCOPED_TRACE(c.title);
        EXPECT_EQ(transcriptDrawerText(drawer, "liveTranscriptDrawer.title"), "Live transcript");
        auto* symbol = drawer.findChild<QLabel*>(QStringLiteral("liveTranscriptDrawer.emptySymbol"));
        ASSERT_TRUE(symbol);
        EXPECT_EQ(symbol->property("symbolName").toString(), c.symbol);
        EXPECT_EQ(transcriptDrawerText(drawer, "liveTranscriptDrawer.emptyTitle"), c.title);
        // Compares the widget with the function that supplies its text, so this proves only that
        // the two agree.
        EXPECT_EQ(transcriptDrawerText(drawer, "liveTranscriptDrawer.emptyDetail"),
                  LiveTranscriptDrawer::emptyState(c.status, c.recording).detail);
        auto* chip = drawer.findChild<QWidget*>(QStringLiteral("liveTranscriptDrawer.statusChip"));
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->isVisible(), c.chip != nullptr);
        if (c.chip) {
            EXPECT_EQ(transcriptDrawerText(drawer, "liveTranscriptDrawer.statusText"), c.chip);
        }
    }
    // Two literal texts pin the wording itself, which the comparison in the loop can't do.
    EXPECT_EQ(LiveTranscriptDrawer::emptyState(std::nullopt, false).detail,
              "Start capture to begin the meeting transcript.");
    EXPECT_EQ(LiveTranscriptDrawer::emptyState(LiveMeetingTranscriptionStatus::live, true).detail,
              "Live text will appear here as it becomes available.");
}

// Segments take precedence over the unavailable status: the lines replace the empty state, while
// the chip still reports the trouble.
TEST(LiveTranscriptDrawerTests, SegmentsShowAsSpeakerLinesEvenWhenUnavailable)
{
    KestraneMac::KestraneTheme::install();
    LiveTranscriptDrawer drawer;
    drawer.resize(340, 300);
    drawer.setRecording(true);
    drawer.setStatus(LiveMeetingTranscriptionStatus::unavailable);
    // Segments 1 and 2 share speaker, source and score and become one line; segment 3 changes the
    // speaker and starts another. Three segments thus give two lines.
    drawer.setSegments({transcriptDrawerSegment("1", "S1", "system", "Let us start.", 0.874),
                        transcriptDrawerSegment("2", "S1", "system", "The budget first.", 0.874),
                        transcriptDrawerSegment("3", "me", "microphone",
                                                "Sounds good, I have the numbers from last quarter ready to share.",
                                                0.2)});
    drawer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawer));

    // The empty state must be absent from the widget tree, not merely hidden, since findChild also
    // finds hidden children.
    EXPECT_EQ(drawer.findChild<QWidget*>(QStringLiteral("liveTranscriptDrawer.emptyState")), nullptr);
    EXPECT_EQ(transcriptDrawerText(drawer, "liveTranscriptDrawer.statusText"), "Unavailable");
    const auto lines = drawer.findChildren<QWidget*>(QStringLiteral("liveTranscriptDrawer.line"));
    ASSERT_EQ(lines.size(), 2);
    // A merged line keeps the ID of its first segment, and its accessible name joins both texts.
    // The score 0.874 is spoken as 87%.
    EXPECT_EQ(lines[0]->property("blockID").toString(), "1");
    EXPECT_EQ(lines[0]->accessibleName(), "Speaker 1. 87% likely. Let us start. The budget first.");
    EXPECT_EQ(lines[0]->findChild<QLabel*>(QStringLiteral("liveTranscriptDrawer.text"))->text(),
              "Let us start. The budget first.");
    // Segment 3 scores only 0.2, yet its line reads "Confirmed" and not a percentage.
    EXPECT_EQ(lines[1]->findChild<QLabel*>(QStringLiteral("liveTranscriptDrawer.attribution"))->text(), "Confirmed");
    EXPECT_EQ(lines[1]->findChild<QWidget*>(QStringLiteral("liveTranscriptDrawer.speakerDot"))
                  ->property("speakerColor")
                  .value<QColor>(),
              KestraneMac::KestraneColor::interactiveQuiet());
    EXPECT_EQ(lines[0]->findChild<QWidget*>(QStringLiteral("liveTranscriptDrawer.speakerDot"))
                  ->property("speakerColor")
                  .value<QColor>(),
              KestraneMac::KestraneColor::recording());
    EXPECT_EQ(drawer.accessibleName(), "Live meeting transcript");
    transcriptDrawerSave(drawer, QStringLiteral("live-transcript-drawer.png"));

    // Recording is still on here, a combination with no status that the table in the first test
    // doesn't have. Only a picture is taken of it.
    drawer.setSegments({});
    drawer.setStatus(std::nullopt);
    transcriptDrawerSave(drawer, QStringLiteral("live-transcript-drawer-empty.png"));
}

} // namespace
