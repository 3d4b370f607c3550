/*
 * Turns attendees into JSON and back, picks the text that names them, and sorts one typed entry
 * into a name, an e-mail address or a phone number. Reading and writing use the same member names,
 * so the two have to change together. classify trims the entry and chooses its kind, and hands
 * text with digits but no letters to e164, which returns the number in one form or rejects it.
 */
#include <KestraneDocuments/DocumentPeople/DocumentPerson.h>

#include <QRegularExpression>

namespace KestraneDocuments {

QString DocumentPerson::label() const
{
    if (name)
        return *name;
    if (email)
        return *email;
    if (phoneNumber)
        return *phoneNumber;
    return QStringLiteral("Unidentified attendee");
}

// A missing name, e-mail address or phone number leaves its key out instead of writing null.
KestraneFoundation::Json DocumentPerson::toJSON() const
{
    KestraneFoundation::Json json = KestraneFoundation::Json::object();
    json["personId"] = personId.toStdString();
    if (name)
        json["name"] = name->toStdString();
    if (email)
        json["email"] = email->toStdString();
    if (phoneNumber)
        json["phoneNumber"] = phoneNumber->toStdString();
    json["state"] = state.toStdString();
    json["isSelf"] = isSelf;
    return json;
}

DocumentPerson DocumentPerson::fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path)
{
    using namespace KestraneFoundation;
    DocumentPerson person;
    person.personId = decodeMember<QString>(json, "personId", path);
    // The check looks at a trimmed copy; the id itself is kept as received, outer spaces included.
    if (person.personId.trimmed().isEmpty())
        throwJSONError(path.member("personId"), "Person identity is required");
    person.name = decodeOptionalMember<QString>(json, "name", path);
    person.email = decodeOptionalMember<QString>(json, "email", path);
    person.phoneNumber = decodeOptionalMember<QString>(json, "phoneNumber", path);
    person.state = decodeMember<QString>(json, "state", path);
    person.isSelf = decodeMember<bool>(json, "isSelf", path);
    return person;
}

std::optional<QString> DocumentAttendeeEntry::e164(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Everything but ASCII digits is dropped, so "(212) 555-0100" leaves 2125550100, ten digits
    // without a plus, and becomes "+12125550100".
    QString digits;
    for (const QChar c : trimmed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    const bool plus = trimmed.startsWith(QLatin1Char('+'));
    // A typed country code is kept: "+44 20 7946 0958" stays British.
    if (plus && digits.size() >= 8 && digits.size() <= 15)
        return QStringLiteral("+") + digits;
    if (!plus && digits.size() == 10)
        return QStringLiteral("+1") + digits;
    // A plus with 11 digits has already returned above, so this serves entries such as "1 212 555
    // 0100".
    if (digits.size() == 11 && digits.startsWith(QLatin1Char('1')))
        return QStringLiteral("+") + digits;
    return std::nullopt;
}

std::optional<DocumentAttendeeEntry> DocumentAttendeeEntry::classify(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.contains(QLatin1Char('@'))) {
        static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        if (!address.match(trimmed).hasMatch())
            return std::nullopt;
        return DocumentAttendeeEntry{Kind::email, trimmed.toLower()};
    }
    bool letter = false;
    bool digit = false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const char32_t c = trimmed.at(i).isHighSurrogate() && i + 1 < trimmed.size()
                               ? QChar::surrogateToUcs4(trimmed.at(i), trimmed.at(i + 1))
                               : trimmed.at(i).unicode();
        letter = letter || QChar::isLetter(c);
        digit = digit || (c >= U'0' && c <= U'9');
    }
    // Letters are judged before digits, so "Room 12" is a name and not a failed phone number.
    if (letter)
        return DocumentAttendeeEntry{Kind::name, trimmed};
    if (digit) {
        const std::optional<QString> phone = e164(trimmed);
        if (!phone)
            return std::nullopt;
        return DocumentAttendeeEntry{Kind::phone, *phone};
    }
    return DocumentAttendeeEntry{Kind::name, trimmed};
}

} // namespace KestraneDocuments
