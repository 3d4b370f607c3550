#pragma once

#include <KestraneMac/Models/TelephonyRecords.h>

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace KestraneMac {

class PhoneCoordinator;

// The Contacts tab: a search field over the phone's contacts, favourites
// first, then by name; each a card with a call button when it has a number.
// Cards are "phone.contacts.card.<contactId>", buttons "phone.contacts.call.<contactId>".
class PhoneContactsList final : public QWidget {
    Q_OBJECT

public:
    explicit PhoneContactsList(PhoneCoordinator& phone, QWidget* parent = nullptr);

    // The one number of a contact: its primary, else its first further one.
    static std::optional<QString> number(const PhoneContact& contact);
    // Sorted (favourites, then lower-cased names, stable) and filtered by the query.
    static std::vector<PhoneContact> visibleContacts(const std::vector<PhoneContact>& contacts, const QString& searchText);
    // Company and formatted number joined by " · ", or "No number".
    static QString subtitle(const PhoneContact& contact);

private:
    void render();

    QPointer<PhoneCoordinator> m_phone;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QWidget* m_empty = nullptr;
};

} // namespace KestraneMac
