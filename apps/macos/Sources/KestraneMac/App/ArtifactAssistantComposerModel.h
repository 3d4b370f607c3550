#pragma once
// The composer card of a note's page: the question kept as a draft per account
// and note, the suggested questions, one idempotent start of a conversation
// about the note, and the started conversation handed once to the assistant.
#include <KestraneMac/App/ArtifactAssistantRoute.h>
#include <KestraneMac/App/OwnedTasks.h>
#include <KestraneMac/Models/ArtifactAssistantRecords.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <KestraneFoundation/Injectables.h>

#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <tuple>
#include <vector>

class QSettings;

namespace KestraneMac {

class KestraneAPIClient;
class MacCapabilityStore;

class ArtifactAssistantComposerModel final : public QObject {
    Q_OBJECT
public:
    // The stored draft; "version" is written back as read and never checked.
    struct Draft {
        std::int64_t version = 1;
        QString text;
        bool attached = true;
        std::optional<QString> operationID;
        std::optional<ArtifactAssistantStartDTO> request;
        static auto jsonFields()
        {
            using T = Draft;
            return std::tuple{field("version", &T::version), field("text", &T::text), field("attached", &T::attached),
                              field("operationID", &T::operationID), field("request", &T::request)};
        }
        bool operator==(const Draft&) const = default;
    };

private:
    Q_PROPERTY(KestraneMac::ArtifactAssistantComposerModel::Draft draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(std::vector<QString> suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(std::optional<KestraneMac::ArtifactAssistantRoute> route READ route NOTIFY routeChanged)
    Q_PROPERTY(bool handoffAttempted READ handoffAttempted NOTIFY handoffAttemptedChanged)

public:
    static constexpr int pollingAttempts = 60;
    static constexpr std::chrono::seconds pollingInterval{2};
    // Drafts kept per account: those of the notes most recently written.
    static constexpr int storedDraftLimit = 50;

    // `defaults` are the user defaults (the application's settings when null);
    // the sleeper paces the suggestions' polling.
    ArtifactAssistantComposerModel(KestraneAPIClient& api, MacCapabilityStore& capabilities, QString accountID,
                                   QString artifactID, QSettings* defaults = nullptr,
                                   KestraneFoundation::Sleeper sleep = KestraneFoundation::realSleeper(),
                                   QObject* parent = nullptr);
    ~ArtifactAssistantComposerModel() override;

    // "kestrane.artifact-chat.v1.<account>.<artifact>", nothing escaped.
    static QString storageKey(const QString& accountID, const QString& artifactID);
    // The notes of the account's stored drafts, least recently written first.
    static QString recentDraftsKey(const QString& accountID);

    const QUuid& id() const { return m_id; }
    const QString& artifactID() const { return m_artifactID; }
    const Draft& draft() const { return m_draft; }
    // Every write stores the whole draft; detaching clears the suggestions.
    void setDraft(Draft value);
    void setDraftText(QString text);
    void setDraftAttached(bool attached);
    const std::vector<QString>& suggestions() const { return m_suggestions; }
    bool busy() const { return m_busy; }
    void setBusy(bool value);
    const std::optional<QString>& error() const { return m_error; }
    void setError(std::optional<QString> value);
    const std::optional<ArtifactAssistantRoute>& route() const { return m_route; }
    bool handoffAttempted() const { return m_handoffAttempted; }

    // Polls while the service prepares suggestions: at most 60 requests two
    // seconds apart, every fifth asking it to prepare them. Stops on a
    // failure, a detached draft or the stop.
    QCoro::Task<void> loadSuggestions(std::stop_token stop = {});
    // Starts the conversation in the background; ignored while busy or once started.
    void start(bool voice);
    // The route, to the first caller only (again after retryHandoff()).
    std::optional<ArtifactAssistantRoute> beginHandoff();
    void retryHandoff();
    void cancelSubmission();

signals:
    void draftChanged();
    void suggestionsChanged();
    void busyChanged();
    void errorChanged();
    void routeChanged();
    void handoffAttemptedChanged();

private:
    void setSuggestions(std::vector<QString> value);
    void setRoute(std::optional<ArtifactAssistantRoute> value);
    void setHandoffAttempted(bool value);
    void save();
    QCoro::Task<void> submit(bool voice, std::stop_token stop);

    QUuid m_id;
    KestraneAPIClient& m_api;
    MacCapabilityStore& m_capabilities;
    QString m_accountID;
    QString m_artifactID;
    QString m_storageKey;
    QSettings* m_defaults;
    std::unique_ptr<QSettings> m_ownDefaults;
    KestraneFoundation::Sleeper m_sleep;

    Draft m_draft;
    std::vector<QString> m_suggestions;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<ArtifactAssistantRoute> m_route;
    bool m_handoffAttempted = false;
    OwnedTasks::Handle m_submission;
    OwnedTasks m_tasks;
};

} // namespace KestraneMac
