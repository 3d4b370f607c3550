#pragma once

#include <KestraneMac/Models/CaptureRecords.h>

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace KestraneMac {

class CaptureCoordinator;
class CaptureScreenModel;

// The labelled frame around one text input of the setup form.
class CaptureFormField final : public QWidget {
    Q_OBJECT

public:
    CaptureFormField(const QString& label, bool optional, QWidget* content, QWidget* parent = nullptr);

    // 40 for exactly "Title", 62 for any other label.
    static int minimumContentHeight(const QString& label);
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
};

// Why the last start failed, with the one remedy that fits: quitting when the
// system-audio permission needs a relaunch, the privacy settings otherwise.
class CaptureErrorBanner final : public QWidget {
    Q_OBJECT

public:
    CaptureErrorBanner(CaptureScreenModel& model, const QString& message, CaptureMode mode, QWidget* parent = nullptr);

    static bool requiresRestart(const QString& message);
    // "Quit " and the running build's display name.
    static QString quitTitle();
    void setFailure(const QString& message, CaptureMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CaptureScreenModel& m_model;
    QLabel* m_message = nullptr;
    QPushButton* m_quit = nullptr;
    QWidget* m_links = nullptr;
    QPushButton* m_systemAudioLink = nullptr;
};

// The consent reminder and the start button, which follows the phase.
class CaptureSetupFooter final : public QWidget {
    Q_OBJECT

public:
    struct Presentation {
        bool showsSpinner = false;
        QString title;
        bool isEnabled = true;
        bool operator==(const Presentation&) const = default;
    };
    static Presentation presentation(const CapturePhase& phase);

    CaptureSetupFooter(CaptureCoordinator& capture, std::function<void()> start, QWidget* parent = nullptr);

    QPushButton* startButton() const { return m_start; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateButton();

    CaptureCoordinator& m_capture;
    std::function<void()> m_startAction;
    QPushButton* m_start = nullptr;
    QVariantAnimation* m_spin = nullptr;
};

} // namespace KestraneMac
