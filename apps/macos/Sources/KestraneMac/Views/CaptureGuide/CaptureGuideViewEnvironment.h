#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneMac {

class CaptureGuideCoordinator;
class CaptureGuideEngine;
class CaptureGuideSourcePlayback;
class MacAppModel;

// Where "Copy Text" puts an item's text: the general clipboard by default.
class CaptureGuideClipboard {
public:
    virtual ~CaptureGuideClipboard() = default;
    // Replaces the clipboard's contents with one plain-text string.
    virtual void setText(const QString& text) = 0;

    static std::shared_ptr<CaptureGuideClipboard> system();
};

// What the live-notes views reach beyond their own state: the engine's
// coordinator and shared player, whether the account may play recordings,
// the model's link opener, the evidence image loader and the clipboard.
struct CaptureGuideViewEnvironment {
    using ImageLoader = std::function<QCoro::Task<std::optional<QImage>>(QUrl url, int maxPixelSize, std::stop_token stop)>;

    QPointer<CaptureGuideCoordinator> coordinator;
    QPointer<CaptureGuideSourcePlayback> playback;
    std::function<bool()> canPlayRecordings = [] { return false; };
    std::function<void(const QUrl&)> openURL;
    ImageLoader loadImage;
    std::shared_ptr<CaptureGuideClipboard> clipboard = CaptureGuideClipboard::system();

    // The running application's: the engine's coordinator and player, the
    // model's playback permission and opener, and images fetched without
    // cookies or cache.
    static CaptureGuideViewEnvironment of(CaptureGuideEngine& engine, MacAppModel& model);
    // Images fetched through an ephemeral session of our own.
    // How many pictures one loader fetches and decodes at once.
    static constexpr int imagesLoadedAtOnce = 4;
    static ImageLoader networkImages();
};

// "Open Original" and the photo views open only addresses that images may
// be fetched from: https, or plain http to a loopback host.
bool captureGuideOpensURL(const QUrl& url);

} // namespace KestraneMac
