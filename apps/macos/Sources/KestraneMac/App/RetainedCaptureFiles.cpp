/*
 * Asks the store for the folder of retained captures, then either opens it as a local file URL or
 * passes an error text to the alert callback.
 */
#include <KestraneMac/App/RetainedCaptureFiles.h>

#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <QDesktopServices>

#include <exception>
#include <optional>

namespace KestraneMac {

RetainedCaptureFiles::Opener RetainedCaptureFiles::desktopOpener()
{
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

QCoro::Task<void> RetainedCaptureFiles::show(bool isAuthenticated, CaptureQueueStore& store, Opener opener,
                                            std::function<void(QString)> setAlertMessage)
{
    if (!isAuthenticated)
        co_return;
    std::optional<QString> folder;
    std::optional<QString> failure;
    try {
        folder = co_await store.retainedCaptureDirectory();
    } catch (const KestraneAPIError& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // An empty failure means the await returned and filled folder, so the dereference below is
    // valid; returning here keeps it from running on an empty optional.
    if (failure) {
        setAlertMessage(*failure);
        co_return;
    }
    opener(QUrl::fromLocalFile(*folder));
}

} // namespace KestraneMac
