// Projects in the application model against the built local service: the open
// project and its lists, moving notes, creating projects, the capture default.
#include "MacAppModelServiceFixture.h"

#include <KestraneMac/App/ListOrdering.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using KestraneMac::Artifact;
using KestraneMac::KestraneProject;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::Json;

// The tests work on two sides: `api()` changes the service directly, and `model()` holds its own
// copy, which learns of such changes with the next refresh or project load. Helpers that read ids
// exist for both sides, so a test can compare what the model shows with what the service stores.
// Requests are counted, held or made to fail by method and path, which is why the paths are built
// in one place.
class MacAppModelProjectsTest : public MacAppModelTestSupport::ModelServiceFixture {
protected:
    // Creates the project behind the model's back; the model does not list it until it reads the
    // projects again.
    QString project(const QString& name) { return runTask(api().createProject(name, std::nullopt)).projectId; }
    void link(const QString& artifactID, const QString& projectID) { runTask(api().linkArtifact(artifactID, projectID)); }

    // Returns a copy, or nothing when the model does not list the project. Callers that
    // dereference the result directly rely on an earlier refresh or creation having listed it.
    std::optional<KestraneProject> projectNamed(const QString& projectID)
    {
        for (const KestraneProject& p : model().projects()) {
            if (p.projectId == projectID)
                return p;
        }
        return std::nullopt;
    }
    QStringList projectArtifactIDs()
    {
        QStringList ids;
        for (const Artifact& artifact : model().projectArtifacts())
            ids << artifact.artifactId;
        return ids;
    }
    QStringList serviceProjectArtifactIDs(const QString& projectID)
    {
        QStringList ids;
        for (const Artifact& artifact : runTask(api().listProjectArtifacts(projectID)))
            ids << artifact.artifactId;
        return ids;
    }
    bool loaded()
    {
        // Gives true at once when no load is running, so it has to follow the call that starts
        // one. It says that loading stopped, not that it succeeded.
        return harness->waitUntil([&] { return !model().isLoadingProject(); });
    }
    // Signs in with the project "Harbour", whose note has one task, known to
    // the model: the project's id, then the note's.
    std::pair<QString, QString> harbourWithATask()
    {
        signIn();
        const QString harbour = project(QStringLiteral("Harbour"));
        const QString note = createArtifact(QStringLiteral("note"), QStringLiteral("Quay walk"));
        link(note, harbour);
        addTask(QStringLiteral("Check bollards"), note);
        // The refresh comes last so that the model's copy already includes the link and the task
        // made on the service above.
        runTask(model().refresh());
        return {harbour, note};
    }
    // The same, with that project open.
    QString openProjectWithATask()
    {
        const QString harbour = harbourWithATask().first;
        model().openProject(harbour);
        // EXPECT is used here because gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns a string. Callers therefore check the task count again
        // before using the list.
        EXPECT_TRUE(harness->waitUntil([&] { return model().projectTasks().size() == 1; }));
        EXPECT_TRUE(loaded());
        return harbour;
    }
    // One path serves two purposes, told apart by the method: GET reads the project's notes and
    // PUT links a note. Unlinking uses the longer path below, which ends in the note's id.
    QString linkPath(const QString& projectID) { return QStringLiteral("/api/v3/projects/%1/artifacts").arg(projectID); }
    QString unlinkPath(const QString& projectID, const QString& artifactID)
    {
        return QStringLiteral("/api/v3/projects/%1/artifacts/%2").arg(projectID, artifactID);
    }
};

} // namespace

TEST_F(MacAppModelProjectsTest, OpeningAProjectLoadsItsListsAndReopeningItKeepsThem)
{
    const auto [harbour, note] = harbourWithATask();

    // The model starts on another destination with the live capture selected, so the checks after
    // opening show that both were changed by `openProject`.
    model().setDestination(KestraneMac::DesktopDestination::feed);
    model().setIsLiveCaptureSelected(true);
    model().openProject(harbour);
    EXPECT_EQ(model().destination(), KestraneMac::DesktopDestination::projects);
    EXPECT_FALSE(model().isLiveCaptureSelected());
    EXPECT_FALSE(model().selectedItemID());
    ASSERT_TRUE(harness->waitUntil([&] { return model().projectArtifacts().size() == 1; }));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(projectArtifactIDs(), QStringList{note});
    ASSERT_EQ(model().projectTasks().size(), 1u);
    EXPECT_EQ(model().projectTasks().front().title, QStringLiteral("Check bollards"));
    ASSERT_EQ(model().projectMembers().size(), 1u);

    model().selectProjectArtifact(note);
    EXPECT_EQ(model().selectedItemID(), note);
    ASSERT_TRUE(harness->waitUntil([&] { return model().selectedDetail().has_value(); }));

    // The project already shown keeps its lists and selection, and reads them again.
    const int reads = requestCount(QStringLiteral("GET"), linkPath(harbour));
    // The list and the selection are compared right after the call, before waiting for the load.
    // This shows they were kept throughout and not cleared and filled again by the answer.
    model().openProject(harbour);
    EXPECT_EQ(projectArtifactIDs(), QStringList{note});
    EXPECT_EQ(model().selectedItemID(), note);
    ASSERT_TRUE(loaded());
    // Keeping the lists does not spare the read: exactly one more request for the project's notes
    // is made.
    EXPECT_EQ(requestCount(QStringLiteral("GET"), linkPath(harbour)), reads + 1);
}

