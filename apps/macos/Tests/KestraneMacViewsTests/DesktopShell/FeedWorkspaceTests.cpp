// The notes feed without living captures: the search query, the rows and the
// row's texts as tables, then the column and the workspace driven by object
// name over the application model and a real document domain against a
// loopback service, in US English in Berlin, with a gallery.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneDesignSystem/KestraneFilterChip.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Models/TelephonyRecords.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/DesktopShell/DesktopArtifactRow.h>
#include <KestraneMac/Views/DesktopShell/FeedWorkspace.h>
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedColumn.h>

#include <KestraneMacTestSupport/ArtifactSearchTestSupport.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using KestraneMac::Artifact;
using KestraneMac::ArtifactFilter;
using KestraneMac::ArtifactListItem;
using KestraneMac::ArtifactQuery;
using KestraneMac::DesktopArtifactRow;
using KestraneMac::FeedColumn;
using KestraneMac::FeedWorkspace;
using KestraneMac::PendingCapture;
using KestraneMac::PendingCaptureStatus;
using KestraneTestSupport::ScriptedResponse;
using MacAppModelTestSupport::artifactListPage;
using MacAppModelTestSupport::itemIDs;
using KestraneTestSupport::runTask;

// Locale, zone and clock are fixed so that the relative dates below read the same on any machine.
// They go straight into the row rules and, through the fixture's seams, into the rows on screen.
const QLocale feedLocale(QLocale::English, QLocale::UnitedStates);
const QTimeZone feedZone("Europe/Berlin");
// Friday 20 March 2026, 13:00 in Berlin.
const QDateTime feedNow(QDate(2026, 3, 20), QTime(12, 0), QTimeZone::utc());

// The default timestamp lies exactly 24 hours before feedNow, which is why rows built without one
// are expected to read "yesterday". Tests that depend on order or age pass their own.
Artifact feedArtifact(const QString& id, const QString& type, const QString& title,
                      const QString& timestamp = QStringLiteral("2026-03-19T12:00:00Z"))
{
    Artifact artifact = MacAppModelTestSupport::modelArtifact(id, type, timestamp);
    artifact.title = title;
    return artifact;
}

// Dated three hours before feedNow, 09:00 UTC on 20 March. That gives the "3 hours ago" of the row
// table and puts a capture ahead of notes with the default date, but behind a note from 10:00 UTC.
PendingCapture desktopFeedPending(const QString& title, PendingCaptureStatus status = PendingCaptureStatus::uploading)
{
    return MacAppModelTestSupport::pendingCapture(title, status, feedNow.addSecs(-3 * 3600));
}


} // namespace

// ---- Rules

