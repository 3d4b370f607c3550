/*
 * Shows one speaker as a badge, a name, a line on how the name was decided and a menu for naming
 * them. Content comes in through the constructor or setContent, and apply refreshes the texts
 * while fillMenu rebuilds the menu. A picked candidate and the naming dialog's Save button both
 * end in save, which runs the injected Update as a coroutine kept by m_tasks. The row does not
 * write the new name into itself when that ends: its texts change when setContent brings a
 * different attribution. m_renaming is the shared guard that stops a second save or a new naming
 * dialog while one rename runs.
 */
#include <KestraneMac/Views/ArtifactDetail/SpeakerAttributionRow.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac {

SpeakerAttributionRow::Update SpeakerAttributionRow::updateThrough(MacAppModel& model)
{
    // The returned function may be kept longer than the model lives, so it holds a QPointer and
    // answers false once the model is gone.
    QPointer<MacAppModel> held(&model);
    return [held](Artifact artifact, QString speakerID, QString name) -> QCoro::Task<bool> {
        if (!held)
            co_return false;
        co_return co_await held->updateSpeakerAttribution(std::move(artifact), std::move(speakerID), std::move(name));
    };
}

// The stored name goes through trimmedWhitespace first, so a missing name and one that trims to
// nothing both fall back to the label: no name with label "2" gives "Speaker 2".
QString SpeakerAttributionRow::displayName(const ArtifactSpeakerAttribution& attribution)
{
    const QString name = KestraneTextCharacters::trimmedWhitespace(attribution.name.value_or(QString()));
    return name.isEmpty() ? QStringLiteral("Speaker ") + attribution.speakerLabel : name;
}

// The match is exact and case-sensitive. Any other value, an empty one included, reads as not
// identified, so a new method needs its own case here to get a text.
QString SpeakerAttributionRow::methodText(const QString& method)
{
    if (method == QLatin1String("channel"))
        return QStringLiteral("Known from your microphone");
    if (method == QLatin1String("calendar_context"))
        return QStringLiteral("Suggested from calendar context");
    if (method == QLatin1String("browser_context"))
        return QStringLiteral("Identified by Google Meet");
    if (method == QLatin1String("user_confirmed"))
        return QStringLiteral("Confirmed by you");
    return QStringLiteral("Not identified yet");
}

// Only a name the user confirmed changes the button; a calendar or browser suggestion still reads
// "Identify". The menu works the same under either title.
QString SpeakerAttributionRow::menuTitle(const QString& method)
{
    return method == QLatin1String("user_confirmed") ? QStringLiteral("Confirmed") : QStringLiteral("Identify");
}