TEST_F(MacAppModelProjectsTest, AProjectOpenedWhileAnotherLoadsIsLoadedOnceThatLoadEnds)
{
    signIn();
    const QString first = project(QStringLiteral("First"));
    const QString second = project(QStringLiteral("Second"));
    const QString firstNote = createArtifact(QStringLiteral("note"), QStringLiteral("First note"));
    const QString secondNote = createArtifact(QStringLiteral("note"), QStringLiteral("Second note"));
    link(firstNote, first);
    link(secondNote, second);
    // Holding the first project's note list keeps its load running while the second project is
    // opened.
    inject(Json{{"method", "GET"}, {"path", linkPath(first).toStdString()}, {"hold", true}});

    model().openProject(first);
    ASSERT_TRUE(harness->waitUntil([&] { return model().isLoadingProject(); }));
    model().openProject(second);
    // The newly opened project shows nothing while it waits, rather than the notes of the one
    // before.
    EXPECT_TRUE(model().projectArtifacts().empty());
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return !model().isLoadingProject(); }));
    EXPECT_EQ(model().selectedProjectID(), second);
    // The first project's answer was dropped; the second's arrived.
    EXPECT_EQ(projectArtifactIDs(), QStringList{secondNote});
    // The second project's load waited for the first to end and then ran a single time. A count of
    // 2 would mean it had been started both on opening and again afterwards.
    EXPECT_EQ(requestCount(QStringLiteral("GET"), linkPath(second)), 1);
    EXPECT_TRUE(harness->alerts.isEmpty());
}

TEST_F(MacAppModelProjectsTest, AProjectTheServiceNoLongerShowsLeavesTheListWithTheError)
{
    signIn();
    const QString kept = project(QStringLiteral("Kept"));
    runTask(model().refresh());
    // A copy of a real project under an id the service does not have: the model lists it, and the
    // service refuses it when it is opened.
    KestraneProject gone = *projectNamed(kept);
    gone.projectId = QStringLiteral("no-such-project");
    gone.name = QStringLiteral("Gone");
    std::vector<KestraneProject> projects = model().projects();
    projects.push_back(gone);
    model().setProjects(projects);

    model().openProject(gone.projectId);
    ASSERT_TRUE(harness->waitUntil([&] { return !harness->alerts.isEmpty(); }));
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(model().selectedProjectID());
    EXPECT_FALSE(projectNamed(gone.projectId));
    EXPECT_TRUE(projectNamed(kept));
    EXPECT_TRUE(model().projectArtifacts().empty());
    // The refusal concerns the project alone, so the session must survive it.
    EXPECT_TRUE(model().isAuthenticated());

    // A re-read started by someone else receives the failure itself; one for a
    // project no longer selected is silent.
    inject(Json{{"method", "GET"}, {"path", QStringLiteral("/api/v3/projects/%1/tasks").arg(kept).toStdString()},
                {"status", 500}});
    model().setSelectedProjectID(kept);
    // Called directly, the reload throws to its caller instead of turning the failure into an
    // alert. The project stays selected after status 500, unlike the missing project above, which
    // lost both its selection and its place in the list.
    EXPECT_THROW(runTask(model().reconcileSelectedProject()), KestraneMac::KestraneAPIError);
    EXPECT_EQ(model().selectedProjectID(), kept);
    // Status 404 would normally remove the project, so this answer is held until the selection has
    // changed. Arriving late, it must not take "Kept" out of the list.
    inject(Json{{"method", "GET"}, {"path", QStringLiteral("/api/v3/projects/%1/members").arg(kept).toStdString()},
                {"status", 404}, {"hold", true}});
    bool done = false;
    auto reading = started([&] { return model().reconcileSelectedProject(); }, done);
    model().setSelectedProjectID(std::nullopt);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return done; }));
    EXPECT_TRUE(projectNamed(kept));
}

TEST_F(MacAppModelProjectsTest, MovingANoteBetweenProjectsUpdatesCountersAndTheOpenProject)
{
    signIn();
    const QString from = project(QStringLiteral("From"));
    const QString to = project(QStringLiteral("To"));
    const QString note = createArtifact(QStringLiteral("note"), QStringLiteral("Moving note"));
    link(note, from);
    runTask(model().refresh());
    model().openProject(from);
    ASSERT_TRUE(harness->waitUntil([&] { return model().projectArtifacts().size() == 1; }));
    ASSERT_TRUE(loaded());
    model().selectProjectArtifact(note);
    ASSERT_TRUE(harness->waitUntil([&] { return model().selectedDetail().has_value(); }));
    // Both counters are read after the load and before the move, so the checks compare against
    // what the model held just then: one less for the old project, one more for the new one.
    const std::int64_t fromCount = projectNamed(from)->artifactCount;
    const std::int64_t toCount = projectNamed(to)->artifactCount;

    // A copy from before the move. Its timestamp is what the target project must show as its
    // latest activity.
    const Artifact before = listed(note);
    EXPECT_TRUE(runTask(model().changeProject(before, to)));
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), linkPath(to)), 1);
    EXPECT_EQ(requestCount(QStringLiteral("DELETE"), unlinkPath(from, note)), 1);
    EXPECT_EQ(projectNamed(from)->artifactCount, fromCount - 1);
    EXPECT_EQ(projectNamed(to)->artifactCount, toCount + 1);
    EXPECT_EQ(projectNamed(to)->latestActivityAt, before.timestamp);
    // The note is looked up again because `before` is a copy and keeps its old projects.
    const Artifact after = listed(note);
    ASSERT_TRUE(after.projects);
    ASSERT_EQ(after.projects->size(), 1u);
    EXPECT_EQ(after.projects->front().projectId, to);
    EXPECT_EQ(after.projects->front().name, QStringLiteral("To"));
    // It left the open project, and with it the selection of the workspace.
    EXPECT_TRUE(model().projectArtifacts().empty());
    EXPECT_FALSE(model().selectedItemID());
    EXPECT_FALSE(model().selectedDetail());
    // Asks the service itself, as the model's lists alone would not show that the link and the
    // unlink took effect there.
    EXPECT_EQ(serviceProjectArtifactIDs(to), QStringList{note});
    EXPECT_TRUE(serviceProjectArtifactIDs(from).isEmpty());
    EXPECT_FALSE(model().changingProjectArtifactID());
}