TEST(FeedColumnRules, TheSearchQueryIsTrimmedCutTo200CharactersAndCarriesTheKind)
{
    // Both samples take two UTF-16 units for one visible character, so a cut that counted QString
    // units would fail on them. 201 emoji are 402 units and must come out as 200 emoji, 400 units.
    // 199 letters plus the accented e are 201 units but 200 characters, so the accent stays and
    // only the "b" after it goes.
    const QString emoji = QString::fromUtf8("\U0001F4DE");
    const QString accented = QStringLiteral("e") + QChar(0x0301);
    // The filter reaches the service through two different fields: captures and calls set
    // noteKind, photos sets type, and the unfiltered list sets neither. An empty brace in a case
    // means the field must be absent, not an empty string.
    const struct {
        const char* name;
        QString text;
        ArtifactFilter filter;
        QString search;
        std::optional<QString> noteKind;
        std::optional<QString> type;
    } cases[] = {
        {"trimmed of blanks and line breaks", QStringLiteral("  north yard \n\t"), ArtifactFilter::all, "north yard", {}, {}},
        {"only blanks is empty", QStringLiteral(" \n \u2003"), ArtifactFilter::all, "", {}, {}},
        {"inner blanks stay", QStringLiteral("a  b"), ArtifactFilter::all, "a  b", {}, {}},
        {"cut to 200", QString(250, QLatin1Char('x')), ArtifactFilter::all, QString(200, QLatin1Char('x')), {}, {}},
        {"200 exactly", QString(200, QLatin1Char('y')), ArtifactFilter::all, QString(200, QLatin1Char('y')), {}, {}},
        {"trimmed before it is cut", QString(5, QLatin1Char(' ')) + QString(200, QLatin1Char('z')) + QStringLiteral("tail"),
         ArtifactFilter::all, QString(200, QLatin1Char('z')), {}, {}},
        {"a pair of surrogates is one character", emoji.repeated(201), ArtifactFilter::all, emoji.repeated(200), {}, {}},
        {"an accent stays on its letter", QString(199, QLatin1Char('a')) + accented + QStringLiteral("b"),
         ArtifactFilter::all, QString(199, QLatin1Char('a')) + accented, {}, {}},
        {"captures", QStringLiteral("yard"), ArtifactFilter::captures, "yard", QStringLiteral("captures"), {}},
        {"calls", QStringLiteral("yard"), ArtifactFilter::calls, "yard", QStringLiteral("calls"), {}},
        {"photos", QStringLiteral("yard"), ArtifactFilter::photos, "yard", {}, QStringLiteral("photo")},
        {"the kind without a text", QString(), ArtifactFilter::calls, "", QStringLiteral("calls"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ArtifactQuery query = FeedColumn::searchQuery(c.text, c.filter);
        EXPECT_EQ(query.search, c.search);
        EXPECT_EQ(query.noteKind, c.noteKind);
        EXPECT_EQ(query.type, c.type);
        // A feed search must not narrow by anything but text and kind, so the remaining fields of
        // the query are expected to stay unset in each case.
        EXPECT_FALSE(query.actionDefinitionID || query.projectID || query.reportingDateFrom || query.reportingDateTo);
    }
}

// The rule under test has one path to the service's rows: the text is not blank, the answer's
// query equals the one built from the current text and filter, and the answer is neither cached
// nor failed. When any of these does not hold, the rows come from the local list, matched by text
// and kind.
TEST(FeedColumnRules, RowsComeFromTheServiceOnlyOnceItAnsweredTheQueryInForce)
{
    // One capture carries the word searched for and one does not, so a result shows both that
    // captures are matched by title and that they disappear once the service's answer is used.
    const PendingCapture yardCapture = desktopFeedPending(QStringLiteral("Yard walk"));
    const PendingCapture otherCapture = desktopFeedPending(QStringLiteral("Budget"));
    const Artifact yardNote = feedArtifact("n-yard", "note", "North yard");
    const Artifact yardCall = feedArtifact("c-yard", "call_recording", "Call about the yard");
    const Artifact budget = feedArtifact("n-budget", "audio_recording", "Budget review");
    // Left out of the local list on purpose: "p-yard" in a result can have come only from the
    // service's answer. The call is in both, so it proves nothing about the source by itself.
    const Artifact photo = feedArtifact("p-yard", "photo", "Yard photo");
    const std::vector<ArtifactListItem> list = {
        ArtifactListItem::pending(yardCapture), ArtifactListItem::pending(otherCapture), ArtifactListItem::remote(yardNote),
        ArtifactListItem::remote(yardCall),     ArtifactListItem::remote(budget),
    };
    // The ids of captures are taken from the list item instead of being written out, since the
    // item derives them from the capture.
    const QString yardCaptureID = ArtifactListItem::pending(yardCapture).id();
    const QString otherCaptureID = ArtifactListItem::pending(otherCapture).id();
    // The service found notes the model does not hold, in its own order.
    const std::vector<Artifact> found = {photo, feedArtifact("n-far", "note", "Far yard"), yardCall};
    const ArtifactQuery yard = FeedColumn::searchQuery(QStringLiteral("yard"), ArtifactFilter::all);
    // 4 letters and 196 blanks fill the first 200 characters, and ".walk" follows as characters
    // 201 to 205. The query is therefore cut to "yard" plus blanks, and trimming leaves "yard",
    // which two notes match. The capture "Yard walk" is compared with the uncut text and does not
    // match.
    const QString longText = QStringLiteral("yard") + QString(196, QLatin1Char(' ')) + QStringLiteral(".") + QStringLiteral("walk");
    using Answer = FeedColumn::SearchAnswer;
    // An answer points at the vector of found notes and does not own it, so that vector has to
    // outlive the table. The two optional flags after the query mark cached results and a failed
    // search, in that order. No answer at all stands for a column that has no search controller
    // yet.
    const struct {
        const char* name;
        QString text;
        ArtifactFilter filter;
        std::optional<Answer> answer;
        QStringList ids;
    } cases[] = {
        {"no text: the model's list as it is", QString(), ArtifactFilter::all, Answer{&found, yard},
         {yardCaptureID, otherCaptureID, "n-yard", "c-yard", "n-budget"}},
        {"blanks only count as no text", QStringLiteral(" \n "), ArtifactFilter::all, std::nullopt,
         {yardCaptureID, otherCaptureID, "n-yard", "c-yard", "n-budget"}},
        {"no controller: local matches, captures by title", QStringLiteral(" YARD "), ArtifactFilter::all, std::nullopt,
         {yardCaptureID, "n-yard", "c-yard"}},
        {"the service's answer, without captures", QStringLiteral("yard"), ArtifactFilter::all, Answer{&found, yard},
         {"p-yard", "n-far", "c-yard"}},
        {"the answer narrowed by the kind", QStringLiteral("yard"), ArtifactFilter::photos,
         Answer{&found, FeedColumn::searchQuery(QStringLiteral("yard"), ArtifactFilter::photos)}, {"p-yard"}},
        {"an answer to an older query", QStringLiteral("yard"), ArtifactFilter::all,
         Answer{&found, FeedColumn::searchQuery(QStringLiteral("yar"), ArtifactFilter::all)},
         {yardCaptureID, "n-yard", "c-yard"}},
        {"an answer to another kind", QStringLiteral("yard"), ArtifactFilter::calls, Answer{&found, yard},
         {yardCaptureID, "c-yard"}},
        {"cached results", QStringLiteral("yard"), ArtifactFilter::all, Answer{&found, yard, true},
         {yardCaptureID, "n-yard", "c-yard"}},
        {"a failed search", QStringLiteral("yard"), ArtifactFilter::all, Answer{&found, yard, false, true},
         {yardCaptureID, "n-yard", "c-yard"}},
        {"accents are ignored", QString::fromUtf8("Yárd"), ArtifactFilter::all, std::nullopt,
         {yardCaptureID, "n-yard", "c-yard"}},
        // Past 200 characters the notes match by the first 200 (which end in
        // blanks, trimmed away by the search), the captures by the whole text.
        {"a text longer than 200", longText, ArtifactFilter::all, std::nullopt, {"n-yard", "c-yard"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison includes the order. Service results have to keep the service's order
        // (photo, far note, call), and local matches the order of the list. With the calls filter
        // and an answer for another kind, the note is dropped for its kind while the capture
        // stays, as it is matched by title.
        EXPECT_EQ(itemIDs(FeedColumn::items(list, c.text, c.filter, c.answer)), c.ids);
    }
}

TEST(DesktopArtifactRowRules, SymbolsTitlesStatusesCallersAndRelativeDates)
{
    KestraneMac::PhoneContact dana;
    dana.contactId = QStringLiteral("contact-dana");
    dana.name = QStringLiteral("Dana Whitfield");
    dana.phoneNumber = QStringLiteral("+15550100");
    const std::vector<KestraneMac::PhoneContact> contacts = {dana};

    // The id of a saved contact wins over the name stored on the call: the row must show "Dana
    // Whitfield", not "Someone else".
    Artifact savedCaller = feedArtifact("c1", "call_recording", "Call");
    savedCaller.contactId = QStringLiteral("contact-dana");
    savedCaller.contactName = QStringLiteral("Someone else");
    // Has no contact id, so the name on the call is used, with the blanks and the line break
    // around it trimmed.
    Artifact namedCaller = feedArtifact("c2", "call_recording", "Call");
    namedCaller.contactName = QStringLiteral("  Marcus Ortega\n");
    // A call with no known caller still gets an avatar, with an empty name. That differs from the
    // notes and captures in the table, whose avatar is absent altogether, and the optional in the
    // table keeps the two apart.
    Artifact unknownCaller = feedArtifact("c3", "call_recording", "Call");
    // With neither date readable the row falls back to a date in year 1, and 2026 minus 1 gives
    // the "2,025 years ago" of the table, with the comma of the US locale. The type "document"
    // also shows that a kind without a symbol of its own gets the waveform.
    Artifact unreadable = feedArtifact("u1", "document", "Plan", QStringLiteral("not a date"));
    unreadable.createdAt = QStringLiteral("also not a date");
    // 30 seconds before feedNow. The mixed case of the status below checks that each word is
    // capitalised anew: "IN review" becomes "In Review".
    Artifact inReview = feedArtifact("r1", "video_recording", "Walkthrough", QStringLiteral("2026-03-20T11:59:30Z"));
    inReview.status = QStringLiteral("IN review");

    const struct {
        const char* name;
        ArtifactListItem item;
        QString symbol;
        QString title;
        QString summary;
        QString metadata;
        std::optional<QString> avatar;
    } cases[] = {
        {"a capture still uploading", ArtifactListItem::pending(desktopFeedPending("Site walk")), "arrow.triangle.2.circlepath",
         "Site walk", "Uploading", "3 hours ago", std::nullopt},
        {"a capture that needs attention", ArtifactListItem::pending(desktopFeedPending("Lost", PendingCaptureStatus::failed)),
         "arrow.triangle.2.circlepath", "Lost", "Needs attention", "3 hours ago", std::nullopt},
        {"a note from yesterday", ArtifactListItem::remote(feedArtifact("n1", "note", "Notes")), "note.text", "Notes",
         "Ready", "yesterday", std::nullopt},
        {"a photo three weeks old", ArtifactListItem::remote(feedArtifact("p1", "photo", "Crane", "2026-02-27T12:00:00Z")),
         "photo.fill", "Crane", "Ready", "3 weeks ago", std::nullopt},
        {"an audio recording", ArtifactListItem::remote(feedArtifact("a1", "audio_recording", "Standup")), "waveform",
         "Standup", "Ready", "yesterday", std::nullopt},
        {"a video with a status of two words", ArtifactListItem::remote(inReview), "waveform", "Walkthrough", "In Review",
         "30 seconds ago", std::nullopt},
        {"a call of a saved contact", ArtifactListItem::remote(savedCaller), "phone.fill", "Call", "Ready", "yesterday",
         QStringLiteral("Dana Whitfield")},
        {"a call naming its caller", ArtifactListItem::remote(namedCaller), "phone.fill", "Call", "Ready", "yesterday",
         QStringLiteral("Marcus Ortega")},
        {"a call of nobody known", ArtifactListItem::remote(unknownCaller), "phone.fill", "Call", "Ready", "yesterday",
         QString()},
        {"dates that cannot be read", ArtifactListItem::remote(unreadable), "waveform", "Plan", "Ready", "2,025 years ago",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two flags are passed as selected and without a divider, and have to come back
        // unchanged below. The photo's 27 February is 21 days before feedNow, hence "3 weeks ago".
        const auto content = DesktopArtifactRow::content(c.item, true, false, contacts, feedNow, feedLocale, feedZone);
        EXPECT_EQ(content.systemImage, c.symbol);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.summary, c.summary);
        EXPECT_EQ(content.metadata, c.metadata);
        EXPECT_EQ(content.avatarName, c.avatar);
        // The label is the same for every item, including those that have no avatar to put it on.
        EXPECT_EQ(content.avatarLabel, QStringLiteral("Call contact"));
        EXPECT_TRUE(content.isSelected);
        EXPECT_FALSE(content.showsDivider);
        // Holds for the failed capture too: "Needs attention" is told by the summary alone, and
        // the row is not styled as destructive.
        EXPECT_FALSE(content.isDestructive);
    }
}

TEST(FeedWorkspaceRules, TheCapturesOwnWorkspaceOnlyWhileSelectedAndRecording)
{
    // The full truth table of the two inputs. Selection without a recording and a recording
    // without selection both leave the pane to the note.
    const struct {
        bool selected;
        bool recording;
        FeedWorkspace::Detail detail;
    } cases[] = {
        {true, true, FeedWorkspace::Detail::liveCapture},
        {true, false, FeedWorkspace::Detail::artifact},
        {false, true, FeedWorkspace::Detail::artifact},
        {false, false, FeedWorkspace::Detail::artifact},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedWorkspace::detail(c.selected, c.recording), c.detail) << c.selected << c.recording;
}

// ---- The column and the workspace

namespace {

// Runs the real workspace over a real model and document domain, with the loopback server in place
// of the service. A test fills the model, sets the answer if it needs one, calls show() and then
// finds widgets by object name. The order of the members matters: the server's address is needed
// to build the harness, and the domain pointer is filled in while the harness is built.
class FeedWorkspaceTest : public ::testing::Test {
protected:
    FeedWorkspaceTest()
        : harness(server.baseURL(), [this](KestraneMac::MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness& made) {
            domain = MacAppModelTestSupport::useRealDocumentDomain(c, made);
        })
    {
        // The current answer is looked up for each request, so a test can replace it between two
        // searches without registering the route again. With none set, the service returns an
        // empty page.
        server.on("GET", QStringLiteral("/api/v3/artifacts"), [this](const KestraneTestSupport::RecordedRequest& request) {
            return answer ? answer(QUrlQuery(request.query)) : artifactListPage({});
        });
        seams.rows.clock = [] { return feedNow; };
        seams.rows.locale = feedLocale;
        seams.rows.timeZone = feedZone;
        // Stands in for the live capture's view, so no recording interface is needed. The tests
        // recognise it by its object name, and its parent owns it.
        seams.makeLiveCapture = [](QWidget* parent) {
            auto* live = new QWidget(parent);
            live->setObjectName(QStringLiteral("liveCapture"));
            return live;
        };
        // The session, the domain and the model are all brought to the same signed-in account
        // before any test body runs. The last test relies on this when it offers a capture of
        // another account.
        harness.storeSession(QStringLiteral("acct-a"));
        runTask(domain->activate(QStringLiteral("acct-a")));
        harness.model->setIsAuthenticated(true);
    }
    ~FeedWorkspaceTest() override
    {
        // The workspace goes first, while the model and the domain behind it are still active.
        // Left to the destruction of the members, it would outlive the deactivation below.
        workspace.reset();
        runTask(domain->deactivate());
    }

    KestraneMac::MacAppModel& model() { return *harness.model; }
    // Call it after the model has been filled if the test is about the first rendering. It
    // replaces any earlier workspace, so pointers to widgets of the old one must not be kept
    // across it.
    FeedWorkspace& show()
    {
        workspace = std::make_unique<FeedWorkspace>(model(), seams);
        workspace->resize(1000, 760);
        workspace->show();
        return *workspace;
    }
    // Valid only after show() and while the plain column is in place, because the result of the
    // cast is dereferenced unchecked. The test that switches to the living column casts for
    // itself.
    FeedColumn& column() { return *qobject_cast<FeedColumn*>(workspace->column()); }
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        // Returns null when no such child exists, which several waits below use as their
        // condition. Tests that dereference the result directly first make sure that the widget is
        // there.
        return KestraneTestSupport::screenChild<T>(*workspace, name);
    }
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*workspace, name); }
    void click(const QString& name)
    {
        // A failed assertion leaves only this helper, not the test that called it, so the
        // expectations after a click still run. The click lands in the middle of the widget, which
        // therefore needs to be laid out.
        auto* widget = find(name);
        ASSERT_TRUE(widget) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // Returns a new vector on each call. Tests note its size before an action and wait for it to
    // grow, which tells a new request from the earlier ones.
    std::vector<QUrlQuery> searches() const { return MacAppModelTestSupport::artifactSearches(server); }
    // Waits for the rows on screen to be exactly these entries.
    bool waitForRows(const QStringList& ids)
    {
        // Three things have to agree before it returns true: the ids the column computed, the
        // number of rows in the list, and a visible row with a real size for each id. For an empty
        // list the last condition holds by itself, and the first two prove that the rows are gone.
        // It gives up after 10 seconds and returns false.
        return QTest::qWaitFor(
            [&] {
                // Renders on each poll, so that the check sees the column's current state and not
                // one still waiting to be drawn.
                column().renderNow();
                return itemIDs(column().items()) == ids && column().rows()->rowCount() == std::size_t(ids.size())
                    && std::all_of(ids.begin(), ids.end(), [&](const QString& id) {
                           // Laid out, so that a click lands on it.
                           auto* row = find("feed.row." + id);
                           return row && row->isVisible() && !row->size().isEmpty();
                       });
            },
            10000);
    }
    // Both the button's checked state and the content's selection flag have to be set. A missing
    // row also yields false, so a test that expects false must first wait for the rows, or it
    // would pass without one.
    bool rowChecked(const QString& id) const
    {
        auto* row = find<QAbstractButton>("feed.row." + id);
        return row && row->isChecked() && qobject_cast<DesktopArtifactRow*>(row)->content().isSelected;
    }
    // Replaces both lists of the model. Leaving out the second argument removes captures set
    // earlier.
    void setNotes(std::vector<Artifact> notes, std::vector<PendingCapture> pending = {})
    {
        model().setArtifacts(std::move(notes));
        model().setPendingCaptures(std::move(pending));
    }
    void save(const QString& name) { KestraneTestSupport::saveScreenImage(*workspace, name); }

    KestraneTestSupport::LoopbackHTTPServer server;
    // Declared before the harness because the harness's setup callback stores the pointer here.
    // Declared after it, the null initializer would run later and wipe out the stored value.
    KestraneMac::ArtifactDocumentDomain* domain = nullptr;
    MacAppModelTestSupport::ModelHarness harness;
    FeedWorkspace::Seams seams;
    // Receives the parsed query of each list request, so it can answer a follow-up page
    // differently from a first one.
    std::function<ScriptedResponse(const QUrlQuery&)> answer;
    std::unique_ptr<FeedWorkspace> workspace;
};

} // namespace

TEST_F(FeedWorkspaceTest, AnEmptyFeedAndTheLivingColumnInItsPlace)
{
    show();
    ASSERT_TRUE(waitForRows({}));
    EXPECT_EQ(workspace->column()->width(), FeedWorkspace::columnWidth);
    ASSERT_TRUE(shown("feed.empty"));
    auto* empty = find<KestraneMac::KestraneActivityRow>("feed.empty");
    EXPECT_EQ(empty->content().title, "No notes");
    EXPECT_EQ(empty->content().summary, "Your notes will appear here.");
    EXPECT_EQ(empty->content().systemImage, "waveform");
    EXPECT_FALSE(shown("feed.searchStatus"));
    EXPECT_FALSE(shown("feed.loadMore"));
    // The empty text must not reach the service: an empty feed is filled from the model alone.
    EXPECT_TRUE(searches().empty()) << "nothing to search for";
    EXPECT_TRUE(qobject_cast<KestraneMac::ArtifactDetailView*>(workspace->detailPane()));
    save("feed-workspace-empty.png");

    // The column is exchanged in the running workspace, in both directions, and the checks follow
    // the setter without a wait: the switch has to be done when the setter returns.
    model().setLivingCapturesEnabled(true);
    EXPECT_TRUE(qobject_cast<KestraneMac::LivingArtifactFeedColumn*>(workspace->column()));
    model().setLivingCapturesEnabled(false);
    ASSERT_TRUE(qobject_cast<FeedColumn*>(workspace->column()));
}

TEST_F(FeedWorkspaceTest, ChipsSetTheModelsFilterAndKeepASelectionInsideIt)
{
    const PendingCapture capture = desktopFeedPending(QStringLiteral("Site walk"));
    // The dates fix the order newest first: the note at 10:00 UTC, the capture at 09:00, then the
    // calls of the 18th and the 17th. The capture thus sits between notes instead of at the top.
    setNotes({feedArtifact("n1", "note", "Notes", "2026-03-20T10:00:00Z"),
              feedArtifact("c1", "call_recording", "Call one", "2026-03-18T09:00:00Z"),
              feedArtifact("c2", "call_recording", "Call two", "2026-03-17T09:00:00Z")},
             {capture});
    const QString captureID = ArtifactListItem::pending(capture).id();
    // Selected before the workspace exists, so the first rendering has to pick up a selection it
    // was not told about by a change.
    model().setSelectedItemID(captureID);
    show();
    ASSERT_TRUE(waitForRows({"n1", captureID, "c1", "c2"}));
    EXPECT_TRUE(rowChecked(captureID));
    EXPECT_TRUE(find<KestraneMac::KestraneFilterChip>("feed.chip.All")->isSelected());
    save("feed-workspace-rows.png");

    click("feed.chip.Calls");
    EXPECT_EQ(model().artifactFilter(), ArtifactFilter::calls);
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("c1")) << "the capture left the list: the first call is chosen";
    ASSERT_TRUE(waitForRows({"c1", "c2"}));
    EXPECT_TRUE(find<KestraneMac::KestraneFilterChip>("feed.chip.Calls")->isSelected());
    EXPECT_FALSE(find<KestraneMac::KestraneFilterChip>("feed.chip.All")->isSelected());
    EXPECT_TRUE(rowChecked("c1"));

    // A selection the new filter keeps stays.
    model().setSelectedItemID(QStringLiteral("c2"));
    // c2 is not the first row of the wider list. Its staying selected shows that the first row is
    // chosen only when the old selection drops out.
    click("feed.chip.All");
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("c2"));

    click("feed.chip.Photos");
    EXPECT_EQ(model().selectedItemID(), std::nullopt) << "no photos: nothing selected";
    ASSERT_TRUE(waitForRows({}));
    EXPECT_TRUE(shown("feed.empty"));
}

