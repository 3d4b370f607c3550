#pragma once

#include <KestraneFoundation/BoxedOptional.h>
#include <KestraneFoundation/JSONCoding.h>

namespace KestraneFoundation {

// A boxed optional is coded as an optional: absent, it is left out of the
// object (or written as null), and null or missing reads as absent.
template <class T>
struct IsOptional<BoxedOptional<T>> : std::true_type {};

namespace detail {
template <class M>
struct ValueOf<BoxedOptional<M>> {
    using type = M;
};
} // namespace detail

template <class T>
struct JSONCoder<BoxedOptional<T>> {
    Json encode(const BoxedOptional<T>& v) const { return v ? JSONCoder<T>{}.encode(*v) : Json(nullptr); }
    void append(std::string& out, const BoxedOptional<T>& v) const
    {
        if (v)
            appendEncoded(JSONCoder<T>{}, out, *v);
        else
            out += "null";
    }
    BoxedOptional<T> decode(const Json& j, const JSONPath& p) const
    {
        if (j.is_null())
            return std::nullopt;
        return JSONCoder<T>{}.decode(j, p);
    }
};

} // namespace KestraneFoundation
