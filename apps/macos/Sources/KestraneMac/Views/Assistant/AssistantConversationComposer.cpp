/*
 * Lets the user write a message, start from a suggestion, attach files, send, or switch to voice.
 * The draft is held in the shared skill composer binding, and the text field mirrors it in both
 * directions, so sending reads and clears the binding rather than the field. Picked files pass
 * through one upload path that reports progress and result in the line under the input. The state
 * of the controls is worked out in a single render step, run on model signals and after each local
 * change. Sends and uploads run as coroutines that can outlast the widgets, so they hold guarded
 * pointers and check them again after waiting.
 */
#include <KestraneMac/Views/Assistant/AssistantConversationComposer.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFilterChip.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Views/Assistant/AssistantSkillsSlot.h>
#include <KestraneMac/Views/Assistant/AssistantViewParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsControl.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

#include <exception>

namespace KestraneMac {

namespace AssistantComposerDetail {

// Sends, and gives a refused message back to a field the user left empty.
QCoro::Task<void> composerSend(QPointer<AssistantModel> model,
                               QPointer<KestraneAssistantSkillsViews::SkillComposerBinding> composer, QString text)
{
    // The pointers and the text are parameters by value, so they live in the coroutine's frame and
    // stay usable across the wait.
    if (!model)
        co_return;
    // Each call makes its own key, so sending the same text twice gives two different keys.
    const QString key = KestraneFoundation::upperUUIDString(QUuid::createUuid());
    const bool taken = co_await model->send(text, key);
    // The binding is checked again because it may have gone during the wait. A draft begun in the
    // meantime wins over the refused text, and a refused message of only spaces is dropped. What
    // comes back is the text as typed, not trimmed.
    if (!taken && !text.trimmed().isEmpty() && composer && composer->text().isEmpty())
        composer->setText(text);
}

// Runs an upload and hands its closing message to the callback, if the composer still exists. The
// operation is held by value for a reason: it is a lambda coroutine whose captures live in the
// closure, so the closure has to outlive the wait.
QCoro::Task<void> composerUpload(QPointer<AssistantConversationComposer> composer,
                                 std::function<QCoro::Task<QString>()> operation,
                                 std::function<void(QString)> done)
{
    QString message;
    try {
        message = co_await operation();
    } catch (...) {
        // A failure of any kind, cancellation included, becomes a message as well. The callback
        // therefore still runs and clears the uploading flag that keeps the attach button off.
        message = MacAppModel::describeError(std::current_exception());
    }
    if (composer)
        done(message);
}

// The picker used when the constructor is given none. It returns at once and reports later: the
// callback runs only when files are accepted, so cancelling leaves everything as it was. The
// dialog deletes itself on closing.
void composerDefaultPicker(AssistantConversationComposer::Picking picking, QWidget* parent,
                           std::function<void(QStringList)> picked)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("assistantFilePicker"));
    if (picking == AssistantConversationComposer::Picking::document) {
        // A document pick allows one file, while a photo pick allows several.
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setMimeTypeFilters(AssistantConversationComposer::documentMimeTypes());
    } else {
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.gif *.webp *.tif *.tiff *.bmp)"));
    }
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [picked = std::move(picked)](const QStringList& files) {
        picked(files);
    });
    dialog->open();
}

} // namespace AssistantComposerDetail

// ---- Field

AssistantMessageField::AssistantMessageField(int maximumLines, bool submitsOnReturn, QWidget* parent)
    : QPlainTextEdit(parent), m_maximumLines(maximumLines), m_submitsOnReturn(submitsOnReturn)
{
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab character.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // As tall as its lines, up to the most it shows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Tells the layout to ask for sizeHint() again; without it the field would keep its old height
    // as lines are added or removed.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
}

// Gives a height that grows with the text. A plain text document reports its height in lines, not
// pixels, hence the multiplication by the line spacing. With a limit of 4, a spacing of 18 and a
// margin of 4, six lines count as 4 and give 72 + 8 + 2 = 82; an empty field counts as one line.
QSize AssistantMessageField::sizeHint() const
{
    const int lines = std::clamp(int(document()->size().height()), 1, m_maximumLines);
    const int height = fontMetrics().lineSpacing() * lines + int(document()->documentMargin() * 2) + 2;
    return {QPlainTextEdit::sizeHint().width(), height};
}

