/*
 * Builds the dialog that adds one attendee to a note, either picked from the organization
 * directory or typed by hand. Operations is the sheet's link to the model, so the widgets here
 * never touch MacAppModel themselves. refresh rebuilds the directory rows from the current
 * directory and people and ends in render, which derives the Add button and the row ticks from the
 * two text fields and the saving flag. Picking a row merely fills the fields, so a picked and a
 * typed person take the same path through canAdd and save. save runs as a coroutine that may
 * finish after the sheet is gone, which is why it holds the sheet weakly.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactAddPersonSheet.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

ArtifactAddPersonSheet::Operations ArtifactAddPersonSheet::Operations::of(MacAppModel& model)
{
    // The closures may be called after the model is destroyed, so they share a weak pointer and
    // test it first. With no model the lists are empty, loading and observing do nothing, and
    // adding reports false.
    QPointer<MacAppModel> held(&model);
    Operations operations;
    operations.directoryUsers = [held] { return held ? held->directoryUsers() : std::vector<OrgDirectoryUser>{}; };
    // The people come from the model's selected detail, not from the artifact the sheet was given.
    // With no detail selected the list is empty, and then nobody is held back from the directory.
    operations.people = [held] {
        if (held && held->selectedDetail())
            return held->selectedDetail()->people;
        return std::vector<ArtifactPerson>{};
    };
    operations.loadDirectory = [held]() -> QCoro::Task<void> {
        if (held)
            co_await held->loadOrganizationDirectory();
    };
    // The arguments are taken by value because a coroutine keeps its parameters across a
    // suspension, while references could dangle.
    operations.addPerson = [held](Artifact artifact, QString name, QString email) -> QCoro::Task<bool> {
        if (!held)
            co_return false;
        co_return co_await held->addArtifactPerson(std::move(artifact), std::move(name), std::move(email));
    };
    // Both signals matter, since the offered rows depend on the directory and on the people of the
    // selected detail. The receiver is the connection's context, so Qt drops both connections when
    // it is destroyed.
    operations.observe = [held](QObject* receiver, std::function<void()> changed) {
        if (!held)
            return;
        QObject::connect(held, &MacAppModel::directoryUsersChanged, receiver, changed);
        QObject::connect(held, &MacAppModel::selectedDetailChanged, receiver, changed);
    };
    return operations;
}

// Matches people to directory users by lower-cased e-mail, never by name or id, so two spellings
// that differ in case count as the same person. A person without an e-mail hides nobody, even a
// directory user of the same name.
std::vector<OrgDirectoryUser> ArtifactAddPersonSheet::offeredUsers(const std::vector<OrgDirectoryUser>& directory,
                                                                   const std::vector<ArtifactPerson>& people)
{
    QSet<QString> present;
    for (const auto& person : people) {
        if (person.email)
            present.insert(person.email->toLower());
    }
    std::vector<OrgDirectoryUser> offered;
    for (const auto& user : directory) {
        if (!present.contains(user.email.toLower()))
            offered.push_back(user);
    }
    return offered;
}

// One non-blank field is enough: "Ana" with no e-mail passes, while a name of two spaces with an
// empty e-mail does not. The form of the e-mail is not checked. render uses this to enable Add and
// save uses it as its guard, so the two cannot disagree.
bool ArtifactAddPersonSheet::canAdd(const QString& name, const QString& email, bool isSaving)
{
    return !isSaving
        && !(KestraneTextCharacters::trimmedWhitespace(name).isEmpty()
             && KestraneTextCharacters::trimmedWhitespace(email).isEmpty());
}

namespace ArtifactAddPersonSheetDetail {

// A directory row: a button whose size is its content's, which a plain push
// button's is not (it would squash the name and e-mail to its own text height).
class DirectoryRow final : public QPushButton {
public:
    explicit DirectoryRow(QWidget* parent) : QPushButton(parent)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        // paintEvent depends on underMouse, so the row has to repaint when the pointer enters or
        // leaves it.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    // With the minimum equal to the hint, a layout short of room cannot press the row below the
    // height of its two text lines.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces the button's own drawing entirely: an idle row paints nothing, a hovered or pressed
    // one gets a rounded fill. The name, e-mail and mark are child widgets and paint themselves on
    // top.
    void paintEvent(QPaintEvent*) override
    {
        if (!isDown() && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KestraneColor::interactiveQuiet());
        painter.drawPath(KestraneShape::continuousRoundedRect(QRectF(rect()), 8));
    }
};

QLabel* caption(const QString& text, const QString& objectName, QWidget* parent)
{
    QFont font = KestraneFont::system(10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    return ScreenParts::label(text, font, KestraneColor::textTertiary(), objectName, parent);
}

QLineEdit* field(const QString& placeholder, const QString& objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setFont(KestraneFont::system(13));
    edit->setFixedHeight(34);
    edit->setTextMargins(10, 0, 10, 0);
    // The line edit goes without its own frame because the constructor wraps it in a
    // KestraneInputSurface.
    edit->setFrame(false);
    return edit;
}

} // namespace ArtifactAddPersonSheetDetail

ArtifactAddPersonSheet::ArtifactAddPersonSheet(Artifact artifact, Operations operations, QWidget* parent)
    : QDialog(parent), m_artifact(std::move(artifact)), m_operations(std::move(operations))
{
    using namespace ArtifactAddPersonSheetDetail;
    setObjectName(QStringLiteral("addPerson"));
    setWindowTitle(QStringLiteral("Add a person"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 500);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::background());
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ScreenParts::label(QStringLiteral("Add a person"), KestraneFont::system(20, QFont::Bold),
                                         KestraneColor::textHeading(), QStringLiteral("addPerson.title"), this));
    titles->addWidget(ScreenParts::wrappedLabel(
        QStringLiteral("Add someone who attended, even if Kestrane did not detect their voice."), KestraneFont::system(11),
        KestraneColor::textSecondary(), QStringLiteral("addPerson.subtitle"), this));
    header->addLayout(titles, 1);
    auto* close = new QPushButton(KestraneSymbol::icon(QStringLiteral("xmark")), QString(), this);
    close->setObjectName(QStringLiteral("addPerson.close"));
    close->setFlat(true);
    close->setFixedSize(32, 32);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_directory = new QWidget(this);
    m_directory->setObjectName(QStringLiteral("addPerson.directory"));
    auto* directory = new QVBoxLayout(m_directory);
    directory->setContentsMargins(0, 0, 0, 0);
    directory->setSpacing(6);
    directory->addWidget(caption(QStringLiteral("YOUR ORGANIZATION"), QStringLiteral("addPerson.directory.heading"), m_directory));
    auto* scroll = new QScrollArea(m_directory);
    // Kept because refresh sets the list's height anew whenever the rows change.
    m_list = scroll;
    scroll->setObjectName(QStringLiteral("addPerson.directory.list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget(scroll);
    rows->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(rows);
    directory->addWidget(scroll);
    column->addWidget(m_directory);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    fields->addWidget(caption(QStringLiteral("NAME OR EMAIL"), QStringLiteral("addPerson.fieldsCaption"), this));
    m_name = field(QStringLiteral("Name"), QStringLiteral("addPerson.name"), this);
    fields->addWidget(new KestraneInputSurface(m_name, false, 8, this));
    m_email = field(QStringLiteral("Email (optional)"), QStringLiteral("addPerson.email"), this);
    fields->addWidget(new KestraneInputSurface(m_email, false, 8, this));
    column->addLayout(fields);
    // The sheet's size is fixed, so this stretch takes up the height left over when the directory
    // block is short or hidden, and the buttons stay at the bottom.
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("addPerson.cancel"));
    KestraneSecondaryButtonStyle::apply(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_add = new QPushButton(QStringLiteral("Add person"), this);
    m_add->setObjectName(QStringLiteral("addPerson.add"));
    KestranePrimaryButtonStyle::apply(m_add, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(m_add, &QPushButton::clicked, this, &ArtifactAddPersonSheet::save);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    // The name takes the first keys; Return in either field adds while Add could be pressed.
    KestraneSheetKeys::install(this, m_add);
    // Text set by a row click arrives here as well as typed text, so picking a user enables Add
    // and ticks the row without further code.
    connect(m_name, &QLineEdit::textChanged, this, &ArtifactAddPersonSheet::render);
    connect(m_email, &QLineEdit::textChanged, this, &ArtifactAddPersonSheet::render);
    // Must come after the fields, the rows layout and the Add button exist, because refresh and
    // the render it ends in use them. It shows a directory that is already loaded and gives Add
    // its first state.
    refresh();
    // The directory usually arrives after the sheet opened, on the first opening.
    if (m_operations.observe)
        m_operations.observe(this, [this] { refresh(); });
    if (m_operations.loadDirectory)
        m_tasks.keep(m_operations.loadDirectory());
}

// Rows are thrown away and made again, yet the choice survives: it lives in the e-mail field, and
// render works the ticks out from there. The list takes the height of its rows up to 170, so 132
// stays 132 while 220 becomes 170 and the rest scrolls.
void ArtifactAddPersonSheet::refresh()
{
    // An operation that is not set counts as an empty list, so the sheet still works for typed
    // names.
    const auto directory = m_operations.directoryUsers ? m_operations.directoryUsers() : std::vector<OrgDirectoryUser>{};
    const auto offered = offeredUsers(directory, m_operations.people ? m_operations.people() : std::vector<ArtifactPerson>{});
    // A heading over no one to choose says nothing: the block shows while it offers someone.
    m_directory->setVisible(!offered.empty());
    ScreenParts::clear(m_rows);
    for (const auto& user : offered) {
        auto* row = new ArtifactAddPersonSheetDetail::DirectoryRow(m_rows->parentWidget());
        row->setObjectName(QStringLiteral("addPerson.user.") + user.userId);
        row->setAccessibleName(user.name);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 8, 8, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(ScreenParts::label(user.name, KestraneFont::system(12, QFont::DemiBold), KestraneColor::textPrimary(),
                                            row->objectName() + QStringLiteral(".name"), row));
        texts->addWidget(ScreenParts::label(user.email, KestraneFont::system(11), KestraneColor::textSecondary(),
                                            row->objectName() + QStringLiteral(".email"), row));
        layout->addLayout(texts, 1);
        auto* mark = ScreenParts::symbol(QStringLiteral("circle"), 14, KestraneColor::interactiveFill(), row);
        mark->setObjectName(row->objectName() + QStringLiteral(".mark"));
        // This property is how render tells a mark from the other labels in the block, and what it
        // compares with the typed e-mail.
        mark->setProperty("email", user.email);
        layout->addWidget(mark);
        // A press or hover on a label must reach the button underneath, or clicking the name
        // itself would not pick the row.
        for (auto* child : row->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The user is captured by value because the offered list ends with this call, long before
        // a click.
        connect(row, &QPushButton::clicked, this, [this, user] {
            m_name->setText(user.name);
            m_email->setText(user.email);
        });
        // Shown now: a row a layout shows later counts for nothing in the
        // list's height below, and a directory that arrives while the sheet is
        // open would leave its heading over an empty list.
        row->show();
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);
    // A scroll area measures its content once, when first asked: the list
    // follows its rows up to its limit instead.
    m_list->setFixedHeight(std::min(170, m_rows->sizeHint().height()));
    // New marks start as plain circles, so a row matching the typed e-mail gets its tick back
    // here.
    render();
}

void ArtifactAddPersonSheet::render()
{
    m_add->setText(m_isSaving ? QStringLiteral("Adding…") : QStringLiteral("Add person"));
    m_add->setEnabled(canAdd(m_name->text(), m_email->text(), m_isSaving));
    // A row is chosen while its e-mail is the one typed, ignoring case.
    for (auto* mark : m_directory->findChildren<QLabel*>()) {
        // The search also returns the heading, names and e-mails, which are labels too; those lack
        // the property and are skipped.
        const QVariant email = mark->property("email");
        if (!email.isValid())
            continue;
        // The typed text is compared untrimmed, so a trailing space unticks the row although
        // canAdd still accepts it.
        const bool chosen = email.toString().compare(m_email->text(), Qt::CaseInsensitive) == 0;
        mark->setProperty("chosen", chosen);
        mark->setPixmap(QPixmap::fromImage(KestraneSymbol::image(
            chosen ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), qRound(14 * devicePixelRatioF()),
            KestraneColor::interactiveFill())));
    }
}

void ArtifactAddPersonSheet::save()
{
    // Checked again because the saving flag has to stop a second call while the first is still
    // waiting.
    if (!canAdd(m_name->text(), m_email->text(), m_isSaving))
        return;
    // Set before the coroutine starts, so the button is disabled and the guard above closed before
    // addPerson runs.
    m_isSaving = true;
    render();
    QPointer<ArtifactAddPersonSheet> self(this);
    // The lambda captures nothing on purpose: it is a temporary that ends with this statement, and
    // captures would end with it. Parameters live in the coroutine's own frame, and the copy of
    // the operations keeps addPerson's closure alive through the wait. addPerson has to be set, as
    // it is called without a test.
    m_tasks.keep([](QPointer<ArtifactAddPersonSheet> self, Operations operations, Artifact artifact, QString name,
                    QString email) -> QCoro::Task<void> {
        const bool added = co_await operations.addPerson(std::move(artifact), std::move(name), std::move(email));
        // Cancel and Close stay enabled during the wait, so the sheet may be gone by now and
        // nothing of it may be touched before this test.
        if (!self)
            co_return;
        self->m_isSaving = false;
        self->render();
        // A failed add leaves the sheet open with the typed text, and since the flag is already
        // cleared the user can try again.
        if (added)
            self->accept();
    }(self, m_operations, m_artifact, m_name->text(), m_email->text()));
}

} // namespace KestraneMac
