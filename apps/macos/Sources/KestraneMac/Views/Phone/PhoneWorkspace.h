#pragma once

#include <KestraneMac/Views/Phone/PhoneRecentsList.h>

#include <QPointer>
#include <QWidget>

#include <optional>
#include <stop_token>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class MacAppModel;
class PhoneCoordinator;

// The tabs of the phone page, in their order; the title is the identity.
enum class PhoneTab { recents, contacts, dialer };
QString phoneTabTitle(PhoneTab tab);
std::optional<PhoneTab> phoneTabFromTitle(const QString& title);

// The three-segment switcher of the phone page. Segments are "phone.tab.<title>".
class PhoneTabSwitcher final : public QWidget {
    Q_OBJECT

public:
    explicit PhoneTabSwitcher(QWidget* parent = nullptr);

    PhoneTab selection() const { return m_selection; }
    void setSelection(PhoneTab tab);

Q_SIGNALS:
    void selectionChanged(PhoneTab tab);

private:
    void render();

    PhoneTab m_selection = PhoneTab::recents;
    std::vector<QPushButton*> m_segments;
};

// The phone page: "Phone" with the user's own number, the tab switcher and
// the selected tab. It opens on Recents and refreshes the contacts each time
// it is shown. Its object name is phone.workspace.
class PhoneWorkspace final : public QWidget {
    Q_OBJECT

public:
    PhoneWorkspace(MacAppModel& model, PhoneCoordinator& phone, PhoneRecentsList::Calendar calendar = {},
                   QWidget* parent = nullptr);
    ~PhoneWorkspace() override;

    PhoneTab tab() const { return m_switcher->selection(); }
    QWidget* content() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showTab(PhoneTab tab);
    void renderUserNumber();

    QPointer<MacAppModel> m_model;
    QPointer<PhoneCoordinator> m_phone;
    PhoneRecentsList::Calendar m_calendar;
    QLabel* m_userNumber = nullptr;
    PhoneTabSwitcher* m_switcher = nullptr;
    QVBoxLayout* m_contentHost = nullptr;
    QWidget* m_content = nullptr;
    std::stop_source m_refresh;
};

} // namespace KestraneMac
