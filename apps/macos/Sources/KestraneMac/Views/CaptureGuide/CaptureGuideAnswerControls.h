#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace KestraneMac {

class KestraneTextLabel;

// A flag drawn with a fade: moves towards 0 or 1 with an ease-out of the given
// length, or at once while reduce motion is on. Repaints its widget.
class CaptureGuideFade final : public QObject {
    Q_OBJECT
public:
    CaptureGuideFade(QWidget* widget, int durationMs);
    void setOn(bool on);
    bool isOn() const { return m_on; }
    qreal value() const { return m_value; }

private:
    QWidget* m_widget;
    QVariantAnimation* m_animation;
    bool m_on = false;
    qreal m_value = 0;
};

// The square mark of a checkbox answer and of a multiple-select option.
class CaptureGuideCheckGlyph final : public QWidget {
    Q_OBJECT
public:
    explicit CaptureGuideCheckGlyph(int size = 16, qreal cornerRadius = 4, QWidget* parent = nullptr);
    void setState(bool checked, bool disabled);
    bool isChecked() const { return m_mark->isOn(); }
    bool isDisabled() const { return m_disabled; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    qreal m_cornerRadius;
    bool m_disabled = false;
    CaptureGuideFade* m_mark;
};

// The round mark of a single-select option.
class CaptureGuideRadioGlyph final : public QWidget {
    Q_OBJECT
public:
    explicit CaptureGuideRadioGlyph(QWidget* parent = nullptr);
    void setState(bool selected, bool disabled);
    bool isSelected() const { return m_mark->isOn(); }
    bool isDisabled() const { return m_disabled; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_disabled = false;
    CaptureGuideFade* m_mark;
};

// One option of a select question: its mark, its label and, for an option
// chosen earlier that the question no longer offers, a note saying so.
// Carries its accessibility value and selected trait as the dynamic
// properties "accessibilityValue" and "selected".
class CaptureGuideOptionRow final : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        QString label;
        bool single = false;
        bool on = false;
        bool gone = false;
        bool interactive = false;
        int position = 1;
        int count = 1;
    };

    CaptureGuideOptionRow(const Options& options, std::function<void()> action, QWidget* parent = nullptr);
    const Options& options() const { return m_options; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Options m_options;
    QWidget* m_mark;
    KestraneTextLabel* m_text;
    KestraneTextLabel* m_gone = nullptr;
    CaptureGuideFade* m_hover;
};

// A small outlined capsule naming a source of an item: its audio time or its photos.
class CaptureGuideSourceChip final : public QAbstractButton {
    Q_OBJECT
public:
    CaptureGuideSourceChip(const QString& title, const QString& systemImage, std::function<void()> action,
                           QWidget* parent = nullptr);
    QString symbolName() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

} // namespace KestraneMac
