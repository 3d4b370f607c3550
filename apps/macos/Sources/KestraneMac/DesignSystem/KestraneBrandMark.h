#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

namespace KestraneMac {

// The application icon: "KestraneIcon.png" in the main bundle's resources,
// read once per process; none when it is missing or unreadable.
namespace KestraneBrandAsset {
const std::optional<QImage>& icon();
std::optional<QImage> load(const std::optional<QString>& resourcesFolder);
} // namespace KestraneBrandAsset

// The product's mark: its icon in a rounded square and, optionally, its name.
// Without the icon the waveform symbol stands in, at the same size.
class KestraneBrandMark final : public QWidget {
    Q_OBJECT

public:
    KestraneBrandMark(qreal size, bool showsName, QWidget* parent = nullptr);

    qreal iconSize() const { return m_size; }
    bool showsName() const { return m_showsName; }
    // The name's font size: 0.58 x the icon, never under 16.
    static qreal nameSize(qreal iconSize);
    // Replaces the icon (tests; none draws the symbol).
    void setIcon(const std::optional<QImage>& icon);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
    bool m_showsName;
    std::optional<QImage> m_icon;
};

} // namespace KestraneMac
