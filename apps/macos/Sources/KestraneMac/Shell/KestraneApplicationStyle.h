#pragma once

#include <QProxyStyle>

namespace KestraneMac {

// The application's style: Fusion, except that the tool-bar extension icons
// are read when first drawn. Every menu bar makes its extension button (hidden
// unless the menus overflow) and asks for that icon at once; reading it then
// loads every image-format plugin before the window's first frame.
class KestraneApplicationStyle final : public QProxyStyle {
    Q_OBJECT

public:
    KestraneApplicationStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace KestraneMac