TEST_F(FeedWorkspaceTest, SearchShowsLocalMatchesUntilTheServiceAnswersThenItsResults)
{
    const PendingCapture capture = desktopFeedPending(QStringLiteral("Yard walk"));
    setNotes({feedArtifact("n1", "note", "North yard"), feedArtifact("n2", "note", "Budget")}, {capture});
    const QString captureID = ArtifactListItem::pending(capture).id();
    // The answer is held at the server until released, which keeps the search in its loading state
    // for as long as the checks on the local matches need.
    answer = [](const QUrlQuery&) {
        return artifactListPage({feedArtifact("far", "note", "Far yard"), feedArtifact("n1", "note", "North yard")}, QStringLiteral("c2"))
            .heldUntilReleased();
    };
    show();
    ASSERT_TRUE(waitForRows({captureID, "n1", "n2"}));

    // Blanks alone search nothing.
    QTest::keyClicks(find<QLineEdit>("feed.search"), QStringLiteral("   "));
    EXPECT_EQ(column().searchText(), "   ");
    // Lets the work queued by the typing run first. Without this, the check for no request could
    // pass merely because nothing had had a chance to be sent.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_TRUE(searches().empty());
    EXPECT_FALSE(shown("feed.searchStatus"));

    find<QLineEdit>("feed.search")->clear();
    QTest::keyClicks(find<QLineEdit>("feed.search"), QStringLiteral("yard"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Kept in a local because searches() returns a new vector each time, and begin and end
        // have to belong to the same one. The test looks for any request with "yard", since typing
        // letter by letter may also have asked for shorter texts.
        const auto all = searches();
        return std::any_of(all.begin(), all.end(), [](const QUrlQuery& q) { return q.queryItemValue("search") == "yard"; });
    }, 10000));
    // While the service has not answered: the spinner, and the local matches with the capture.
    ASSERT_TRUE(waitForRows({captureID, "n1"}));
    EXPECT_TRUE(shown("feed.searching"));
    // More pages can be offered only once the service has answered with a cursor; local matches
    // have none.
    EXPECT_FALSE(shown("feed.loadMore"));

    server.releaseHeld();
    // "far" exists only in the answer, and the capture exists only locally. This list therefore
    // proves that the rows changed their source, while n1 is in both.
    ASSERT_TRUE(waitForRows({"far", "n1"}));
    EXPECT_FALSE(shown("feed.searchStatus"));
    ASSERT_TRUE(shown("feed.loadMore"));
    EXPECT_EQ(find<QPushButton>("feed.loadMore")->text(), "Load more");
    save("feed-workspace-search.png");

    // A note only the service found opens in the model, whose changed notes
    // are searched again.
    answer = [](const QUrlQuery&) {
        return artifactListPage({feedArtifact("far", "note", "Far yard"), feedArtifact("n1", "note", "North yard")}, QStringLiteral("c2"));
    };
    // Counted before the click, as the click itself sets off the new search. The answer above is
    // already one that is not held, so that search can finish.
    std::size_t asked = searches().size();
    click("feed.row.far");
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("far"));
    const auto& artifacts = model().artifacts();
    EXPECT_TRUE(std::any_of(artifacts.begin(), artifacts.end(), [](const Artifact& a) { return a.artifactId == "far"; }));
    // The count alone would be reached as soon as the request arrives at the server. Waiting for
    // loading to end as well makes sure the answer has been taken in before the rows are compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() > asked && !column().search()->loading(); }, 10000));
    ASSERT_TRUE(waitForRows({"far", "n1"}));
    EXPECT_TRUE(rowChecked("far"));

    // Load more continues with the cursor, disabled while it loads.
    answer = [](const QUrlQuery& q) {
        // Only the request for the second page is held. A search without the cursor is answered at
        // once, so a repeated first page cannot get stuck behind it.
        return q.queryItemValue("cursor") == "c2" ? artifactListPage({feedArtifact("last", "note", "Last yard")}).heldUntilReleased()
                                                  : artifactListPage({feedArtifact("far", "note", "Far yard")}, QStringLiteral("c2"));
    };
    asked = searches().size();
    click("feed.loadMore");
    // The size is tested first, which guarantees that there is a last request to look at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() > asked && searches().back().queryItemValue("cursor") == "c2"; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        column().renderNow();
        // Looked up again on each poll, after rendering, so the check does not hold on to a button
        // from an earlier rendering.
        auto* more = find<QPushButton>("feed.loadMore");
        return more && !more->isEnabled();
    }, 10000));
    server.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        column().renderNow();
        // Asks only that the second page has arrived among the rows, not for an exact list.
        return itemIDs(column().items()).contains("last");
    }, 10000));

    // Clearing the text stops the search and shows the whole list again.
    find<QLineEdit>("feed.search")->clear();
    // Checked right after the text is cleared, without a wait: the search has to be stopped and
    // its results dropped at once, or old results could show under an empty text.
    EXPECT_FALSE(column().search()->loading());
    EXPECT_TRUE(column().search()->artifacts().empty());
    // Compared with the model's own list rather than written out, because opening "far" has added
    // a note to the model since the start of the test.
    ASSERT_TRUE(waitForRows(itemIDs(model().listItems())));
    EXPECT_FALSE(shown("feed.loadMore"));
}

