#pragma once

#include <KestraneMac/Models/TelephonyRecords.h>

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;

namespace KestraneMac {

class KestraneLazyColumn;
class PhoneCoordinator;

// The Contacts tab: a search field over the phone's contacts, favourites
// first, then by name; each a card with a call button when it has a number.
// Cards are made as they scroll into view (the list may hold a thousand);
// they are "phone.contacts.card.<contactId>", buttons "phone.contacts.call.<contactId>".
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

    // The list of cards; its rows are made as they come into view.
    KestraneLazyColumn* list() const { return m_list; }

private:
    void render();
    QWidget* makeCard(const PhoneContact& contact);

    QPointer<PhoneCoordinator> m_phone;
    QLineEdit* m_search = nullptr;
    KestraneLazyColumn* m_list = nullptr;
    // The contacts the list shows, in order: an equal list leaves it as it is.
    std::vector<PhoneContact> m_listed;
    QWidget* m_empty = nullptr;
};

} // namespace KestraneMac
