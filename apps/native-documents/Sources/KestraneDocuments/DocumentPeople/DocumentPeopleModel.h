#pragma once

#include <KestraneDocuments/DocumentPeople/DocumentPerson.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace KestraneDocuments {

// The attendee list of one artifact: loads, adds and removes through the
// injected client, drops answers that a newer operation, the caller's
// cancellation or a page that moved on made stale, and says what failed in a
// sentence. Main thread only.
class DocumentPeopleModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    static constexpr const char* loadFailure = "Couldn’t load attendees. Connect and try again.";
    static constexpr const char* addFailure = "Couldn’t save this attendee. Your entry is still here. Refresh and try again.";
    static constexpr const char* removeFailure = "Couldn’t remove this attendee. Refresh and try again.";

    DocumentPeopleModel(std::optional<QString> artifactID, DocumentPeopleClient client, std::function<bool()> isCurrent,
                        QObject* parent = nullptr);

    const std::optional<QString>& artifactID() const { return m_artifactID; }
    const std::optional<DocumentPeopleSnapshot>& snapshot() const { return m_snapshot; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    const std::optional<QString>& error() const { return m_error; }
    // Whether adding and removing are offered now.
    bool canAdd() const;

    QCoro::Task<void> load(std::stop_token stop = {});
    // Blank fields are empty strings; true when the attendee was added.
    QCoro::Task<bool> add(QString name, QString email, QString phone, std::stop_token stop = {});
    QCoro::Task<bool> remove(DocumentPerson person, std::stop_token stop = {});

    // Whether anybody listed, the user included, matches.
    bool isAttending(const std::optional<QString>& name, const std::optional<QString>& email,
                     const std::optional<QString>& phone) const;
    // The first listed person other than the user who matches.
    std::optional<DocumentPerson> attendee(const std::optional<QString>& name, const std::optional<QString>& email,
                                           const std::optional<QString>& phone) const;

signals:
    void snapshotChanged();
    void loadingChanged();
    void savingChanged();
    void errorChanged();

private:
    bool stillCurrent(std::int64_t token, const std::stop_token& stop) const;
    const DocumentPerson* match(const std::optional<QString>& name, const std::optional<QString>& email,
                                const std::optional<QString>& phone, bool skipSelf) const;
    void setSnapshot(std::optional<DocumentPeopleSnapshot> snapshot);
    void setLoading(bool loading);
    void setSaving(bool saving);
    void setError(std::optional<QString> error);
    std::int64_t advance();

    std::optional<QString> m_artifactID;
    std::optional<DocumentPeopleSnapshot> m_snapshot;
    bool m_loading = false;
    bool m_saving = false;
    std::optional<QString> m_error;
    DocumentPeopleClient m_client;
    std::function<bool()> m_isCurrent;
    std::int64_t m_generation = 0;
};

} // namespace KestraneDocuments