TEST_F(MacAppModelProjectsTest, AFailedMovePutsTheServiceBackAndChangesNothing)
{
    signIn();
    const QString from = project(QStringLiteral("From"));
    const QString to = project(QStringLiteral("To"));
    const QString note = createArtifact(QStringLiteral("note"), QStringLiteral("Stuck note"));
    link(note, from);
    runTask(model().refresh());
    // The note and the projects are kept whole, so the comparisons after the failure cover every
    // compared field, counters included, and not just the project ids.
    const Artifact before = listed(note);
    const std::vector<KestraneProject> projects = model().projects();

    // The unlink fails after the target was linked: the target is unlinked again.
    inject(Json{{"method", "DELETE"}, {"path", unlinkPath(from, note).toStdString()}, {"status", 500}});
    // The steps are: link to the new project, fail to unlink from the old one, then unlink from
    // the new one again. The service ends with the note in "From" alone, as before.
    EXPECT_FALSE(runTask(model().changeProject(before, to)));
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), linkPath(to)), 1);
    EXPECT_EQ(requestCount(QStringLiteral("DELETE"), unlinkPath(to, note)), 1);
    EXPECT_EQ(serviceProjectArtifactIDs(from), QStringList{note});
    EXPECT_TRUE(serviceProjectArtifactIDs(to).isEmpty());
    EXPECT_EQ(listed(note), before);
    EXPECT_EQ(model().projects(), projects);
    EXPECT_EQ(harness->alerts.size(), 1);

    // The link fails: nothing is unlinked.
    model().setAlertMessage(std::nullopt);
    inject(Json{{"method", "PUT"}, {"path", linkPath(to).toStdString()}, {"status", 500}});
    EXPECT_FALSE(runTask(model().changeProject(before, to)));
    // The single DELETE is the one that failed in the first half. The count staying at 1 shows
    // that a failed link stops the move before any unlink is sent.
    EXPECT_EQ(requestCount(QStringLiteral("DELETE"), unlinkPath(from, note)), 1);
    EXPECT_EQ(serviceProjectArtifactIDs(from), QStringList{note});
    // The list of alerts keeps growing over the test, so the second failure makes it two.
    EXPECT_EQ(harness->alerts.size(), 2);
    EXPECT_FALSE(model().changingProjectArtifactID());
}

TEST_F(MacAppModelProjectsTest, MovesToNoProjectOrTheSameProjectAndTheirRefusals)
{
    signIn();
    const QString a = project(QStringLiteral("A"));
    const QString b = project(QStringLiteral("B"));
    const QString both = createArtifact(QStringLiteral("note"), QStringLiteral("In both"));
    const QString single = createArtifact(QStringLiteral("audio_recording"), QStringLiteral("In A"));
    link(both, a);
    link(both, b);
    link(single, a);
    runTask(model().refresh());
    // Counts are compared with these starting values and not with zero, because `link()` has
    // already linked notes to both projects.
    const int linksToA = requestCount(QStringLiteral("PUT"), linkPath(a));
    const int linksToB = requestCount(QStringLiteral("PUT"), linkPath(b));

    // Only recordings and notes move.
    for (const char* type : {"document", "photo"}) {
        // Only this local copy gets the other type; the note on the service stays a recording. The
        // refusal thus depends on the type in the value passed in, and no link request may follow.
        Artifact other = listed(single);
        other.type = QString::fromLatin1(type);
        EXPECT_FALSE(runTask(model().changeProject(other, b))) << type;
    }
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), linkPath(b)), linksToB);

    // Out of every project: two unlinks, no link; the counters never go below 0.
    std::vector<KestraneProject> projects = model().projects();
    // The counter of B is forced to 0 in the model although a note is still in it. Moving that
    // note out would give 0 - 1 = -1, and the check below expects it to stay at 0, while A goes
    // down by one as usual.
    for (KestraneProject& p : projects) {
        if (p.projectId == b)
            p.artifactCount = 0;
    }
    model().setProjects(projects);
    const std::int64_t aCount = projectNamed(a)->artifactCount;
    EXPECT_TRUE(runTask(model().changeProject(listed(both), std::nullopt)));
    EXPECT_EQ(requestCount(QStringLiteral("DELETE"), unlinkPath(a, both)), 1);
    EXPECT_EQ(requestCount(QStringLiteral("DELETE"), unlinkPath(b, both)), 1);
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), linkPath(a)), linksToA);
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), linkPath(b)), linksToB);
    EXPECT_EQ(projectNamed(a)->artifactCount, aCount - 1);
    EXPECT_EQ(projectNamed(b)->artifactCount, 0);
    // The list of projects must be present but empty: the note is known to be in no project, which
    // differs from having no answer about its projects.
    ASSERT_TRUE(listed(both).projects);
    EXPECT_TRUE(listed(both).projects->empty());

    // Into the project it already is in: nothing sent, and the open project lists it.
    model().openProject(a);
    ASSERT_TRUE(harness->waitUntil([&] { return !model().projectArtifacts().empty(); }));
    ASSERT_TRUE(loaded());
    // Empties the open project's list in the model while the note stays linked on the service. The
    // note can then appear again only through the move, which has nothing to send.
    model().setProjectArtifacts({});
    EXPECT_TRUE(runTask(model().changeProject(listed(single), a)));
    EXPECT_EQ(projectArtifactIDs(), QStringList{single});
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), linkPath(a)), linksToA);

    // Into a project the model does not know: the note names no project.
    const QString unknown = project(QStringLiteral("Unknown yet"));
    // The project was created on the service after the last refresh, so the model has no name for
    // it. The move still succeeds there, and the model's note shows an empty list of projects
    // until it is read again.
    EXPECT_TRUE(runTask(model().changeProject(listed(both), unknown)));
    ASSERT_TRUE(listed(both).projects);
    EXPECT_TRUE(listed(both).projects->empty());
    EXPECT_EQ(serviceProjectArtifactIDs(unknown), QStringList{both});
    EXPECT_TRUE(harness->alerts.isEmpty());
}

