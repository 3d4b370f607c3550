/*
 * Takes one account through the API client against a real local service process: login, projects,
 * an artifact with its task, and the calendar connection. It is a single long test because later
 * steps use what earlier ones produced: the project's id links the artifact, the artifact's id
 * owns the person and the task, and the profile's id says whose task it is. Raw JSON requests set
 * up the data, typed client calls are what is checked. The expected counts hold only for a fresh
 * data folder and in this order of steps.
 */
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Models/UserProfile.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/DateCoding.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkReply>
#include <QUrlQuery>

#include <algorithm>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

// What a browser does on the consent page: open it, follow the link with the
// given id, and report where the service sends it back to.
QUrl decideOnConsentPage(QNetworkAccessManager& network, const QUrl& page, const QString& linkId)
{
    // Returns the body and the Location header of one GET. The reply is deleted when the lambda
    // ends, so both are copied out of it first.
    auto fetch = [&](const QUrl& url) {
        QNetworkRequest request(url);
        // Redirects must not be followed: the redirect target is the result wanted here, and it
        // has an app's own scheme that the network manager could not load.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        runTask(awaitReply(reply.get()));
        return std::make_pair(reply->readAll(), QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
    };
    const QString html = QString::fromUtf8(fetch(page).first);
    // Matches the page's markup literally: the id, one space, then the href in double quotes. If
    // the page writes its links differently, nothing is found.
    const QString marker = QStringLiteral("id=\"%1\" href=\"").arg(linkId);
    const auto start = html.indexOf(marker);
    // An absent link gives an empty URL, which then fails the caller's check of the callback
    // address.
    if (start < 0)
        return {};
    const auto end = html.indexOf(QLatin1Char('"'), start + marker.size());
    QString href = html.mid(start + marker.size(), end - start - marker.size());
    // The href is taken from HTML source, where `a=1&b=2` is written `a=1&amp;b=2`. Left as it is,
    // the query would be split into wrong names. Only this one entity is undone.
    href.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // The link may be relative, so it is resolved against the page. The result is empty if the
    // service does not redirect.
    return fetch(page.resolved(QUrl(href))).second;
}

} // namespace

