// The notes feed column in the application as main() builds it, against the
// built local service: notes seeded with reporting dates, document types and
// projects are found by search, document type, project and calendar day.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneApplicationGraph.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedColumn.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Json = KestraneFoundation::Json;
using KestraneMac::LivingArtifactFeedColumn;
using KestraneTestSupport::runTask;

// The titles of the rows once no load runs.
QStringList livingFeedTitles(LivingArtifactFeedColumn& column)
{
    // Meant for polling. While there is no query or a load is running, the placeholder matches no
    // expected titles, so the wait goes on instead of accepting rows from the previous filter.
    QStringList titles;
    if (!column.query() || column.query()->loading())
        return {QStringLiteral("(loading)")};
    // A row without an artifact is a capture still pending, which has a title of its own.
    for (const auto& item : column.visibleItems())
        titles << (item.artifact() ? item.artifact()->title : item.pendingCapture()->title);
    // Sorted so that comparisons do not depend on the feed's order: "Yard check", "Quay walk"
    // compares as "Quay walk", "Yard check".
    titles.sort();
    return titles;
}

} // namespace

TEST(LivingFeedEndToEnd, FindsSeededNotesBySearchDocumentTypeProjectAndDay)
{
    // Declared first so that it is destroyed last, after the column, the shell and the service
    // that keeps its data in it.
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    ShellTestSupport::ShellTestRig rig(QStringLiteral("feed"), QStringLiteral("Feed Test Mic"));
    KestraneMac::KestraneApplicationShell shell(rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.feed")));
    ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(shell, service->initialPassword()));
    KestraneMac::MacAppModel& model = shell.model();
    KestraneMac::KestraneAPIClient& api = shell.graph().api();
    ASSERT_TRUE(model.documentDomain());
    // The domain takes up the account some time after sign-in, so its id is waited for before
    // anything is loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.documentDomain()->accountID().has_value(); }, 15000));
    runTask(model.refresh());
    // This project is not seeded by the test; it has to be among those the service already offers
    // after the refresh.
    const auto project = std::find_if(model.projects().begin(), model.projects().end(), [](const auto& p) {
        return p.name == QStringLiteral("North Yard Renovation");
    });
    ASSERT_NE(project, model.projects().end());
    const QString projectID = project->projectId;

    LivingArtifactFeedColumn::Environment environment;
    // A fixed clock makes the calendar open on March 2025 whatever the day of the run. The locale
    // is fixed too, so the machine's settings play no part.
    environment.now = [] { return QDateTime(QDate(2025, 3, 20), QTime(12, 0), QTimeZone::utc()); };
    environment.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    LivingArtifactFeedColumn column(model, environment);
    column.resize(380, 900);
    column.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return column.catalog() && !column.catalog()->actions().empty(); }, 15000));
    // Whichever document type the catalogue lists first will do. Its id marks one seeded note, and
    // its name later finds the entry in the picker. This is why the column has to exist before the
    // notes are seeded.
    const auto& action = column.catalog()->actions().front();
    const QString actionID = KestraneFoundation::lowerUUIDString(action.id);

    KestraneMac::APIRequestOptions control;
    // The seeding request goes out without credentials, so its body has to name the user. That id
    // is the "sub" the service reports for the signed-in session, asked for with the default
    // options.
    control.requiresAuth = false;
    const Json who = KestraneFoundation::parseJSON(
        runTask(api.requestData(QStringLiteral("/__local/whoami"), "GET", std::nullopt, KestraneMac::APIRequestOptions())));
    // The notes differ in just what the filters look at. Only "Quay walk" has a document type and
    // a project; two dates fall in March and one in April.
    const Json notes = Json::array({
        Json{{"title", "Quay walk"}, {"reportingDate", "2025-03-14"}, {"actionDefinitionId", actionID.toStdString()},
             {"primaryProjectId", projectID.toStdString()}},
        Json{{"title", "Yard check"}, {"reportingDate", "2025-03-02"}},
        Json{{"title", "Office notes"}, {"reportingDate", "2025-04-02"}},
    });
    runTask(api.requestData(QStringLiteral("/__local/feed-notes"), "POST",
                            KestraneFoundation::serializeJSON(Json{{"userId", who.at("sub")}, {"notes", notes}}), control));

    // By search text, typed.
    QTest::keyClicks(column.findChild<QLineEdit*>("livingFeed.search"), QStringLiteral("quay walk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return livingFeedTitles(column) == QStringList{"Quay walk"}; }, 15000))
        << livingFeedTitles(column).join(", ").toStdString();
    // Both the typed text and the filter are reset, so that the next choice alone narrows the
    // feed.
    column.findChild<QLineEdit*>("livingFeed.search")->clear();
    column.setFilter({});

    // By document type, from the Document picker.
    auto* documents = column.findChild<QComboBox*>("livingFeed.document");
    // Rendered now so that the picker's entries are current before one is looked up.
    column.renderNow();
    const int documentIndex = documents->findText(action.name);
    // A missing entry gives -1. Index 0 is refused as well, as the first entry is not expected to
    // be a document type.
    ASSERT_GT(documentIndex, 0);
    documents->setCurrentIndex(documentIndex);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the signal is sent by hand.
    emit documents->activated(documentIndex);
    ASSERT_TRUE(QTest::qWaitFor([&] { return livingFeedTitles(column) == QStringList{"Quay walk"}; }, 15000))
        << livingFeedTitles(column).join(", ").toStdString();
    column.setFilter({});

    // By project.
    auto* projects = column.findChild<QComboBox*>("livingFeed.project");
    column.renderNow();
    // Found by the id stored with the entry, not by its label.
    const int projectIndex = projects->findData(projectID);
    ASSERT_GT(projectIndex, 0);
    projects->setCurrentIndex(projectIndex);
    emit projects->activated(projectIndex);
    // Other notes of the project may be listed too, so this checks for one note that belongs and
    // one that does not. The loading placeholder fails the first half.
    ASSERT_TRUE(QTest::qWaitFor([&] { return livingFeedTitles(column).contains("Quay walk")
                                             && !livingFeedTitles(column).contains("Yard check"); }, 15000))
        << livingFeedTitles(column).join(", ").toStdString();
    column.setFilter({});

    // By calendar day: the month, then the 2nd.
    QTest::mouseClick(column.findChild<QWidget*>("livingFeed.viewMode.Calendar"), Qt::LeftButton);
    // With the clock at 20 March 2025, the 14th and the 2nd of March are in the month shown and 2
    // April is not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return livingFeedTitles(column) == QStringList({"Quay walk", "Yard check"}); }, 15000))
        << livingFeedTitles(column).join(", ").toStdString();
    column.renderNow();
    // "Office notes" is dated the 2nd as well, but of April, so matching on the day number alone
    // would wrongly list it here.
    QTest::mouseClick(column.findChild<QWidget*>("reportingCalendar.day.2"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return livingFeedTitles(column) == QStringList{"Yard check"}; }, 15000))
        << livingFeedTitles(column).join(", ").toStdString();
    KestraneTestSupport::saveScreenImage(column, QStringLiteral("living-feed-end-to-end.png"));
}
