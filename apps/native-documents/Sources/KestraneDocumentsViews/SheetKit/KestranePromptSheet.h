#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace KestraneDocumentsViews {

// The content of a small sheet with one message: an optional close button
// ("sheet.close"), a symbol tile, a bold title, the message, the host's
// detail and a column of the host's actions. It adds no title bar or sizing;
// a host may present it through the sheet frame.
class KestranePromptSheet final : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of the detail (may be none) and of the actions.
    KestranePromptSheet(const DocumentEnvironment& environment, const QString& symbol, const QString& title, const QString& message,
                        std::function<void()> onClose, QWidget* detail, std::vector<QWidget*> actions,
                        QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QWidget* symbolTile() const { return m_tile; }
    QWidget* closeButton() const { return m_close; }
    QWidget* actionsColumn() const { return m_actions; }

private:
    QLabel* m_title;
    QLabel* m_message;
    QWidget* m_tile;
    QWidget* m_close = nullptr;
    QWidget* m_actions;
};

// A full-width filled capsule for a prompt's main action; destructive in the
// error colour; disabled, secondary text on the inset colour; pressed,
// drawn at 0.82 and 98 %.
class KestranePromptPrimaryStyle final : public QPushButton {
    Q_OBJECT

public:
    KestranePromptPrimaryStyle(const DocumentEnvironment& environment, const QString& text, bool destructive,
                               QWidget* parent = nullptr);
    bool destructive() const { return m_destructive; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
    bool m_destructive;
};

// A full-width text action of a prompt; pressed, drawn at 0.7.
class KestranePromptQuietStyle final : public QPushButton {
    Q_OBJECT

public:
    KestranePromptQuietStyle(const DocumentEnvironment& environment, const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
};

} // namespace KestraneDocumentsViews