TEST_F(MacAppModelProjectsTest, OneMoveAndOneAssignmentRunAtATime)
{
    signIn();
    const QString site = project(QStringLiteral("Site"));
    const QString first = createArtifact(QStringLiteral("note"), QStringLiteral("First"));
    const QString second = createArtifact(QStringLiteral("note"), QStringLiteral("Second"));
    runTask(model().refresh());

    // Refused because no project is selected yet.
    EXPECT_FALSE(runTask(model().assignArtifactToSelectedProject(listed(first))));
    model().openProject(site);
    ASSERT_TRUE(loaded());

    // With the link request held, the first assignment stays under way while the others are tried.
    hold(QStringLiteral("PUT"), linkPath(site));
    bool assigned = false;
    bool firstDone = false;
    // The coroutine runs alongside the test and writes its result into `assigned`, while
    // `firstDone` tells when it has ended. Both are captured by reference, so the test waits for
    // the end before it returns.
    auto assigning = started(
        [&]() -> QCoro::Task<void> {
            auto running = model().assignArtifactToSelectedProject(listed(first));
            assigned = co_await std::move(running);
        },
        firstDone);
    // An assignment runs as a move inside, so both ids name the first note. That is why a second
    // assignment and a plain move are both refused below.
    ASSERT_TRUE(harness->waitUntil([&] { return model().changingProjectArtifactID() == first; }));
    EXPECT_EQ(model().assigningProjectArtifactID(), first);
    EXPECT_FALSE(runTask(model().assignArtifactToSelectedProject(listed(second))));
    EXPECT_FALSE(runTask(model().changeProject(listed(second), site)));
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return firstDone; }));
    EXPECT_TRUE(assigned);
    EXPECT_EQ(model().selectedItemID(), first);
    EXPECT_EQ(projectArtifactIDs(), QStringList{first});
    EXPECT_FALSE(model().assigningProjectArtifactID());
    EXPECT_FALSE(model().changingProjectArtifactID());

    // A note the project already lists is not assigned again.
    EXPECT_FALSE(runTask(model().assignArtifactToSelectedProject(listed(first))));
    // One PUT in all: neither the two refused calls nor the repeated assignment reached the
    // service.
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), linkPath(site)), 1);
}

TEST_F(MacAppModelProjectsTest, CreatingAProjectPlacesItByNameAndMayOpenIt)
{
    signIn();
    for (const char* name : {"Site 10", "Alpha"})
        project(QString::fromLatin1(name));
    runTask(model().refresh());

    // The name is blank once trimmed, so it is refused before any request. The two POSTs counted
    // next are the projects created directly on the service above.
    EXPECT_FALSE(runTask(model().createProject(QStringLiteral(" \n\t "), false)));
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v3/projects")), 2);

    const auto created = runTask(model().createProject(QStringLiteral("  site 2\n"), true));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, QStringLiteral("site 2"));
    // Among the others by name, the account's own first project included.
    QStringList names;
    for (const KestraneProject& p : model().projects())
        names << p.name;
    // Sorting the list again must change nothing, so the new project was put in its place and not
    // just appended.
    EXPECT_TRUE(KestraneMac::ListOrdering::projectsByName(model().projects()) == model().projects());
    // Reduces the list to the three names made here, since the account also has a first project of
    // its own.
    names = names.filter(QRegularExpression(QStringLiteral("^(Alpha|site 2|Site 10)$")));
    // The order ignores case and compares numbers by value. Plain character order would give
    // "Alpha", "Site 10", "site 2", as a capital S sorts before a small one and 1 before 2.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("site 2"), QStringLiteral("Site 10")}));
    const std::size_t count = model().projects().size();
    EXPECT_EQ(model().selectedProjectID(), created->projectId);
    EXPECT_EQ(model().destination(), KestraneMac::DesktopDestination::projects);
    EXPECT_FALSE(model().isLoadingProjects());
    ASSERT_TRUE(loaded());

    // While one is created another is refused; a failure is the alert.
    inject(Json{{"method", "POST"}, {"path", "/api/v3/projects"}, {"status", 500}, {"hold", true}});
    bool done = false;
    // Starts with a value in it, so finding it empty later proves that the failed creation
    // returned nothing.
    std::optional<KestraneProject> refused = KestraneProject();
    auto creating = started(
        [&]() -> QCoro::Task<void> {
            auto running = model().createProject(QStringLiteral("Beta"), false);
            refused = co_await std::move(running);
        },
        done);
    // The creation is held at the service, and this flag is already set when the call has been
    // started. The next creation is refused because of it, without waiting.
    ASSERT_TRUE(model().isLoadingProjects());
    EXPECT_FALSE(runTask(model().createProject(QStringLiteral("Gamma"), false)));
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return done; }));
    EXPECT_FALSE(refused);
    EXPECT_FALSE(model().isLoadingProjects());
    EXPECT_EQ(harness->alerts.size(), 1);
    // The failed creation and the refused one both leave the list at the size it had after "site
    // 2".
    EXPECT_EQ(model().projects().size(), count);
    EXPECT_TRUE(model().isAuthenticated());
}