TEST(AccountEndToEnd, ProjectsTasksAndCalendarAgainstTheLocalService)
{
    KestraneTestSupport::TemporaryFolder data;
    // The data folder is new, so the service starts with nothing but its own sample data; the
    // counts of one project and two tasks below rest on that.
    LocalServiceProcess service(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), data.filePath("data"));
    ASSERT_TRUE(service.start());
    QNetworkAccessManager network;
    auto store = makeTestCredentialStore();
    KestraneAPIClient client(service.url(), store, &network, APIClientMetadata{QStringLiteral("1.0"), QStringLiteral("1")});
    // Signs in with the password this service process hands out. The account calls that follow
    // need it.
    runTask(client.login(QStringLiteral("local@kestrane.test"), service.initialPassword()));

    const UserProfile profile = runTask(client.userProfile());
    EXPECT_EQ(profile.email, "local@kestrane.test");
    EXPECT_FALSE(profile.userId.isEmpty());

    // Projects: the organisation's first one, then one of ours.
    const auto before = runTask(client.listProjects());
    ASSERT_EQ(before.size(), 1u);
    const KestraneProject created = runTask(client.createProject(QStringLiteral("Harbour Tower"), QStringLiteral("1 Quay St")));
    EXPECT_EQ(created.addressText, QString("1 Quay St"));
    EXPECT_TRUE(created.canManage);
    const auto after = runTask(client.listProjects());
    ASSERT_EQ(after.size(), 2u);
    // The new project is expected at the front of the list, ahead of the one that was there
    // before.
    EXPECT_EQ(after[0], created) << "the new project reads back equal";

    // A created artifact joins the project.
    APIRequestOptions options;
    const QByteArray createdArtifact = runTask(client.requestData(
        QStringLiteral("/api/v3/artifacts"), "POST",
        QByteArray(R"({"type":"note","source":"desktop_capture","title":"Site walk","tags":[],"shouldSaveRecording":true,)"
                   R"("titleSource":"user","deferProcessing":true})"),
        options));
    // The id sits one level down, inside the "artifact" object of the answer.
    const QString artifactId = QString::fromStdString(parseJSON(createdArtifact)["artifact"]["artifactId"].get<std::string>());
    runTask(client.linkArtifact(artifactId, created.projectId));
    const auto projectArtifacts = runTask(client.listProjectArtifacts(created.projectId));
    ASSERT_EQ(projectArtifacts.size(), 1u);
    EXPECT_EQ(projectArtifacts[0].artifactId, artifactId);

    // A task of that artifact: completed, reopened, assigned and cleared.
    APIRequestOptions control{.requiresAuth = false};
    const QByteArray personAnswer = runTask(client.requestData(QStringLiteral("/api/v3/artifacts/") + artifactId + "/people",
                                                               "POST", QByteArray(R"({"name":"Ana Lima"})"), options));
    const QString personId = QString::fromStdString(parseJSON(personAnswer)["personId"].get<std::string>());
    runTask(client.requestData(QStringLiteral("/__local/tasks"), "POST",
                               serializeJSON(Json{{"userId", profile.userId.toStdString()},
                                                  {"title", "Order rebar"},
                                                  {"artifactId", artifactId.toStdString()}}),
                               control));
    const auto tasks = runTask(client.listTasks(artifactId));
    ASSERT_EQ(tasks.size(), 1u);
    const KestraneTask done = runTask(client.updateTask(tasks[0].taskId, true));
    EXPECT_TRUE(done.completed);
    // Asserted and not just expected, because the next lines dereference it.
    ASSERT_TRUE(done.completedAt);
    // The time must be UTC in whole seconds, in the form 2024-03-01T23:30:00Z, and within five
    // seconds of this machine's clock.
    EXPECT_TRUE(done.completedAt->endsWith(QLatin1Char('Z')));
    EXPECT_FALSE(done.completedAt->contains(QLatin1Char('.')));
    EXPECT_LE(std::abs(parseISO8601(*done.completedAt)->secsTo(QDateTime::currentDateTimeUtc())), 5);
    // Reopening the task must also clear the time of completion.
    EXPECT_FALSE(runTask(client.updateTask(tasks[0].taskId, false)).completedAt);
    const KestraneTask assigned = runTask(client.updateTaskAssignee(tasks[0].taskId, personId));
    EXPECT_EQ(assigned.assigneePersonId, personId);
    // Only the person's id was sent; the name comes back from the person created on the artifact
    // above.
    EXPECT_EQ(assigned.assignedTo, QString("Ana Lima"));
    EXPECT_FALSE(runTask(client.updateTaskAssignee(tasks[0].taskId, std::nullopt)).assigneePersonId);
    const auto projectTasks = runTask(client.listProjectTasks(created.projectId));
    ASSERT_EQ(projectTasks.size(), 1u);
    EXPECT_EQ(projectTasks[0].artifact->title, "Site walk");
    EXPECT_EQ(runTask(client.listProjectMembers(created.projectId)).at(0).userId, profile.userId);
    // Without an artifact id the list is not narrowed to one artifact, so the sample tasks appear
    // as well: 2 + 1 = 3.
    EXPECT_EQ(runTask(client.listTasks(std::nullopt)).size(), 3u) << "the two sample tasks and ours";

    // Unlinking once succeeds; a second time the service says it did nothing.
    runTask(client.unlinkArtifact(artifactId, created.projectId));
    try {
        runTask(client.unlinkArtifact(artifactId, created.projectId));
        // Without this line the test would pass silently if the second call did not throw.
        ADD_FAILURE() << "a second unlink succeeded";
    } catch (const KestraneAPIError& error) {
        EXPECT_EQ(error, KestraneAPIError::serverMessage("This note is not in the project."));
    }

    // Google Calendar: connect through the consent page, read the events, disconnect.
    EXPECT_EQ(runTask(client.googleCalendarStatus()), CalendarConnection::notConnected());
    const QUrl page = runTask(client.startGoogleCalendarOAuth());
    // The consent page is served by the local service itself, so the connection is made without
    // Google's servers.
    EXPECT_EQ(page.host(), service.url().host());
    const QUrl callback = decideOnConsentPage(network, page, QStringLiteral("allow"));
    // The query is left out here and its result checked on its own below.
    EXPECT_EQ(callback.toString(QUrl::RemoveQuery), "dravenlok://auth/sso/callback");
    EXPECT_EQ(QUrlQuery(callback).queryItemValue("result"), "success");
    const CalendarConnection connected = runTask(client.googleCalendarStatus());
    EXPECT_TRUE(connected.connected);
    EXPECT_EQ(connected.email, profile.email);
    const auto events = runTask(client.upcomingCalendarEvents());
    // An empty list counts as sorted, so the order check below would mean nothing without this.
    ASSERT_FALSE(events.events.empty());
    EXPECT_TRUE(std::is_sorted(events.events.begin(), events.events.end(),
                               [](const CalendarEvent& a, const CalendarEvent& b) { return *a.startDate() < *b.startDate(); }));
    const auto withPeople = std::find_if(events.events.begin(), events.events.end(),
                                         [](const CalendarEvent& e) { return e.attendees.has_value(); });
    // The next line dereferences the iterator, so at least one event with attendees has to exist.
    ASSERT_NE(withPeople, events.events.end());
    EXPECT_FALSE(withPeople->captureContext().participants.empty());
    // Disconnecting must answer with exactly the state seen before the connection was made.
    EXPECT_EQ(runTask(client.disconnectGoogleCalendar()), CalendarConnection::notConnected());

    // Clears the test credentials last, since the calls above still depend on the stored login.
    clearTestKeychain(*store);
}
