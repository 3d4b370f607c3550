#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace KestraneMac {

// One running instance per build: the first start claims the build's bundle
// identifier on the session bus (the Chrome helper counts the build as
// running while it is held); a later start hands its URLs or a request to
// show the main window to it and exits.
class KestraneApplicationInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kestrane.Application")

public:
    static constexpr const char* objectPath = "/Application";

    explicit KestraneApplicationInstance(QString bundleIdentifier, QObject* parent = nullptr);
    ~KestraneApplicationInstance() override;

    // Opened URLs (share links); the answer is whether one was taken.
    std::function<bool(const QUrl&)> openURL;
    std::function<void()> showMainWindow;

    // False when another instance of this build holds the name already.
    bool claim();
    bool isClaimed() const { return m_claimed; }

    // From a later start: "dravenlok:" URLs go to the waiting sign-in
    // (`signInCallbackService`), others to the running instance's openURL; no
    // URL asks it to show its main window. The process's exit code: 0 when
    // the running instance took everything.
    static int handOver(const QString& bundleIdentifier, const QString& signInCallbackService,
                        const QStringList& arguments);

public slots:
    Q_SCRIPTABLE bool OpenURL(const QString& url);
    Q_SCRIPTABLE void ShowMainWindow();

private:
    QString m_busName;
    bool m_claimed = false;
};

} // namespace KestraneMac
