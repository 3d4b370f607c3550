/*
 * Turns the coordinator's contacts into a searchable list of cards, with a call button where there
 * is a number. Typing and contactsChanged both lead to render(), which sorts and filters through
 * visibleContacts() and then shows either the list or an empty state. The lazy column gets
 * callbacks that read m_listed by index, so m_listed has to be filled before setRows() and must
 * not change without a new setRows(). A press on a call button goes back to the coordinator.
 */
#include <KestraneMac/Views/Phone/PhoneContactsList.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneSupport/PhoneNumberFormatter.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/DetachedTask.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

namespace {

// Owns the task while awaiting it, so a click can start a call without waiting for it.
KestraneFoundation::DetachedTask contactsListRun(QCoro::Task<void> task)
{
    co_await std::move(task);
}

// Both texts go through the same folding, so a difference it removes can't prevent a match.
// visibleContacts() handles an empty query beforehand, as contains() would find it in any text.
bool contactsListContains(const QString& text, const QString& query)
{
    return KestraneTextCharacters::folded(text).contains(KestraneTextCharacters::folded(query));
}

} // namespace

// The single phoneNumber wins over the list, and from the list only the first entry counts.
// Search, subtitle and call button all use this method, so the number shown is the one dialled:
// with only a list of two numbers, the second is neither shown nor searched.
std::optional<QString> PhoneContactsList::number(const PhoneContact& contact)
{
    if (contact.phoneNumber)
        return contact.phoneNumber;
    if (contact.phoneNumbers && !contact.phoneNumbers->empty())
        return contact.phoneNumbers->front();
    return std::nullopt;
}

std::vector<PhoneContact> PhoneContactsList::visibleContacts(const std::vector<PhoneContact>& contacts, const QString& searchText)
{
    std::vector<PhoneContact> sorted = contacts;
    // Favourites come first, and a missing flag counts as not favourite. Within each group "zoe"
    // sorts before "émile", since z has the lower code point. The sort is stable, so contacts with
    // the same name keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const PhoneContact& a, const PhoneContact& b) {
        const bool favouriteA = a.isFavorite.value_or(false);
        const bool favouriteB = b.isFavorite.value_or(false);
        if (favouriteA != favouriteB)
            return favouriteA;
        // Unicode order of the lower-cased names, not the locale's collation.
        return a.name.toLower().toStdU32String() < b.name.toLower().toStdU32String();
    });
    // Trimmed first, so a query of spaces alone returns the whole sorted list.
    const QString query = KestraneTextCharacters::trimmedWhitespace(searchText);
    if (query.isEmpty())
        return sorted;
    const QString digits = PhoneNumberFormatter::digits(query);
    std::vector<PhoneContact> visible;
    for (const auto& contact : sorted) {
        const auto own = number(contact);
        // A match in the name, the company or the number is enough. The number is tested only when
        // the query holds digits: an empty string is found in every number, so a search for a name
        // would otherwise list everyone who has one.
        if (contactsListContains(contact.name, query) || (contact.company && contactsListContains(*contact.company, query))
            || (!digits.isEmpty() && own && own->contains(digits)))
            visible.push_back(contact);
    }
    return visible;
}

// Joins what is there: company and number with a dot between them, or just one of the two. "No
// number" appears only when both are missing, so a contact with a company alone shows that
// company.
QString PhoneContactsList::subtitle(const PhoneContact& contact)
{
    QStringList parts;
    if (contact.company && !contact.company->isEmpty())
        parts << *contact.company;
    if (const auto own = number(contact))
        parts << PhoneNumberFormatter::display(*own);
    return parts.isEmpty() ? QStringLiteral("No number") : parts.join(QStringLiteral(" · "));
}

PhoneContactsList::PhoneContactsList(PhoneCoordinator& phone, QWidget* parent)
    : QWidget(parent)
    , m_phone(&phone)
{
    setObjectName(QStringLiteral("phone.contacts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(12);

    auto* searchRow = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(12, 0, 12, 0);
    searchLayout->setSpacing(8);
    searchLayout->addWidget(ScreenParts::symbol(QStringLiteral("magnifyingglass"), 14, KestraneColor::textTertiary(), searchRow));
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("phone.contacts.search"));
    m_search->setPlaceholderText(tr("Search contacts"));
    m_search->setFrame(false);
    m_search->setFont(KestraneFont::system(14));
    // Lets the input surface behind the field show through.
    m_search->setStyleSheet(QStringLiteral("background: transparent;"));
    searchLayout->addWidget(m_search, 1);
    auto* surface = new KestraneInputSurface(searchRow, false, 12);
    surface->setFixedHeight(40);
    auto* searchHost = new QHBoxLayout;
    searchHost->setContentsMargins(32, 0, 32, 0);
    searchHost->addWidget(surface);
    column->addLayout(searchHost);

    m_list = new KestraneLazyColumn(this);
    m_list->setObjectName(QStringLiteral("phone.contacts.scroll"));
    // Hiding the bar doesn't stop it from holding the scroll position, which the search handler
    // below sets to 0.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The side margins equal those around the search field, so the cards line up with it.
    m_list->setContentMargins(QMargins(32, 0, 32, 20));
    m_list->setSpacing(8);
    column->addWidget(m_list, 1);

    // Another search starts at the top of what it finds; a refresh keeps the place.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_list->verticalScrollBar()->setValue(0);
        render();
    });
    connect(&phone, &PhoneCoordinator::contactsChanged, this, &PhoneContactsList::render);
    // Shows contacts that were loaded before the signal was connected.
    render();
}