// Return and the keypad's Enter are treated alike, and Shift is the only modifier looked at, so
// Return with Control submits too. Shift with Return falls through to the base class, which breaks
// the line.
void AssistantMessageField::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_submitsOnReturn && isReturn && !(event->modifiers() & Qt::ShiftModifier)) {
        emit submitted();
        return;
    }
    if (!m_submitsOnReturn && isReturn && !(event->modifiers() & Qt::ShiftModifier)) {
        // Return in a field that does not submit only breaks the line.
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- Composer

AssistantConversationComposer::AssistantConversationComposer(MacAppModel* app, AssistantModel& model,
                                                             KestraneAssistantSkillsViews::SkillComposerBinding& composer,
                                                             QStringList suggestions, std::function<void()> onStartVoice,
                                                             FilePicker pickFiles, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(&model)
    , m_composer(&composer)
    , m_suggestions(std::move(suggestions))
    , m_onStartVoice(std::move(onStartVoice))
    , m_pickFiles(pickFiles ? std::move(pickFiles) : FilePicker(AssistantComposerDetail::composerDefaultPicker))
{
    setObjectName(QStringLiteral("assistantComposer"));
    setMaximumWidth(720 + 64);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 0, 32, 24);
    column->setSpacing(12);

    m_skills = new AssistantSkillsSlot(QStringLiteral("assistantSkillsControl"), this);
    column->addWidget(m_skills);

    auto* chipScroll = new QScrollArea(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setWidgetResizable(true);
    m_chipRow = new QWidget;
    m_chipRow->setObjectName(QStringLiteral("assistantSuggestionChips"));
    auto* chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    for (const QString& suggestion : m_suggestions) {
        auto* chip = new KestraneFilterChip(suggestion, false, m_chipRow);
        chip->setObjectName(QStringLiteral("assistantSuggestionChip"));
        // A chip only replaces the draft; the user still has to send it.
        connect(chip, &QAbstractButton::clicked, this, [this, suggestion] {
            if (m_composer)
                m_composer->setText(suggestion);
        });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    chipScroll->setWidget(m_chipRow);
    m_chipRow->setAutoFillBackground(false);
    chipScroll->viewport()->setAutoFillBackground(false);
    // Measured after the chips are in the row, as the height comes from them. With both scroll
    // bars off, the strip needs no room beyond that.
    chipScroll->setFixedHeight(m_chipRow->sizeHint().height());
    column->addWidget(chipScroll);

    auto* input = new QHBoxLayout;
    input->setSpacing(12);
    m_attach = new QToolButton(this);
    m_attach->setObjectName(QStringLiteral("assistantAttachmentMenu"));
    m_attach->setAccessibleName(QStringLiteral("Add attachment"));
    m_attach->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("plus"), 32, KestraneColor::textPrimary()))));
    m_attach->setIconSize(QSize(16, 16));
    m_attach->setFixedSize(46, 46);
    m_attach->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu straight away.
    m_attach->setPopupMode(QToolButton::InstantPopup);
    m_attach->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(m_attach);
    menu->setObjectName(QStringLiteral("assistantAttachmentItems"));
    QAction* photos = menu->addAction(KestraneSymbol::icon(QStringLiteral("photo.on.rectangle")), QStringLiteral("Choose Photos"));
    photos->setObjectName(QStringLiteral("assistantChoosePhotosAction"));
    QAction* file = menu->addAction(KestraneSymbol::icon(QStringLiteral("doc")), QStringLiteral("Choose File"));
    file->setObjectName(QStringLiteral("assistantChooseFileAction"));
    connect(photos, &QAction::triggered, this, [this] { pick(Picking::photos); });
    connect(file, &QAction::triggered, this, [this] { pick(Picking::document); });
    m_attach->setMenu(menu);
    input->addWidget(m_attach);

    m_field = new AssistantMessageField(4, true, this);
    m_field->setObjectName(QStringLiteral("assistantMessageField"));
    m_field->setPlaceholderText(QStringLiteral("Ask about captures, calls, documents, and tasks"));
    m_field->setFont(KestraneFont::system(15));
    auto* fieldHolder = new QWidget;
    auto* fieldLine = new QHBoxLayout(fieldHolder);
    fieldLine->setContentsMargins(14, 0, 14, 0);
    fieldLine->addWidget(m_field);
    auto* surface = new KestraneInputSurface(fieldHolder, false, 12, this);
    surface->setMinimumHeight(48);
    input->addWidget(surface, 1);
    connect(m_field, &AssistantMessageField::submitted, this, &AssistantConversationComposer::send);
    // Field and binding write to each other, and the comparison on each side ends the loop: once
    // both hold the same text, neither writes again. It also keeps the cursor in place while
    // typing, because the echo from the binding finds equal text and does not reset the field.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (m_composer && m_composer->text() != m_field->toPlainText())
            m_composer->setText(m_field->toPlainText());
    });
    connect(&composer, &KestraneAssistantSkillsViews::SkillComposerBinding::textChanged, this, [this] {
        if (m_composer && m_field->toPlainText() != m_composer->text()) {
            m_field->setPlainText(m_composer->text());
            // Replacing the whole text puts the cursor at the start, so it is moved to where
            // typing would go on.
            m_field->moveCursor(QTextCursor::End);
        }
    });
    // Picks up a draft that was in the binding before this composer existed. The texts are then
    // equal, so nothing is written back.
    m_field->setPlainText(composer.text());

    m_voice = new KestraneCircleButton(QStringLiteral("mic.fill"), 46, false, QStringLiteral("Start voice mode"), this);
    m_voice->setObjectName(QStringLiteral("assistantVoiceModeButton"));
    m_voice->setAccessibleDescription(QStringLiteral("Starts a hands-free conversation with Kestrane"));
    // render() casts this effect without a check, so the button must keep an opacity effect for as
    // long as the composer lives.
    m_voice->setGraphicsEffect(new QGraphicsOpacityEffect(m_voice));
    connect(m_voice, &QAbstractButton::clicked, this, [this] {
        if (m_onStartVoice)
            m_onStartVoice();
    });
    input->addWidget(m_voice);
    m_send = new KestraneCircleButton(QStringLiteral("arrow.up"), 46, false, QStringLiteral("Send"), this);
    m_send->setObjectName(QStringLiteral("assistantSendButton"));
    connect(m_send, &QAbstractButton::clicked, this, &AssistantConversationComposer::send);
    input->addWidget(m_send);
    column->addLayout(input);

    m_attachmentLine = ScreenParts::label(QString(), KestraneFont::system(11), KestraneColor::textSecondary(),
                                          QStringLiteral("assistantAttachmentMessage"), this);
    m_attachmentLine->setWordWrap(true);
    column->addWidget(m_attachmentLine);

    for (auto signal : {&AssistantModel::skillsEnabledChanged, &AssistantModel::selectedThreadIDChanged,
                        &AssistantModel::threadsChanged, &AssistantModel::isStreamingChanged,
                        &AssistantModel::voiceSessionChanged, &AssistantModel::entriesChanged})
        connect(&model, signal, this, &AssistantConversationComposer::render);
    // The app model is optional; without it, profile changes simply do not trigger a render.
    if (app)
        connect(app, &MacAppModel::profileChanged, this, &AssistantConversationComposer::render);
    render();
}

