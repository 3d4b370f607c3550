/*
 * Shows one person of a meeting note in a dialog where the name can be corrected, an e-mail
 * linked, an invitation or membership action run, and a private meeting link created, copied or
 * mailed. The constructor builds the widgets once; after that, handlers change flags such as
 * m_isEditingName, m_isWorking or m_isCreatingLink and call render(), which derives visible rows,
 * button texts and enabled states from them. Server work goes through the functions in Operations,
 * so the sheet itself never calls the model for a request. Requests run as coroutines handed to
 * m_running, and each checks a QPointer to the sheet after waiting, because the sheet may be gone
 * by then.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactPersonSheet.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareRules.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeoplePresentation.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPersonSheetRules.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTaskAssignmentPresentation.h>
#include <KestraneMac/Views/ArtifactDetail/MeetingLinkField.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/Cancellation.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace R = ArtifactPersonSheetRules;

// Binds the sheet's operations to the model through a QPointer, so they can outlive it. Once the
// model is gone, the two yes-or-no requests answer false, the three that return a response throw
// CancellationError, which answerOrAlert() swallows without an alert, and the plain callbacks do
// nothing.
ArtifactPersonSheet::Operations ArtifactPersonSheet::Operations::of(MacAppModel& model)
{
    QPointer<MacAppModel> held(&model);
    Operations operations;
    operations.renameSpeaker = [held](Artifact artifact, QString speakerID, QString name) -> QCoro::Task<bool> {
        if (!held)
            co_return false;
        co_return co_await held->updateSpeakerAttribution(std::move(artifact), std::move(speakerID), std::move(name));
    };
    operations.linkEmail = [held](Artifact artifact, QString personID, QString email) -> QCoro::Task<bool> {
        if (!held)
            co_return false;
        co_return co_await held->linkArtifactPerson(std::move(artifact), std::move(personID), std::move(email));
    };
    operations.inviteOrAdd = [held](QString artifactID, QString personID) -> QCoro::Task<ArtifactPersonActionResponse> {
        if (!held)
            throw KestraneFoundation::CancellationError();
        co_return co_await held->api().inviteOrAddArtifactPerson(std::move(artifactID), std::move(personID));
    };
    // Called after a membership answer arrives, possibly when the sheet is already destroyed, so
    // it depends on the model alone and not on the sheet.
    operations.replacePerson = [held](const ArtifactPerson& person) {
        if (held)
            held->replaceSelectedPerson(person);
    };
    operations.createMeetingLink = [held](QString artifactID) -> QCoro::Task<ArtifactPersonMeetingShareResponse> {
        if (!held)
            throw KestraneFoundation::CancellationError();
        co_return co_await held->api().createArtifactMeetingLink(std::move(artifactID));
    };
    operations.emailMeetingLink = [held](QString artifactID, QString personID,
                                         QString token) -> QCoro::Task<ArtifactPersonMeetingShareResponse> {
        if (!held)
            throw KestraneFoundation::CancellationError();
        co_return co_await held->api().emailArtifactMeeting(std::move(artifactID), std::move(personID), std::move(token));
    };
    operations.showAlert = [held](const QString& message) {
        if (held)
            held->setAlertMessage(message);
    };
    operations.share = ArtifactAssignedTasksSection::Operations::of(model);
    operations.sleeper = KestraneFoundation::realSleeper();
    return operations;
}

namespace PersonSheetParts {

// Treats a missing text, an empty one and one of whitespace alone as the same, so a stored address
// of two spaces counts as no address.
bool isBlankText(const std::optional<QString>& text)
{
    return KestraneTextCharacters::trimmedWhitespace(text.value_or(QString())).isEmpty();
}

// A missing text becomes an empty string, which lets labels and fields take the result without a
// check of their own.
QString trimmedText(const std::optional<QString>& text)
{
    return KestraneTextCharacters::trimmedWhitespace(text.value_or(QString()));
}

QLineEdit* personSheetField(const QString& placeholder, const QString& objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setFixedHeight(38);
    edit->setTextMargins(12, 0, 12, 0);
    return edit;
}

QPushButton* personSheetButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
    // press this one instead of the sheet's main action.
    button->setAutoDefault(false);
    button->setFont(KestraneFont::system(11, QFont::DemiBold));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, KestraneColor::interactiveFill());
    button->setPalette(palette);
    return button;
}

// Runs a request; a failure other than cancelling shows in the alert and
// gives no answer.
template <class T>
QCoro::Task<std::optional<T>> answerOrAlert(QCoro::Task<T> request, std::function<void(const QString&)> showAlert)
{
    // An exception inside the request's coroutine is stored in its task and thrown again at
    // co_await, so this block also catches a failure that happened before the request first
    // suspended. Both parameters are taken by value and so live in this coroutine's frame while it
    // waits.
    try {
        co_return co_await std::move(request);
    } catch (const KestraneFoundation::CancellationError&) {
    } catch (...) {
        // The current exception exists only inside the handler, so it is turned into text here and
        // not after the block.
        if (showAlert)
            showAlert(MacAppModel::describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace PersonSheetParts

using namespace PersonSheetParts;

// The later initialisers read m_person and m_artifact, not the parameters, which have been moved
// from by then. This relies on those two members being declared before m_personTasks and
// m_displayName, since members are initialised in declaration order. The tasks are filtered once
// here, so the sheet shows the list as it stood on opening.
ArtifactPersonSheet::ArtifactPersonSheet(Artifact artifact, ArtifactPerson person, bool canEditPeople,
                                         bool canManagePeople, std::vector<KestraneTask> tasks, Operations operations,
                                         QWidget* parent)
    : QDialog(parent)
    , m_artifact(std::move(artifact))
    , m_person(std::move(person))
    , m_canEditPeople(canEditPeople)
    , m_canManagePeople(canManagePeople)
    , m_personTasks(R::personTasks(m_person, tasks))
    , m_operations(std::move(operations))
    , m_displayName(artifactPersonDisplayName(m_person, m_artifact))
{
    setObjectName(QStringLiteral("personSheet"));
    setWindowTitle(m_displayName);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);
    // Makes the dialog follow its layout's size hint, so the sheet grows and shrinks as render()
    // shows and hides rows.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(ScreenParts::symbol(m_person.isSelf ? QStringLiteral("person.crop.circle.fill")
                                                          : QStringLiteral("person.crop.circle"),
                                          34, KestraneColor::interactiveFill(), this),
                      0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    // Kept as a member because a saved name changes it through render(); the status line below is
    // built once and stays as it is.
    m_header = ScreenParts::label(m_displayName, KestraneFont::system(15, QFont::Bold), KestraneColor::textHeading(),
                                  QStringLiteral("personSheet.displayName"), this);
    titles->addWidget(m_header);
    titles->addWidget(ScreenParts::wrappedLabel(R::statusDescription(m_person), KestraneFont::system(12),
                                                KestraneColor::textSecondary(), QStringLiteral("personSheet.status"), this));
    header->addLayout(titles, 1);
    auto* close = new QPushButton(KestraneSymbol::icon(QStringLiteral("xmark")), QString(), this);
    close->setObjectName(QStringLiteral("personSheet.close"));
    close->setFlat(true);
    close->setAutoDefault(false);
    close->setFixedSize(28, 28);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    // The name can be edited only for a person tied to a transcript speaker, since renaming is
    // sent by speaker id. Without one, neither the row nor the editor is built, which is why
    // render() checks m_nameRow and saveName() checks m_nameField.
    if (m_person.speakerId) {
        m_nameRow = new QWidget(this);
        m_nameRow->setObjectName(QStringLiteral("personSheet.nameRow"));
        auto* row = new QHBoxLayout(m_nameRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(ScreenParts::label(QStringLiteral("Name"), KestraneFont::system(12), KestraneColor::textPrimary(),
                                          QStringLiteral("personSheet.nameCaption"), m_nameRow));
        row->addStretch(1);
        m_nameValue = ScreenParts::label(m_displayName, KestraneFont::system(12), KestraneColor::textPrimary(),
                                         QStringLiteral("personSheet.nameValue"), m_nameRow);
        m_nameValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(m_nameValue);
        if (m_canEditPeople) {
            // Created without text, because render() chooses between "Identify" and "Edit" each
            // time the name changes. A viewer without the edit right gets no button, and
            // m_editName must then be tested before use.
            m_editName = personSheetButton(QString(), QStringLiteral("personSheet.editName"), m_nameRow);
            connect(m_editName, &QPushButton::clicked, this, &ArtifactPersonSheet::startEditingName);
            row->addWidget(m_editName);
            m_nameRow->setAccessibleDescription(QStringLiteral("Edit the name used throughout this meeting"));
        }
        column->addWidget(m_nameRow);

        m_nameEditor = new QWidget(this);
        m_nameEditor->setObjectName(QStringLiteral("personSheet.nameEditor"));
        auto* editor = new QVBoxLayout(m_nameEditor);
        editor->setContentsMargins(0, 0, 0, 0);
        editor->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->addWidget(ScreenParts::label(QStringLiteral("Name"), KestraneFont::system(11, QFont::DemiBold),
                                          KestraneColor::textSecondary(), QStringLiteral("personSheet.nameEditorCaption"),
                                          m_nameEditor));
        top->addStretch(1);
        // Suggestions come from the participants in the capture context. Without a context, or
        // with no usable names, the list is empty and the menu button is left out, leaving just
        // the free text field.
        const QStringList candidates = m_artifact.captureContext
            ? SpeakerCandidatePresentation::names(m_artifact.captureContext->participants)
            : QStringList();
        m_nameField = personSheetField(QStringLiteral("Speaker name"), QStringLiteral("personSheet.nameField"), m_nameEditor);
        if (!candidates.isEmpty()) {
            auto* choose = new QToolButton(m_nameEditor);
            choose->setObjectName(QStringLiteral("personSheet.chooseName"));
            choose->setText(QStringLiteral("Choose from meeting"));
            choose->setAutoRaise(true);
            choose->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(choose);
            for (qsizetype i = 0; i < candidates.size(); ++i) {
                // Qt reads an ampersand in a menu text as a shortcut marker, so the menu gets a
                // literal form, while the field below receives the name unchanged.
                QAction* item = menu->addAction(KestraneMnemonicText::literal(candidates[i]));
                item->setObjectName(QStringLiteral("personSheet.chooseName.") + QString::number(i));
                // The name is copied into the handler, since the candidates list is a local of the
                // constructor. Setting the text emits textChanged, so render() runs and enables
                // saving as if the name had been typed.
                connect(item, &QAction::triggered, this, [this, name = candidates[i]] { m_nameField->setText(name); });
            }
            choose->setMenu(menu);
            top->addWidget(choose);
        }
        editor->addLayout(top);
        editor->addWidget(m_nameField);
        editor->addWidget(ScreenParts::wrappedLabel(
            QStringLiteral("This name is used in the transcript, summary, and future meetings in the same recurring series."),
            KestraneFont::system(11), KestraneColor::textSecondary(), QStringLiteral("personSheet.nameNote"), m_nameEditor));
        // Each change of text runs render() again, which is how "Save name" becomes enabled or
        // disabled while typing.
        connect(m_nameField, &QLineEdit::textChanged, this, &ArtifactPersonSheet::render);
        column->addWidget(m_nameEditor);
        column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.45, this));
    }

    m_emailRow = new QWidget(this);
    m_emailRow->setObjectName(QStringLiteral("personSheet.emailRow"));
    auto* emailRow = new QHBoxLayout(m_emailRow);
    emailRow->setContentsMargins(0, 0, 0, 0);
    emailRow->addWidget(ScreenParts::label(QStringLiteral("Email"), KestraneFont::system(12), KestraneColor::textPrimary(),
                                           QStringLiteral("personSheet.emailCaption"), m_emailRow));
    emailRow->addStretch(1);
    // This label is filled once and render() never rewrites it. That is enough because linking a
    // new address successfully closes the sheet.
    auto* emailValue = ScreenParts::label(trimmedText(m_person.email), KestraneFont::system(12), KestraneColor::textPrimary(),
                                          QStringLiteral("personSheet.emailValue"), m_emailRow);
    emailValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emailRow->addWidget(emailValue);
    if (m_canEditPeople) {
        auto* edit = personSheetButton(QStringLiteral("Edit"), QStringLiteral("personSheet.editEmail"), m_emailRow);
        connect(edit, &QPushButton::clicked, this, &ArtifactPersonSheet::startEditingEmail);
        emailRow->addWidget(edit);
    }
    column->addWidget(m_emailRow);
    m_emailEditor = new QWidget(this);
    m_emailEditor->setObjectName(QStringLiteral("personSheet.emailEditor"));
    auto* emailEditor = new QVBoxLayout(m_emailEditor);
    emailEditor->setContentsMargins(0, 0, 0, 0);
    emailEditor->setSpacing(8);
    emailEditor->addWidget(ScreenParts::label(QStringLiteral("Email"), KestraneFont::system(11, QFont::DemiBold),
                                              KestraneColor::textSecondary(), QStringLiteral("personSheet.emailEditorCaption"),
                                              m_emailEditor));
    // Built even when the person has an address or the viewer may not edit; render() decides
    // whether the editor shows and whether its button can be used.
    m_emailField = personSheetField(QStringLiteral("name@example.com"), QStringLiteral("personSheet.emailField"), m_emailEditor);
    connect(m_emailField, &QLineEdit::textChanged, this, &ArtifactPersonSheet::render);
    emailEditor->addWidget(m_emailField);
    emailEditor->addWidget(ScreenParts::wrappedLabel(
        QStringLiteral("Linking an email lets Kestrane match this person to an account or send an invitation."),
        KestraneFont::system(11), KestraneColor::textSecondary(), QStringLiteral("personSheet.emailNote"), m_emailEditor));
    column->addWidget(m_emailEditor);

    // Neither the heading nor its divider appears for a person without tasks. With three tasks the
    // title reads "Tasks (3)", counting completed ones too.
    if (!m_personTasks.empty()) {
        column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.45, this));
        auto* tasksColumn = new QVBoxLayout;
        tasksColumn->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->addWidget(ScreenParts::label(QStringLiteral("Tasks (") + QString::number(m_personTasks.size()) + QLatin1Char(')'),
                                          KestraneFont::system(12, QFont::DemiBold), KestraneColor::textHeading(),
                                          QStringLiteral("personSheet.tasksTitle"), this));
        top->addStretch(1);
        auto* share = ArtifactAssignedTasksSection::shareTasksButton(
            TaskListShareText::content(m_artifact, m_person, m_personTasks, m_operations.share.formatDate),
            QStringLiteral("personSheet.shareTasks"), m_operations.share, this);
        share->setObjectName(QStringLiteral("personSheet.shareTasks"));
        share->setToolTip(QStringLiteral("Share this task list"));
        top->addWidget(share);
        tasksColumn->addLayout(top);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Caps the list's height so that many tasks scroll inside the sheet instead of stretching
        // it.
        scroll->setMaximumHeight(160);
        auto* list = new QWidget(scroll);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        for (const auto& task : m_personTasks) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(task.completed ? ScreenParts::symbol(QStringLiteral("checkmark.circle.fill"), 13, KestraneColor::success(), list)
                                          : ScreenParts::symbol(QStringLiteral("circle"), 13, KestraneColor::accent(), list),
                           0, Qt::AlignTop);
            QFont font = KestraneFont::system(12);
            font.setStrikeOut(task.completed);
            auto* title = ScreenParts::wrappedLabel(task.title, font, KestraneColor::textPrimary(),
                                                    QStringLiteral("personSheet.task.") + task.taskId, list);
            row->addWidget(title, 1);
            rows->addLayout(row);
        }
        // Takes up spare height, so a short list keeps its rows together at the top.
        rows->addStretch(1);
        scroll->setWidget(list);
        tasksColumn->addWidget(scroll);
        column->addLayout(tasksColumn);
    }

    // Evaluated once and used twice: to build the link region here and to request the link at the
    // end. If it is false, m_link stays null and render() skips the link widgets.
    const bool sharesLink = R::showsMeetingLink(m_person, m_artifact);
    if (sharesLink) {
        column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.45, this));
        auto* region = new QWidget(this);
        region->setObjectName(QStringLiteral("personSheet.linkRegion"));
        auto* linkColumn = new QVBoxLayout(region);
        linkColumn->setContentsMargins(0, 0, 0, 0);
        linkColumn->setSpacing(8);
        linkColumn->addWidget(ScreenParts::label(QStringLiteral("Private meeting link"), KestraneFont::system(11, QFont::DemiBold),
                                                 KestraneColor::textSecondary(), QStringLiteral("personSheet.linkCaption"), region));
        auto* linkRow = new QHBoxLayout;
        linkRow->setSpacing(8);
        const MeetingLinkField field = MeetingLinkField::make(QStringLiteral("personSheet"), region);
        m_link = field.text;
        m_copyLink = field.copy;
        field.copy->setObjectName(QStringLiteral("personSheet.copyLink"));
        // One button has two jobs. With a link at hand it copies; without one it asks for a link
        // again, which is the retry after the request made on opening has failed.
        connect(m_copyLink, &QPushButton::clicked, this, [this] {
            if (m_meetingShare)
                copyMeetingLink();
            else
                createMeetingLink();
        });
        linkRow->addWidget(field.widget, 1);
        m_emailLink = new QPushButton(KestraneSymbol::icon(QStringLiteral("envelope")), QStringLiteral("Email"), region);
        m_emailLink->setObjectName(QStringLiteral("personSheet.emailLink"));
        m_emailLink->setAutoDefault(false);
        m_emailLink->setMinimumWidth(78);
        m_emailLink->setToolTip(QStringLiteral("Email this private browser link"));
        KestraneSecondaryButtonStyle::apply(m_emailLink);
        connect(m_emailLink, &QPushButton::clicked, this, &ArtifactPersonSheet::emailMeetingLink);
        linkRow->addWidget(m_emailLink);
        linkColumn->addLayout(linkRow);
        m_linkStatusLabel = ScreenParts::wrappedLabel(QString(), KestraneFont::system(11), KestraneColor::textSecondary(),
                                                      QStringLiteral("personSheet.linkStatus"), region);
        linkColumn->addWidget(m_linkStatusLabel);
        column->addWidget(region);
    }

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("personSheet.action"));
    m_action->setAutoDefault(false);
    KestranePrimaryButtonStyle::apply(m_action, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    // The order of these tests must match the chain in render() that sets the button's text, or
    // the button would do something other than it says. For example, a person without an address
    // whose name is being edited sees "Save name", so the name has to be tested before the
    // address.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_isEditingName)
            saveName();
        else if (isBlankText(m_person.email) || m_isEditingEmail)
            linkEmail();
        else
            runMembershipAction();
    });
    actions->addWidget(m_action);
    m_working = new QProgressBar(this);
    m_working->setObjectName(QStringLiteral("personSheet.working"));
    // An equal minimum and maximum of 0 turns the bar into a busy indicator with no measurable
    // progress.
    m_working->setRange(0, 0);
    m_working->setTextVisible(false);
    m_working->setFixedSize(16, 16);
    actions->addWidget(m_working);
    column->addLayout(actions);
    m_adminNote = ScreenParts::wrappedLabel(QStringLiteral("An organization admin can complete this action."),
                                            KestraneFont::system(11), KestraneColor::textSecondary(),
                                            QStringLiteral("personSheet.adminNote"), this);
    column->addWidget(m_adminNote);
    m_ownerNote = ScreenParts::wrappedLabel(QStringLiteral("Only the capture owner can link an email."),
                                            KestraneFont::system(11), KestraneColor::textSecondary(),
                                            QStringLiteral("personSheet.ownerNote"), this);
    column->addWidget(m_ownerNote);

    // Return in the name or e-mail field saves what it edits.
    KestraneSheetKeys::install(this, m_action);
    // Must come after all widgets exist, since render() uses the action button, the progress bar
    // and the notes without testing them for null.
    render();
    // The link is requested as soon as the sheet is built, so it can be ready before the user asks
    // to copy or mail it.
    if (sharesLink)
        createMeetingLink();
}

// Ends a pending wait for the copied mark early. The coroutine's stop token shares its state with
// the source, so it can still see the request after the source is destroyed.
ArtifactPersonSheet::~ArtifactPersonSheet()
{
    if (m_copyReset)
        m_copyReset->request_stop();
}

void ArtifactPersonSheet::startEditingName()
{
    m_nameField->setText(trimmedText(m_person.name));
    // The two editing flags exclude each other, because a single action button serves both
    // editors. startEditingEmail() does the same the other way round.
    m_isEditingEmail = false;
    m_isEditingName = true;
    render();
    m_nameField->setFocus(Qt::OtherFocusReason);
    m_nameField->end(false);
}

// Replaces whatever was typed earlier with the stored address, then opens the editor. An address
// is present whenever the button leading here is visible, since its row is hidden otherwise.
void ArtifactPersonSheet::startEditingEmail()
{
    m_emailField->setText(trimmedText(m_person.email));
    m_isEditingName = false;
    m_isEditingEmail = true;
    render();
    m_emailField->setFocus(Qt::OtherFocusReason);
    m_emailField->end(false);
}

// Saves the trimmed name and keeps the sheet open, unlike linkEmail(). On success the new name
// appears in the header and the row; on failure the editor stays open with the typed text so the
// user can try again.
void ArtifactPersonSheet::saveName()
{
    const QString name = KestraneTextCharacters::trimmedWhitespace(m_nameField ? m_nameField->text() : QString());
    if (!m_person.speakerId || name.isEmpty())
        return;
    m_isWorking = true;
    render();
    // The lambda captures nothing and takes its data as parameters. Parameters are copied into the
    // coroutine's frame, while captures would live in the temporary closure, which is destroyed at
    // the end of this statement although the coroutine may still be waiting.
    m_running.keep([](QPointer<ArtifactPersonSheet> self, Operations operations, Artifact artifact, QString speakerID,
                      QString name) -> QCoro::Task<void> {
        // The name is passed as a copy, because it is needed again below as the new display name.
        const bool saved = co_await operations.renameSpeaker(std::move(artifact), std::move(speakerID), name);
        if (!self)
            co_return;
        self->m_isWorking = false;
        if (saved) {
            self->m_displayName = name;
            self->m_isEditingName = false;
        }
        self->render();
    }(this, m_operations, m_artifact, *m_person.speakerId, name));
}

// Does not check the text itself; it relies on render() enabling the button just for text that
// R::emailLooksValid() accepts. The sheet closes if the address was linked and otherwise stays
// open with the text as typed.
void ArtifactPersonSheet::linkEmail()
{
    m_isWorking = true;
    render();
    m_running.keep([](QPointer<ArtifactPersonSheet> self, Operations operations, Artifact artifact, QString personID,
                      QString email) -> QCoro::Task<void> {
        const bool linked = co_await operations.linkEmail(std::move(artifact), std::move(personID), std::move(email));
        if (!self)
            co_return;
        self->m_isWorking = false;
        self->render();
        if (linked)
            self->accept();
    }(this, m_operations, m_artifact, m_person.personId, m_emailField->text()));
}

// Runs the invite or add step for a person who already has an address. A failure is shown by
// answerOrAlert() and leaves the sheet open with the button usable again.
void ArtifactPersonSheet::runMembershipAction()
{
    m_isWorking = true;
    render();
    m_running.keep([](QPointer<ArtifactPersonSheet> self, Operations operations, QString artifactID,
                      QString personID) -> QCoro::Task<void> {
        const auto answer = co_await answerOrAlert(operations.inviteOrAdd(std::move(artifactID), std::move(personID)),
                                                   operations.showAlert);
        // Comes before the check of self on purpose of order: the updated person reaches the model
        // even if the sheet was closed during the request. The copied operations make this
        // possible without the sheet.
        if (answer && operations.replacePerson)
            operations.replacePerson(answer->person);
        if (!self)
            co_return;
        self->m_isWorking = false;
        self->render();
        if (answer)
            self->accept();
    }(this, m_operations, m_artifact.artifactId, m_person.personId));
}

// Starts the request from ordinary code, the constructor and the copy button, which cannot await
// it; m_running holds the task.
void ArtifactPersonSheet::createMeetingLink()
{
    m_running.keep(createMeetingLinkIfNeeded());
}

QCoro::Task<void> ArtifactPersonSheet::createMeetingLinkIfNeeded()
{
    // Allows one request at a time and none once a link exists, so pressing the button while the
    // first request is running has no effect.
    if (m_meetingShare || m_isCreatingLink)
        co_return;
    m_isCreatingLink = true;
    m_linkStatus.reset();
    render();
    // This is a member coroutine, so its this pointer may dangle after the wait. The QPointer is
    // made beforehand, and no member may be touched after co_await until it has been checked. The
    // operations are copied for the same reason.
    QPointer<ArtifactPersonSheet> self(this);
    auto operations = m_operations;
    const auto answer = co_await answerOrAlert(operations.createMeetingLink(m_artifact.artifactId), operations.showAlert);
    if (!self)
        co_return;
    // A failed request gives no answer, so m_meetingShare stays empty and the copy button goes on
    // offering to create the link.
    m_meetingShare = answer;
    m_isCreatingLink = false;
    render();
}

void ArtifactPersonSheet::copyMeetingLink()
{
    if (!m_meetingShare)
        return;
    if (m_operations.share.clipboard)
        m_operations.share.clipboard->setText(m_meetingShare->shareUrl);
    m_didCopy = true;
    m_linkStatus = QStringLiteral("Meeting link copied.");
    // Each copy restarts the period of the copied mark. Copying at 0 ms and again at 1000 ms stops
    // the first wait, and the second clears the mark at about 3500 ms; without the stop, the first
    // would clear it at 2500 ms, too early for the second copy.
    if (m_copyReset)
        m_copyReset->request_stop();
    m_copyReset = std::make_unique<std::stop_source>();
    m_running.keep([](QPointer<ArtifactPersonSheet> self, KestraneFoundation::Sleeper sleeper,
                      std::stop_token stop) -> QCoro::Task<void> {
        try {
            co_await sleeper(std::chrono::milliseconds(2500), stop);
        } catch (const KestraneFoundation::CancellationError&) {
        }
        // The token is checked as well as the sheet, because a wait stopped by a newer copy must
        // not clear the mark that copy has just set. Only the mark is undone here; the status text
        // remains.
        if (stop.stop_requested() || !self)
            co_return;
        self->m_didCopy = false;
        self->render();
    }(this, m_operations.sleeper, m_copyReset->get_token()));
    render();
}

// Mails the existing link by its token, so it returns without doing anything when there is no link
// or no token can be taken from it. The previous status is cleared first, so an old message does
// not stand beside a running request.
void ArtifactPersonSheet::emailMeetingLink()
{
    if (!m_meetingShare)
        return;
    const auto token = m_meetingShare->shareToken();
    if (!token)
        return;
    m_isEmailingLink = true;
    m_linkStatus.reset();
    render();
    m_running.keep([](QPointer<ArtifactPersonSheet> self, Operations operations, QString artifactID, ArtifactPerson person,
                      QString token) -> QCoro::Task<void> {
        const auto answer = co_await answerOrAlert(
            operations.emailMeetingLink(std::move(artifactID), person.personId, std::move(token)), operations.showAlert);
        if (!self)
            co_return;
        self->m_isEmailingLink = false;
        // A failed request has already raised an alert, so the earlier link is kept and the status
        // stays empty. Any answer replaces the link, even one with emailSent false, so a later
        // copy uses what the server returned last.
        if (answer) {
            self->m_meetingShare = answer;
            self->m_linkStatus = answer->emailSent
                ? QStringLiteral("Meeting link sent to ") + person.email.value_or(QString()) + QLatin1Char('.')
                : QStringLiteral("Email delivery is unavailable. You can still copy the link.");
        }
        self->render();
    }(this, m_operations, m_artifact.artifactId, m_person, *token));
}

// Derives the sheet's changing state from the members and can be called at any time after
// construction. It must not set the text of the name or e-mail field: their textChanged signals
// call it, so that would make it call itself.
void ArtifactPersonSheet::render()
{
    m_header->setText(m_displayName);
    if (m_nameRow) {
        m_nameRow->setVisible(!m_isEditingName);
        m_nameEditor->setVisible(m_isEditingName);
        m_nameValue->setText(m_displayName);
        m_nameRow->setAccessibleName(QStringLiteral("Speaker name, ") + m_displayName);
        if (m_editName)
            m_editName->setText(m_displayName == QLatin1String("Unknown person") ? QStringLiteral("Identify")
                                                                                 : QStringLiteral("Edit"));
    }
    // A stored address that is blank counts as none everywhere in the sheet.
    const bool hasEmail = !isBlankText(m_person.email);
    // Exactly one of the two is visible. With an address stored the row shows until editing
    // starts; with none the editor shows from the outset, although m_isEditingEmail is false.
    m_emailRow->setVisible(hasEmail && !m_isEditingEmail);
    m_emailEditor->setVisible(!hasEmail || m_isEditingEmail);

    if (m_link) {
        // Wraps the stored pointers again just to reach show(); the outer widget is not kept, so
        // null is passed for it.
        MeetingLinkField{nullptr, m_link, m_copyLink}.show(
            m_meetingShare ? std::optional<QString>(m_meetingShare->shareUrl) : std::nullopt, m_isCreatingLink, m_didCopy);
        // Mailing needs a link and no mail already under way, so a second press cannot send twice
        // while the first request runs.
        m_emailLink->setEnabled(m_meetingShare && !m_isEmailingLink);
        m_emailLink->setText(m_isEmailingLink ? QStringLiteral("Sending…") : QStringLiteral("Email"));
        m_linkStatusLabel->setVisible(bool(m_linkStatus));
        m_linkStatusLabel->setText(m_linkStatus.value_or(QString()));
    }

    const auto membership = R::actionLabel(m_person);
    const bool needsEmail = !hasEmail || m_isEditingEmail;
    // Name editing outranks the address, and the address outranks membership. A person without an
    // address is therefore asked for one before any invite action is offered. In each case
    // m_isWorking disables the button, which keeps a request from being sent twice.
    if (m_isEditingName) {
        m_action->setText(QStringLiteral("Save name"));
        m_action->setEnabled(!KestraneTextCharacters::trimmedWhitespace(m_nameField->text()).isEmpty() && m_canEditPeople
                             && !m_isWorking);
    } else if (needsEmail) {
        // A stored address that is being edited gives "Save email"; with none stored the same step
        // reads "Link email".
        m_action->setText(hasEmail ? QStringLiteral("Save email") : QStringLiteral("Link email"));
        m_action->setEnabled(R::emailLooksValid(m_emailField->text()) && m_canEditPeople && !m_isWorking);
    } else if (membership) {
        m_action->setText(*membership);
        m_action->setEnabled(m_canManagePeople && !m_isWorking);
    }
    // If no case above applied, for instance an address is stored, nothing is being edited and no
    // membership action remains, the button keeps its last text but is hidden.
    m_action->setVisible(m_isEditingName || needsEmail || membership);
    m_working->setVisible(m_isWorking);
    // These notes explain a disabled button: the first appears when a membership action exists but
    // the viewer may not manage people, the second when an address could be entered but the viewer
    // may not edit. Both can show together.
    m_adminNote->setVisible(membership && !m_canManagePeople);
    m_ownerNote->setVisible(!m_canEditPeople && needsEmail);
}

} // namespace KestraneMac
