#pragma once
// The state of one assistant surface: the account's threads, the selected
// thread's timeline, the turn in progress and its event stream, approvals and
// continuations, uploads, the voice conversation and the hand-off of a
// conversation started from a note.
#include <KestraneMac/App/ArtifactAssistantRoute.h>
#include <KestraneMac/App/MacAppModelCollaborators.h>
#include <KestraneMac/App/OwnedTasks.h>
#include <KestraneMac/App/VoiceAssistantSession.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Models/AssistantThreadContext.h>
#include <KestraneMac/Models/AssistantTimeline.h>
#include <KestraneMac/Networking/AgentEventStream.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

class QSettings;

namespace KestraneAssistantSkills {
class AssistantSkillsClient;
}

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

class KestraneAPIClient;
class MacCapabilityStore;

class AssistantModel final : public QObject, public AssistantSession {
    Q_OBJECT
    Q_PROPERTY(std::vector<KestraneMac::AssistantTimelineEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(std::vector<KestraneMac::AgentThreadSummary> threads READ threads NOTIFY threadsChanged)
    Q_PROPERTY(std::optional<QString> selectedThreadID READ selectedThreadID NOTIFY selectedThreadIDChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isLoadingThread READ isLoadingThread NOTIFY isLoadingThreadChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(std::optional<QString> deletingThreadID READ deletingThreadID NOTIFY deletingThreadIDChanged)
    Q_PROPERTY(bool skillsEnabled READ skillsEnabled NOTIFY skillsEnabledChanged)
    Q_PROPERTY(bool voiceModeEnabled READ voiceModeEnabled NOTIFY voiceModeEnabledChanged)
    Q_PROPERTY(KestraneMac::VoiceAssistantSessionModel* voiceSession READ voiceSession NOTIFY voiceSessionChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::map<QString, QString> previewsByThreadID READ previewsByThreadID NOTIFY previewsByThreadIDChanged)

public:
    // The two surfaces of the application.
    struct Surface {
        std::optional<QString> persistedThreadKey;
        QString threadSource;
        bool privateToMeeting = false;
        static Surface mainAssistant();
        static Surface meetingAssistant();
    };

    // `defaults` are the user defaults (the application's settings when null);
    // the voice factory builds a conversation's session model.
    AssistantModel(KestraneAPIClient& api, MacCapabilityStore& capabilities, AgentEventStream stream, Surface surface,
                   VoiceAssistantSessionFactory makeVoiceSession, QSettings* defaults = nullptr, QObject* parent = nullptr);
    ~AssistantModel() override;

    const std::vector<AssistantTimelineEntry>& entries() const { return m_entries; }
    const std::vector<AgentThreadSummary>& threads() const { return m_threads; }
    const std::optional<QString>& selectedThreadID() const { return m_selectedThreadID; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingThread() const { return m_isLoadingThread; }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<QString>& deletingThreadID() const { return m_deletingThreadID; }
    bool skillsEnabled() const { return m_skillsEnabled; }
    bool voiceModeEnabled() const { return m_voiceModeEnabled; }
    VoiceAssistantSessionModel* voiceSession() const { return m_voiceSession.get(); }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> value);
    const std::map<QString, QString>& previewsByThreadID() const { return m_previewsByThreadID; }
    const Surface& surface() const { return m_surface; }

    std::optional<AgentThreadSummary> selectedThread() const;
    bool isVoiceSessionActive() const override;
    bool hasPendingContinuation() const;

    // ---- Threads
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> refreshCapabilities() override;
    QCoro::Task<bool> selectThread(QString threadID);
    void startNewChat();
    QCoro::Task<void> deleteThread(QString threadID);
    QCoro::Task<void> reset() override;
    QCoro::Task<void> endVoiceSessionForSignOut() override;
    // How long a sign-out waits for the ended conversation's saves.
    std::chrono::milliseconds voiceSavesSignOutLimit{5000};
    KestraneAssistantSkills::AssistantSkillsClient skillsClient() const;
    void cancelArtifactConversation();

    // ---- Turns, approvals, continuations
    // Whether the surface took the message: false when it was blank or the
    // surface was busy, so that a composer can give the text back.
    QCoro::Task<bool> send(QString text, QString idempotencyKey);
    // Whether the service took the decisions; false when refused or failed.
    QCoro::Task<bool> submitApprovals(QString runId, QString turnId, std::vector<std::pair<QString, bool>> decisions);
    QCoro::Task<void> continueRun(AssistantTimelineEntry entry);

    // ---- Uploads: a confirmation text, or they throw.
    QCoro::Task<QString> uploadDocument(QString filePath);
    QCoro::Task<QString> uploadPhotos(std::vector<QString> filePaths);

    // ---- Voice
    QCoro::Task<void> startVoiceSession();
    QCoro::Task<QString> prepareThreadForVoice();
    QCoro::Task<void> retryVoiceSession();
    QCoro::Task<void> refreshAfterVoice();
    QCoro::Task<void> interruptVoiceSession(QString reason);
    QCoro::Task<void> dismissVoiceSession();

    // ---- A conversation started from a note
    // The completion runs at most once, on the main thread.
    void openArtifactConversation(ArtifactAssistantRoute route, std::function<void(bool)> onComplete);
    void startFollowingArtifactRun(QString threadID, QString turnID);

    static constexpr qint64 largestDocumentBytes = 200LL * 1024 * 1024;
    static constexpr qint64 largestPhotoBytes = 25LL * 1024 * 1024;
    static constexpr int photosPerPick = 5;

signals:
    void entriesChanged();
    void threadsChanged();
    void selectedThreadIDChanged();
    void isLoadingChanged();
    void isLoadingThreadChanged();
    void isStreamingChanged();
    void deletingThreadIDChanged();
    void skillsEnabledChanged();
    void voiceModeEnabledChanged();
    void voiceSessionChanged();
    void errorMessageChanged();
    void previewsByThreadIDChanged();

private:
    using TaskHandle = std::shared_ptr<KestraneDocuments::LifecycleTask>;

    template <class T>
    void write(T& field, T value, void (AssistantModel::*signal)());
    void setThreads(std::vector<AgentThreadSummary> value);
    void setSelectedThreadID(std::optional<QString> value);
    void setIsLoading(bool value);
    void setIsLoadingThread(bool value);
    void setIsStreaming(bool value);
    void setDeletingThreadID(std::optional<QString> value);
    void setSkillsEnabled(bool value);
    void setVoiceModeEnabled(bool value);
    void setVoiceSession(std::unique_ptr<VoiceAssistantSessionModel> session);
    void setPreview(const QString& threadID, const QString& text);
    void setDidBootstrap(bool value) { m_didBootstrap = value; }
    // Whether work begun under `generation` still belongs to this surface.
    // Static, so that work resumed after the surface went asks without
    // calling a member of an object that no longer exists.
    static bool isCurrent(const QPointer<AssistantModel>& self, std::uint64_t generation)
    {
        return self && generation == self->m_accountGeneration;
    }

    // The failure's text in errorMessage; a cancellation shows nothing.
    void showFailure(const std::exception_ptr& error);
    // A surface that refuses selection, a new chat, deletion and sending.
    bool isBusy() const;
    void storeSelection(const QString& threadID);
    void forgetStoredSelection();
    std::optional<QString> storedSelection() const;

    QCoro::Task<void> refreshThreads(std::stop_token stop = {});
    // Fetches the thread, renders it, files its summary and preview, then
    // refreshes the list.
    QCoro::Task<void> showThread(QString threadID);
    // The rest of the turn from its stream, then the thread as above.
    QCoro::Task<void> readTurnAndShowThread(QString threadID, QString turnID);
    void resetConversation();
    QCoro::Task<void> consume(QString threadID, QString turnID, std::stop_token stop = {});
    void render(const AgentThreadView& view);
    void publish();
    void upsert(const AgentThreadSummary& summary);
    void cachePreview(const AgentThreadView& view);
    QCoro::Task<void> requireMicrophoneCapability();
    // Takes the conversation off the surface and ends it in the background:
    // a reset waits neither for its close nor for its saves.
    void dropVoiceSession();
    std::unique_ptr<VoiceAssistantSessionModel> makeVoiceSession(const QString& threadID, const std::optional<QString>& accountID);
    QCoro::Task<void> followArtifactRun(QString threadID, QString turnID, std::stop_token stop);

    KestraneAPIClient& m_api;
    MacCapabilityStore& m_capabilities;
    AgentEventStream m_stream;
    Surface m_surface;
    VoiceAssistantSessionFactory m_makeVoiceSession;
    QSettings* m_defaults;
    std::unique_ptr<QSettings> m_ownDefaults;

    std::vector<AssistantTimelineEntry> m_entries;
    std::vector<AgentThreadSummary> m_threads;
    std::optional<QString> m_selectedThreadID;
    bool m_isLoading = false;
    bool m_isLoadingThread = false;
    bool m_isStreaming = false;
    std::optional<QString> m_deletingThreadID;
    bool m_skillsEnabled = false;
    bool m_voiceModeEnabled = false;
    std::unique_ptr<VoiceAssistantSessionModel> m_voiceSession;
    std::optional<QString> m_errorMessage;
    std::map<QString, QString> m_previewsByThreadID;

    AssistantTimeline m_timeline;
    std::int64_t m_lastSequence = 0;
    // Loads of the shown thread started so far; only the latest is drawn.
    std::uint64_t m_threadLoads = 0;
    bool m_didBootstrap = false;
    // Raised by every reset: work begun for the account before it finds a
    // newer number when it resumes and leaves the surface alone; the stop
    // source of the account's work ends its streams and requests at once.
    std::uint64_t m_accountGeneration = 0;
    std::stop_source m_accountStop;
    TaskHandle m_artifactStartTask;
    TaskHandle m_artifactRunTask;
    OwnedTasks m_ownedTasks;
};

} // namespace KestraneMac