TEST_F(MacAppModelProjectsTest, TheCaptureDefaultLeavesUserChoicesAndRunningCapturesAlone)
{
    using KestraneMac::CapturePhase;
    // The id doubles as the name, and the status decides whether the project may become the
    // default.
    const auto projectWith = [](const char* id, const char* status) {
        KestraneProject p;
        p.projectId = QString::fromLatin1(id);
        p.name = p.projectId;
        p.status = QString::fromLatin1(status);
        return p;
    };
    model().setProjects({projectWith("active", "active"), projectWith("archived", "archived")});
    // A value that is neither a project's id nor empty. It separates "left alone" from "cleared",
    // which the table shows as no expected project.
    const QString unchanged = QStringLiteral("unchanged");
    // Each case names the organisation's selection, an extra condition set up by `arrange`, and
    // the project the capture should end with. The first four give the default from the selection
    // alone; the others select the active project but add a reason to leave the capture's project
    // as it is.
    const struct {
        const char* name;
        std::optional<KestraneMac::ProjectOrganizationSelection> selection;
        std::function<void()> arrange;
        std::optional<QString> expected;
    } cases[] = {
        {"no organisation answer", std::nullopt, [] {}, std::nullopt},
        {"the active project", KestraneMac::ProjectOrganizationSelection{QStringLiteral("active"), false}, [] {},
         QStringLiteral("active")},
        {"an archived project", KestraneMac::ProjectOrganizationSelection{QStringLiteral("archived"), false}, [] {},
         std::nullopt},
        {"marked unavailable", KestraneMac::ProjectOrganizationSelection{QStringLiteral("active"), true}, [] {},
         std::nullopt},
        {"the user's choice", KestraneMac::ProjectOrganizationSelection{QStringLiteral("active"), false},
         [&] { model().setCaptureProjectChoiceOwned(true); }, unchanged},
        {"a recording capture", KestraneMac::ProjectOrganizationSelection{QStringLiteral("active"), false},
         [&] { harness->capture->setPhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0}); }, unchanged},
        {"a note written", KestraneMac::ProjectOrganizationSelection{QStringLiteral("active"), false},
         [&] { harness->capture->draftNote = QStringLiteral("Gate code 4411"); }, unchanged},
        {"photos attached", KestraneMac::ProjectOrganizationSelection{QStringLiteral("active"), false},
         [&] { harness->capture->draftHasAttachments = true; }, unchanged},
        {"a living capture pinned", KestraneMac::ProjectOrganizationSelection{QStringLiteral("active"), false},
         [&] {
             // Both the setting and the plan are set for this case, and both are taken back before
             // each case starts.
             model().setLivingCapturesEnabled(true);
             model().setActiveRecordingPlan(KestraneMac::CaptureRecordingPlan::continuation(
                 QUuid::createUuid(), QStringLiteral("living"), QDateTime::currentDateTimeUtc()));
         },
         unchanged},
    };
    for (const auto& c : cases) {
        // The cases share one model and one capture, so every condition a former case may have set
        // is cleared first. `arrange` has to run after this, or the clearing would undo it.
        model().setCaptureProjectChoiceOwned(false);
        model().setLivingCapturesEnabled(false);
        model().setActiveRecordingPlan(std::nullopt);
        harness->capture->setPhase(CapturePhase::Idle{});
        harness->capture->draftNote.clear();
        harness->capture->draftHasAttachments = false;
        harness->capture->projectID = unchanged;
        model().setProjectOrganizationSelection(c.selection);
        c.arrange();
        // The default is applied on request here, after the case is fully arranged, so the outcome
        // does not depend on the order of the setters above.
        model().refreshCaptureProjectDefault();
        EXPECT_EQ(harness->capture->projectID, c.expected) << c.name;
    }
}