AssistantConversationComposer::~AssistantConversationComposer() = default;

// Turns the known extensions into MIME type names once and reuses the list on later calls.
QStringList AssistantConversationComposer::documentMimeTypes()
{
    static const QStringList types = [] {
        QStringList found;
        const QMimeDatabase database;
        // Matching goes by the name alone, so no file called "document.pdf" has to exist. An
        // extension the system does not know yields the default type and is left out, as is a type
        // already found, so the list can be shorter than the extensions.
        for (const char* extension : {"pdf", "txt", "md", "csv", "json", "html", "rtf"}) {
            const QMimeType type =
                database.mimeTypeForFile(QStringLiteral("document.") + QLatin1String(extension), QMimeDatabase::MatchExtension);
            if (type.isValid() && !type.isDefault() && !found.contains(type.name()))
                found << type.name();
        }
        return found;
    }();
    return types;
}

// Visibility and availability are separate: the button can be shown yet dimmed and disabled.
void AssistantConversationComposer::setVoice(bool showsVoiceButton, bool canStartVoice)
{
    m_showsVoiceButton = showsVoiceButton;
    m_canStartVoice = canStartVoice;
    render();
}

// Derives the state of every control from the model and the composer's own flags, so it can run at
// any time and in any number. New state that affects a control belongs here, with a render() call
// wherever it changes.
void AssistantConversationComposer::render()
{
    if (!m_model)
        return;
    AssistantModel& model = *m_model;
    // A session can appear after construction, so it is connected here. The unique connection
    // keeps repeated renders from adding further calls per state change; it works with a member
    // function but not with a lambda.
    if (VoiceAssistantSessionModel* session = model.voiceSession())
        connect(session, &VoiceAssistantSessionModel::stateChanged, this, &AssistantConversationComposer::render,
                Qt::UniqueConnection);
    const bool voiceLive = model.isVoiceSessionActive();
    const bool continuation = model.hasPendingContinuation();
    std::optional<QString> projectID;
    if (const auto thread = model.selectedThread(); thread && thread->context)
        projectID = thread->context->projectId;
    m_skills->update(model, m_app, projectID, m_composer);
    // The skills control is also off while a reply streams, whereas the field and the send button
    // stay on, so the next message can already be written.
    m_skills->setEnabled(!voiceLive && !continuation && !model.isStreaming());
    m_chipRow->setEnabled(!continuation && !voiceLive);
    // Off during an upload as well, so the menu cannot start a second one before the first has
    // reported.
    m_attach->setEnabled(!voiceLive && !continuation && !m_isUploadingAttachment);
    m_field->setEnabled(!voiceLive && !continuation);
    m_send->setEnabled(!voiceLive && !continuation);
    m_voice->setVisible(m_showsVoiceButton);
    m_voice->setEnabled(m_canStartVoice);
    static_cast<QGraphicsOpacityEffect*>(m_voice->graphicsEffect())->setOpacity(m_canStartVoice ? 1.0 : 0.45);
    m_attachmentLine->setVisible(m_attachmentMessage.has_value());
    m_attachmentLine->setText(m_attachmentMessage.value_or(QString()));
}

