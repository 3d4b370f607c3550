#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace KestraneMac {

class KestraneAvatar;
class KestraneTextLabel;

// One entry of an activity or item list: a leading mark (a symbol tile, or an
// avatar when a name is given), a title with an optional summary and metadata
// line, and a trailing widget of the caller's. The row has no action of its
// own; a screen that makes it clickable handles its clicks on the whole row.
class KestraneActivityRow final : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString systemImage;
        QString title;
        std::optional<QString> summary;
        std::optional<QString> metadata;
        bool isDestructive = false;
        bool isSelected = false;
        bool showsDivider = false;
        std::optional<QString> avatarName;
        std::optional<QString> avatarLabel;
    };

    // The trailing widget (none for an empty one) becomes the row's child.
    explicit KestraneActivityRow(const Content& content, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    void setContent(const Content& content);
    QWidget* trailing() const { return m_trailing; }
    void setTrailing(QWidget* trailing);

    // The parts as laid out, for screens and tests.
    KestraneTextLabel* titleLabel() const { return m_title; }
    KestraneTextLabel* summaryLabel() const { return m_summary; }
    KestraneTextLabel* metadataLabel() const { return m_metadata; }
    KestraneAvatar* avatar() const { return m_avatar; }
    QWidget* symbolTile() const { return m_symbolTile; }
    // The padded row, without the divider.
    QRect rowRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildLeadingMark();
    void updateTexts();

    Content m_content;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QWidget* m_dividerSpace;
    KestraneAvatar* m_avatar = nullptr;
    QWidget* m_symbolTile = nullptr;
    KestraneTextLabel* m_title;
    KestraneTextLabel* m_summary;
    KestraneTextLabel* m_metadata;
    QPointer<QWidget> m_trailing;
};

} // namespace KestraneMac