TEST_F(FeedWorkspaceTest, AFailedSearchFallsBackToLocalMatchesAndRetries)
{
    const PendingCapture capture = desktopFeedPending(QStringLiteral("Crane check"));
    setNotes({feedArtifact("n1", "note", "Crane inspection"), feedArtifact("n2", "note", "Budget")}, {capture});
    const QString captureID = ArtifactListItem::pending(capture).id();
    // Stays in force until it is replaced below, so a repeated request fails as well and the
    // column has to settle in its failed state.
    answer = [](const QUrlQuery&) { return ScriptedResponse::json(500, R"({"error":"down"})"); };
    show();
    QTest::keyClicks(find<QLineEdit>("feed.search"), QStringLiteral("crane"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        column().renderNow();
        // The controller is tested for null first, since the column may not have one before a
        // search has begun. The failure has to be both recorded by the search and shown on screen.
        return column().search() && column().search()->failure().has_value() && shown("feed.searchFailed");
    }, 20000));
    EXPECT_FALSE(shown("feed.searching"));
    // The capture among the rows is the sign of the fallback, because an answer from the service
    // would list no captures.
    ASSERT_TRUE(waitForRows({captureID, "n1"}));

    answer = [](const QUrlQuery&) { return artifactListPage({feedArtifact("n1", "note", "Crane inspection")}); };
    const std::size_t before = searches().size();
    click("feed.retry");
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() > before; }, 10000));
    // The same note matched before the retry. What shows that the service's answer is now in use
    // is that the capture's row has gone.
    ASSERT_TRUE(waitForRows({"n1"}));
    EXPECT_FALSE(shown("feed.searchStatus"));

    // No match anywhere: "No matches".
    answer = [](const QUrlQuery&) { return artifactListPage({}); };
    find<QLineEdit>("feed.search")->setText(QStringLiteral("nothing like it"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        column().renderNow();
        auto* empty = find<KestraneMac::KestraneActivityRow>("feed.empty");
        // With a text in the search field the empty row says "No matches", where the empty feed
        // says "No notes". Loading must have ended too, so that the message is not judged while
        // the answer is still on its way.
        return !column().search()->loading() && shown("feed.empty") && empty->content().title == "No matches";
    }, 10000));
    EXPECT_EQ(find<KestraneMac::KestraneActivityRow>("feed.empty")->content().summary, "Try another name, topic, or word.");
}

