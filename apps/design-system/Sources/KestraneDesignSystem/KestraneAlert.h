#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace KestraneMac {

// The alert of the application and of the documents package: a headline, an
// optional line of detail and a row of buttons in the design system's styles,
// on the raised sheet colour. open() shows it window-modal over its parent.
// Return presses the default button and Escape the escape button; any button
// closes the alert (rejected for the escape button, accepted otherwise) after
// buttonClicked.
class KestraneAlert final : public QDialog {
    Q_OBJECT

public:
    // How a button looks and closes: the filled brand button, the filled red
    // one, or the outlined secondary one that stands for "not now".
    enum class Role { accept, destructive, reject };

    explicit KestraneAlert(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString informativeText() const;
    void setInformativeText(const QString& text);

    // Buttons show in the order added, at the trailing end. The first reject
    // button becomes the escape button; the first accept one the default,
    // else the escape button: never a destructive one unless chosen here.
    QPushButton* addButton(const QString& title, Role role, const QString& objectName = QString());
    Role role(const QAbstractButton* button) const;
    QPushButton* defaultButton() const { return m_default; }
    void setDefaultButton(QPushButton* button);
    QPushButton* escapeButton() const { return m_escape; }
    // The button that closed the alert last; none before.
    QAbstractButton* clickedButton() const { return m_clicked; }

signals:
    void buttonClicked(QAbstractButton* button);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void press(QPushButton* button);
    QPushButton* impliedDefault() const;

    QLabel* m_text = nullptr;
    QLabel* m_informative = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    std::vector<std::pair<QPushButton*, Role>> m_roles;
    QPushButton* m_default = nullptr;
    QPushButton* m_escape = nullptr;
    bool m_defaultIsChosen = false;
    QAbstractButton* m_clicked = nullptr;
};

} // namespace KestraneMac
