#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace KestraneMac {

// Gives the keyboard back to the window the user was in when a window of ours
// that took it (a call window, the floating recorder) hides. Such a window
// has no parent to hand back to: the window manager may focus nothing when
// it goes, and the keys would go on reaching the hidden window.
class ActivationHandback final : public QObject {
    Q_OBJECT

public:
    explicit ActivationHandback(QObject* parent = nullptr);

    // `window` hands the keyboard back when it hides while it has it.
    void watch(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    bool isWatched(const QWidget* window) const;

    std::vector<QPointer<QWidget>> m_watched;
    // The last window outside the watched ones that had the keyboard; none
    // once the keyboard went to another application.
    QPointer<QWidget> m_userWindow;
};

} // namespace KestraneMac
