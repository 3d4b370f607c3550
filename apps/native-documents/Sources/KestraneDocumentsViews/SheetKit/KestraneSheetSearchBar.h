#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QWidget>

#include <optional>

class QLineEdit;
class QAbstractButton;

namespace KestraneDocumentsViews {

// The search field pinned below a sheet's list: a magnifying glass, the
// field ("sheet.search" unless named) and, while there is text, a clear
// button, on a capsule. Return removes the focus and keeps the text. With an
// active state, the field's focus and that state mirror each other after the
// bar is first shown.
class KestraneSheetSearchBar final : public QWidget {
    Q_OBJECT

public:
    // isActive: the host's active state, or none for no mirroring.
    KestraneSheetSearchBar(const DocumentEnvironment& environment, const QString& text, const QString& prompt,
                           const std::optional<QString>& identifier, std::optional<bool> isActive,
                           QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* field() const { return m_field; }
    QAbstractButton* clearButton() const { return m_clear; }
    bool isFocused() const { return m_focused; }
    std::optional<bool> isActive() const { return m_isActive; }
    // The host changes its active state: focuses or unfocuses the field.
    void setActive(bool isActive);
    // Right padding: 16 while empty, 2 with the clear button.
    int rightPadding() const;

signals:
    void textChanged(const QString& text);
    // The bar changed the host's active state.
    void activeChanged(bool isActive);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(bool focused);
    void updateClear();

    DocumentTheme m_theme;
    QLineEdit* m_field;
    QAbstractButton* m_clear;
    std::optional<bool> m_isActive;
    bool m_focused = false;
};

// The content with a search bar pinned to its bottom edge when presented;
// the content's scrolling area ends above it. The bar is the returned
// container's searchBar() child ("sheet.search" field), or none.
QWidget* kestraneSheetSearch(QWidget* content, const DocumentEnvironment& environment, const QString& text, const QString& prompt,
                             const std::optional<QString>& identifier, bool isPresented, std::optional<bool> isActive,
                             QWidget* parent = nullptr);

} // namespace KestraneDocumentsViews
