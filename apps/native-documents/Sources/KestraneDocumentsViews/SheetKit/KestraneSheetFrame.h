#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QDialog>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QHBoxLayout;

namespace KestraneMac {
class KestraneAlert;
}

namespace KestraneDocumentsViews {

// How a sheet rests: at its content's height, at half then full height, or
// at its large size only.
enum class KestraneSheetSize { fit, halfThenFull, full };

// The confirm button of a sheet's title bar.
struct KestraneSheetConfirm {
    QString title;
    bool isEnabled = true;
    // The confirmed work runs: the button shows it and takes no taps.
    bool isBusy = false;
    // "sheet.confirm" when none.
    std::optional<QString> identifier;
    std::function<void()> action;
};

// The sheet's close button: an "xmark" over a filled circle, the whole 44 x 44
// square taking taps; "sheet.close" unless named. Without a palette of its
// own it draws with the nearest installed one.
class KestraneSheetCloseButton final : public QPushButton {
    Q_OBJECT

public:
    KestraneSheetCloseButton(std::optional<DocumentTheme> theme, const std::optional<QString>& identifier,
                             QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<DocumentTheme> m_theme;
};

// A view of the documents package presented as a modal sheet: a title bar
// with the title, a close button and an optional confirm button, and the
// content below. Closing asks before unsaved edits are thrown away. Escape
// and the window's own close go the close button's way (asking while dirty),
// unless blocksSwipe is given: then they are refused while it is true and
// close without asking while it is false. The sheet opens with the focus in
// its first field; Return in a one-line field and Ctrl+Return run the confirm.
class KestraneSheetFrame final : public QDialog {
    Q_OBJECT

public:
    struct Options {
        KestraneSheetSize size = KestraneSheetSize::fit;
        std::optional<KestraneSheetConfirm> confirm;
        bool isDirty = false;
        // Decides the refusal of the window's own close instead of isDirty.
        std::optional<bool> blocksSwipe;
        // "sheet.close" when none.
        std::optional<QString> closeIdentifier;
        // Called instead of dismissing; the host then removes the sheet.
        std::function<void()> onClose;
        // The environment of the presenting view, handed on to the content.
        std::optional<DocumentEnvironment> environment;
    };

    // Takes ownership of the content.
    KestraneSheetFrame(QWidget* content, const QString& title, Options options, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    // The environment handed in, else the defaults.
    DocumentEnvironment environment() const { return m_options.environment.value_or(DocumentEnvironment()); }
    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* confirmButton() const { return m_confirmButton; }
    // The discard question while it shows.
    KestraneMac::KestraneAlert* discardConfirmation() const { return m_discardConfirmation; }

    void setDirty(bool isDirty);
    void setConfirm(std::optional<KestraneSheetConfirm> confirm);
    // Places a widget at the title bar's primary-action place.
    void setToolbarItem(QWidget* item);
    // Shows a widget in the close button's place (a back button of a pushed
    // page), or the close button again with none.
    void setCancellationItem(QWidget* item);
    void setTitle(const QString& title);

    // The close button's request: asks first while dirty.
    void requestClose();
    // Ends the presentation.
    void dismiss();

    // The sheet that presents a widget, if any.
    static KestraneSheetFrame* containing(const QWidget* widget);

protected:
    void reject() override;

private:
    void finishClose();
    void updateConfirm();

    QWidget* m_content;
    Options m_options;
    QLabel* m_title = nullptr;
    QHBoxLayout* m_header = nullptr;
    QHBoxLayout* m_trailing = nullptr;
    QWidget* m_cancellationItem = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_confirmButton = nullptr;
    KestraneMac::KestraneAlert* m_discardConfirmation = nullptr;
    bool m_dismissing = false;
};

} // namespace KestraneDocumentsViews
