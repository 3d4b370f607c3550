#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

namespace KestraneMac {

// The application icon: "KestraneIcon.png" in the main bundle's resources,
// or its small rendering "KestraneIcon-128.argb" (128 pixels square, its
// pixels as they are: KestraneRawImage.h) for a mark drawn no larger, which
// reads in a fraction of the time; each read once per process; none when it
// is missing or unreadable.
namespace KestraneBrandAsset {
inline constexpr int smallSide = 128;
// The icon for a mark drawn `pixels` device pixels square.
const std::optional<QImage>& icon(int pixels);
// The small rendering when `pixels` fits it and it is there, else the full icon.
std::optional<QImage> load(const std::optional<QString>& resourcesFolder, int pixels = smallSide + 1);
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
    // The icon's side in device pixels at this mark's size on its screen.
    int iconPixels() const;

    qreal m_size;
    bool m_showsName;
    std::optional<QImage> m_icon;
    // Taken from the bundle (not given through setIcon), so a sharper one may
    // replace it on a denser screen.
    bool m_bundleIcon = true;
};

} // namespace KestraneMac
