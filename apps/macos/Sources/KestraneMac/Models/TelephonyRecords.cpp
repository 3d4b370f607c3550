/*
 * Gathers a contact's numbers into one list, which is empty when it has none; duplicates are kept.
 */
#include <KestraneMac/Models/TelephonyRecords.h>

namespace KestraneMac {

std::vector<QString> PhoneContact::allNumbers() const
{
    std::vector<QString> numbers;
    if (phoneNumber)
        numbers.push_back(*phoneNumber);
    if (phoneNumbers)
        numbers.insert(numbers.end(), phoneNumbers->begin(), phoneNumbers->end());
    return numbers;
}

} // namespace KestraneMac
