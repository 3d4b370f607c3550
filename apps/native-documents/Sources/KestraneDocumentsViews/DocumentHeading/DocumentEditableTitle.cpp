/*
 * Titles that switch in place between a label and a text input. The editable and the renameable
 * title each keep one body widget that is thrown away and rebuilt on every switch: a click on the
 * label's button creates a draft, the rebuild finds it and puts up an input, and finish clears the
 * draft, rebuilds the label and only then reports the new text. The first holds its draft itself;
 * the second reads and writes it through the caller's get and set functions and uses the inline
 * editor as its input. Neither changes its own title on finish, so the new text shows once
 * setTitle brings it.
 */
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace {

// A flat button around a label: the whole rectangle, grown by `reach` on
// every side through its margins, takes clicks.
class DocumentTitleButton final : public QAbstractButton {
public:
    // The label would otherwise be the widget under the pointer, so it is made transparent to the
    // mouse and its clicks land on the button.
    DocumentTitleButton(QLabel* label, int reach)
    {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(reach, reach, reach, reach);
        box->addWidget(label);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::IBeamCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves painting pure virtual. Nothing is drawn here, as the label inside
    // paints itself.
    void paintEvent(QPaintEvent*) override {}
};

QLabel* titleLabel(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    // Left to detect the format, QLabel could render a title that contains markup as rich text;
    // this shows it as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, color);
    label->setPalette(colours);
    return label;
}

// Replaces the body with an empty one; the owner must already have a layout. The call often comes
// from a signal of a button or input inside the old body, so that body is hidden at once but
// deleted only later, when the signal has returned.
void clearBody(QWidget*& body, QWidget* owner)
{
    if (body) {
        body->hide();
        body->deleteLater();
    }
    body = new QWidget(owner);
    owner->layout()->addWidget(body);
}

} // namespace

// ---- Editable title

DocumentEditableTitle::DocumentEditableTitle(const DocumentEnvironment& environment, const QString& title,
                                             const QString& placeholder, std::function<void(const QString&)> save,
                                             const QFont& font, Role role, std::optional<QColor> foreground, QWidget* parent)
    : QWidget(parent)
    , m_theme(environment.documentTheme)
    , m_title(title)
    , m_placeholderText(placeholder)
    , m_save(std::move(save))
    , m_font(font)
    , m_role(role)
    , m_foreground(foreground.value_or(environment.documentTheme.text))
{
    // The layout has to exist before rebuild, because clearBody adds the new body to it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    rebuild();
}

// The compact role ignores the font passed in; the other roles use it.
QFont DocumentEditableTitle::titleFont() const
{
    return m_role == Role::compactTitle ? DocumentTextStyle::title2(QFont::DemiBold) : m_font;
}

// A title of blanks alone counts as missing and gives the placeholder, while a title with other
// text is returned untrimmed.
QString DocumentEditableTitle::readText() const
{
    return m_title.trimmed().isEmpty() ? m_placeholderText : m_title;
}

// During an edit the new title is only stored, so the typed text survives. If an edit began at
// "Plan" and the title becomes "Plan B", finishing with "Plan" untouched saves nothing and the
// label then reads "Plan B".
void DocumentEditableTitle::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    if (!m_draft)
        rebuild();
}

// Recolours the existing widget instead of rebuilding, so an open input keeps its cursor and
// selection. The label draws with the WindowText role and the input with Text.
void DocumentEditableTitle::setForeground(const QColor& color)
{
    if (m_foreground == color)
        return;
    m_foreground = color;
    if (m_label) {
        QPalette colours = m_label->palette();
        colours.setColor(QPalette::WindowText, color);
        m_label->setPalette(colours);
    }
    if (m_input) {
        QPalette colours = m_input->palette();
        colours.setColor(QPalette::Text, color);
        m_input->setPalette(colours);
    }
}

