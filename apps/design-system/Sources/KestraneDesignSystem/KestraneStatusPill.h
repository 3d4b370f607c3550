/*
 * Declares a fixed-size label widget whose title and tone can change after construction, while its
 * symbol cannot.
 */
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace KestraneMac {

// A short status label in a coloured capsule, with an optional symbol.
class KestraneStatusPill final : public QWidget {
    Q_OBJECT

public:
    enum class Tone { ready, active, warning, neutral };

    KestraneStatusPill(const QString& title, const std::optional<QString>& systemImage, Tone tone,
                       QWidget* parent = nullptr);

    QString title() const { return m_title; }
    std::optional<QString> systemImage() const { return m_systemImage; }
    Tone tone() const { return m_tone; }
    void setTitle(const QString& title);
    void setTone(Tone tone);

    // The colour pairs are static, so other code can match a tone without creating a pill.
    static QColor foreground(Tone tone);
    static QColor fill(Tone tone);

    QSize sizeHint() const override;
    // Equal to the hint, so a layout cannot squeeze the pill below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    std::optional<QString> m_systemImage;
    Tone m_tone;
};

} // namespace KestraneMac