TEST_F(MacAppModelProjectsTest, LateMoveAndCreationAnswersOfAnEndedSessionAreDropped)
{
    signIn();
    const QString from = project(QStringLiteral("From"));
    const QString to = project(QStringLiteral("To"));
    const QString note = createArtifact(QStringLiteral("note"), QStringLiteral("Moved late"));
    link(note, from);
    runTask(model().refresh());

    // The link to the new project is answered after a sign-out and a new
    // session: the old link is not removed with the new session's credentials.
    hold(QStringLiteral("PUT"), linkPath(to));
    // Starts as true so that the false expected later must come from the move itself.
    bool moved = true;
    bool moveDone = false;
    auto moving = started(
        [&]() -> QCoro::Task<void> {
            auto running = model().changeProject(listed(note), to);
            moved = co_await std::move(running);
        },
        moveDone);
    // The last argument is the number of such requests that had arrived before; nothing was linked
    // to this project yet, so it is 0. Signing in again before the request arrives would test a
    // move that never reached the service.
    ASSERT_TRUE(waitForArrival(QStringLiteral("PUT"), linkPath(to), 0));
    EXPECT_EQ(model().changingProjectArtifactID(), note);
    signInAgain();
    // The new session starts without the old move's mark even though that move is still waiting
    // for its answer. It must not be blocked by it, and the late end must not bring the mark back.
    EXPECT_FALSE(model().changingProjectArtifactID());
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return moveDone; }));
    EXPECT_FALSE(moved);
    EXPECT_FALSE(model().changingProjectArtifactID());
    // A move unlinks after its link is answered. By then the session has changed, so the move
    // stops there and the note remains in its old project on the service.
    EXPECT_EQ(requestCount(QStringLiteral("DELETE"), unlinkPath(from, note)), 0);
    EXPECT_TRUE(serviceProjectArtifactIDs(from).contains(note));

    // A creation answered in the next session neither opens nor lists it.
    const int creations = arrivedCount(QStringLiteral("POST"), QStringLiteral("/api/v3/projects"));
    hold(QStringLiteral("POST"), QStringLiteral("/api/v3/projects"));
    std::optional<KestraneProject> created = KestraneProject();
    bool createDone = false;
    auto creating = started(
        [&]() -> QCoro::Task<void> {
            auto running = model().createProject(QStringLiteral("Late project"), true);
            created = co_await std::move(running);
        },
        createDone);
    // The projects made in the set-up were created with the same method and path, so the wait
    // looks for one arrival beyond those already counted.
    ASSERT_TRUE(waitForArrival(QStringLiteral("POST"), QStringLiteral("/api/v3/projects"), creations));
    EXPECT_TRUE(model().isLoadingProjects());
    signInAgain();
    EXPECT_FALSE(model().isLoadingProjects());
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return createDone; }));
    // The creation asked for the project to be opened, yet its answer belongs to the former
    // session. It returns nothing and leaves the selection and the destination of the new session
    // alone.
    EXPECT_FALSE(created);
    EXPECT_FALSE(model().selectedProjectID());
    EXPECT_NE(model().destination(), KestraneMac::DesktopDestination::projects);
    EXPECT_FALSE(model().isLoadingProjects());
}

TEST_F(MacAppModelProjectsTest, ATaskTickedInTheOpenProjectShowsAtOnceAndAFailureTakesItBack)
{
    openProjectWithATask();
    ASSERT_EQ(model().projectTasks().size(), 1u);
    // A copy of the task before the tick, passed to the toggle as the state to change from.
    const KestraneMac::KestraneTask open = model().projectTasks().front();
    const QString path = QStringLiteral("/api/v3/tasks/") + open.taskId;

    // Ticked: shown at once, then the service's answer.
    inject(Json{{"method", "PATCH"}, {"path", path.toStdString()}, {"hold", true}});
    bool finished = false;
    auto ticking = started([&] { return model().toggleTask(open); }, finished);
    // Checked while the answer is still held, so the tick shown is the model's own and not yet the
    // service's.
    EXPECT_TRUE(model().projectTasks().front().completed);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return finished; }));
    EXPECT_TRUE(model().projectTasks().front().completed);
    EXPECT_TRUE(model().projectTasks().front().completedAt);

    // Unticking fails: the tab shows the task as it was, with the error.
    const KestraneMac::KestraneTask done = model().projectTasks().front();
    inject(Json{{"method", "PATCH"}, {"path", path.toStdString()}, {"status", 500}, {"hold", true}});
    finished = false;
    auto unticking = started([&] { return model().toggleTask(done); }, finished);
    EXPECT_FALSE(model().projectTasks().front().completed);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return finished; }));
    // Compares the whole task, so the completion time has to come back as well as the tick. `done`
    // was copied after the service had confirmed the first change.
    EXPECT_EQ(model().projectTasks().front(), done);
    EXPECT_EQ(harness->alerts.size(), 1);
}

// A project's reload whose task list the service read before a tick on the
// Tasks tab leaves the tick shown: the list is older than the tick.
TEST_F(MacAppModelProjectsTest, AReloadReadBeforeATickKeepsTheTick)
{
    const QString harbour = openProjectWithATask();
    ASSERT_EQ(model().projectTasks().size(), 1u);
    const KestraneMac::KestraneTask open = model().projectTasks().front();

    const QString tasksPath = QStringLiteral("/api/v3/projects/%1/tasks").arg(harbour);
    // Holds the answer to the list while later requests go through, so a list read before the tick
    // can arrive after it.
    hold(QStringLiteral("GET"), tasksPath);
    bool read = false;
    auto reading = started([&] { return model().reconcileSelectedProject(); }, read);
    // The service has read the list (it logs a request as it takes it).
    ASSERT_TRUE(harness->waitUntil([&] {
        // The tick must not start before the service has taken the list request, and its log is
        // where this shows. The space after the path makes the match end there, so a longer path
        // with the same beginning does not count.
        return QString::fromUtf8(service->log()).contains(QStringLiteral("request method=GET path=") + tasksPath + QLatin1Char(' '));
    }));
    bool ticked = false;
    auto ticking = started([&] { return model().toggleTask(open); }, ticked);
    ASSERT_TRUE(harness->waitUntil([&] { return ticked; }));
    // The tick is complete, its answer included, before the older list is let go. What follows
    // then depends on the list alone.
    ASSERT_TRUE(model().projectTasks().front().completed);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return read; }));
    ASSERT_EQ(model().projectTasks().size(), 1u);
    EXPECT_TRUE(model().projectTasks().front().completed) << "the older list does not untick the task";

    // The next read, made after the tick, shows what the service holds.
    runTask(model().reconcileSelectedProject());
    EXPECT_TRUE(model().projectTasks().front().completed);
}