void DocumentEditableTitle::rebuild()
{
    clearBody(m_body, this);
    // These pointed into the old body, which is about to be deleted. Whichever stay null tell
    // setForeground what is not on display.
    m_button = nullptr;
    m_label = nullptr;
    m_input = nullptr;
    m_placeholder = nullptr;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString identifier = m_role == Role::heading ? QStringLiteral("document.heading") : QStringLiteral("document.title");
    if (m_draft) {
        auto* stack = new QWidget;
        auto* layers = new QGridLayout(stack);
        layers->setContentsMargins(0, 0, 0, 0);
        m_placeholder = titleLabel(m_placeholderText, titleFont(), m_theme.secondary);
        m_placeholder->setObjectName(QStringLiteral("document.title-placeholder"));
        m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_placeholder->setVisible(m_draft->text.isEmpty());
        DocumentInlineTextInput::Options options;
        options.isTitle = m_role != Role::heading;
        options.isCompactTitle = m_role == Role::compactTitle;
        options.isHeading = m_role == Role::heading;
        // The same finish is given as endEditing and as the last argument. Should both fire for
        // one edit, the second finds no draft and returns.
        options.endEditing = [this] { finish(); };
        m_input = new DocumentInlineTextInput(roleWord(), m_draft->text, options, [this] { finish(); });
        m_input->setFont(titleFont());
        QPalette colours = m_input->palette();
        colours.setColor(QPalette::Text, m_foreground);
        m_input->setPalette(colours);
        // The draft follows every keystroke, since finish reads the draft and not the input. The
        // old input can outlive the edit until its deferred deletion, hence the check for a draft.
        connect(m_input, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!m_draft)
                return;
            m_draft->text = text;
            if (m_placeholder)
                m_placeholder->setVisible(text.isEmpty());
        });
        layers->addWidget(m_placeholder, 0, 0, Qt::AlignLeft | Qt::AlignTop);
        layers->addWidget(m_input, 0, 0);
        // Placeholder and input share one grid cell, so the placeholder goes to the back. Only
        // after both were added to the layout are they siblings that can be stacked.
        m_placeholder->lower();
        column->addWidget(stack);
    } else {
        m_label = titleLabel(readText(), titleFont(), m_foreground);
        if (m_save) {
            auto* button = new DocumentTitleButton(m_label, 0);
            m_button = button;
            m_button->setObjectName(identifier);
            m_button->setAccessibleName(roleWord() + QStringLiteral(", ") + (m_title.isEmpty() ? m_placeholderText : m_title));
            DocumentAccessibility::setHint(m_button, QStringLiteral("Edits the ") + roleWord().toLower()
                                                          + QStringLiteral(" in place."));
            connect(m_button, &QAbstractButton::clicked, this, &DocumentEditableTitle::begin);
            column->addWidget(m_button);
        } else {
            m_label->setObjectName(identifier);
            m_label->setProperty("accessibilityTraits", QStringLiteral("header"));
            column->addWidget(m_label);
        }
    }
    m_body->show();
}

// Does nothing while an edit is open, so a second call cannot overwrite typed text. The draft
// keeps the starting title beside the text for the comparison in finish.
void DocumentEditableTitle::begin()
{
    if (m_draft || !m_save)
        return;
    m_draft = Draft{m_title, m_title};
    rebuild();
}

// Drops the typed text without saving. The draft goes first, so that rebuild chooses the label and
// a late finish from the old input has nothing to save.
void DocumentEditableTitle::abandon()
{
    if (!m_draft)
        return;
    m_draft.reset();
    rebuild();
}

// Both sides are compared trimmed: from "Plan", the text "Plan 2 " saves "Plan 2", while " Plan "
// or an empty input saves nothing and the old title returns.
void DocumentEditableTitle::finish()
{
    if (!m_draft)
        return;
    const Draft draft = *m_draft;
    const QString text = draft.text.trimmed();
    // Out of edit mode before anything is saved.
    m_draft.reset();
    rebuild();
    if (!text.isEmpty() && text != draft.original.trimmed() && m_save)
        m_save(text);
}

// ---- Inline title editor

DocumentInlineTitleEditor::DocumentInlineTitleEditor(const DocumentEnvironment& environment, DocumentTitleDraftBinding draft,
                                                     bool semibold, std::optional<QString> suffix,
                                                     std::function<void()> finish, QWidget* parent)
    : QWidget(parent)
    , m_draft(std::move(draft))
    , m_fills(!suffix)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QFont font = DocumentTextStyle::body(semibold ? QFont::DemiBold : QFont::Normal);
    DocumentInlineTextInput::Options options;
    options.isHeading = semibold;
    // The binding may hold no draft; the editor then starts empty.
    const auto current = m_draft.get();
    const QString text = current ? current->text : QString();
    options.accessibilityLabel = QStringLiteral("Title, ") + text;
    options.endEditing = finish;
    m_input = new DocumentInlineTextInput(QStringLiteral("Title"), text, options, finish);
    m_input->setFont(font);
    QPalette colours = m_input->palette();
    colours.setColor(QPalette::Text, environment.documentTheme.text);
    m_input->setPalette(colours);
    // The binding hands out a copy, so the changed draft has to be set back. Without a draft the
    // typed text is not written anywhere.
    connect(m_input, &QLineEdit::textChanged, this, [this](const QString& typed) {
        if (auto value = m_draft.get()) {
            value->text = typed;
            m_draft.set(std::move(value));
        }
        m_input->setAccessibleName(QStringLiteral("Title, ") + typed);
        if (!m_fills)
            m_input->setFixedWidth(QFontMetrics(m_input->font()).horizontalAdvance(sizingText()) + 2 + 4);
        updateGeometry();
    });
    m_input->setFixedHeight(QFontMetrics(font).height() + 2);
    // With a suffix the input is only as wide as its text plus 6 pixels, so the suffix follows
    // directly: a text 60 pixels wide gives 66. The textChanged handler repeats this sum while
    // typing.
    if (!m_fills)
        m_input->setFixedWidth(QFontMetrics(font).horizontalAdvance(sizingText()) + 2 + 4);
    row->addWidget(m_input, m_fills ? 1 : 0);
    if (suffix) {
        m_suffix = new QLabel(*suffix);
        m_suffix->setTextFormat(Qt::PlainText);
        m_suffix->setFont(font);
        m_suffix->setAccessibleName(QString());
        row->addWidget(m_suffix);
        row->addStretch(1);
    }
}

