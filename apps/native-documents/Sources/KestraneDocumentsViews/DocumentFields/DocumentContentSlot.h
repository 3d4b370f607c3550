#pragma once

#include <QSizePolicy>
#include <QWidget>

namespace KestraneDocumentsViews {

// Holds one content widget, filling it, without a layout of its own, and
// answers for its size what the content answers. Replacing the content does
// not make every enclosing layout lay out again at once (as showing a new
// child in a laid-out widget does): the enclosing layouts hear of it, through
// the event loop, only when the new content asks for another size. In a long
// document that is the difference between redrawing one field and laying out
// every field again.
class DocumentContentSlot final : public QWidget {
public:
    explicit DocumentContentSlot(QWidget* parent = nullptr);

    // Takes `content` (made with this slot as its parent) in place of the
    // content before, which the caller disposes of.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Hints {
        QSize size;
        QSize minimum;
        QSize minimumSize;
        QSize maximumSize;
        QSizePolicy policy;
        int height = -1;
        bool operator==(const Hints&) const = default;
    };
    Hints hints() const;
    // Takes the content's hints as the slot's and tells the enclosing layout
    // when they changed; whether they did.
    bool takeHints();

    QWidget* m_content = nullptr;
    Hints m_hints;
    // The content changed while its hints at this width did not: at another
    // width they may differ, which the enclosing layout hears of once the
    // width changes.
    bool m_hintsElsewhereUnknown = false;
};

} // namespace KestraneDocumentsViews
