#pragma once

namespace tarnwick {

// One visitor of a variant out of several lambdas, one per alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

} // namespace tarnwick