// Empty text is measured as one space, so the input keeps some width to show its cursor.
QString DocumentInlineTitleEditor::sizingText() const
{
    const QString text = m_input ? m_input->text() : QString();
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

QSize DocumentInlineTitleEditor::sizeHint() const
{
    return layout()->sizeHint();
}

// ---- Renameable title

DocumentRenameableTitle::DocumentRenameableTitle(const DocumentEnvironment& environment, const QString& title,
                                                 const QColor& color, DocumentTitleDraftBinding draft,
                                                 std::function<void(const QString&)> rename, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_title(title)
    , m_color(color)
    , m_draft(std::move(draft))
    , m_rename(std::move(rename))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    refresh();
}

// The caller's draft alone decides between editor and label, so a change to the draft must come
// before the call.
void DocumentRenameableTitle::refresh()
{
    clearBody(m_body, this);
    m_button = nullptr;
    m_editor = nullptr;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    const auto draft = m_draft.get();
    if (draft) {
        // Once the caller cleared its draft, the editor reads the draft it
        // was built with.
        auto built = std::make_shared<KestraneDocuments::DocumentTitleDraft>(*draft);
        DocumentTitleDraftBinding binding{[get = m_draft.get, built] { return get() ? get() : std::optional(*built); },
                                          [set = m_draft.set, built](std::optional<KestraneDocuments::DocumentTitleDraft> value) {
                                              // Copied before the value is moved on. Clearing with
                                              // no value leaves the last draft in place for the
                                              // fallback in get.
                                              if (value)
                                                  *built = *value;
                                              set(std::move(value));
                                          }};
        m_editor = new DocumentInlineTitleEditor(m_environment, binding, true, std::nullopt, [this] { finish(); });
        column->addWidget(m_editor);
    } else {
        auto* label = titleLabel(m_title, DocumentTextStyle::body(QFont::DemiBold), m_color);
        if (m_rename) {
            auto* button = new DocumentTitleButton(label, 0);
            m_button = button;
            m_button->setObjectName(QStringLiteral("document.item-title"));
            m_button->setAccessibleName(QStringLiteral("Title, ") + m_title);
            DocumentAccessibility::setHint(m_button, QStringLiteral("Edits the title in place."));
            connect(m_button, &QAbstractButton::clicked, this, [this] {
                m_draft.set(KestraneDocuments::DocumentTitleDraft(m_title));
                refresh();
            });
            column->addWidget(m_button);
        } else {
            column->addWidget(label);
        }
    }
    m_body->show();
}

void DocumentRenameableTitle::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    if (!m_editor)
        refresh();
}

// Only a change between having a rename function and having none alters the widget. Swapping one
// function for another needs no rebuild, because finish looks up m_rename when it runs.
void DocumentRenameableTitle::setRename(std::function<void(const QString&)> rename)
{
    const bool offered = bool(m_rename);
    m_rename = std::move(rename);
    if (offered != bool(m_rename) && !m_editor)
        refresh();
}

// Rebuilds only if the editor's presence disagrees with the new draft. An editor that stays open
// keeps the get and set it was built with, while finish uses the new ones.
void DocumentRenameableTitle::setDraft(DocumentTitleDraftBinding draft)
{
    m_draft = std::move(draft);
    if (bool(m_editor) != m_draft.get().has_value())
        refresh();
}

// Puts in a binding that never yields a draft and ignores writes, so a later finish returns early
// and renames nothing. What is on display stays until the next refresh.
void DocumentRenameableTitle::releaseDraft()
{
    m_draft = {[] { return std::optional<KestraneDocuments::DocumentTitleDraft>(); },
               [](std::optional<KestraneDocuments::DocumentTitleDraft>) {}};
    m_rename = nullptr;
}

// The draft is copied, then cleared before refresh, which would otherwise build the editor again.
// A repeated call meets the cleared draft and returns, and the rename is reported last, only if
// the draft yields a new title.
void DocumentRenameableTitle::finish()
{
    const auto draft = m_draft.get();
    if (!draft)
        return;
    m_draft.set(std::nullopt);
    refresh();
    if (const auto renamed = draft->renamed(); renamed && m_rename)
        m_rename(*renamed);
}

} // namespace KestraneDocumentsViews