TEST_F(FeedWorkspaceTest, TheLiveCaptureTakesTheDetailPaneAndAClickOnARowGivesItBack)
{
    const PendingCapture capture = desktopFeedPending(QStringLiteral("Queued walk"));
    setNotes({feedArtifact("n1", "note", "Notes"), feedArtifact("n2", "note", "More notes")}, {capture});
    const QString captureID = ArtifactListItem::pending(capture).id();
    model().setSelectedItemID(QStringLiteral("n1"));
    show();
    ASSERT_TRUE(waitForRows({captureID, "n1", "n2"}));
    EXPECT_TRUE(rowChecked("n1"));
    EXPECT_EQ(workspace->shownDetail(), FeedWorkspace::Detail::artifact);

    // Selected but not recording: still the note's page.
    model().setIsLiveCaptureSelected(true);
    EXPECT_EQ(workspace->shownDetail(), FeedWorkspace::Detail::artifact);

    // The second half of the condition. The capture was already selected above, so the change of
    // phase alone has to switch the pane, with no further call to the workspace.
    harness.capture->setPhase(KestraneMac::CapturePhase::Recording{feedNow, 0});
    ASSERT_TRUE(model().hasVisibleActiveCapture());
    EXPECT_EQ(workspace->shownDetail(), FeedWorkspace::Detail::liveCapture);
    EXPECT_TRUE(shown("liveCapture"));
    // The rows must be on screen before the next check, as a row that is missing would count as
    // not checked too.
    ASSERT_TRUE(waitForRows({captureID, "n1", "n2"}));
    EXPECT_FALSE(rowChecked("n1")) << "no row is highlighted while the capture has the pane";
    save("feed-workspace-live-capture.png");

    // A paused capture still counts as active and keeps the pane.
    harness.capture->setPhase(KestraneMac::CapturePhase::Paused{feedNow, feedNow, 0});
    EXPECT_EQ(workspace->shownDetail(), FeedWorkspace::Detail::liveCapture);

    // A click on a capture's row clears the live selection and selects it.
    click("feed.row." + captureID);
    EXPECT_FALSE(model().isLiveCaptureSelected());
    EXPECT_EQ(model().selectedItemID(), captureID);
    EXPECT_EQ(workspace->shownDetail(), FeedWorkspace::Detail::artifact);
    // The pane reports the note at once, but the capture's widget may leave later, so its
    // disappearance is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find("liveCapture"); }, 10000)) << "the capture's pane goes";
    ASSERT_TRUE(waitForRows({captureID, "n1", "n2"}));
    EXPECT_TRUE(rowChecked(captureID));
    save("feed-workspace-selected.png");

    // And a note's row gives the pane back the same way.
    model().setIsLiveCaptureSelected(true);
    // The capture is still paused from before, so selecting it again is enough to bring its pane
    // back.
    EXPECT_EQ(workspace->shownDetail(), FeedWorkspace::Detail::liveCapture);
    click("feed.row.n2");
    EXPECT_FALSE(model().isLiveCaptureSelected());
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("n2"));
    EXPECT_EQ(workspace->shownDetail(), FeedWorkspace::Detail::artifact);
}

