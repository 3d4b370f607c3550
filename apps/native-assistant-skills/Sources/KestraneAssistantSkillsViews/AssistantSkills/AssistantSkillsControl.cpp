/*
 * Keeps one skills panel open at a time and matched to the current account and project. The button
 * and the composer's text both lead to present(), which records a Presentation, has showPanel()
 * build the dialog and then announces the change. m_presentation tells whether the panel counts as
 * open, while m_dialog points at the dialog currently standing for it, so a new account or project
 * can swap the dialog without ending the presentation. panelClosed() ends it only for the dialog
 * m_dialog still points at.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsControl.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillLabel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillTextStyle.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanelDialog.h>

#include <KestraneFoundation/UUIDText.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QToolButton>

namespace KestraneAssistantSkillsViews {

AssistantSkillsControl::AssistantSkillsControl(KestraneAssistantSkills::AssistantSkillsClient client, QString accountID,
                                               std::optional<QString> projectID,
                                               const AssistantSkillsAppearance& appearance, SkillComposerBinding* draft,
                                               QWidget* parent)
    : QWidget(parent)
    , m_client(std::move(client))
    , m_accountID(std::move(accountID))
    , m_projectID(std::move(projectID))
    , m_appearance(appearance)
    , m_draft(draft)
{
    setObjectName(QStringLiteral("assistantSkillsControl"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("assistantSkillsButton"));
    m_button->setText(QStringLiteral("Skills"));
    m_button->setIcon(KestraneSymbol::icon(QStringLiteral("slash.circle")));
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setAutoRaise(true);
    m_button->setMinimumHeight(44);
    m_button->setFont(skillFont(SkillTextStyle::body));
    m_button->setAccessibleName(QStringLiteral("Skills"));
    m_button->setAccessibleDescription(QStringLiteral("Choose or create reusable Assistant instructions"));
    m_button->setToolTip(QStringLiteral("Choose or create reusable Assistant instructions"));
    paintSkillText(m_button, appearance.secondary);
    layout->addWidget(m_button, 0, Qt::AlignCenter);

    connect(m_button, &QToolButton::clicked, this, &AssistantSkillsControl::present);
    if (draft)
        connect(draft, &SkillComposerBinding::textChanged, this, &AssistantSkillsControl::composerTextChanged);
}

// The panel is built on window() rather than on this control, so it is deleted here by hand.
// m_dialog is a QPointer and reads null if the window has already destroyed the dialog, which
// prevents a second delete.
AssistantSkillsControl::~AssistantSkillsControl()
{
    if (m_dialog)
        delete m_dialog.data();
}

SkillsPanelDialog* AssistantSkillsControl::panelDialog() const { return m_dialog; }

void AssistantSkillsControl::present()
{
    // A click while the panel is open keeps the current identity and dialog.
    if (m_presentation)
        return;
    m_presentation = Presentation{KestraneFoundation::makeUUID()};
    showPanel();
    emit presentationChanged();
}

void AssistantSkillsControl::composerTextChanged()
{
    // A lone slash typed into the composer opens the library; the slash stays.
    if (m_draft && m_draft->text().trimmed() == QLatin1String("/") && !m_presentation)
        present();
}

void AssistantSkillsControl::showPanel()
{
    if (auto old = m_dialog) {
        // Cleared before the old dialog is hidden, so a finished signal from it no longer matches
        // m_dialog in panelClosed() and cannot end the presentation.
        m_dialog = nullptr;
        old->hide();
        old->deleteLater();
    }
    auto* dialog = new SkillsPanelDialog(m_client, m_accountID, m_projectID, m_draft, m_appearance, window());
    m_dialog = dialog;
    // The lambda carries its own dialog pointer, because m_dialog may point at a successor by the
    // time this one finishes.
    connect(dialog, &QDialog::finished, this, [this, dialog] { panelClosed(dialog); });
    dialog->open();
}

void AssistantSkillsControl::panelClosed(SkillsPanelDialog* dialog)
{
    dialog->deleteLater();
    // A panel replaced for a new account or project is not a dismissal.
    if (dialog != m_dialog)
        return;
    m_dialog = nullptr;
    m_presentation.reset();
    emit presentationChanged();
}

void AssistantSkillsControl::setAccountID(const QString& accountID)
{
    if (m_accountID == accountID)
        return;
    m_accountID = accountID;
    // An open panel is rebuilt under the same Presentation id, and presentationChanged is not
    // emitted. With no panel open, the stored value simply waits for the next showPanel().
    if (m_presentation)
        showPanel();
}

void AssistantSkillsControl::setProjectID(const std::optional<QString>& projectID)
{
    if (m_projectID == projectID)
        return;
    m_projectID = projectID;
    if (m_presentation)
        showPanel();
}

} // namespace KestraneAssistantSkillsViews
