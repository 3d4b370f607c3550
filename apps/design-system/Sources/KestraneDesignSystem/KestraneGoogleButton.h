#pragma once

#include <QAbstractButton>
#include <QImage>

#include <optional>

class QVariantAnimation;

namespace KestraneMac {

// The Google logo of the sign-in button: the image "GoogleG.png" of the
// application's resource bundle, read once per process; none when the bundle
// or the file is missing or unreadable.
namespace KestraneGoogleAsset {
const std::optional<QImage>& logo();
// Reads the logo from a resource bundle folder (the lookup behind logo()).
std::optional<QImage> load(const std::optional<QString>& resourceBundle);
} // namespace KestraneGoogleAsset

// The full-width "sign in with Google" button: the logo at the leading edge
// when the resource bundle has one (the text alone otherwise), the title centred, and a small spinner with the loading title while loading
// (the button is disabled meanwhile).
class KestraneGoogleButton final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading WRITE setLoading)

public:
    KestraneGoogleButton(const QString& title, const QString& loadingTitle, bool isLoading,
                         QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString loadingTitle() const { return m_loadingTitle; }
    bool isLoading() const { return m_isLoading; }
    void setLoading(bool isLoading);
    // The text shown now.
    QString shownTitle() const { return m_isLoading ? m_loadingTitle : m_title; }
    // Replaces the logo (tests; with none the title stands alone).
    void setLogo(const std::optional<QImage>& logo);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateState();

    QString m_title;
    QString m_loadingTitle;
    bool m_isLoading;
    std::optional<QImage> m_logo;
    QVariantAnimation* m_spinner;
    qreal m_spinAngle = 0;
};

} // namespace KestraneMac
