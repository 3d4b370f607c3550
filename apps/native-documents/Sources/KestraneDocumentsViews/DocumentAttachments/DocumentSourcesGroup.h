#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace KestraneDocumentsViews {

// A titled card for a group of sources: the title as a header, then the
// content at full width on a rounded canvas card with a hairline border.
class DocumentSourcesGroup final : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of the content.
    DocumentSourcesGroup(const DocumentEnvironment& environment, const QString& title, QWidget* content,
                         QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QWidget* card() const { return m_card; }

private:
    QLabel* m_title;
    QWidget* m_card;
};

// The full-width button that adds an entry: a plus and the title in the
// quiet colour, at least 44 high, taking taps over its whole rectangle.
class DocumentAddEntryButton final : public QAbstractButton {
    Q_OBJECT

public:
    DocumentAddEntryButton(const DocumentEnvironment& environment, const QString& title, std::function<void()> action,
                           QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentTheme m_theme;
};

} // namespace KestraneDocumentsViews