void PhoneContactsList::render()
{
    if (!m_phone)
        return;
    auto contacts = visibleContacts(m_phone->contacts(), m_search->text());
    // The list and the empty state share the same place in the column, so the list is hidden
    // before the other is added.
    m_list->setVisible(!contacts.empty());
    if (contacts.empty()) {
        // Must be cleared along with the rows. If the same contacts came back after a search
        // without matches, the comparison below would otherwise find them unchanged and leave the
        // list without rows.
        m_listed.clear();
        m_list->setRows(0, {});
        // Made anew each time because its text depends on whether a search is on. Deleting the
        // widget also takes it out of the layout, and on the first pass the pointer is null, which
        // delete accepts.
        delete m_empty;
        // The field as typed decides: spaces alone count as a search.
        const bool searching = !m_search->text().isEmpty();
        m_empty = searching ? new KestraneEmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("No matching contacts"),
                                                     QStringLiteral("Try a different name or number."), this)
                            : new KestraneEmptyState(QStringLiteral("person.2"), QStringLiteral("No contacts yet"),
                                                     QStringLiteral("Contacts synced from your phone will appear here."), this);
        m_empty->setObjectName(QStringLiteral("phone.contacts.empty"));
        // The cast relies on the constructor having installed a QVBoxLayout; another layout type
        // there would break it.
        static_cast<QVBoxLayout*>(layout())->addWidget(m_empty, 1);
        return;
    }
    delete m_empty;
    // Without this the next render() would delete the same widget a second time.
    m_empty = nullptr;
    // A keystroke that leaves the same contacts (a space after a word) keeps the cards.
    if (contacts == m_listed)
        return;
    m_listed = std::move(contacts);
    // Both callbacks look the contact up when they are called, not now. The second identifies a
    // row by the contact's id() instead of its position, which can shift when the list is sorted
    // or filtered anew.
    m_list->setRows(m_listed.size(), [this](std::size_t i) { return makeCard(m_listed[i]); },
                    [this](std::size_t i) { return m_listed[i].id(); });
}

// The contact is a reference into m_listed, valid only until that list is replaced, so whatever
// the card needs later has to be copied.
QWidget* PhoneContactsList::makeCard(const PhoneContact& contact)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* avatar = new KestraneAvatar(contact.name, 40, content);
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(ScreenParts::label(contact.name, KestraneFont::system(15, QFont::DemiBold), KestraneColor::textPrimary(),
                                          QStringLiteral("phone.contacts.name.") + contact.contactId, content));
    if (contact.isFavorite.value_or(false))
        nameRow->addWidget(ScreenParts::symbol(QStringLiteral("star.fill"), 10, KestraneColor::warning(), content));
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    const QString subtitleText = subtitle(contact);
    texts->addWidget(ScreenParts::label(subtitleText, KestraneFont::system(13), KestraneColor::textSecondary(),
                                        QStringLiteral("phone.contacts.subtitle.") + contact.contactId, content));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    // The card reads as one element: its children's labels joined, and
    // pressing it calls.
    QStringList spoken{contact.name, subtitleText};
    // Stays empty for a contact without a number, which gets no call button.
    QString callName;
    if (const auto own = number(contact)) {
        auto* button = new KestraneCircleButton(QStringLiteral("phone.fill"), 38, false, QStringLiteral("Call ") + contact.name, content);
        callName = QStringLiteral("phone.contacts.call.") + contact.contactId;
        button->setObjectName(callName);
        // The number and the name are captured as copies because the click comes long after this
        // method has returned. The coordinator is tested at the click, as it may be gone by then.
        connect(button, &QAbstractButton::clicked, this, [this, stored = *own, name = contact.name] {
            if (m_phone)
                contactsListRun(m_phone->makeCall(stored, name));
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        spoken << button->accessibleName();
    }
    auto* card = new KestraneCard(content, 0, 0.28);
    card->setObjectName(QStringLiteral("phone.contacts.card.") + contact.contactId);
    // A contact with neither company nor number reads as its name and "No number"; one with a
    // number ends with the button's "Call" and the name.
    card->setAccessibleName(spoken.join(QStringLiteral(", ")));
    // The button is passed by its object name, so it has to be created and named before this line.
    KestraneAccessibility::combine(card, callName);
    return card;
}

} // namespace KestraneMac
