// Document controllers over the account's repository against the built
// kestrane-local-service: an edit made through one controller reaches a
// second one of the same artifact through the artifact's change feed; a stale
// feed token is renewed; revoking access empties the controller.
#include <KestraneMacTestSupport/DocumentEndToEndTestSupport.h>

#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneDocuments;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

const QUuid controllerEndToEndNote(QStringLiteral("11111111-1111-1111-1111-111111111111"));

QString endToEndNoteText(const std::optional<DocumentSnapshot>& document)
{
    const std::optional<DocumentItem> note = documentItem(document, controllerEndToEndNote);
    return note ? note->value.data.string().value_or(QString()) : QString();
}

class DocumentControllerEndToEnd : public DocumentEndToEndTest {
protected:
    void SetUp() override
    {
        DocumentEndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        DocumentItem note;
        note.id = controllerEndToEndNote;
        note.stableKey = QStringLiteral("notes");
        note.title = QStringLiteral("Notes");
        note.active = true;
        note.definition.type = DocumentComponentKind::note;
        note.definition.format = DocumentTextFormat::plainText;
        note.definition.maxLength = 4000;
        note.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(QStringLiteral("First"))};
        note.valueRevision = 1;
        seedDocument({note});
    }
};

TEST_F(DocumentControllerEndToEnd, AnEditReachesAnotherControllerThroughTheChangeFeed)
{
    auto editor = openController(true);
    auto viewer = openController(true);
    editor->start();
    viewer->start();
    ASSERT_TRUE(eventually([&] { return endToEndNoteText(editor->projection().document) == QStringLiteral("First"); }));
    ASSERT_TRUE(eventually([&] { return viewer->isSubscribed() && !viewer->isWorking(); }));

    // The edit shows at once, then settles on the service.
    editor->change(DocumentChange::SetValue{controllerEndToEndNote, std::nullopt, std::nullopt, 1,
                                            DocumentValue{DocumentValueState::answered,
                                                          DocumentJSON::fromString(QStringLiteral("Edited"))},
                                            std::nullopt});
    EXPECT_EQ(endToEndNoteText(editor->projection().document), QStringLiteral("Edited"));
    ASSERT_TRUE(eventually([&] {
        return editor->projection().pending.empty() && editor->admittingEdits().empty()
            && editor->projection().accepted && editor->projection().accepted->revision == 2;
    }));
    EXPECT_EQ(editor->failure(), std::nullopt);

    // The other controller hears of the change and reads the document again.
    ASSERT_TRUE(eventually([&] { return endToEndNoteText(viewer->projection().document) == QStringLiteral("Edited"); }));
    EXPECT_EQ(viewer->failure(), std::nullopt);

    // A feed whose token went stale is renewed once and goes on.
    const QString tokenBefore = runTask(client->savedSession())->token;
    runTask(viewer->stop());
    local(QStringLiteral("/__local/failures"),
          serializeJSON(Json{{"method", "GET"}, {"path", ("/api/v4/artifacts/" + artifactID + "/events").toStdString()},
                             {"status", 401}, {"count", 1}}));
    viewer->start();
    ASSERT_TRUE(eventually([&] { return viewer->isSubscribed() && !viewer->isWorking(); }));
    ASSERT_TRUE(eventually([&] { return runTask(client->savedSession())->token != tokenBefore; }));
    editor->change(DocumentChange::SetValue{controllerEndToEndNote, std::nullopt, std::nullopt, 2,
                                            DocumentValue{DocumentValueState::answered,
                                                          DocumentJSON::fromString(QStringLiteral("Again"))},
                                            std::nullopt});
    ASSERT_TRUE(eventually([&] { return endToEndNoteText(viewer->projection().document) == QStringLiteral("Again"); }));

    // Revoked access empties the controller and ends its feed.
    local(QStringLiteral("/__local/artifacts/%1/events/revoke").arg(artifactID), serializeJSON(Json{{"userId", account.toStdString()}}));
    ASSERT_TRUE(eventually([&] { return viewer->failure() == DocumentFailure::unauthorized; }));
    EXPECT_EQ(viewer->projection(), ArtifactDocumentProjection());
    EXPECT_FALSE(viewer->isForegroundWorkRequested());
    ASSERT_TRUE(eventually([&] { return !viewer->isSubscribed(); }));
}

} // namespace
