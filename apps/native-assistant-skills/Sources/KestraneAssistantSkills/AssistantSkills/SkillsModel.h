/*
 * Keeps the state of a skills screen in one QObject, so that views read it through getters or Qt
 * properties and redraw on the change signals. Service work runs in two coroutines, load and
 * perform, which get their RequestContext from the caller and return no value, so a view learns
 * the outcome from the state and its signals. Properties without a WRITE part change only from
 * inside the class, through the private setters. A view can therefore set the search, the draft or
 * a pending operation, but cannot replace the loaded library or the error itself.
 */
#pragma once

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace KestraneAssistantSkills {

// The editing state of one skills surface: the loaded library, the search,
// the draft with its baseline, reviews, copies and the pending operation.
// Main thread only. A setter notifies only when the value changes; loaded
// libraries, reload increments and in-place draft edits always notify.
class SkillsModel : public QObject {
    Q_OBJECT
public:
    // A request for service work; each request carries a fresh UUID, so two
    // requests of one kind are still different values.
    struct Operation {
        // Scoped, so the names need Kind:: in front. failOperation takes this value alone, without
        // the id of the request.
        enum class Kind { save, archive, review };
        // A default-built Operation is a save with a null id, so two of them compare equal.
        // Requests that must be told apart have to come from make.
        Kind kind = Kind::save;
        QUuid id;

        static Operation make(Kind kind);
        // Compares kind and id. Two results of make(Kind::save) differ by their ids, so setting
        // the second after the first is a change of value and gives a signal, even though the kind
        // stayed the same.
        bool operator==(const Operation&) const = default;
    };

private:
    // The two CONSTANT properties have neither a setter nor a signal, so a binding may read them
    // once. The class types are written with their full namespace because moc records type names
    // as they are spelled.
    Q_PROPERTY(QString accountID READ accountID CONSTANT)
    Q_PROPERTY(std::optional<QString> invocationProjectID READ invocationProjectID CONSTANT)
    Q_PROPERTY(std::optional<QString> projectID READ projectID WRITE setProjectID NOTIFY projectIDChanged)
    Q_PROPERTY(std::optional<KestraneAssistantSkills::SkillLibrary> library READ library NOTIFY libraryChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int refresh READ refresh WRITE setRefresh NOTIFY refreshChanged)
    Q_PROPERTY(std::optional<KestraneAssistantSkills::SkillDraft> draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(std::optional<QString> editingID READ editingID NOTIFY editingIDChanged)
    Q_PROPERTY(std::optional<KestraneAssistantSkills::AssistantSkill> selectedSkill READ selectedSkill NOTIFY selectedSkillChanged)
    Q_PROPERTY(std::optional<KestraneAssistantSkills::SkillDraft> initialDraft READ initialDraft NOTIFY initialDraftChanged)
    Q_PROPERTY(bool commandEdited READ commandEdited NOTIFY commandEditedChanged)
    Q_PROPERTY(std::optional<KestraneAssistantSkills::AssistantSkill> reviewedSkill READ reviewedSkill WRITE setReviewedSkill NOTIFY reviewedSkillChanged)
    Q_PROPERTY(bool needsPersonalCopy READ needsPersonalCopy NOTIFY needsPersonalCopyChanged)
    Q_PROPERTY(bool refreshOnClose READ refreshOnClose NOTIFY refreshOnCloseChanged)
    Q_PROPERTY(std::optional<QString> unavailableProjectID READ unavailableProjectID NOTIFY unavailableProjectIDChanged)
    Q_PROPERTY(QUuid editorSession READ editorSession NOTIFY editorSessionChanged)
    Q_PROPERTY(bool didFocusName READ didFocusName WRITE setDidFocusName NOTIFY didFocusNameChanged)
    Q_PROPERTY(std::optional<KestraneAssistantSkills::AssistantSkill> archiveTarget READ archiveTarget WRITE setArchiveTarget NOTIFY archiveTargetChanged)
    Q_PROPERTY(std::optional<KestraneAssistantSkills::SkillsModel::Operation> operation READ operation WRITE setOperation NOTIFY operationChanged)
    Q_PROPERTY(QString loadKey READ loadKey NOTIFY loadKeyChanged)

public:
    // A parent, when given, deletes the model together with its other children. The model has to
    // outlive a running load or perform, since a member coroutine holds only a plain pointer to
    // its object across a suspension.
    SkillsModel(AssistantSkillsClient client, QString accountID, std::optional<QString> projectID,
                QObject* parent = nullptr);

    // The getters that return references point at the model's own fields. A reference to the value
    // inside an optional dies when that optional is reset, so copy the value before calling
    // something that may change it.
    const AssistantSkillsClient& client() const { return m_client; }
    const QString& accountID() const { return m_accountID; }
    const std::optional<QString>& invocationProjectID() const { return m_invocationProjectID; }
    const std::optional<QString>& projectID() const { return m_projectID; }
    // nullopt and an empty string are different values here, so going from one to the other counts
    // as a change.
    void setProjectID(const std::optional<QString>& value);
    const std::optional<SkillLibrary>& library() const { return m_library; }
    const std::optional<QString>& error() const { return m_error; }
    const QString& search() const { return m_search; }
    void setSearch(const QString& value);
    int refresh() const { return m_refresh; }
    void setRefresh(int value);
    const std::optional<SkillDraft>& draft() const { return m_draft; }
    // Replaces the whole draft and stays silent for an equal one, whereas updateDraft edits the
    // draft in place and signals regardless.
    void setDraft(const std::optional<SkillDraft>& value);
    const std::optional<QString>& editingID() const { return m_editingID; }
    const std::optional<AssistantSkill>& selectedSkill() const { return m_selectedSkill; }
    const std::optional<SkillDraft>& initialDraft() const { return m_initialDraft; }
    bool commandEdited() const { return m_commandEdited; }
    const std::optional<AssistantSkill>& reviewedSkill() const { return m_reviewedSkill; }
    void setReviewedSkill(const std::optional<AssistantSkill>& value);
    bool needsPersonalCopy() const { return m_needsPersonalCopy; }
    bool refreshOnClose() const { return m_refreshOnClose; }
    const std::optional<QString>& unavailableProjectID() const { return m_unavailableProjectID; }
    const QUuid& editorSession() const { return m_editorSession; }
    bool didFocusName() const { return m_didFocusName; }
    void setDidFocusName(bool value);
    const std::optional<AssistantSkill>& archiveTarget() const { return m_archiveTarget; }
    void setArchiveTarget(const std::optional<AssistantSkill>& value);
    const std::optional<Operation>& operation() const { return m_operation; }
    void setOperation(const std::optional<Operation>& value);

    // The shown project and the reload count: a load runs per value.
    QString loadKey() const;
    // Returned by value: the list is a snapshot that does not follow later changes. It has no
    // property or signal of its own, so a caller has to ask again when the state behind it
    // changes.
    std::vector<AssistantSkill> filtered() const;
    bool hasUnsavedChanges() const;
    bool isDefaultForConversation(const AssistantSkill& skill) const;
    // Who the draft is shared with, in words: "Only you", "Organization", the
    // draft's project by name, or "Choose project". Follows draft and library.
    QString audience() const;

    // An in-place change of the draft's fields; always notifies.
    void updateDraft(const std::function<void(SkillDraft&)>& change);

    // AssistantSkillSuggestions passes true for keepingCurrent so that a list already on screen
    // stays there during a reload. The context is taken by value because the coroutine frame must
    // own it after the caller has returned.
    QCoro::Task<void> load(bool keepingCurrent, KestraneFoundation::RequestContext context);
    // Takes the skill by value: callers may pass the store's own selectedSkill().
    void edit(std::optional<AssistantSkill> skill, bool duplicate);
    void updateName(const QString& name);
    void updateCommand(const QString& command);
    void closeEditor();
    void discardDraft();
    void copyAuthoredDraft();
    void acceptReviewedRevision();
    // Runs the pending operation; every failure ends as a message in error.
    QCoro::Task<void> perform(KestraneFoundation::RequestContext context);

signals:
    // The signals carry no values. A receiver reads the getter, and so gets the state as it is at
    // that moment.
    void projectIDChanged();
    void libraryChanged();
    void errorChanged();
    void searchChanged();
    void refreshChanged();
    void draftChanged();
    void editingIDChanged();
    void selectedSkillChanged();
    void initialDraftChanged();
    void commandEditedChanged();
    void reviewedSkillChanged();
    void needsPersonalCopyChanged();
    void refreshOnCloseChanged();
    void unavailableProjectIDChanged();
    void editorSessionChanged();
    void didFocusNameChanged();
    void archiveTargetChanged();
    void operationChanged();
    // No field stands behind loadKey. It is put together from other state, so this signal has to
    // accompany changes of that state.
    void loadKeyChanged();

private:
    void setLibrary(const std::optional<SkillLibrary>& value);
    void setError(const std::optional<QString>& value);
    void setEditingID(const std::optional<QString>& value);
    void setSelectedSkill(const std::optional<AssistantSkill>& value);
    void setInitialDraft(const std::optional<SkillDraft>& value);
    void setCommandEdited(bool value);
    void setNeedsPersonalCopy(bool value);
    void setRefreshOnClose(bool value);
    void setUnavailableProjectID(const std::optional<QString>& value);
    void setEditorSession(const QUuid& value);
    // Takes the library by value, so a caller that is done with its copy can move it in.
    void storeLoadedLibrary(SkillLibrary library);
    void leaveUnavailableProject();
    QString uniquePersonalCommand(const QString& candidate, const QString& base) const;
    // Hands the library to the awaiting coroutine instead of storing it. applyReview then gets it
    // together with the operation that was started, and as a plain function it runs through
    // without suspending.
    QCoro::Task<SkillLibrary> reviewLibrary(KestraneFoundation::RequestContext context);
    void applyReview(const SkillLibrary& fetched, const Operation& started);
    void failOperation(Operation::Kind kind);

    AssistantSkillsClient m_client;
    QString m_accountID;
    // There is no setter for this one, unlike m_projectID. The suggestions open the skills panel
    // with it, whatever project m_projectID has moved to by then.
    std::optional<QString> m_invocationProjectID;
    std::optional<QString> m_projectID;
    // nullopt means that no library is held, which differs from a library without skills: the
    // suggestions show a loading or failure row for the first and "No skills yet" for the second.
    std::optional<SkillLibrary> m_library;
    std::optional<QString> m_error;
    QString m_search;
    int m_refresh = 0;
    std::optional<SkillDraft> m_draft;
    std::optional<QString> m_editingID;
    std::optional<AssistantSkill> m_selectedSkill;
    std::optional<SkillDraft> m_initialDraft;
    bool m_commandEdited = false;
    std::optional<AssistantSkill> m_reviewedSkill;
    bool m_needsPersonalCopy = false;
    bool m_refreshOnClose = false;
    std::optional<QString> m_unavailableProjectID;
    QUuid m_editorSession;
    bool m_didFocusName = false;
    std::optional<AssistantSkill> m_archiveTarget;
    // Empty when no operation is pending.
    std::optional<Operation> m_operation;
};

} // namespace KestraneAssistantSkills