// A project's reload whose note list the service read before a note was moved
// into or out of the open project keeps the move: the list is older than it.
TEST_F(MacAppModelProjectsTest, AReloadReadBeforeAMoveKeepsTheMove)
{
    const auto [harbour, quay] = harbourWithATask();
    const QString elsewhere = project(QStringLiteral("Elsewhere"));
    const QString dock = createArtifact(QStringLiteral("note"), QStringLiteral("Dock survey"));
    runTask(model().refresh());
    model().openProject(harbour);
    ASSERT_TRUE(harness->waitUntil([&] { return model().projectArtifacts().size() == 1; }));
    ASSERT_TRUE(loaded());

    // The rows build on each other: "moved in" leaves the project with the dock and quay notes,
    // and "moved out" then takes the quay note away, leaving the dock note. They cannot be
    // reordered without changing the expected lists.
    const struct {
        const char* name;
        QString note;
        std::optional<QString> target;
        QStringList shown;
    } moves[] = {
        {"moved in", dock, harbour, QStringList{dock, quay}},
        {"moved out", quay, elsewhere, QStringList{dock}},
    };
    for (const auto& move : moves) {
        // Starts the reload, makes the move while that read is on its way, and lets the older
        // answer land afterwards. The first check sits inside the move's step, the second follows
        // the landing.
        ASSERT_TRUE(readLandingAfter(QStringLiteral("GET"), linkPath(harbour), [&] { return model().reconcileSelectedProject(); },
                                     [&] {
                                         EXPECT_TRUE(runTask(model().changeProject(listed(move.note), move.target)));
                                         // The ids are joined so that their order counts too: a
                                         // note moved in stands before the one already listed.
                                         EXPECT_EQ(projectArtifactIDs().join(u','), move.shown.join(u','));
                                     }))
            << move.name;
        EXPECT_EQ(projectArtifactIDs().join(u','), move.shown.join(u','))
            << move.name << ": the older list does not undo the move";
    }

    // The next read, made after the moves, shows what the service holds.
    runTask(model().reconcileSelectedProject());
    // This read is newer than both moves, so it is taken as it stands. It confirms that the lists
    // kept above agree with the service and were not just held on to.
    EXPECT_EQ(projectArtifactIDs(), QStringList{dock});
    EXPECT_TRUE(harness->alerts.isEmpty());
}

// A project created and opened while a refresh's project list is on its way
// stays in the sidebar and open: the list was read before it existed.
TEST_F(MacAppModelProjectsTest, AProjectCreatedWhileARefreshReadsTheProjectsStaysListedAndOpen)
{
    signIn();
    project(QStringLiteral("Alpha"));
    runTask(model().refresh());
    std::optional<KestraneProject> created;
    // The refresh asks for the projects before "Harbour" exists, and its answer lands after the
    // project has been created and opened. Taken as it stands, that list would remove the project
    // and with it the selection.
    ASSERT_TRUE(readLandingAfter(QStringLiteral("GET"), QStringLiteral("/api/v3/projects"), [&] { return model().refresh(); },
                                 [&] {
                                     created = runTask(model().createProject(QStringLiteral("Harbour"), true));
                                     ASSERT_TRUE(created);
                                     EXPECT_EQ(model().selectedProjectID(), created->projectId);
                                 }));
    // The ASSERT inside the lambda leaves only the lambda when it fails, so the value is checked
    // again before it is used here.
    ASSERT_TRUE(created);
    EXPECT_TRUE(projectNamed(created->projectId)) << "the older list does not take the new project away";
    EXPECT_EQ(model().selectedProjectID(), created->projectId) << "the selection stays on it";
    // The project missing from the older list must be put back in its place by name, not at the
    // end.
    EXPECT_TRUE(KestraneMac::ListOrdering::projectsByName(model().projects()) == model().projects());

    // A list read after the creation holds it anyway; the project stays once.
    runTask(model().refresh());
    // This time the service's list contains the project itself. Keeping the locally created one in
    // addition would give a count of 2.
    EXPECT_EQ(std::count_if(model().projects().begin(), model().projects().end(),
                            [&](const KestraneProject& p) { return p.projectId == created->projectId; }),
              1);
    EXPECT_TRUE(harness->alerts.isEmpty());
}

