/*
 * Keeps an optional value behind a unique_ptr, with null as the one mark of absence. Copying
 * clones the value, so two boxes never share one, while moving hands the pointer over. Assigning a
 * value goes into the object already held when there is one, but emplace builds a new one. The *
 * and -> operators check nothing, so callers test first or use value(), which throws.
 */
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace KestraneFoundation {

// An optional whose value is kept on the heap. A record holds it where a
// large part is seldom set: absent, it costs a pointer instead of the part's
// whole size in every copy of the record. It reads and writes like
// std::optional and copies its value.
template <class T>
class BoxedOptional {
public:
    using value_type = T;

    BoxedOptional() noexcept = default;
    // Not explicit, so a function returning a box can return std::nullopt or a plain T, as the
    // JSON decoder does.
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(const T& value) : m_value(std::make_unique<T>(value)) {}
    BoxedOptional(T&& value) : m_value(std::make_unique<T>(std::move(value))) {}
    BoxedOptional(const std::optional<T>& value) : m_value(value ? std::make_unique<T>(*value) : nullptr) {}
    BoxedOptional(std::optional<T>&& value)
        : m_value(value ? std::make_unique<T>(std::move(*value)) : nullptr)
    {
    }
    BoxedOptional(const BoxedOptional& other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    // Only the pointer moves, so the source ends up absent, whereas a moved-from std::optional
    // stays engaged.
    BoxedOptional(BoxedOptional&&) noexcept = default;
    ~BoxedOptional() = default;

    BoxedOptional& operator=(const BoxedOptional& other)
    {
        if (this == &other)
            return *this;
        // Assigning into a present value keeps its address, so references to it stay valid; only
        // an absent box allocates.
        if (!other.m_value)
            m_value.reset();
        else if (m_value)
            *m_value = *other.m_value;
        else
            m_value = std::make_unique<T>(*other.m_value);
        return *this;
    }
    // Takes over the other box's object and destroys the old one, so references to the old value
    // dangle, unlike after a copy assignment.
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) noexcept
    {
        m_value.reset();
        return *this;
    }
    BoxedOptional& operator=(const T& value)
    {
        if (m_value)
            *m_value = value;
        else
            m_value = std::make_unique<T>(value);
        return *this;
    }
    BoxedOptional& operator=(T&& value)
    {
        if (m_value)
            *m_value = std::move(value);
        else
            m_value = std::make_unique<T>(std::move(value));
        return *this;
    }
    BoxedOptional& operator=(const std::optional<T>& value)
    {
        // Goes through the const T& assignment, which reuses the object already held.
        if (value)
            return *this = *value;
        m_value.reset();
        return *this;
    }

    template <class... Args>
    T& emplace(Args&&... args)
    {
        // The new object is built before the old one is destroyed, so the arguments may refer to
        // the current value, and a throwing constructor leaves it in place.
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    void reset() noexcept { m_value.reset(); }

    bool has_value() const noexcept { return m_value != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    T* operator->() noexcept { return m_value.get(); }
    // A const box gives const access to its value, which a bare unique_ptr would not.
    const T* operator->() const noexcept { return m_value.get(); }
    T& operator*() & noexcept { return *m_value; }
    const T& operator*() const& noexcept { return *m_value; }
    T&& operator*() && noexcept { return std::move(*m_value); }

    T& value() &
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    const T& value() const&
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    template <class U>
    T value_or(U&& fallback) const&
    {
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }

    // A copy as a plain optional, for code that takes one.
    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        // Both are present or both absent by now, so checking one is enough before dereferencing
        // the two; values are compared, not addresses.
        return !a.has_value() || *a.m_value == *b.m_value;
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }

private:
    std::unique_ptr<T> m_value;
};

} // namespace KestraneFoundation
