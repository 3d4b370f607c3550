#pragma once

#include <KestraneDocuments/DocumentPresentation/DocumentTitleDraft.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QAbstractButton;

namespace KestraneDocumentsViews {

class DocumentInlineTextInput;

// A title that reads as text and turns into an inline input when clicked;
// Return or a loss of focus ends the edit, and a changed text, trimmed at its
// ends only, leaves through `save`. Without `save` it is a read-only header.
class DocumentEditableTitle final : public QWidget {
    Q_OBJECT

public:
    enum class Role { title, compactTitle, heading };
    struct Draft {
        QString original;
        QString text;
    };

    DocumentEditableTitle(const DocumentEnvironment& environment, const QString& title, const QString& placeholder,
                          std::function<void(const QString&)> save, const QFont& font, Role role,
                          std::optional<QColor> foreground = std::nullopt, QWidget* parent = nullptr);

    const std::optional<Draft>& draft() const { return m_draft; }
    // A new title shows at once unless an edit is under way.
    void setTitle(const QString& title);
    // The title's colour, read or edited.
    void setForeground(const QColor& color);
    QFont titleFont() const;
    // The text read while not editing.
    QString readText() const;
    // Ends an edit under way without saving it: the title it renames is going.
    void abandon();

    QAbstractButton* titleButton() const { return m_button; }
    QLabel* readLabel() const { return m_label; }
    DocumentInlineTextInput* input() const { return m_input; }
    QLabel* placeholderLabel() const { return m_placeholder; }

private:
    void rebuild();
    void begin();
    void finish();
    QString roleWord() const { return m_role == Role::heading ? QStringLiteral("Heading") : QStringLiteral("Title"); }

    DocumentTheme m_theme;
    QString m_title;
    QString m_placeholderText;
    std::function<void(const QString&)> m_save;
    QFont m_font;
    Role m_role;
    QColor m_foreground;
    std::optional<Draft> m_draft;
    QWidget* m_body = nullptr;
    QAbstractButton* m_button = nullptr;
    QLabel* m_label = nullptr;
    DocumentInlineTextInput* m_input = nullptr;
    QLabel* m_placeholder = nullptr;
};

// The caller's hold on an optional rename: read it, write it.
struct DocumentTitleDraftBinding {
    std::function<std::optional<KestraneDocuments::DocumentTitleDraft>()> get;
    std::function<void(std::optional<KestraneDocuments::DocumentTitleDraft>)> set;
};

// The input that edits a title draft where the title stands, as tall as its
// text and, with a suffix after it, as wide.
class DocumentInlineTitleEditor final : public QWidget {
    Q_OBJECT

public:
    DocumentInlineTitleEditor(const DocumentEnvironment& environment, DocumentTitleDraftBinding draft, bool semibold,
                              std::optional<QString> suffix, std::function<void()> finish, QWidget* parent = nullptr);

    DocumentInlineTextInput* input() const { return m_input; }
    QLabel* suffixLabel() const { return m_suffix; }
    QSize sizeHint() const override;

private:
    QString sizingText() const;

    DocumentTitleDraftBinding m_draft;
    bool m_fills;
    DocumentInlineTextInput* m_input = nullptr;
    QLabel* m_suffix = nullptr;
};

// An item title that starts a rename when clicked and shows the inline
// editor while the caller's draft exists; the normalised new title leaves
// through `rename`.
class DocumentRenameableTitle final : public QWidget {
    Q_OBJECT

public:
    DocumentRenameableTitle(const DocumentEnvironment& environment, const QString& title, const QColor& color,
                            DocumentTitleDraftBinding draft, std::function<void(const QString&)> rename,
                            QWidget* parent = nullptr);

    // Shows the caller's draft as it is now.
    void refresh();
    // A new title or rename action; an open editor stays as it is.
    void setTitle(const QString& title);
    void setRename(std::function<void(const QString&)> rename);
    // The caller's draft anew, for a title it let go of and takes back: it
    // shows the rename under way, or the title when there is none.
    void setDraft(DocumentTitleDraftBinding draft);
    // Lets go of the caller's draft before the title goes: a rename under way
    // stays with the caller (another view of the field may take it on) and is
    // not finished by the focus leaving.
    void releaseDraft();
    void finish();
    QAbstractButton* titleButton() const { return m_button; }
    DocumentInlineTitleEditor* editor() const { return m_editor; }

private:
    DocumentEnvironment m_environment;
    QString m_title;
    QColor m_color;
    DocumentTitleDraftBinding m_draft;
    std::function<void(const QString&)> m_rename;
    QWidget* m_body = nullptr;
    QAbstractButton* m_button = nullptr;
    DocumentInlineTitleEditor* m_editor = nullptr;
};

} // namespace KestraneDocumentsViews
