/*
 * Holds the state of a skills list and its editor: the loaded library, the draft with the baseline
 * it is compared to, and the one pending operation. load fetches the list; edit opens a draft,
 * updateName and updateCommand change it, and perform runs the operation that has been set, then
 * closes the editor, reports a failure or hands a fetched version to applyReview. Setters signal
 * their changes, and a new loadKey marks that the list should be fetched again. Coroutines copy
 * what they need before awaiting and check that the model still exists before touching it
 * afterwards.
 */
#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillTextLimits.h>

#include <KestraneFoundation/UUIDText.h>

#include <QLocale>
#include <QPointer>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace KestraneAssistantSkills {

namespace {

// The leading space lets this be appended to a failure message; discardDraft strips the same text
// again by its length.
const QString skillsModelDraftKept = QStringLiteral(" Your draft is still here.");
const QString skillsModelCopyOnly = QStringLiteral("This skill is no longer editable. You can make a personal copy.");
const QString skillsModelCopyKeepingDraft =
    QStringLiteral("This skill is no longer editable. Your draft is still here; you can make a personal copy.");

icu::UnicodeString skillsModelICUText(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// Locale-aware containment that ignores case but keeps accents: a collator
// at secondary strength. Without a usable collator, a case-insensitive match.
class SkillsModelSearch {
public:
    explicit SkillsModelSearch(const QString& pattern) : m_pattern(pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(QLocale().name().toLatin1().constData());
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
        // StringSearch takes only a RuleBasedCollator, so another kind leaves m_collator null and
        // isFoundIn falls back to QString::contains.
        if (U_SUCCESS(status) && dynamic_cast<icu::RuleBasedCollator*>(collator.get())) {
            collator->setStrength(icu::Collator::SECONDARY);
            m_collator.reset(static_cast<icu::RuleBasedCollator*>(collator.release()));
        }
    }

    bool isFoundIn(const QString& text) const
    {
        if (!m_collator)
            return text.contains(m_pattern, Qt::CaseInsensitive);
        UErrorCode status = U_ZERO_ERROR;
        icu::StringSearch search(skillsModelICUText(m_pattern), skillsModelICUText(text), m_collator.get(), nullptr,
                                 status);
        if (U_FAILURE(status))
            return text.contains(m_pattern, Qt::CaseInsensitive);
        const int32_t found = search.first(status);
        return U_SUCCESS(status) && found != USEARCH_DONE;
    }

private:
    QString m_pattern;
    std::unique_ptr<icu::RuleBasedCollator> m_collator;
};

} // namespace

// The fresh UUID sets apart two operations of the same kind, so perform can tell its own run from
// one that replaced it.
SkillsModel::Operation SkillsModel::Operation::make(Kind kind)
{
    return {kind, KestraneFoundation::makeUUID()};
}

// m_invocationProjectID keeps the starting project for isDefaultForConversation, while m_projectID
// follows later switches.
SkillsModel::SkillsModel(AssistantSkillsClient client, QString accountID, std::optional<QString> projectID,
                         QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_accountID(std::move(accountID))
    , m_invocationProjectID(projectID)
    , m_projectID(std::move(projectID))
    , m_editorSession(KestraneFoundation::makeUUID())
{
}

void SkillsModel::setProjectID(const std::optional<QString>& value)
{
    if (m_projectID == value)
        return;
    m_projectID = value;
    emit projectIDChanged();
    emit loadKeyChanged();
}

namespace {

// A property's new value, kept only when it differs: its watchers hear of real changes alone.
template <typename Value>
bool skillsModelAssign(Value& member, const Value& value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

void SkillsModel::setLibrary(const std::optional<KestraneAssistantSkills::SkillLibrary>& value)
{
    if (skillsModelAssign(m_library, value))
        emit libraryChanged();
}

void SkillsModel::setError(const std::optional<QString>& value)
{
    if (skillsModelAssign(m_error, value))
        emit errorChanged();
}

void SkillsModel::setSearch(const QString& value)
{
    if (skillsModelAssign(m_search, value))
        emit searchChanged();
}

void SkillsModel::setRefresh(int value)
{
    if (!skillsModelAssign(m_refresh, value))
        return;
    emit refreshChanged();
    emit loadKeyChanged();
}

void SkillsModel::setDraft(const std::optional<KestraneAssistantSkills::SkillDraft>& value)
{
    if (skillsModelAssign(m_draft, value))
        emit draftChanged();
}

void SkillsModel::setEditingID(const std::optional<QString>& value)
{
    if (skillsModelAssign(m_editingID, value))
        emit editingIDChanged();
}

void SkillsModel::setSelectedSkill(const std::optional<KestraneAssistantSkills::AssistantSkill>& value)
{
    if (skillsModelAssign(m_selectedSkill, value))
        emit selectedSkillChanged();
}

void SkillsModel::setInitialDraft(const std::optional<KestraneAssistantSkills::SkillDraft>& value)
{
    if (skillsModelAssign(m_initialDraft, value))
        emit initialDraftChanged();
}

void SkillsModel::setCommandEdited(bool value)
{
    if (skillsModelAssign(m_commandEdited, value))
        emit commandEditedChanged();
}

void SkillsModel::setReviewedSkill(const std::optional<KestraneAssistantSkills::AssistantSkill>& value)
{
    if (skillsModelAssign(m_reviewedSkill, value))
        emit reviewedSkillChanged();
}

void SkillsModel::setNeedsPersonalCopy(bool value)
{
    if (skillsModelAssign(m_needsPersonalCopy, value))
        emit needsPersonalCopyChanged();
}

void SkillsModel::setRefreshOnClose(bool value)
{
    if (skillsModelAssign(m_refreshOnClose, value))
        emit refreshOnCloseChanged();
}

void SkillsModel::setUnavailableProjectID(const std::optional<QString>& value)
{
    if (skillsModelAssign(m_unavailableProjectID, value))
        emit unavailableProjectIDChanged();
}

void SkillsModel::setEditorSession(const QUuid& value)
{
    if (skillsModelAssign(m_editorSession, value))
        emit editorSessionChanged();
}

void SkillsModel::setDidFocusName(bool value)
{
    if (skillsModelAssign(m_didFocusName, value))
        emit didFocusNameChanged();
}

void SkillsModel::setArchiveTarget(const std::optional<KestraneAssistantSkills::AssistantSkill>& value)
{
    if (skillsModelAssign(m_archiveTarget, value))
        emit archiveTargetChanged();
}

void SkillsModel::setOperation(const std::optional<KestraneAssistantSkills::SkillsModel::Operation>& value)
{
    if (skillsModelAssign(m_operation, value))
        emit operationChanged();
}

// Project p1 at refresh 3 gives "p1:3", and no project gives ":3", so a switch of project or a
// raised counter yields a new key. The setters only announce it; they do not start load
// themselves.
QString SkillsModel::loadKey() const
{
    return m_projectID.value_or(QString()) + QLatin1Char(':') + QString::number(m_refresh);
}

std::vector<AssistantSkill> SkillsModel::filtered() const
{
    if (!m_library)
        return {};
    if (m_search.isEmpty())
        return m_library->skills;
    const SkillsModelSearch search(m_search);
    std::vector<AssistantSkill> result;
    for (const auto& skill : m_library->skills) {
        // One joined text lets a search run across fields, such as the end of the name and the
        // start of the invocation; library order is kept.
        if (search.isFoundIn(skill.name + QLatin1Char(' ') + skill.invocation + QLatin1Char(' ') + skill.description))
            result.push_back(skill);
    }
    return result;
}

bool SkillsModel::hasUnsavedChanges() const
{
    // Nothing typed into a skill that cannot be saved counts as unsaved.
    if (m_selectedSkill && !m_selectedSkill->canEdit)
        return false;
    if (!m_draft)
        return false;
    if (!m_initialDraft)
        return true;
    // Compares every field, the expected revision included, so a draft typed back to its baseline
    // counts as unchanged again.
    return *m_draft != *m_initialDraft;
}

bool SkillsModel::isDefaultForConversation(const AssistantSkill& skill) const
{
    // The default list belongs to the project it was loaded for, so it says nothing about the
    // conversation once another project is selected.
    if (m_projectID != m_invocationProjectID || !m_library || !m_library->defaultSkillIds)
        return false;
    const auto& ids = *m_library->defaultSkillIds;
    return std::find(ids.begin(), ids.end(), skill.id) != ids.end();
}

QString SkillsModel::audience() const
{
    if (!m_draft || m_draft->scope == QLatin1String("organization"))
        return m_draft ? QStringLiteral("Organization") : QStringLiteral("Only you");
    if (m_draft->scope != QLatin1String("project"))
        return QStringLiteral("Only you");
    if (m_draft->projectId && m_library) {
        for (const auto& project : m_library->projects) {
            if (project.id == *m_draft->projectId)
                return project.name;
        }
    }
    return QStringLiteral("Choose project");
}

// Edits the draft in place and signals even when the change leaves it equal; without a draft the
// change is not run.
void SkillsModel::updateDraft(const std::function<void(SkillDraft&)>& change)
{
    if (!m_draft)
        return;
    change(*m_draft);
    emit draftChanged();
}

// Unlike setLibrary this signals without comparing, so an equal answer is announced too.
void SkillsModel::storeLoadedLibrary(SkillLibrary library)
{
    m_library = std::move(library);
    emit libraryChanged();
}

QCoro::Task<void> SkillsModel::load(bool keepingCurrent, KestraneFoundation::RequestContext context)
{
    if (!keepingCurrent)
        setLibrary(std::nullopt);
    // The store may go away while the request runs.
    QPointer<SkillsModel> self(this);
    // These copies live in the coroutine frame, so the request does not read members of a model
    // destroyed meanwhile.
    const auto client = m_client;
    const auto accountID = m_accountID;
    const auto projectID = m_projectID;
    bool failed = false;
    std::optional<SkillLibrary> loaded;
    try {
        loaded = co_await client.library(accountID, projectID, context);
    } catch (const KestraneFoundation::CancellationError&) {
        co_return;
    } catch (...) {
        failed = true;
    }
    // Cancelling the context is how a superseded load is kept from storing its answer.
    if (!self || context.isCancelled())
        co_return;
    if (failed) {
        // A list still on screen stays there; only an empty panel says so.
        if (!m_library)
            setError(QStringLiteral("Couldn't load skills."));
        co_return;
    }
    storeLoadedLibrary(std::move(*loaded));
    setError(std::nullopt);
}

// A project that reviewLibrary found missing is left only when the editor closes or reopens, and
// only if it is still selected; the marker is cleared either way.
void SkillsModel::leaveUnavailableProject()
{
    if (!m_unavailableProjectID)
        return;
    if (m_projectID == m_unavailableProjectID)
        setProjectID(std::nullopt);
    setUnavailableProjectID(std::nullopt);
}

// Tries the candidate, then base-2, base-3 and so on until no personal skill in the library has
// it; without a library the candidate is taken as free.
QString SkillsModel::uniquePersonalCommand(const QString& candidate, const QString& base) const
{
    QString command = candidate;
    const auto taken = [this](const QString& text) {
        return m_library
            && std::any_of(m_library->skills.begin(), m_library->skills.end(), [&](const AssistantSkill& skill) {
                   return skill.scope == QLatin1String("personal") && skill.command == text;
               });
    };
    for (int n = 2; taken(command); ++n)
        command = base + QLatin1Char('-') + QString::number(n);
    return command;
}

void SkillsModel::edit(std::optional<AssistantSkill> skill, bool duplicate)
{
    // A copy's shortcut is made unique against the library on screen, before
    // the refresh below lets a view reload (and first empty) it.
    SkillDraft draft(skill, duplicate);
    // 42 characters leave room for a dash and five digits within the limit of 48. A copy's command
    // of up to 42 is its own base, so a taken review-copy becomes review-copy-2.
    if (duplicate)
        draft.command = uniquePersonalCommand(draft.command, skillGraphemePrefix(draft.command, 42));
    leaveUnavailableProject();
    if (m_refreshOnClose) {
        setRefresh(m_refresh + 1);
        setRefreshOnClose(false);
    }
    setDidFocusName(false);
    setNeedsPersonalCopy(false);
    setError(std::nullopt);
    if (duplicate) {
        // Without an ID, perform creates a skill, so saving a duplicate does not update its
        // source.
        setEditingID(std::nullopt);
        setSelectedSkill(std::nullopt);
    } else {
        setEditingID(skill ? std::optional<QString>(skill->id) : std::nullopt);
        setSelectedSkill(skill);
    }
    setDraft(draft);
    // A fresh duplicate is measured against the blank draft, so it already
    // counts as unsaved.
    setInitialDraft(duplicate ? SkillDraft() : draft);
    // Stops updateName from replacing the command of an existing skill or a copy; a blank draft
    // starts with its command following the name.
    setCommandEdited(skill.has_value());
    // Announced last: whoever starts the new session (the editor focusing the
    // name) finds it whole.
    setEditorSession(KestraneFoundation::makeUUID());
}

void SkillsModel::updateName(const QString& name)
{
    // A new draft's command follows its name until updateCommand is called; a saved skill keeps
    // its command when renamed.
    const bool follows = !m_editingID && !m_commandEdited;
    updateDraft([&](SkillDraft& draft) {
        draft.name = name;
        if (follows)
            draft.command = SkillDraft::suggestedCommand(name);
    });
}

void SkillsModel::updateCommand(const QString& command)
{
    setCommandEdited(true);
    updateDraft([&](SkillDraft& draft) { draft.command = command; });
}

// Drops the draft without asking about unsaved changes. A missing library also raises the refresh,
// so the list gets another chance to load.
void SkillsModel::closeEditor()
{
    leaveUnavailableProject();
    if (m_refreshOnClose || !m_library) {
        setRefresh(m_refresh + 1);
        setRefreshOnClose(false);
    }
    setDraft(std::nullopt);
    setInitialDraft(std::nullopt);
    setSelectedSkill(std::nullopt);
    setEditingID(std::nullopt);
    setError(std::nullopt);
    setNeedsPersonalCopy(false);
    setReviewedSkill(std::nullopt);
}

// Goes back to the baseline and adjusts the message: "Couldn't load the latest version. Your draft
// is still here." keeps only its first sentence.
void SkillsModel::discardDraft()
{
    setDraft(m_initialDraft);
    if (m_needsPersonalCopy) {
        setError(skillsModelCopyOnly);
    } else if (m_error && m_error->endsWith(skillsModelDraftKept)) {
        // Nothing unsaved remains to be kept.
        setError(m_error->chopped(skillsModelDraftKept.size()));
    }
}

// Moves the text in the editor, unsaved edits included, into a new personal draft with no ID,
// project or expected revision.
void SkillsModel::copyAuthoredDraft()
{
    if (!m_draft)
        return;
    // Copied because edit replaces m_draft below. The base is at most 39 + 5 = 44 characters,
    // which leaves room for a suffix up to -999 within 48.
    const SkillDraft old = *m_draft;
    // Unique against the library on screen, before edit() lets it reload.
    const QString base = skillGraphemePrefix(old.command, 39) + QStringLiteral("-copy");
    SkillDraft copy;
    copy.name = skillScalarPrefix(old.name, 95) + QStringLiteral(" copy");
    copy.command = uniquePersonalCommand(base, base);
    copy.description = old.description;
    copy.prompt = old.prompt;
    // Opens a blank session first, so the baseline is blank and the copied text counts as unsaved.
    // It also resets commandEdited, which is therefore set again at the end.
    edit(std::nullopt, false);
    updateDraft([&](SkillDraft& draft) { draft = copy; });
    setCommandEdited(true);
}

void SkillsModel::acceptReviewedRevision()
{
    if (!m_reviewedSkill || !m_reviewedSkill->canEdit)
        return;
    const AssistantSkill reviewed = *m_reviewedSkill;
    // Asked before the baseline moves below, since the answer depends on it. With nothing unsaved
    // the editor simply takes the reviewed text.
    if (!hasUnsavedChanges())
        setDraft(SkillDraft(reviewed, false));
    setSelectedSkill(reviewed);
    // Unsaved edits stay and will overwrite the newer revision when saved.
    updateDraft([&](SkillDraft& draft) { draft.expectedRevision = reviewed.revision; });
    // The reviewed version becomes the baseline: with local edits over revision 3 and a reviewed
    // revision 5, the draft now expects 5 and stays unsaved where its other fields differ.
    setInitialDraft(SkillDraft(reviewed, false));
    setReviewedSkill(std::nullopt);
    setError(std::nullopt);
}

QCoro::Task<SkillLibrary> SkillsModel::reviewLibrary(KestraneFoundation::RequestContext context)
{
    const std::optional<QString> scope = m_selectedSkill ? m_selectedSkill->projectId : std::nullopt;
    QPointer<SkillsModel> self(this);
    const auto client = m_client;
    const auto accountID = m_accountID;
    // Kept for later because co_await is not allowed inside a catch handler, and the fallback
    // needs one.
    std::exception_ptr first;
    try {
        co_return co_await client.library(accountID, scope, context);
    } catch (...) {
        first = std::current_exception();
    }
    context.throwIfCancelled();
    // Cancellation passes straight through; any other error stays in first and is thrown again
    // below unless the project turns out to be gone.
    try {
        std::rethrow_exception(first);
    } catch (const KestraneFoundation::CancellationError&) {
        throw;
    } catch (...) {
    }
    if (!scope)
        std::rethrow_exception(first);
    SkillLibrary unscoped = co_await client.library(accountID, std::nullopt, context);
    const bool stillListed = std::any_of(unscoped.projects.begin(), unscoped.projects.end(),
                                         [&](const SkillLibrary::Project& project) { return project.id == *scope; });
    if (stillListed)
        std::rethrow_exception(first);
    if (!self)
        throw KestraneFoundation::CancellationError();
    // Only recorded here; leaveUnavailableProject makes the switch later, so the selected project
    // stays put while the editor is open.
    setUnavailableProjectID(scope);
    co_return unscoped;
}

void SkillsModel::applyReview(const SkillLibrary& fetched, const Operation& started)
{
    std::optional<AssistantSkill> reviewed;
    if (m_editingID) {
        const auto found = std::find_if(fetched.skills.begin(), fetched.skills.end(),
                                        [&](const AssistantSkill& skill) { return skill.id == *m_editingID; });
        if (found != fetched.skills.end())
            reviewed = *found;
    }
    // The list is patched in place below instead of reloaded; the full refresh waits until edit or
    // closeEditor runs.
    setRefreshOnClose(true);
    if (m_library) {
        SkillLibrary patched = *m_library;
        patched.skills.clear();
        for (const auto& skill : m_library->skills) {
            // With no m_editingID nothing equals it and the whole list stays; otherwise the edited
            // skill is replaced in position, or dropped when the fetched library lacks it.
            if (skill.id != m_editingID)
                patched.skills.push_back(skill);
            else if (reviewed)
                patched.skills.push_back(*reviewed);
        }
        storeLoadedLibrary(std::move(patched));
    }
    // An editable version waits in m_reviewedSkill for acceptReviewedRevision; a missing or
    // read-only one sets needsPersonalCopy, which makes perform refuse a save.
    if (reviewed && reviewed->canEdit) {
        setReviewedSkill(reviewed);
    } else {
        setNeedsPersonalCopy(true);
        setError(hasUnsavedChanges() ? skillsModelCopyKeepingDraft : skillsModelCopyOnly);
    }
    if (m_operation == started)
        setOperation(std::nullopt);
}

void SkillsModel::failOperation(Operation::Kind kind)
{
    const QString suffix = hasUnsavedChanges() ? skillsModelDraftKept : QString();
    switch (kind) {
    case Operation::Kind::save:
        if (m_editingID || (m_draft && m_draft->scope == QLatin1String("personal")))
            setError(QStringLiteral("Couldn't save this change. Check for an existing command or a newer version.")
                     + suffix);
        else
            setError(QStringLiteral("Couldn't create this skill. Check the shortcut and Sharing in Details, or try "
                                    "again when connected.")
                     + suffix);
        return;
    case Operation::Kind::archive:
        setError(QStringLiteral("Couldn't archive this skill. Try again."));
        return;
    case Operation::Kind::review:
        setError(QStringLiteral("Couldn't load the latest version.") + suffix);
        return;
    }
}

// Runs the operation already set in m_operation and does nothing without one. Inputs are copied
// before the first await, so edits made while the request runs do not change what is sent.
QCoro::Task<void> SkillsModel::perform(KestraneFoundation::RequestContext context)
{
    if (!m_operation)
        co_return;
    const Operation started = *m_operation;
    setError(std::nullopt);
    QPointer<SkillsModel> self(this);
    const auto client = m_client;
    const auto accountID = m_accountID;
    std::optional<QString> sentID;
    std::optional<SkillDraft> sent;
    std::optional<AssistantSkill> target;
    switch (started.kind) {
    case Operation::Kind::save:
        // Refused before any request: the operation is cleared without a message, since the error
        // was just reset.
        if (!m_draft || !m_draft->isValid() || (m_selectedSkill && !m_selectedSkill->canEdit) || m_needsPersonalCopy) {
            setOperation(std::nullopt);
            co_return;
        }
        sentID = m_editingID;
        sent = m_draft;
        break;
    case Operation::Kind::archive:
        if (!m_archiveTarget) {
            setOperation(std::nullopt);
            co_return;
        }
        target = m_archiveTarget;
        break;
    case Operation::Kind::review:
        break;
    }

    bool failed = false;
    std::optional<SkillLibrary> fetched;
    try {
        switch (started.kind) {
        case Operation::Kind::save:
            co_await client.save(accountID, sentID, *sent, context);
            break;
        case Operation::Kind::archive:
            co_await client.archive(accountID, *target, context);
            break;
        case Operation::Kind::review:
            fetched = co_await reviewLibrary(context);
            break;
        }
    } catch (const KestraneFoundation::CancellationError&) {
        // The operation stays set; clearing or replacing it is left to whoever cancelled.
        co_return;
    } catch (...) {
        failed = true;
    }
    // A run that was replaced or abandoned applies nothing, even when the
    // service took the request.
    if (!self || context.isCancelled())
        co_return;

    if (failed) {
        // Nothing is closed on failure: the draft and the archive target stay for another try.
        failOperation(started.kind);
    } else {
        switch (started.kind) {
        case Operation::Kind::save:
            // A skill created in a project moves the list there, so it can show up after the
            // refresh.
            if (!sentID && sent->scope == QLatin1String("project"))
                setProjectID(sent->projectId);
            closeEditor();
            // Raised here in any case, because closeEditor does so only when a refresh was pending
            // or the library is missing.
            setRefresh(m_refresh + 1);
            break;
        case Operation::Kind::archive:
            setArchiveTarget(std::nullopt);
            closeEditor();
            setRefresh(m_refresh + 1);
            break;
        case Operation::Kind::review:
            applyReview(*fetched, started);
            co_return;
        }
    }
    // A replacement set while this ran is left alone.
    if (m_operation == started)
        setOperation(std::nullopt);
}

} // namespace KestraneAssistantSkills
