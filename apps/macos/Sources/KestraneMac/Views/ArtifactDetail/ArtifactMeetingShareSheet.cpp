/*
 * The sheet creates a meeting link as it opens, then lets the user copy it, mail it to one person
 * or mail it to everyone in turn. Clicks change member state or the shared
 * ArtifactMeetingShareRuns, and render rebuilds what is visible from both. The runs object belongs
 * to the model when there is one, so sends stay known after a sheet closes and a second sheet for
 * the same artifact sees them. Sending coroutines carry their own copies of the operations and
 * data, and touch the sheet only after checking that it still exists. Each successful beginSending
 * must be matched by endSending.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareSheet.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareRules.h>
#include <KestraneMac/Views/ArtifactDetail/MeetingLinkField.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/Cancellation.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneMac {

namespace S = ArtifactMeetingShareRules;

// One runs object is kept as a direct child of the model and found again on later calls, so every
// sheet made for that model shares it and it is destroyed with the model.
ArtifactMeetingShareRuns* ArtifactMeetingShareRuns::of(MacAppModel& model)
{
    if (auto* runs = model.findChild<ArtifactMeetingShareRuns*>(QString(), Qt::FindDirectChildrenOnly))
        return runs;
    return new ArtifactMeetingShareRuns(&model);
}

// This does not refuse a second run for the same artifact; emailEveryone checks isEmailingEveryone
// before calling it.
void ArtifactMeetingShareRuns::begin(const QString& artifactID)
{
    m_running.insert(artifactID);
    emit changed();
}

// The signal fires only if an entry was removed, so ending a run that is not registered causes no
// redraw.
void ArtifactMeetingShareRuns::end(const QString& artifactID)
{
    if (m_running.remove(artifactID))
        emit changed();
}

// This claims one person of one artifact for a single request. A false result means another send
// holds the claim, and the caller must then not call endSending, since that would release the
// other send's claim.
bool ArtifactMeetingShareRuns::beginSending(const QString& artifactID, const QString& personID)
{
    const QString key = sendingKey(artifactID, personID);
    if (m_sending.contains(key))
        return false;
    m_sending.insert(key);
    emit changed();
    return true;
}

// The signal does more than redraw sheets: a run in emailEveryone that is waiting for this person
// wakes on it and tries the claim again.
void ArtifactMeetingShareRuns::endSending(const QString& artifactID, const QString& personID)
{
    if (m_sending.remove(sendingKey(artifactID, personID)))
        emit changed();
}

ArtifactMeetingShareSheet::Operations ArtifactMeetingShareSheet::Operations::of(MacAppModel& model)
{
    QPointer<MacAppModel> held(&model);
    Operations operations;
    // With the model gone, the sheet gets a failure with no message and ends up offering the retry
    // button.
    operations.createLink = [held](Artifact artifact) -> QCoro::Task<ArtifactShareResult> {
        if (!held)
            co_return ArtifactShareResult::failure(QString());
        co_return co_await held->createArtifactShareLink(std::move(artifact));
    };
    // The strings are taken by value so that the coroutine owns them across the wait. A missing
    // model is reported as a cancellation, which sendEmail swallows without an alert.
    operations.emailPerson = [held](QString artifactID, QString personID,
                                    QString token) -> QCoro::Task<ArtifactPersonMeetingShareResponse> {
        if (!held)
            throw KestraneFoundation::CancellationError();
        co_return co_await held->api().emailArtifactMeeting(std::move(artifactID), std::move(personID), std::move(token));
    };
    operations.showAlert = [held](const QString& message) {
        if (held)
            held->setAlertMessage(message);
    };
    operations.clipboard = CaptureGuideClipboard::system();
    operations.sleeper = KestraneFoundation::realSleeper();
    operations.runs = ArtifactMeetingShareRuns::of(model);
    // Calling this takes a snapshot of the session generation and returns a test against it. If
    // the snapshot is 4 and the model later reports 5, the test is false from then on, and it is
    // also false once the model is gone.
    operations.session = [held]() -> std::function<bool()> {
        const qint64 generation = held ? held->artifactSessionGeneration() : -1;
        return [held, generation] { return held && held->artifactSessionGeneration() == generation; };
    };
    return operations;
}

namespace {

// One e-mail request; a failure shows in the alert and gives no answer. A
// failure that comes after the session it was sent in has ended shows
// nowhere: its text is not the next screen's.
QCoro::Task<std::optional<ArtifactPersonMeetingShareResponse>>
sendEmail(ArtifactMeetingShareSheet::Operations operations, QString artifactID, QString personID, QString token)
{
    // The session is recorded before the request starts, so the test in the error handler compares
    // against the session the e-mail was sent in. Without a session operation there is no test and
    // the alert is shown.
    const std::function<bool()> sessionHolds = operations.session ? operations.session() : nullptr;
    try {
        // The operations parameter is a copy held in this coroutine's frame, so the callable stays
        // alive while its task is awaited, even if the sheet is destroyed.
        co_return co_await operations.emailPerson(std::move(artifactID), std::move(personID), std::move(token));
    } catch (const KestraneFoundation::CancellationError&) {
    } catch (...) {
        if (!sessionHolds || sessionHolds())
            operations.showAlert(MacAppModel::describeError(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace

// Order matters towards the end: the widgets must exist before the first render, and the runs
// object must be settled before its signal is connected. Creating the link comes last because it
// renders too.
ArtifactMeetingShareSheet::ArtifactMeetingShareSheet(Artifact artifact, std::vector<ArtifactPerson> people,
                                                     Operations operations, QWidget* parent)
    : QDialog(parent), m_artifact(std::move(artifact)), m_people(std::move(people)), m_operations(std::move(operations))
{
    setObjectName(QStringLiteral("meetingShare"));
    setWindowTitle(QStringLiteral("Email meeting notes"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ScreenParts::label(QStringLiteral("Email meeting notes"), KestraneFont::system(17, QFont::Bold),
                                         KestraneColor::textHeading(), QStringLiteral("meetingShare.title"), this));
    titles->addWidget(ScreenParts::wrappedLabel(
        QStringLiteral("Anyone with this link can view the summary, tasks, people, notes, and photos for 90 days. "
                       "Recording and transcript stay private."),
        KestraneFont::system(12), KestraneColor::textSecondary(), QStringLiteral("meetingShare.subtitle"), this));
    header->addLayout(titles, 1);
    auto* close = new QPushButton(KestraneSymbol::icon(QStringLiteral("xmark")), QString(), this);
    close->setObjectName(QStringLiteral("meetingShare.close"));
    close->setFlat(true);
    close->setFixedSize(44, 44);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* linkSection = new QVBoxLayout;
    linkSection->setSpacing(8);
    linkSection->addWidget(ScreenParts::label(QStringLiteral("Private link"), KestraneFont::system(11, QFont::DemiBold),
                                              KestraneColor::textSecondary(), QStringLiteral("meetingShare.caption"), this));
    auto* linkRow = new QHBoxLayout;
    linkRow->setSpacing(12);
    const MeetingLinkField field = MeetingLinkField::make(QStringLiteral("meetingShare"), this);
    m_linkText = field.text;
    m_copy = field.copy;
    // One button serves both purposes, and the choice is made at click time from m_link, in line
    // with the retry or copy look that copyButton picks.
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (m_link)
            copyLink();
        else
            createLink();
    });
    linkRow->addWidget(field.widget, 1);
    m_everyone = new QPushButton(KestraneSymbol::icon(QStringLiteral("envelope")), QStringLiteral("Email everyone"), this);
    m_everyone->setObjectName(QStringLiteral("meetingShare.emailEveryone"));
    m_everyone->setMinimumWidth(148);
    m_everyone->setToolTip(QStringLiteral("Email this link to all participants with email addresses"));
    KestranePrimaryButtonStyle::apply(m_everyone, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(m_everyone, &QPushButton::clicked, this, &ArtifactMeetingShareSheet::emailEveryone);
    linkRow->addWidget(m_everyone);
    linkSection->addLayout(linkRow);
    m_hint = ScreenParts::wrappedLabel(QString(), KestraneFont::system(11), KestraneColor::textSecondary(),
                                       QStringLiteral("meetingShare.hint"), this);
    linkSection->addWidget(m_hint);
    column->addLayout(linkSection);

    column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.5, this));
    auto* note = new QHBoxLayout;
    note->addWidget(ScreenParts::symbol(QStringLiteral("building.2"), 12, KestraneColor::textSecondary(), this), 0, Qt::AlignTop);
    note->addWidget(ScreenParts::wrappedLabel(
                        QStringLiteral("Links deliver this meeting; they do not add someone to a Project or create an "
                                       "in-app library entry. Project members find it from the Project workspace."),
                        KestraneFont::system(11), KestraneColor::textSecondary(), QStringLiteral("meetingShare.note"), this),
                    1);
    column->addLayout(note);
    column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.5, this));

    column->addWidget(ScreenParts::label(QStringLiteral("Participants"), KestraneFont::system(13, QFont::DemiBold),
                                         KestraneColor::textHeading(), QStringLiteral("meetingShare.participants"), this));
    // The choice is made once, here. Without participants m_rowsLayout is not set up, and
    // renderRows returns early on that.
    if (S::participants(m_people).empty()) {
        auto* none = ScreenParts::wrappedLabel(QStringLiteral("Add participants in People to email them this link."),
                                               KestraneFont::system(12), KestraneColor::textSecondary(),
                                               QStringLiteral("meetingShare.noParticipants"), this);
        none->setMinimumHeight(72);
        column->addWidget(none);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(240);
        m_rows = new QWidget(scroll);
        m_rowsLayout = new QVBoxLayout(m_rows);
        m_rowsLayout->setContentsMargins(0, 0, 0, 0);
        m_rowsLayout->setSpacing(0);
        scroll->setWidget(m_rows);
        column->addWidget(scroll);
    }
    m_status = ScreenParts::wrappedLabel(QString(), KestraneFont::system(11), KestraneColor::textSecondary(),
                                         QStringLiteral("meetingShare.status"), this);
    column->addWidget(m_status);
    // Without the model's, the sheet knows its own runs and sends.
    if (!m_operations.runs)
        m_operations.runs = new ArtifactMeetingShareRuns(this);
    // A change made by another sheet on the same model redraws this one too, which keeps its
    // "Sending…" labels and disabled buttons current.
    connect(m_operations.runs.data(), &ArtifactMeetingShareRuns::changed, this, &ArtifactMeetingShareSheet::render);
    KestraneSheetKeys::install(this, nullptr);
    render();
    createLink();
}

// The local flag covers a run started by this sheet; the shared entry covers one started by an
// earlier sheet that may already be closed.
bool ArtifactMeetingShareSheet::isEmailingEveryone() const
{
    return m_isEmailingEveryone || (m_operations.runs && m_operations.runs->isRunning(m_artifact.artifactId));
}

bool ArtifactMeetingShareSheet::isEmailing(const QString& personID) const
{
    return m_operations.runs && m_operations.runs->isSending(m_artifact.artifactId, personID);
}

ArtifactMeetingShareSheet::~ArtifactMeetingShareSheet()
{
    // The pending reset from copyLink sees the stop request when it resumes and leaves without
    // touching the sheet.
    if (m_copyReset)
        m_copyReset->request_stop();
}

// The link is placed in an otherwise default response so that the response type's own shareToken
// derives the token. Without a link there is no token, and neither e-mail action starts.
std::optional<QString> ArtifactMeetingShareSheet::shareToken() const
{
    if (!m_link)
        return std::nullopt;
    ArtifactPersonMeetingShareResponse response;
    response.shareUrl = *m_link;
    return response.shareToken();
}

void ArtifactMeetingShareSheet::createLink()
{
    // Handing the task to m_tasks lets this ordinary click handler start the coroutine without
    // waiting for it.
    m_tasks.keep(createLinkIfNeeded());
}

QCoro::Task<void> ArtifactMeetingShareSheet::createLinkIfNeeded()
{
    // An existing link is kept, and a second call during a request does nothing, so repeated
    // clicks cannot create two links.
    if (m_link || m_isCreatingLink)
        co_return;
    m_isCreatingLink = true;
    m_statusMessage.reset();
    render();
    QPointer<ArtifactMeetingShareSheet> self(this);
    // The callable is copied into the coroutine frame because the member would be destroyed along
    // with the sheet while the request is still running.
    auto create = m_operations.createLink;
    const ArtifactShareResult result = co_await create(m_artifact);
    if (!self)
        co_return;
    // Any other result, the offline fallback included, leaves m_link empty; the render below then
    // shows the link as unavailable.
    if (const auto* link = std::get_if<ArtifactShareResult::Link>(&result.value))
        m_link = link->url.toString();
    m_isCreatingLink = false;
    render();
}

void ArtifactMeetingShareSheet::copyLink()
{
    if (!m_link)
        return;
    if (m_operations.clipboard)
        m_operations.clipboard->setText(*m_link);
    m_didCopyLink = true;
    m_statusMessage = QStringLiteral("Meeting link copied.");
    // The earlier timer is stopped so it cannot clear the new confirmation too soon. With copies
    // at 0 and 1 seconds, the first would reset at 2.5; only the second may, at 3.5.
    if (m_copyReset)
        m_copyReset->request_stop();
    m_copyReset = std::make_unique<std::stop_source>();
    QPointer<ArtifactMeetingShareSheet> self(this);
    // The sleeper and stop token are passed as parameters so that they live in the coroutine frame
    // and not in the sheet or the temporary lambda.
    m_tasks.keep([](QPointer<ArtifactMeetingShareSheet> self, KestraneFoundation::Sleeper sleeper,
                    std::stop_token stop) -> QCoro::Task<void> {
        try {
            co_await sleeper(std::chrono::milliseconds(2500), stop);
        } catch (const KestraneFoundation::CancellationError&) {
        }
        // A sleep that ends normally and one that is cancelled both arrive here, so the token
        // decides whether this timer is still the current one.
        if (stop.stop_requested() || !self)
            co_return;
        self->m_didCopyLink = false;
        self->render();
    }(self, m_operations.sleeper, m_copyReset->get_token()));
    render();
}

void ArtifactMeetingShareSheet::email(const ArtifactPerson& person)
{
    // Also during a run, for anyone not being e-mailed at this moment.
    const auto token = shareToken();
    // The claim is tried last on purpose: when the token is missing the condition stops early, and
    // no claim is left behind without a send to release it.
    if (!token || !m_operations.runs || !m_operations.runs->beginSending(m_artifact.artifactId, person.personId))
        return;
    m_statusMessage.reset();
    render();
    QPointer<ArtifactMeetingShareSheet> self(this);
    // Copies of the operations, artifact, person and token let the request finish and release its
    // claim after the sheet has been closed.
    m_tasks.keep([](QPointer<ArtifactMeetingShareSheet> self, Operations operations, Artifact artifact,
                    ArtifactPerson person, QString token) -> QCoro::Task<void> {
        const auto answer = co_await sendEmail(operations, artifact.artifactId, person.personId, token);
        // The claim is released before the sheet is checked; otherwise closing the sheet
        // mid-request would leave this person marked as sending for later sheets.
        if (operations.runs)
            operations.runs->endSending(artifact.artifactId, person.personId);
        if (!self)
            co_return;
        // No answer means the request threw. The status line then stays empty, as sendEmail has
        // already dealt with the error.
        if (answer) {
            if (answer->emailSent)
                self->m_emailed.insert(person.personId);
            self->m_statusMessage = S::singleSendStatus(answer->emailSent, person, artifact);
        }
        self->render();
    }(self, m_operations, m_artifact, person, *token));
}

void ArtifactMeetingShareSheet::emailEveryone()
{
    const auto token = shareToken();
    // isEmailingEveryone also looks at the shared runs, so a new sheet cannot start a second run
    // for an artifact while an earlier one is going.
    if (!token || isEmailingEveryone())
        return;
    m_isEmailingEveryone = true;
    m_statusMessage.reset();
    // Registering the run emits changed, which also redraws any other sheet connected to the same
    // runs object.
    if (m_operations.runs)
        m_operations.runs->begin(m_artifact.artifactId);
    render();
    QPointer<ArtifactMeetingShareSheet> self(this);
    // The recipient list and token are fixed when the run starts, so the loop needs nothing from
    // the sheet to carry on.
    m_tasks.keep([](QPointer<ArtifactMeetingShareSheet> self, Operations operations, Artifact artifact,
                    std::vector<ArtifactPerson> recipients, QString token) -> QCoro::Task<void> {
        // However the run ends, a sheet opened later may start another.
        const auto ended = qScopeGuard([runs = operations.runs, id = artifact.artifactId] {
            if (runs)
                runs->end(id);
        });
        int sent = 0;
        // The session is recorded once for the whole run, so a change between two recipients stops
        // the remaining sends.
        const std::function<bool()> sessionHolds = operations.session ? operations.session() : nullptr;
        // Strictly one request at a time, in order. Closing the sheet only
        // ends what it shows: the run still reaches every recipient.
        for (const auto& person : recipients) {
            // A person e-mailed on their own at this moment is e-mailed
            // again once that send has ended, never twice at once.
            while (operations.runs && !operations.runs->beginSending(artifact.artifactId, person.personId)) {
                // The signal fires for any run or send, not just this person's, so waking up
                // proves nothing and the loop condition tries the claim again.
                ArtifactMeetingShareRuns* runs = operations.runs.data();
                co_await qCoro(runs, &ArtifactMeetingShareRuns::changed);
            }
            // The test comes after the claim because the session may have ended during the wait
            // above. By now the claim is held, so it has to be released before leaving.
            if (sessionHolds && !sessionHolds()) {
                if (operations.runs)
                    operations.runs->endSending(artifact.artifactId, person.personId);
                co_return;
            }
            const auto answer = co_await sendEmail(operations, artifact.artifactId, person.personId, token);
            if (operations.runs)
                operations.runs->endSending(artifact.artifactId, person.personId);
            const bool delivered = answer && answer->emailSent;
            // The bool adds 1 for a delivered e-mail and 0 for a refused or failed one; a failure
            // does not stop the run.
            sent += delivered;
            // The loop continues rather than returns: a closed sheet has nothing to redraw, but
            // the remaining recipients are still to be mailed.
            if (!self)
                continue;
            if (delivered)
                self->m_emailed.insert(person.personId);
            self->render();
        }
        if (!self)
            co_return;
        self->m_isEmailingEveryone = false;
        // The total is the de-duplicated recipient count, the same rule that built the list being
        // sent to. Three recipients with one failure give "2 of 3".
        self->m_statusMessage =
            S::everyoneStatus(sent, S::emailRecipients(S::participants(self->m_people)).size());
        // The shared entry still marks the run as active during this render. It is removed when
        // the scope guard runs at the end of the coroutine, and the resulting changed signal
        // redraws the sheet with the button available again.
        self->render();
    }(self, m_operations, m_artifact, S::emailRecipients(S::participants(m_people)), *token));
}

// Everything shown is derived again from the current state, so callers change members first and
// then call this; it is harmless to call it more often than needed.
void ArtifactMeetingShareSheet::render()
{
    // The sheet stores only the text and the copy button of the field, so a temporary is put
    // together around them, with a null container, to reach show.
    MeetingLinkField{nullptr, m_linkText, m_copy}.show(m_link, m_isCreatingLink, m_didCopyLink);

    const auto participants = S::participants(m_people);
    const auto recipients = S::emailRecipients(participants);
    const bool everyone = isEmailingEveryone();
    // Mailing everyone needs a link, at least one usable address and no active run for this
    // artifact, whichever sheet started it.
    m_everyone->setEnabled(m_link && !recipients.empty() && !everyone);
    m_everyone->setText(everyone ? QStringLiteral("Sending…") : QStringLiteral("Email everyone"));
    const auto hint = S::recipientsHint(recipients.size(), participants.size());
    // The labels are hidden as well as emptied, so an absent hint or status takes no space in the
    // column.
    m_hint->setVisible(bool(hint));
    m_hint->setText(hint.value_or(QString()));
    m_status->setVisible(bool(m_statusMessage));
    m_status->setText(m_statusMessage.value_or(QString()));
    renderRows();
}

// The rows are cleared and built anew on each call, so no row keeps state of its own; what must
// outlast a redraw lives in m_emailed or the runs object.
void ArtifactMeetingShareSheet::renderRows()
{
    if (!m_rowsLayout)
        return;
    ScreenParts::clear(m_rowsLayout);
    const auto participants = S::participants(m_people);
    for (std::size_t i = 0; i < participants.size(); ++i) {
        const ArtifactPerson& person = participants[i];
        const QString base = QStringLiteral("meetingShare.person.") + person.personId;
        auto* row = new QWidget(m_rows);
        row->setObjectName(base);
        row->setMinimumHeight(52);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* icon = ScreenParts::symbol(QStringLiteral("person.crop.circle"), 24, KestraneColor::interactiveFill(), row);
        icon->setFixedSize(36, 52);
        layout->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(ScreenParts::label(artifactPersonDisplayName(person, m_artifact), KestraneFont::system(12, QFont::DemiBold),
                                            KestraneColor::textHeading(), base + QStringLiteral(".name"), row));
        texts->addWidget(ScreenParts::label(S::rowDetail(person), KestraneFont::system(11), KestraneColor::textSecondary(),
                                            base + QStringLiteral(".detail"), row));
        layout->addLayout(texts, 1);
        // Each participant with a non-blank address gets a button, even if two share one address.
        // Only the run for everyone reduces them to the first.
        if (!KestraneTextCharacters::trimmedWhitespace(person.email.value_or(QString())).isEmpty()) {
            const bool emailing = isEmailing(person.personId);
            const bool emailed = m_emailed.contains(person.personId);
            auto* button = new QPushButton(row);
            button->setObjectName(base + QStringLiteral(".email"));
            button->setFlat(true);
            button->setMinimumSize(112, 44);
            button->setFont(KestraneFont::system(11, QFont::DemiBold));
            // A send in progress wins over an earlier success for the text, while the icon and
            // colour follow the success alone. Sending again to someone already mailed therefore
            // shows "Sending…" beside a checkmark.
            button->setText(emailing ? QStringLiteral("Sending…") : emailed ? QStringLiteral("Sent") : QStringLiteral("Email link"));
            button->setIcon(KestraneSymbol::icon(emailed ? QStringLiteral("checkmark") : QStringLiteral("envelope")));
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, emailed ? KestraneColor::success() : KestraneColor::textPrimary());
            button->setPalette(palette);
            // An earlier success does not disable the button, so the link can be mailed to the
            // same person again.
            button->setEnabled(m_link && !emailing);
            // The person is captured by value because the participants list is local to this
            // function and is gone by the time of a click.
            connect(button, &QPushButton::clicked, this, [this, person] { email(person); });
            layout->addWidget(button);
        }
        m_rowsLayout->addWidget(row);
        // Hairlines go between rows and not after the last one: three people with distinct ids get
        // two.
        const bool last = person.personId == participants.back().personId;
        if (!last)
            m_rowsLayout->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.45, m_rows));
    }
    // The stretch takes up spare height, so a short list stays at the top of the scroll area.
    m_rowsLayout->addStretch(1);
}

} // namespace KestraneMac
