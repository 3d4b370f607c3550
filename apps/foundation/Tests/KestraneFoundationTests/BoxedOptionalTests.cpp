/*
 * Checks that a BoxedOptional copies, assigns, compares and converts like a std::optional while
 * holding its value at an address of its own, and that it takes an optional's place in JSON. Part
 * is the boxed value. Holder has two such members that differ only in how absence is written: one
 * is left out, the other becomes null. Both structs compare memberwise, so a decoded Holder can be
 * checked whole against the one that was encoded.
 */
#include <KestraneFoundation/BoxedOptionalCoding.h>

#include <gtest/gtest.h>

using namespace KestraneFoundation;

namespace {

struct Part {
    QString text;
    std::vector<int> values;
    static auto jsonFields() { return std::tuple{field("text", &Part::text), field("values", &Part::values)}; }
    bool operator==(const Part&) const = default;
};

struct Holder {
    QString id;
    BoxedOptional<Part> part;
    BoxedOptional<Part> nulled;
    static auto jsonFields()
    {
        return std::tuple{field("id", &Holder::id), field("part", &Holder::part),
                          field("nulled", &Holder::nulled).explicitNull()};
    }
    bool operator==(const Holder&) const = default;
};

} // namespace

TEST(BoxedOptionalTest, CopiesOwnTheirValueAndCompareByIt)
{
    BoxedOptional<Part> original = Part{QStringLiteral("a"), {1, 2}};
    BoxedOptional<Part> copy = original;
    ASSERT_TRUE(copy.has_value());
    // Equal values at different addresses: the copy has a Part of its own, so the push_back below
    // must not reach the original.
    EXPECT_NE(&*copy, &*original);
    EXPECT_EQ(copy, original);

    copy->values.push_back(3);
    EXPECT_EQ(original->values, (std::vector<int>{1, 2}));
    EXPECT_FALSE(copy == original);

    // Assigning over a held value, an absent one and itself.
    BoxedOptional<Part> empty;
    original = empty;
    EXPECT_FALSE(original.has_value());
    EXPECT_EQ(original, std::nullopt);
    // Fills an absent target. It now holds {1, 2, 3}, which the self-assignment below must keep.
    empty = copy;
    EXPECT_EQ(empty, copy);
    empty = empty;
    EXPECT_EQ(empty->values.size(), 3u);

    BoxedOptional<Part> moved = std::move(copy);
    EXPECT_TRUE(moved.has_value());
    // A move leaves the source absent, whereas a moved-from std::optional would still report a
    // value.
    EXPECT_FALSE(copy.has_value());
    EXPECT_EQ(moved.value_or(Part{}).values.size(), 3u);
    EXPECT_EQ(BoxedOptional<Part>().value_or(Part{QStringLiteral("b"), {}}).text, QStringLiteral("b"));
    EXPECT_THROW(BoxedOptional<Part>().value(), std::bad_optional_access);

    // To and from a plain optional.
    const std::optional<Part> plain = moved;
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->values.size(), 3u);
    const BoxedOptional<Part> back = plain;
    EXPECT_EQ(back, moved);
    EXPECT_FALSE(static_cast<std::optional<Part>>(BoxedOptional<Part>()).has_value());
}

TEST(BoxedOptionalTest, CodesAsAnOptional)
{
    Holder absent{QStringLiteral("x"), std::nullopt, std::nullopt};
    EXPECT_EQ(encodeJSONBytes(absent), QByteArray(R"({"id":"x","nulled":null})"));
    EXPECT_EQ(encodeJSON(absent), parseJSON(QByteArray(R"({"id":"x","nulled":null})")));

    Holder held{QStringLiteral("y"), Part{QStringLiteral("t"), {4}}, Part{QStringLiteral("u"), {}}};
    const QByteArray text = encodeJSONBytes(held);
    EXPECT_EQ(text, QByteArray(R"({"id":"y","part":{"text":"t","values":[4]},"nulled":{"text":"u","values":[]}})"));
    EXPECT_EQ(decodeJSONBytes<Holder>(text), held);

    // null and a missing member both read as absent; a wrong type is refused.
    const Holder read = decodeJSONBytes<Holder>(R"({"id":"z","part":null})");
    // The input reverses what encoding writes, null for part and nothing for nulled, so
    // explicitNull has no say in reading.
    EXPECT_FALSE(read.part.has_value());
    EXPECT_FALSE(read.nulled.has_value());
    EXPECT_THROW(decodeJSONBytes<Holder>(R"({"id":"z","part":[1]})"), JSONDecodingError);
}
