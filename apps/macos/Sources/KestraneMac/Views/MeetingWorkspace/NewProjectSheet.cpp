/*
 * Builds a window-modal dialog around one name field with Cancel and Create. Each edit is reported
 * to the caller and then decides again whether Create can be pressed, from the field's text and
 * the creating flag together. Create only runs the caller's callback and leaves the dialog open,
 * so ending it after a creation is up to the caller. Cancel goes through reject(), which tells the
 * caller before the dialog closes.
 */
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>

#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceRules.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

NewProjectSheet::NewProjectSheet(QString name, bool isCreating, Actions actions, QWidget* parent)
    : QDialog(parent), m_actions(std::move(actions)), m_isCreating(isCreating)
{
    setObjectName(QStringLiteral("newProject"));
    setWindowTitle(QStringLiteral("New Project"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(ScreenParts::label(QStringLiteral("New Project"), KestraneFont::system(22, QFont::Bold),
                                         KestraneColor::textHeading(), QStringLiteral("newProject.title"), this));
    column->addWidget(ScreenParts::wrappedLabel(QStringLiteral("Meetings assigned to a Project are visible to its members."),
                                                KestraneFont::system(12), KestraneColor::textSecondary(),
                                                QStringLiteral("newProject.explanation"), this));
    m_name = new QLineEdit(std::move(name), this);
    m_name->setObjectName(QStringLiteral("newProject.name"));
    m_name->setPlaceholderText(QStringLiteral("Project name"));
    m_name->setFont(KestraneFont::system(14));
    m_name->setMinimumHeight(42);
    column->addWidget(m_name);

    auto* buttons = new QHBoxLayout;
    auto* cancel = ScreenParts::quietButton(QStringLiteral("Cancel"), QStringLiteral("newProject.cancel"), this);
    cancel->setMinimumHeight(40);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_create = new QPushButton(QStringLiteral("Create"), this);
    m_create->setObjectName(QStringLiteral("newProject.create"));
    // Push buttons in a QDialog are auto-default and would take Return through the dialog; here
    // Return is left to the key handling installed below.
    m_create->setAutoDefault(false);
    KestranePrimaryButtonStyle::apply(m_create, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    buttons->addWidget(m_create);
    column->addLayout(buttons);

    // Connected after the field got its initial text, so that text is not reported back through
    // onNameChanged.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_actions.onNameChanged)
            m_actions.onNameChanged(text);
        updateCreate();
    });
    connect(m_create, &QPushButton::clicked, this, [this] {
        if (m_actions.onCreate)
            m_actions.onCreate();
    });
    connect(cancel, &QPushButton::clicked, this, &NewProjectSheet::reject);
    // Return in the name creates, only while Create could be pressed.
    KestraneSheetKeys::install(this, m_create);
    updateCreate();
}

// Recomputes rather than enabling the button directly, so Create stays disabled when a creation
// ends but the name is not usable.
void NewProjectSheet::setCreating(bool isCreating)
{
    m_isCreating = isCreating;
    updateCreate();
}

QString NewProjectSheet::name() const
{
    return m_name->text();
}

// QDialog also comes here for Escape and for close() on a visible dialog, so onCancel runs then
// too. The callback must not delete the sheet at once, because the base call still needs it.
void NewProjectSheet::reject()
{
    if (m_actions.onCancel)
        m_actions.onCancel();
    QDialog::reject();
}

// Must run after either input changes, the text or the creating flag; nothing else enables Create.
void NewProjectSheet::updateCreate()
{
    m_create->setEnabled(MeetingWorkspaceRules::canCreateProject(m_name->text(), m_isCreating));
}

} // namespace KestraneMac