TEST_F(FeedWorkspaceTest, ACaptureBeingFinishedIsListedWhileItsCardSaysItIsInAllNotes)
{
    // Both columns must list a capture being finished, so the same steps run on each. The end of
    // the loop restores what the second round depends on.
    for (const bool living : {false, true}) {
        SCOPED_TRACE(living ? "living column" : "plain column");
        // Set before show(), so the workspace is built with the column under test and the pointer
        // taken below stays good for the whole round.
        model().setLivingCapturesEnabled(living);
        setNotes({feedArtifact("n1", "note", "Notes")});
        show();
        const QString rowPrefix = living ? QStringLiteral("livingFeed.row.") : QStringLiteral("feed.row.");
        auto* column = workspace->column();
        // Stops the test if the wrong column is in place, since the casts in the lambda below rely
        // on it.
        ASSERT_EQ(qobject_cast<KestraneMac::LivingArtifactFeedColumn*>(column) != nullptr, living);
        // Gives both columns one way to report their ids. Each is rendered first, so that a poll
        // sees the latest state of the model.
        const auto rowIDs = [&] {
            if (auto* livingColumn = qobject_cast<KestraneMac::LivingArtifactFeedColumn*>(column)) {
                livingColumn->renderNow();
                return itemIDs(livingColumn->visibleItems());
            }
            qobject_cast<FeedColumn*>(column)->renderNow();
            return itemIDs(qobject_cast<FeedColumn*>(column)->items());
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowIDs() == QStringList{"n1"} && find(rowPrefix + "n1"); }, 10000));

        // Finish has begun: the placeholder is selected and its card speaks of All notes.
        PendingCapture finishing = desktopFeedPending(QStringLiteral("Site walk"), PendingCaptureStatus::finalizing);
        // Newer than the note from yesterday, which puts the capture first in the expected lists.
        finishing.createdAt = KestraneMac::CaptureQueueDate::from(feedNow);
        // Has to be the model's own account: the end of the round shows that a capture of another
        // account is left out.
        finishing.accountID = model().artifactAccountID();
        const QString finishingID = ArtifactListItem::pending(finishing).id();
        model().setFinishingCapture(finishing);
        model().setSelectedItemID(finishingID);
        // The card promises that the capture is already in All notes. The list is checked next, so
        // that this sentence and the rows agree.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            auto* card = find<KestraneMac::KestraneTextLabel>(QStringLiteral("pendingCapture.description"));
            return card && card->text() == "Your capture is already in All notes while Kestrane finishes saving the audio.";
        }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowIDs() == QStringList({finishingID, "n1"}) && find(rowPrefix + finishingID); },
                                    10000));
        if (living)
            save("living-feed-finishing-capture.png");

        // Queued, it stays in its place; finishing over, it is not listed twice.
        PendingCapture queued = finishing;
        // A copy that differs only in status keeps its id, which is why the list is expected to
        // show finishingID again below.
        queued.status = PendingCaptureStatus::queued;
        // The queued capture is added before the finishing one is cleared, so the model holds it
        // in at least one of the two places throughout. In the other order it would be in neither
        // between the two calls.
        model().setPendingCaptures({queued});
        model().setFinishingCapture(std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowIDs() == QStringList({finishingID, "n1"}); }, 10000));

        // Another account's capture being finished is not this list's.
        model().setPendingCaptures({});
        // The pending list was emptied just before, so the queued copy with the same id cannot put
        // the row there. Whatever the list shows now depends on the account of the finishing
        // capture alone.
        finishing.accountID = QStringLiteral("acct-b");
        model().setFinishingCapture(finishing);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowIDs() == QStringList{"n1"}; }, 10000));
        // The model is shared by both rounds. The finishing capture and the selection are cleared
        // here, the notes are set anew at the start of the round, and the workspace is dropped
        // before the other column is switched on.
        model().setFinishingCapture(std::nullopt);
        model().setSelectedItemID(std::nullopt);
        workspace.reset();
    }
}