SpeakerAttributionRow::SpeakerAttributionRow(Artifact artifact, ArtifactSpeakerAttribution attribution,
                                             QStringList candidateNames, Update update, QWidget* parent)
    : QWidget(parent)
    , m_artifact(std::move(artifact))
    , m_attribution(std::move(attribution))
    , m_candidates(std::move(candidateNames))
    , m_update(std::move(update))
{
    // The object names are built from the speaker's id once, here. setContent does not rename the
    // widgets, so a row must keep the same speaker for its whole life.
    const QString base = QStringLiteral("speakerRow.") + m_attribution.speakerId;
    setObjectName(base);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(12);
    m_badge = ScreenParts::symbol(QStringLiteral("waveform"), 13, KestraneColor::accent(), this);
    m_badge->setObjectName(base + QStringLiteral(".badge"));
    m_badge->setFixedSize(28, 28);
    m_badge->setAlignment(Qt::AlignCenter);
    row->addWidget(m_badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_name = ScreenParts::label(QString(), KestraneFont::system(13.5, QFont::DemiBold), KestraneColor::textPrimary(),
                                base + QStringLiteral(".name"), this);
    texts->addWidget(m_name);
    m_method = ScreenParts::label(QString(), KestraneFont::system(11), KestraneColor::textSecondary(),
                                  base + QStringLiteral(".method"), this);
    texts->addWidget(m_method);
    row->addLayout(texts, 1);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(base + QStringLiteral(".menu"));
    m_menuButton->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu at once.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(m_menuButton);
    m_menuButton->setMenu(m_menu);
    row->addWidget(m_menuButton);
    // Both calls come last because apply writes to the badge, labels and button, and fillMenu to
    // the menu, all of which must exist by then.
    apply();
    fillMenu();
}

void SpeakerAttributionRow::setContent(Artifact artifact, ArtifactSpeakerAttribution attribution, QStringList candidateNames)
{
    // The artifact is replaced without a comparison, because save sends m_artifact along with the
    // name and must send the newest one even when nothing visible changed.
    m_artifact = std::move(artifact);
    if (!(attribution == m_attribution)) {
        m_attribution = std::move(attribution);
        apply();
    }
    // The menu is rebuilt only for a different list of names, so a refresh with the same names
    // leaves an open menu's items alone.
    if (candidateNames != m_candidates) {
        m_candidates = std::move(candidateNames);
        fillMenu();
    }
}

void SpeakerAttributionRow::apply()
{
    const bool microphone = m_attribution.source == QLatin1String("microphone");
    const QString badge = microphone ? QStringLiteral("mic.fill") : QStringLiteral("waveform");
    ScreenParts::setSymbol(m_badge, badge, 13, microphone ? KestraneColor::interactiveFill() : KestraneColor::accent());
    m_badge->setProperty("symbol", badge);
    m_name->setText(displayName(m_attribution));
    m_method->setText(methodText(m_attribution.method));
    m_menuButton->setText(menuTitle(m_attribution.method));
    m_menuButton->setAccessibleName(QStringLiteral("Identify ") + m_attribution.speakerLabel);
}

void SpeakerAttributionRow::fillMenu()
{
    // The actions go with the menu's next turn: one may be delivering its triggered().
    for (QAction* action : m_menu->actions()) {
        // actions() returns its own list, so removing inside the loop does not disturb the walk.
        // Without a parent, an old action can no longer be found under the menu beside the new one
        // of the same object name.
        m_menu->removeAction(action);
        action->setParent(nullptr);
        action->deleteLater();
    }
    for (int i = 0; i < m_candidates.size(); ++i) {
        QAction* action = new QAction(KestraneMnemonicText::literal(m_candidates[i]), m_menu);
        m_menu->addAction(action);
        action->setObjectName(QStringLiteral("speakerRow.candidate.%1").arg(i));
        // The lambda keeps the candidate as given, not the action's text, which went through
        // literal() for display.
        connect(action, &QAction::triggered, this, [this, name = m_candidates[i]] { save(name); });
    }
    if (!m_candidates.isEmpty())
        m_menu->addSeparator();
    QAction* enter = new QAction(QStringLiteral("Enter another name…"), m_menu);
    m_menu->addAction(enter);
    enter->setObjectName(QStringLiteral("speakerRow.enterName"));
    connect(enter, &QAction::triggered, this, &SpeakerAttributionRow::enterAnotherName);
}

QDialog* SpeakerAttributionRow::namingDialog() const
{
    return m_naming;
}

void SpeakerAttributionRow::enterAnotherName()
{
    // m_naming is a QPointer and the dialog deletes itself on close, so it turns null without
    // being reset, and the next call can open a new dialog.
    if (m_naming || m_renaming)
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("speakerRow.naming"));
    dialog->setWindowTitle(QStringLiteral("Name this speaker"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(ScreenParts::label(QStringLiteral("Name this speaker"), KestraneFont::ktInterfaceEmphasis(),
                                         KestraneColor::textPrimary(), QStringLiteral("speakerRow.naming.title"), dialog));
    column->addWidget(ScreenParts::wrappedLabel(
        QStringLiteral("This correction applies to this transcript and helps future meetings in the same recurring "
                       "series. No voiceprint is stored."),
        KestraneFont::ktSupporting(), KestraneColor::textSecondary(), QStringLiteral("speakerRow.naming.message"), dialog));
    auto* field = new QLineEdit(m_attribution.name.value_or(QString()), dialog);
    field->setObjectName(QStringLiteral("speakerRow.naming.field"));
    field->setPlaceholderText(QStringLiteral("Speaker name"));
    column->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("speakerRow.naming.cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise. Turned off on both, the
    // handling of Return is left to KestraneSheetKeys.
    cancel->setAutoDefault(false);
    auto* saveButton = new QPushButton(QStringLiteral("Save"), dialog);
    saveButton->setObjectName(QStringLiteral("speakerRow.naming.save"));
    saveButton->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog is the connection's context, so the captured field and dialog are not used after
    // it is deleted. The text is passed on as typed, without trimming.
    connect(saveButton, &QPushButton::clicked, dialog, [this, dialog, field] {
        const QString name = field->text();
        dialog->accept();
        save(name);
    });
    // The name as stored, ready to be corrected; Return saves it.
    KestraneSheetKeys::install(dialog, saveButton);
    m_naming = dialog;
    dialog->open();
}

void SpeakerAttributionRow::save(const QString& name)
{
    if (m_renaming)
        return;
    // The guard and the disabled button are set before the coroutine is made, because it may run
    // up to its first wait, or to its end, inside this call. Set afterwards, they would lock the
    // row after a rename that had already finished.
    m_renaming = true;
    m_menuButton->setEnabled(false);
    QPointer<SpeakerAttributionRow> self(this);
    // The lambda captures nothing and takes everything as parameters, which are copied into the
    // coroutine's frame. The lambda object is a temporary gone after this statement, so captures
    // would dangle after the first wait.
    m_tasks.keep([](QPointer<SpeakerAttributionRow> self, Update update, Artifact artifact, QString speakerID,
                    QString name) -> QCoro::Task<void> {
        co_await update(std::move(artifact), std::move(speakerID), std::move(name));
        // The row may have been deleted during the wait. The result is not looked at: true and
        // false both just free the menu again.
        if (!self)
            co_return;
        self->m_renaming = false;
        self->m_menuButton->setEnabled(true);
    }(self, m_update, m_artifact, m_attribution.speakerId, name));
}

} // namespace KestraneMac
