/*
 * Supplies the fixed table of telephone keys, built on the first call and shared by all later
 * ones.
 */
#include <KestraneMac/Models/DialPadKey.h>

namespace KestraneMac {

const std::vector<DialPadKey>& DialPadKey::standard()
{
    // Each entry gives digit, letters and spoken label, in the order the struct declares them. The
    // digit is also the key's id, so it must not repeat. Keys without letters hold no value rather
    // than an empty string.
    static const std::vector<DialPadKey> keys{
        {QStringLiteral("1"), std::nullopt, QStringLiteral("1")},
        {QStringLiteral("2"), QStringLiteral("ABC"), QStringLiteral("2, A B C")},
        {QStringLiteral("3"), QStringLiteral("DEF"), QStringLiteral("3, D E F")},
        {QStringLiteral("4"), QStringLiteral("GHI"), QStringLiteral("4, G H I")},
        {QStringLiteral("5"), QStringLiteral("JKL"), QStringLiteral("5, J K L")},
        {QStringLiteral("6"), QStringLiteral("MNO"), QStringLiteral("6, M N O")},
        {QStringLiteral("7"), QStringLiteral("PQRS"), QStringLiteral("7, P Q R S")},
        {QStringLiteral("8"), QStringLiteral("TUV"), QStringLiteral("8, T U V")},
        {QStringLiteral("9"), QStringLiteral("WXYZ"), QStringLiteral("9, W X Y Z")},
        {QStringLiteral("*"), std::nullopt, QStringLiteral("Star")},
        {QStringLiteral("0"), QStringLiteral("+"), QStringLiteral("0, plus")},
        {QStringLiteral("#"), std::nullopt, QStringLiteral("Pound")},
    };
    return keys;
}

} // namespace KestraneMac
