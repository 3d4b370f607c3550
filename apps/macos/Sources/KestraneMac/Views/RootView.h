#pragma once

#include <QStackedWidget>
#include <QWidget>

#include <functional>

class QLabel;

namespace KestraneMac {

class MacAppModel;

// Shown while the application starts: the brand mark, a spinner and
// "Opening your notes…".
class LaunchingView final : public QWidget {
    Q_OBJECT

public:
    explicit LaunchingView(QWidget* parent = nullptr);
};

// The signed-in main window's content until the desktop window is built: the
// brand mark, the notes' status and count, and "Sign Out".
//
// Object names: "signedIn.status", "signedIn.count", "signedIn.signOut".
class SignedInView final : public QWidget {
    Q_OBJECT

public:
    explicit SignedInView(MacAppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    MacAppModel& m_model;
    QLabel* m_status;
    QLabel* m_count;
};

// The main window's content, chosen live by the model: the launching view
// while bootstrapping (even when already signed in), the signed-in content
// while signed in, else the sign-in view.
class RootView final : public QStackedWidget {
    Q_OBJECT

public:
    using LoginViewFactory = std::function<QWidget*(QWidget* parent)>;

    RootView(MacAppModel& model, LoginViewFactory makeLoginView, QWidget* parent = nullptr);

    QWidget* launchingView() const { return m_launching; }
    QWidget* loginView() const { return m_login; }
    QWidget* signedInView() const { return m_signedIn; }

private:
    void choose();

    MacAppModel& m_model;
    QWidget* m_launching;
    QWidget* m_login;
    QWidget* m_signedIn;
};

} // namespace KestraneMac
