#pragma once

#include "Support/Json.h"

#include <set>

namespace tarnwick::json {

// Sets are arrays in no promised order; written in the set's own order so the
// same set always gives the same bytes. Repeated entries read as one.
template <class T>
struct Codec<std::set<T>> {
    static Value encode(const std::set<T>& values)
    {
        Value array = Value::array();
        for (const auto& value : values)
            array.push_back(Codec<T>::encode(value));
        return array;
    }
    static std::set<T> decode(const Node& node)
    {
        auto values = Codec<std::vector<T>>::decode(node);
        return std::set<T>(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
};

} // namespace tarnwick::json
