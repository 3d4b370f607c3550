#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSelectionMark.h>

#include <QAbstractButton>

#include <functional>
#include <optional>

class QLabel;

namespace KestraneDocumentsViews {

// A full-width tappable row of a sheet's list: an optional leading widget,
// the title and an optional second line (two lines each at most), an
// optional selection mark and a bottom hairline. Its object name is the
// identifier, or the title when there is none. Disabled, it takes no taps
// and draws its title in the secondary colour.
class KestraneSheetRow final : public QAbstractButton {
    Q_OBJECT

public:
    struct Options {
        std::optional<QString> detail;
        std::optional<KestraneSelectionMark::Mode> mark;
        bool isSelected = false;
        bool showsDivider = false;
        std::optional<QString> identifier;
    };

    // Takes ownership of the leading widget, when given.
    KestraneSheetRow(const DocumentEnvironment& environment, const QString& title, Options options, std::function<void()> action,
                     QWidget* leading = nullptr, QWidget* parent = nullptr);

    QString title() const { return text(); }
    bool isSelected() const { return m_options.isSelected; }
    bool showsDivider() const { return m_options.showsDivider; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }
    KestraneSelectionMark* mark() const { return m_mark; }
    QWidget* leading() const { return m_leading; }
    // Where the hairline begins: after the leading widget.
    int dividerStart() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyColours();
    void layOutParts();

    DocumentTheme m_theme;
    Options m_options;
    QWidget* m_leading;
    QLabel* m_title;
    QLabel* m_detail = nullptr;
    KestraneSelectionMark* m_mark = nullptr;
};

// A symbol in a 28 x 28 rounded tile, placed before a row's texts.
class KestraneSheetRowTile final : public QWidget {
    Q_OBJECT

public:
    KestraneSheetRowTile(const DocumentEnvironment& environment, const QString& symbol, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
    QString m_symbol;
};

// The heading above a group of rows.
class KestraneSheetSectionHeader final : public QWidget {
    Q_OBJECT

public:
    KestraneSheetSectionHeader(const DocumentEnvironment& environment, const QString& title, QWidget* parent = nullptr);
    QString title() const;

private:
    QLabel* m_label;
};

// A row with a plus sign offering to create a new entry; "sheet.new" unless
// the host names it.
class KestraneSheetNewRow final : public QAbstractButton {
    Q_OBJECT

public:
    KestraneSheetNewRow(const DocumentEnvironment& environment, const QString& title, const std::optional<QString>& identifier,
                        std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
};

} // namespace KestraneDocumentsViews
