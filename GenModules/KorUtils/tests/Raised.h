#pragma once
// What a call raised: the exception of class E, or nothing.
#include <optional>
#include <string>
#include <vector>

#include "KorExcept.h"

template <class E = KorExceptBaseArg, class F>
std::optional<E> Raised(F f) {
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    return std::nullopt;
}

inline std::vector<std::string> Args(const KorExceptBaseArg& e) {
    return std::vector<std::string>(e.GetArgs()->begin(), e.GetArgs()->end());
}
