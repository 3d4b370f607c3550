// The notes-column pieces: a row's kind, pill, date and label for each kind of
// item, the footer's status and sign-out, and the pictures of all four.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneMac/Views/ArtifactBrowser/ArtifactBrowserView.h>

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestranePlatform/LocalizedDateFormatter.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace ArtifactSidebarTests {

using namespace KestraneMac;
namespace Item = ArtifactSidebarItem;
using KestraneTestSupport::screenChild;
using Tone = KestraneStatusPill::Tone;

// The type goes into the id as well, so notes of different types differ in id. The timestamp is
// fixed at 14:05 UTC on 4 March 2026, which the date expectations below count on.
ArtifactListItem serverNote(const QString& type, const QString& status = QStringLiteral("ready"))
{
    Artifact artifact;
    artifact.artifactId = QStringLiteral("a-") + type;
    artifact.title = QStringLiteral("Budget review");
    artifact.type = type;
    artifact.status = status;
    artifact.timestamp = QStringLiteral("2026-03-04T14:05:00Z");
    return ArtifactListItem::remote(artifact);
}

// Builds a capture that is still on this machine. Its id is new on each call, while its creation
// time is fixed at 09:30 UTC on 7 March 2026 for the date expectations.
ArtifactListItem capture(CaptureMode mode, PendingCaptureStatus status)
{
    PendingCapture pending;
    pending.id = QUuid::createUuid();
    pending.title = QStringLiteral("Site walk");
    pending.mode = mode;
    pending.status = status;
    pending.createdAt = CaptureQueueDate::from(QDateTime(QDate(2026, 3, 7), QTime(9, 30), QTimeZone::utc()));
    return ArtifactListItem::pending(pending);
}

TEST(ArtifactSidebarRules, KindTitles)
{
    // For a capture the title comes from its mode, for a server note from its type. The type is
    // matched exactly: "call_recording" gives "Call", but "Call_Recording" falls through to
    // "Note", as do an unknown and an empty type.
    const std::vector<std::pair<ArtifactListItem, QString>> cases{
        {capture(CaptureMode::meeting, PendingCaptureStatus::queued), "Online meeting"},
        {capture(CaptureMode::inPerson, PendingCaptureStatus::queued), "In-person meeting"},
        {capture(CaptureMode::microphone, PendingCaptureStatus::queued), "Voice note"},
        {serverNote("call_recording"), "Call"},
        {serverNote("audio_recording"), "Audio capture"},
        {serverNote("video_recording"), "Video"},
        {serverNote("document"), "Document"},
        {serverNote("photo"), "Photo"},
        {serverNote("email"), "Email"},
        {serverNote("Call_Recording"), "Note"},
        {serverNote("note"), "Note"},
        {serverNote("text_message"), "Note"},
        {serverNote(""), "Note"},
    };
    // A capture has no artifact to name in the failure message, so it is reported by the word
    // "capture" alone.
    for (const auto& [item, title] : cases)
        EXPECT_EQ(Item::kindTitle(item), title) << (item.artifact() ? item.artifact()->type.toStdString() : "capture");
}

TEST(ArtifactSidebarRules, FailureAndPills)
{
    using Pill = Item::Pill;
    // A pill of nullopt means that the row has none, which is different from a pill with an empty
    // title.
    struct Case {
        const char* name;
        ArtifactListItem item;
        bool failed;
        std::optional<Pill> pill;
    };
    // The last two cases fix that a server note gets neither the failed mark nor a pill, even
    // where its status text reads "failed"; failure is a state of the capture queue here.
    const std::vector<Case> cases{
        {"a failed capture", capture(CaptureMode::microphone, PendingCaptureStatus::failed), true,
         Pill{"Needs attention", "exclamationmark.triangle.fill", Tone::warning}},
        {"an uploading capture", capture(CaptureMode::meeting, PendingCaptureStatus::uploading), false,
         Pill{"Uploading", "arrow.triangle.2.circlepath", Tone::neutral}},
        {"a processing capture", capture(CaptureMode::inPerson, PendingCaptureStatus::processing), false,
         Pill{"Generating notes", "arrow.triangle.2.circlepath", Tone::neutral}},
        {"a note whose status says failed", serverNote("audio_recording", "failed"), false, std::nullopt},
        {"a ready note", serverNote("audio_recording"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Item::isFailed(c.item), c.failed) << c.name;
        EXPECT_EQ(Item::pill(c.item), c.pill) << c.name;
    }
}

TEST(ArtifactSidebarRules, DatesLabelsAndTheFootersStatus)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // U+202F, the narrow no-break space that the US English format puts before AM and PM. It looks
    // like a plain space in a failure message but does not compare equal to one.
    const QString narrow = QString(QChar(0x202F));
    const ArtifactListItem note = serverNote("audio_recording");
    const ArtifactListItem pending = capture(CaptureMode::inPerson, PendingCaptureStatus::uploading);
    EXPECT_EQ(Item::dateText(note, us, QTimeZone::utc()), "Mar 4, 2:05" + narrow + "PM");
    // Berlin is one hour ahead of UTC in early March, so 14:05 becomes 15:05, and the German form
    // has a 24-hour clock with no AM or PM.
    EXPECT_EQ(Item::dateText(note, german, QTimeZone("Europe/Berlin")), QString::fromUtf8("4. März, 15:05"));
    // New York is still on winter time on 7 March 2026, five hours behind UTC, so 09:30 becomes
    // 4:30. Summer time starts there the next day, so moving the capture's date would change the
    // expected hour.
    EXPECT_EQ(Item::dateText(pending, us, QTimeZone("America/New_York")), "Mar 7, 4:30" + narrow + "AM");
    // Unreadable timestamps give the display date's distant past, formatted like any date.
    ArtifactListItem undated = serverNote("note");
    // std::get throws if the item holds the other alternative; serverNote builds a remote item, so
    // the Artifact is there to change.
    std::get<Artifact>(undated.value).timestamp = QStringLiteral("yesterday");
    // The expected text is made with the shared formatter from the note's own displayDate(), so
    // this pins the path that is taken and not the wording of the fallback date.
    EXPECT_EQ(Item::dateText(undated, us, QTimeZone::utc()),
              KestranePlatform::LocalizedDateFormatter::shared(us, QTimeZone::utc())
                  .abbreviatedMonthDayHourMinute(undated.artifact()->displayDate()));
    // Two empty texts would also pass the comparison above, so the text is checked for being there
    // at all.
    EXPECT_FALSE(Item::dateText(undated, us, QTimeZone::utc()).isEmpty());

    // The label is title, kind and state, joined by commas. An uploading capture ends with its
    // pill's title; the ready note, which has no pill, ends with "Ready".
    EXPECT_EQ(Item::accessibilityLabel(pending), "Site walk, In-person meeting, Uploading");
    EXPECT_EQ(Item::accessibilityLabel(note), "Budget review, Audio capture, Ready");

    // No status and an empty status are different: nullopt reads "Synced", while an empty string
    // is shown as it is, empty.
    const std::vector<std::pair<std::optional<QString>, QString>> statuses{
        {std::nullopt, "Synced"}, {QStringLiteral("Connecting\u2026"), QStringLiteral("Connecting\u2026")}, {QString(""), ""}};
    for (const auto& [status, shown] : statuses)
        EXPECT_EQ(SidebarAccountFooter::statusText(status), shown);
}

TEST(ArtifactSidebarViews, RowsFollowTheirItemAndTheFooterSignsOutEachTime)
{
    MacAppModelTestSupport::ModelHarness harness;
    // Cleared before the footer is built, so that it starts out with "Synced".
    harness.model->setArtifactReadStatus(std::nullopt);
    QWidget column;
    // The fixed width makes the wrapping of the long title below foreseeable: at 280 pixels it
    // needs more than the two lines a row gives it.
    column.setFixedWidth(280);
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SidebarBrandHeader(&column));
    // Locale and time zone are handed in, so the rows' dates and the saved pictures do not depend
    // on the settings of the machine that runs the test.
    const ArtifactSidebarRow::Seams seams{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};
    ArtifactListItem pending = capture(CaptureMode::inPerson, PendingCaptureStatus::uploading);
    auto* row = new ArtifactSidebarRow(pending, seams, &column);
    layout->addWidget(row);
    ArtifactListItem longNote = serverNote("call_recording");
    std::get<Artifact>(longNote.value).title =
        QStringLiteral("Quarterly planning with the regional site leads about the roof repairs, the budget, the "
                       "schedule for the summer and whatever else came up on the way");
    auto* second = new ArtifactSidebarRow(longNote, seams, &column);
    layout->addWidget(second);
    // The stretch takes the spare height of the column, so the rows are not pulled apart to fill
    // it.
    layout->addStretch(1);
    int signOuts = 0;
    // The task counts and finishes without suspending, and a QCoro task starts running when it is
    // called, so the count is already up when the call returns. The counter is captured by
    // reference and is declared before the footer.
    auto* footer = new SidebarAccountFooter(*harness.model, [&signOuts]() -> QCoro::Task<void> {
        ++signOuts;
        co_return;
    }, &column);
    layout->addWidget(footer);
    column.resize(280, 420);
    column.show();
    // Lets the layout and the first paint happen, since the line counts below are taken at the
    // title's real width.
    QApplication::processEvents();

    auto text = [&](QWidget* host, const char* name) { return screenChild<QLabel>(*host, QString::fromLatin1(name))->text(); };
    EXPECT_EQ(screenChild<KestraneTextLabel>(*row, QStringLiteral("sidebarRow.title"))->text(), "Site walk");
    EXPECT_EQ(text(row, "sidebarRow.kind"), "In-person meeting");
    EXPECT_EQ(row->accessibleName(), "Site walk, In-person meeting, Uploading");
    // The glyph is active while the capture is in progress; for the server note in the second row
    // it is at rest.
    EXPECT_TRUE(screenChild<KestraneWaveformGlyph>(*row, QStringLiteral("sidebarRow.glyph"))->isActive());
    ASSERT_TRUE(screenChild<KestraneStatusPill>(*row, QStringLiteral("sidebarRow.pill")));
    EXPECT_EQ(screenChild<KestraneStatusPill>(*row, QStringLiteral("sidebarRow.pill"))->title(), "Uploading");
    // A long title is cut after two lines; the meta line stays on one.
    auto* longTitle = screenChild<KestraneTextLabel>(*second, QStringLiteral("sidebarRow.title"));
    // lines() gives the text as it is broken at that width. Two lines, the last ending in U+2026,
    // show that the title was cut and not merely wrapped.
    EXPECT_EQ(longTitle->lines(longTitle->width()).size(), 2);
    EXPECT_TRUE(longTitle->lines(longTitle->width()).last().endsWith(QChar(0x2026)));
    // Looked up as a plain QWidget, so that a widget of any class under this name would be found.
    EXPECT_FALSE(screenChild<QWidget>(*second, QStringLiteral("sidebarRow.pill")));
    EXPECT_FALSE(screenChild<KestraneWaveformGlyph>(*second, QStringLiteral("sidebarRow.glyph"))->isActive());
    EXPECT_EQ(text(footer, "sidebar.footer.status"), "Synced");
    KestraneTestSupport::saveScreenImage(column, "sidebar-pieces.png");

    // The capture moves on and then fails; then its note replaces it.
    std::get<PendingCapture>(pending.value).status = PendingCaptureStatus::failed;
    row->setItem(pending);
    // The pill is looked up again after setItem, because the pointer from before need not be the
    // widget that the row shows now.
    auto* pill = screenChild<KestraneStatusPill>(*row, QStringLiteral("sidebarRow.pill"));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->title(), "Needs attention");
    EXPECT_EQ(pill->tone(), Tone::warning);
    KestraneTestSupport::saveScreenImage(column, "sidebar-pieces-failed.png");
    // The same row passes from a capture to a server note, so what belonged to the capture has to
    // go: the pill disappears and the glyph comes to rest.
    row->setItem(serverNote("audio_recording"));
    EXPECT_FALSE(screenChild<QWidget>(*row, QStringLiteral("sidebarRow.pill")));
    EXPECT_FALSE(screenChild<KestraneWaveformGlyph>(*row, QStringLiteral("sidebarRow.glyph"))->isActive());

    // The footer follows the model's read status, and every Sign Out signs out.
    harness.model->setArtifactReadStatus(QStringLiteral("Connecting\u2026"));
    // Read straight after the model is set, with no events processed in between, so the footer has
    // to take the change over at once.
    EXPECT_EQ(text(footer, "sidebar.footer.status"), QStringLiteral("Connecting\u2026"));
    // A null QString still counts as a status that is present, so the footer goes blank and does
    // not fall back to "Synced".
    harness.model->setArtifactReadStatus(QString());
    EXPECT_EQ(text(footer, "sidebar.footer.status"), "");
    auto* account = screenChild<QToolButton>(*footer, QStringLiteral("sidebar.footer.account"));
    EXPECT_EQ(account->toolTip(), "Account options");
    // The action is searched for under the menu, so it has to be the menu's child, directly or
    // further down.
    QAction* signOut = account->menu()->findChild<QAction*>(QStringLiteral("sidebar.footer.signOut"));
    ASSERT_TRUE(signOut);
    EXPECT_EQ(signOut->text(), "Sign Out");
    // Triggered twice because QAction::trigger does nothing on a disabled action: a footer that
    // switched the action off after the first sign-out would leave the count at 1.
    signOut->trigger();
    signOut->trigger();
    EXPECT_EQ(signOuts, 2);
    EXPECT_TRUE(signOut->isEnabled());
}

TEST(ArtifactSidebarViews, TheEmptyStateWrapsItsDetailAndIsNeverCut)
{
    SidebarEmptyState empty;
    // Narrow enough that the detail cannot fit on one line, which the check for at least two lines
    // needs.
    empty.setFixedWidth(240);
    empty.show();
    QApplication::processEvents();
    auto* detail = screenChild<KestraneTextLabel>(empty, QStringLiteral("sidebar.empty.detail"));
    ASSERT_TRUE(detail);
    const QStringList lines = detail->lines(detail->width());
    EXPECT_GE(lines.size(), 2);
    // Joining the lines with spaces has to give back the full sentence, so neither a dropped word
    // nor an ellipsis can slip through.
    EXPECT_EQ(lines.join(QLatin1Char(' ')), "Record a meeting or voice note to create your first note.");
    // Having all the lines is not enough; the label must also be tall enough at its width to draw
    // them.
    EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
    KestraneTestSupport::saveScreenImage(empty, "sidebar-empty.png");
}

} // namespace ArtifactSidebarTests
