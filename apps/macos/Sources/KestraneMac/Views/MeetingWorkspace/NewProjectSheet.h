#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace KestraneMac {

// Names a new project. Create (and Return in the name field) is enabled
// while the trimmed name is not empty and no creation is under way; the
// caller decides what Create and Cancel do, and owns the name.
//
// Object names: "newProject.name", "newProject.cancel", "newProject.create".
class NewProjectSheet final : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onCancel;
        std::function<void()> onCreate;
        std::function<void(const QString&)> onNameChanged;
    };

    NewProjectSheet(QString name, bool isCreating, Actions actions, QWidget* parent = nullptr);

    void setCreating(bool isCreating);
    QString name() const;
    QLineEdit* nameField() const { return m_name; }
    QPushButton* createButton() const { return m_create; }

protected:
    void reject() override;

private:
    void updateCreate();

    Actions m_actions;
    bool m_isCreating = false;
    QLineEdit* m_name = nullptr;
    QPushButton* m_create = nullptr;
};

} // namespace KestraneMac
