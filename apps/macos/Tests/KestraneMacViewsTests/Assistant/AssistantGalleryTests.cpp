// Writes the assistant screens as PNGs beside the test program, for review:
// the page empty, streaming, with an approval card and with an error; the
// chat list loading, empty, searched and deleting; the note card attached,
// detached, busy, offline and failed.
#include "AssistantViewsTestSupport.h"

#include <KestraneMac/App/ArtifactAssistantComposerModel.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/VoiceNetworkAvailability.h>
#include <KestraneMac/Views/Assistant/ArtifactAssistantComposerView.h>
#include <KestraneMac/Views/Assistant/AssistantChatList.h>
#include <KestraneMac/Views/Assistant/AssistantWorkspace.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>

namespace AssistantGalleryTests {

using KestraneMac::AssistantModel;

// Layouts settle over a few turns of the event loop; then the screen is written.
void saveScreenImage(QWidget& screen, const QString& name)
{
    // A single turn may not be enough, since handling one layout event can post another.
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    // The qualified name is needed: without it this function would be a candidate for its own
    // call.
    KestraneTestSupport::saveScreenImage(screen, name);
}

// The fixture adds nothing of its own; deriving from it gives these pictures their own suite name.
class AssistantGalleryTest : public AssistantViewsTestSupport::AssistantScreenTest {};

// The steps form one sequence in which later pictures use the chats and state left by earlier
// ones, so moving a step changes what the following images show. The assertions only guard the
// waits; the test itself compares no image.
TEST_F(AssistantGalleryTest, WritesThePageTheChatListAndTheNoteCard)
{
    AssistantModel& model = makeModel();
    auto& page = show(std::make_unique<KestraneMac::AssistantWorkspace>(harness->model.get(), model), {1200, 780});
    decideNetwork(page.voiceNetwork(), true);
    saveScreenImage(page, QStringLiteral("assistant-workspace-empty.png"));

    control(QStringLiteral("/__local/agent/pacing"), {{"delayMs", 10}});
    sendThrough(model, QStringLiteral("What did we decide about the budget?"));
    control(QStringLiteral("/__local/agent/pacing"), {{"delayMs", 0}});
    // The hold keeps the second reply in its streaming state while the picture is taken. The
    // wildcard stands for the turn, whose id is not known before the message is sent.
    hold("GET", QStringLiteral("/api/v4/agent/threads/") + *model.selectedThreadID() + QStringLiteral("/turns/*"));
    // The send is started without waiting for it, because the picture is needed before it
    // completes.
    QCoro::connect(model.send(QStringLiteral("And who owns the follow-up?"), newKey()), &page, [](bool) {});
    ASSERT_TRUE(waitFor([&] { return model.isStreaming(); }));
    saveScreenImage(page, QStringLiteral("assistant-workspace-streaming.png"));
    release();
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming(); }));

    sendThrough(model, QStringLiteral("search my notes, then approve both texts"));
    saveScreenImage(page, QStringLiteral("assistant-workspace-approval.png"));
    // The error is set directly on the model, so no request has to fail. The approval turn is
    // still in the chat at this point.
    model.setErrorMessage(QStringLiteral("The assistant could not answer. Try again."));
    saveScreenImage(page, QStringLiteral("assistant-workspace-error.png"));
    // The same model feeds the chat list further down, so the error is cleared first.
    model.setErrorMessage(std::nullopt);

    AssistantModel& fresh = makeModel();
    auto& list = show(std::make_unique<KestraneMac::AssistantChatList>(fresh, [] {}), {300, 640});
    hold("GET", QStringLiteral("/api/v4/agent/threads"));
    QCoro::connect(fresh.bootstrap(), &list, [] {});
    ASSERT_TRUE(waitFor([&] { return fresh.isLoading(); }));
    saveScreenImage(list, QStringLiteral("assistant-chats-loading.png"));
    release();
    ASSERT_TRUE(waitFor([&] { return !fresh.isLoading(); }));
    auto& threads = show(std::make_unique<KestraneMac::AssistantChatList>(model, [] {}), {300, 640});
    // None of the messages sent above contains "anything", so this list has no match to show and
    // the picture gets the search's empty state.
    list.setSearchQuery(QStringLiteral("anything"));
    saveScreenImage(list, QStringLiteral("assistant-chats-empty.png"));
    threads.setSearchQuery(QStringLiteral("budget"));
    saveScreenImage(threads, QStringLiteral("assistant-chats-search.png"));
    // The filter is removed before the deletion so that the row being deleted is on screen
    // whatever its title.
    threads.setSearchQuery(QString());
    hold("DELETE", QStringLiteral("/api/v4/agent/threads/*"));
    // front() needs at least one thread; the messages sent through this model above provide it.
    QCoro::connect(model.deleteThread(model.threads().front().id), &threads, [] {});
    ASSERT_TRUE(waitFor([&] { return model.deletingThreadID().has_value(); }));
    saveScreenImage(threads, QStringLiteral("assistant-chats-deleting.png"));
    release();
    // The deletion is allowed to finish before the note card's part begins, so no held request
    // carries over into it.
    ASSERT_TRUE(waitFor([&] { return !model.deletingThreadID(); }));

    const QString note = createNote(QStringLiteral("Site walk, level 3"));
    control(QStringLiteral("/__local/agent/suggestions"), {{"pendingReads", 1000}});
    // The delay function returns at once, so whatever the composer waits for through it takes no
    // real time.
    KestraneMac::ArtifactAssistantComposerModel composer(*client, *capabilities, account, note, defaults.get(),
                                                         [](std::chrono::milliseconds, std::stop_token) -> QCoro::Task<void> { co_return; });
    auto& card = show(std::make_unique<KestraneMac::ArtifactAssistantComposerView>(harness->model.get(), fresh, composer,
                                                                                  QStringLiteral("Site walk, level 3")),
                      {520, 600});
    card.adjustSize(); // drawn at the size it opens with
    // The card has its own network object; the decision made for the page's voice network does not
    // reach it.
    decideNetwork(card.network(), true);
    composer.setDraftText(QStringLiteral("What should the electrician fix first?"));
    QApplication::processEvents();
    saveScreenImage(card, QStringLiteral("assistant-note-card-attached.png"));
    // Busy, offline and error are set by hand and each is undone before the next picture, so every
    // image shows one deviation from the attached card.
    composer.setBusy(true);
    saveScreenImage(card, QStringLiteral("assistant-note-card-busy.png"));
    composer.setBusy(false);
    decideNetwork(card.network(), false);
    saveScreenImage(card, QStringLiteral("assistant-note-card-offline.png"));
    decideNetwork(card.network(), true);
    composer.setError(QStringLiteral("Couldn’t start the conversation. Try again."));
    saveScreenImage(card, QStringLiteral("assistant-note-card-error.png"));
    composer.setError(std::nullopt);
    composer.setDraftAttached(false);
    saveScreenImage(card, QStringLiteral("assistant-note-card-detached.png"));
}

} // namespace AssistantGalleryTests
