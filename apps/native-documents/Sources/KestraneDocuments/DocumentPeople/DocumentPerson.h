#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace KestraneDocuments {

// One attendee of an artifact, identified by its person id.
struct DocumentPerson {
    QString personId;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phoneNumber;
    QString state;
    bool isSelf = false;

    const QString& id() const { return personId; }
    // The name, else the e-mail address, else the phone number; only a
    // missing field moves on.
    QString label() const;

    // A blank person id fails the read: "Person identity is required".
    KestraneFoundation::Json toJSON() const;
    static DocumentPerson fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);

    bool operator==(const DocumentPerson&) const = default;
};

// The attendee list as loaded; no list means nothing can change.
struct DocumentPeopleSnapshot {
    std::optional<std::vector<DocumentPerson>> people;
    bool canEdit = false;
    bool isOwner = false;

    bool operator==(const DocumentPeopleSnapshot&) const = default;
};

// The transport of the attendee list, given by whoever makes the model; each
// operation may be called from any thread.
struct DocumentPeopleClient {
    std::function<QCoro::Task<DocumentPeopleSnapshot>()> load;
    std::function<QCoro::Task<DocumentPerson>(std::optional<QString> name, std::optional<QString> email,
                                              std::optional<QString> phone)>
        add;
    std::function<QCoro::Task<void>(QString personId)> remove;
};

// One typed entry of a field that takes a name, an e-mail address or a phone number.
struct DocumentAttendeeEntry {
    enum class Kind { name, email, phone };

    Kind kind = Kind::name;
    QString text;

    // Blank: none; with "@": an e-mail address (lower-cased) or none; with a
    // letter: a name; with an ASCII digit: a phone number in E.164 form or
    // none; anything else: a name.
    static std::optional<DocumentAttendeeEntry> classify(const QString& text);
    // "+" and 8 to 15 digits typed after a "+"; "+1" and exactly 10 digits
    // typed without one; "+" and 11 digits beginning with 1; else none.
    static std::optional<QString> e164(const QString& text);

    bool operator==(const DocumentAttendeeEntry&) const = default;
};

} // namespace KestraneDocuments