// A note's detail read while the note moves between projects brings what
// changed meanwhile (here its title, changed elsewhere): the move keeps it,
// and changes the note's projects only.
TEST_F(MacAppModelProjectsTest, ADetailReadDuringAMoveKeepsWhatItBrought)
{
    const auto [harbour, quay] = harbourWithATask();
    const QString elsewhere = project(QStringLiteral("Elsewhere"));
    runTask(model().refresh());
    model().setSelectedItemID(quay);
    // The detail is loaded before the move so that the model holds an older copy, with the title
    // "Quay walk", that the move could wrongly restore.
    runTask(model().loadSelectedDetail());
    ASSERT_TRUE(model().selectedDetail());

    hold(QStringLiteral("PUT"), linkPath(elsewhere));
    bool moved = false;
    bool changed = false;
    auto moving = started(
        [&]() -> QCoro::Task<void> {
            // `listed(quay)` is taken before the title changes, so the move carries the older
            // title for as long as it runs.
            auto running = model().changeProject(listed(quay), elsewhere);
            moved = co_await std::move(running);
        },
        changed);
    ASSERT_TRUE(waitForArrival(QStringLiteral("PUT"), linkPath(elsewhere), 0));
    // Finished elsewhere while the move runs.
    runTask(api().updateArtifact(quay, KestraneMac::ArtifactUpdateRequest::renaming(QStringLiteral("Quay walk, final"))));
    // This read returns the new title while the link request is still held, so the newer detail is
    // in place before the move ends.
    runTask(model().loadSelectedDetail());
    ASSERT_TRUE(model().selectedDetail());
    EXPECT_EQ(model().selectedDetail()->artifact.title, QStringLiteral("Quay walk, final"))
        << "the read during the move shows what it brought";
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return changed; }));
    ASSERT_TRUE(moved);
    ASSERT_TRUE(model().selectedDetail());
    const Artifact& shown = model().selectedDetail()->artifact;
    EXPECT_EQ(shown.title, QStringLiteral("Quay walk, final")) << "the move does not put the older copy back";
    ASSERT_TRUE(shown.projects && shown.projects->size() == 1);
    EXPECT_EQ(shown.projects->front().projectId, elsewhere);
    // The list and the open detail hold separate copies of the note, and the move must change the
    // projects in both.
    ASSERT_TRUE(listed(quay).projects && listed(quay).projects->size() == 1);
    EXPECT_EQ(listed(quay).projects->front().projectId, elsewhere);
    EXPECT_TRUE(harness->alerts.isEmpty());
}

// A reload of the open project while one of its notes moves (kept in it, out
// of another project) brings what changed meanwhile: processing finished, with
// its summary. The reload and the move's end keep it and change the note's
// projects only.
TEST_F(MacAppModelProjectsTest, AReloadDuringAMoveShowsWhatItBrought)
{
    // The note ends up in two projects, so moving it to "Harbour" needs no new link and just one
    // unlink from "Elsewhere". That unlink is the request held below, and the note stays in the
    // open project throughout.
    const auto [harbour, quay] = harbourWithATask();
    const QString elsewhere = project(QStringLiteral("Elsewhere"));
    link(quay, elsewhere);
    runTask(model().refresh());
    model().openProject(harbour);
    ASSERT_TRUE(harness->waitUntil([&] { return model().projectArtifacts().size() == 1; }));
    ASSERT_TRUE(loaded());
    // A lambda that returns a value cannot use ASSERT, so a missing note is recorded as a failure
    // and an empty one is returned. The checks that follow then fail too instead of reading from
    // nowhere.
    const auto inProject = [&]() -> Artifact {
        for (const Artifact& artifact : model().projectArtifacts()) {
            if (artifact.artifactId == quay)
                return artifact;
        }
        ADD_FAILURE() << "the project does not list the note";
        return Artifact();
    };
    // A finished note is ready and has a summary with text in it; the status alone would not show
    // that the results came along.
    const auto finished = [](const Artifact& note) {
        return note.status == QStringLiteral("ready") && note.processing && note.processing->summary
               && !note.processing->summary->isEmpty();
    };
    // Confirms the starting point: without it, a note already finished would make the later checks
    // pass with no reload at all.
    ASSERT_EQ(inProject().status, QStringLiteral("pending"));

    hold(QStringLiteral("DELETE"), unlinkPath(elsewhere, quay));
    bool moved = false;
    bool changed = false;
    auto moving = started(
        [&]() -> QCoro::Task<void> {
            auto running = model().changeProject(listed(quay), harbour);
            moved = co_await std::move(running);
        },
        changed);
    ASSERT_TRUE(waitForArrival(QStringLiteral("DELETE"), unlinkPath(elsewhere, quay), 0));
    // Processing finishes on the service while the move runs.
    runTask(api().processArtifact(quay));
    // Polls the service directly and leaves the model alone, so the reload on the next line is
    // what brings the finished note into the open project.
    ASSERT_TRUE(harness->waitUntil([&] { return finished(runTask(api().artifactDetail(quay)).artifact); }));
    runTask(model().reconcileSelectedProject());
    EXPECT_TRUE(finished(inProject())) << "the reload during the move shows what it brought";

    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return changed; }));
    ASSERT_TRUE(moved);
    const Artifact shown = inProject();
    // The move began with the pending copy of the note. When it ends it may replace the projects
    // but must keep the status and the summary that the reload brought.
    EXPECT_TRUE(finished(shown)) << "the move's end does not put the older copy back";
    ASSERT_TRUE(shown.projects && shown.projects->size() == 1);
    EXPECT_EQ(shown.projects->front().projectId, harbour);
    EXPECT_TRUE(harness->alerts.isEmpty());
}