KestraneAssistantSkillsViews::AssistantSkillsControl* AssistantConversationComposer::skillsControl() const
{
    return m_skills->control();
}

// Serves both Return and the send button. The text is copied before the binding is cleared, and
// clearing comes before the wait, so anything typed meanwhile is a new draft. An empty draft is
// not filtered here but goes to the model as it is.
void AssistantConversationComposer::send()
{
    if (!m_composer || !m_model)
        return;
    const QString text = m_composer->text();
    m_composer->setText(QString());
    AssistantViewParts::launch(AssistantComposerDetail::composerSend(m_model, m_composer, text));
}

// Message and flag are set together before the render, so the line and the attach button change in
// one step. The message stays until the next call replaces it.
void AssistantConversationComposer::setAttachment(std::optional<QString> message, bool uploading)
{
    m_attachmentMessage = std::move(message);
    m_isUploadingAttachment = uploading;
    render();
}

// Shows the upload as running before it starts, then replaces that text with the result or the
// error. The callback guards the composer itself, as the task may end after it has gone.
void AssistantConversationComposer::uploadAttachment(std::function<QCoro::Task<QString>()> operation)
{
    setAttachment(QStringLiteral("Uploading…"), true);
    const QPointer<AssistantConversationComposer> self(this);
    AssistantViewParts::launch(AssistantComposerDetail::composerUpload(self, std::move(operation), [self](QString message) {
        if (self)
            self->setAttachment(std::move(message), false);
    }));
}

void AssistantConversationComposer::pick(Picking picking)
{
    const QPointer<AssistantConversationComposer> self(this);
    // The answer may come long after this call returns, so the callback checks the composer and
    // its model before using either.
    m_pickFiles(picking, window(), [self, picking](QStringList files) {
        if (!self || !self->m_model)
            return;
        const QPointer<AssistantModel> model = self->m_model;
        if (picking == Picking::document) {
            // The first file is read below, which needs a list that is not empty.
            if (files.isEmpty())
                return;
            self->uploadAttachment([model, file = files.front()]() -> QCoro::Task<QString> {
                // The throw ends in composerUpload(), which turns it into the message under the
                // input.
                if (!model)
                    throw KestraneFoundation::CancellationError();
                co_return co_await model->uploadDocument(file);
            });
            return;
        }
        // Keeps the first files up to the limit and leaves out the rest without a message. The
        // paths are copied because the coroutine goes on using them after the picker's list is
        // gone.
        std::vector<QString> chosen(files.begin(), files.begin() + std::min<qsizetype>(files.size(), AssistantModel::photosPerPick));
        self->uploadAttachment([model, chosen]() -> QCoro::Task<QString> {
            if (!model)
                throw KestraneFoundation::CancellationError();
            co_return co_await model->uploadPhotos(chosen);
        });
    });
}

} // namespace KestraneMac
