/*
 * Keeps the list of people for one document and runs loads, additions and removals as coroutines
 * against a supplied client. Each operation takes a new generation number, waits for the client,
 * and applies the answer only if that number, the stop token and isCurrent still allow it. The
 * loading, saving and error states decide what may start next: a save shuts out loads and other
 * saves, while a newer load replaces an older one. Lookups run on the last snapshot without
 * calling the client.
 */
#include <KestraneDocuments/DocumentPeople/DocumentPeopleModel.h>

#include <KestraneDocuments/Support/AccountFiles.h>

#include <QPointer>

namespace KestraneDocuments {

// isCurrent is called without a test for emptiness, so it must hold a callable; an empty
// std::function throws when called.
DocumentPeopleModel::DocumentPeopleModel(std::optional<QString> artifactID, DocumentPeopleClient client,
                                         std::function<bool()> isCurrent, QObject* parent)
    : QObject(parent)
    , m_artifactID(std::move(artifactID))
    , m_client(std::move(client))
    , m_isCurrent(std::move(isCurrent))
{
}

bool DocumentPeopleModel::canAdd() const
{
    // An error blocks changes until it is cleared. load() does not ask canAdd(), so it can run in
    // that state and clears the error as it starts.
    return m_snapshot && m_snapshot->people && m_snapshot->canEdit && !m_loading && !m_saving && !m_error && m_isCurrent();
}

void DocumentPeopleModel::setSnapshot(std::optional<DocumentPeopleSnapshot> snapshot)
{
    m_snapshot = std::move(snapshot);
    // Signals on every call without comparing, unlike the setters below, so listeners may be told
    // of an equal snapshot.
    emit snapshotChanged();
}

void DocumentPeopleModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void DocumentPeopleModel::setSaving(bool saving)
{
    if (m_saving == saving)
        return;
    m_saving = saving;
    emit savingChanged();
}

void DocumentPeopleModel::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

// Returns the new number as the caller's token, which makes every token handed out before it
// stale.
std::int64_t DocumentPeopleModel::advance()
{
    return ++m_generation;
}

bool DocumentPeopleModel::stillCurrent(std::int64_t token, const std::stop_token& stop) const
{
    return m_generation == token && !stop.stop_requested() && m_isCurrent();
}

QCoro::Task<void> DocumentPeopleModel::load(std::stop_token stop)
{
    // A load during a save would advance the generation and cause the save's answer to be dropped.
    if (!m_artifactID || m_saving)
        co_return;
    // The model may be destroyed while the coroutine waits. The pointer then becomes null, and no
    // member may be touched until it has been checked.
    QPointer<DocumentPeopleModel> self(this);
    const std::int64_t token = advance();
    setLoading(true);
    setError(std::nullopt);
    // A local copy keeps the callable alive in the coroutine frame even if the model goes away
    // during the wait.
    const auto loadList = m_client.load;
    std::optional<DocumentPeopleSnapshot> result;
    std::exception_ptr error;
    try {
        result = co_await loadList();
    } catch (...) {
        // Kept for later, so that the checks on self and the token come before the error is
        // judged.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (stillCurrent(token, stop)) {
        if (result)
            setSnapshot(std::move(result));
        else if (!isCancellationError(error))
            setError(QString::fromUtf8(loadFailure));
    }
    // Tests the token alone, so a stopped load still ends its own loading state. If load 2 began
    // while load 1 waited, load 1 finds 2 instead of 1 and leaves the flag to load 2.
    if (m_generation == token)
        setLoading(false);
}

// True means the person is now in the local list. False does not prove that the service added
// nobody, since an answer that arrives after a stop is discarded.
QCoro::Task<bool> DocumentPeopleModel::add(QString name, QString email, QString phone, std::stop_token stop)
{
    if (!canAdd())
        co_return false;
    const QString trimmedName = name.trimmed();
    const QString trimmedEmail = email.trimmed();
    const QString trimmedPhone = phone.trimmed();
    if (trimmedName.isEmpty() && trimmedEmail.isEmpty() && trimmedPhone.isEmpty())
        co_return false;
    QPointer<DocumentPeopleModel> self(this);
    const std::int64_t token = advance();
    setSaving(true);
    setError(std::nullopt);
    // Blank fields are sent as absent rather than as empty text.
    const auto present = [](const QString& text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    std::optional<QString> sentPhone;
    // A number that cannot be put in E.164 form is sent trimmed, as it was typed.
    if (!trimmedPhone.isEmpty())
        sentPhone = DocumentAttendeeEntry::e164(trimmedPhone).value_or(trimmedPhone);
    const auto addPerson = m_client.add;
    std::optional<DocumentPerson> added;
    std::exception_ptr error;
    const std::optional<QString> sentName = present(trimmedName);
    const std::optional<QString> sentEmail = present(trimmedEmail);
    try {
        added = co_await addPerson(sentName, sentEmail, sentPhone);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return false;
    bool done = false;
    if (stillCurrent(token, stop)) {
        // The snapshot is read afresh after the wait instead of being kept from before it.
        if (added && m_snapshot && m_snapshot->people) {
            DocumentPeopleSnapshot next = *m_snapshot;
            // Dropping any entry with the same id first avoids duplicates: adding A to the list A,
            // B gives B, A.
            std::erase_if(*next.people, [&](const DocumentPerson& p) { return p.personId == added->personId; });
            next.people->push_back(*added);
            setSnapshot(std::move(next));
            done = true;
        } else if (!added && !isCancellationError(error)) {
            setError(QString::fromUtf8(addFailure));
        }
    }
    // No token test as in load(): load(), add() and remove() all turn back while saving, so this
    // call still owns the flag.
    setSaving(false);
    co_return done;
}

QCoro::Task<bool> DocumentPeopleModel::remove(DocumentPerson person, std::stop_token stop)
{
    // The entry marked as the user's own is never removed.
    if (!canAdd() || person.isSelf)
        co_return false;
    QPointer<DocumentPeopleModel> self(this);
    const std::int64_t token = advance();
    setSaving(true);
    setError(std::nullopt);
    const auto removePerson = m_client.remove;
    bool removed = false;
    std::exception_ptr error;
    try {
        co_await removePerson(person.personId);
        // The client call gives no result to inspect, so getting past it without an exception is
        // the sign of success.
        removed = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return false;
    bool done = false;
    if (stillCurrent(token, stop)) {
        if (removed && m_snapshot && m_snapshot->people) {
            DocumentPeopleSnapshot next = *m_snapshot;
            // Matching is by id, and an id no longer in the list still counts as removed.
            std::erase_if(*next.people, [&](const DocumentPerson& p) { return p.personId == person.personId; });
            setSnapshot(std::move(next));
            done = true;
        } else if (!removed && !isCancellationError(error)) {
            setError(QString::fromUtf8(removeFailure));
        }
    }
    setSaving(false);
    co_return done;
}

// Returns the first match in list order, or null without a list or a match. The pointer leads into
// m_snapshot and dangles once that is replaced, so callers must not keep it.
const DocumentPerson* DocumentPeopleModel::match(const std::optional<QString>& name, const std::optional<QString>& email,
                                                 const std::optional<QString>& phone, bool skipSelf) const
{
    if (!m_snapshot || !m_snapshot->people)
        return nullptr;
    const std::optional<QString> wantedEmail = email ? std::optional<QString>(email->trimmed().toLower()) : std::nullopt;
    const std::optional<QString> wantedName = name ? std::optional<QString>(name->trimmed()) : std::nullopt;
    const std::optional<QString> wantedPhone = phone ? DocumentAttendeeEntry::e164(*phone) : std::nullopt;
    for (const DocumentPerson& person : *m_snapshot->people) {
        if (skipSelf && person.isSelf)
            continue;
        bool matches = false;
        // A non-blank email decides alone: someone with the same name and phone but another email
        // does not match. Phone and name count only when the email is absent or blank.
        if (wantedEmail && !wantedEmail->isEmpty()) {
            matches = person.email && person.email->toLower() == *wantedEmail;
        } else {
            // Both numbers are normalised, so different spellings of one number agree. If either
            // cannot be normalised, only the name can match.
            const std::optional<QString> personPhone =
                person.phoneNumber ? DocumentAttendeeEntry::e164(*person.phoneNumber) : std::nullopt;
            matches = (wantedPhone && personPhone && *personPhone == *wantedPhone)
                      || (wantedName && !wantedName->isEmpty() && person.name
                          && person.name->trimmed().compare(*wantedName, Qt::CaseInsensitive) == 0);
        }
        if (matches)
            return &person;
    }
    return nullptr;
}

bool DocumentPeopleModel::isAttending(const std::optional<QString>& name, const std::optional<QString>& email,
                                      const std::optional<QString>& phone) const
{
    // Includes the user's own entry, which attendee() skips.
    return match(name, email, phone, false) != nullptr;
}

std::optional<DocumentPerson> DocumentPeopleModel::attendee(const std::optional<QString>& name,
                                                            const std::optional<QString>& email,
                                                            const std::optional<QString>& phone) const
{
    const DocumentPerson* person = match(name, email, phone, true);
    // Hands out a copy, which stays valid after the snapshot changes.
    return person ? std::optional<DocumentPerson>(*person) : std::nullopt;
}

} // namespace KestraneDocuments
