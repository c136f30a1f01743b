#pragma once
// Reads graph nodes the same way whether a list keeps them by value or behind a pointer.
#include "ui/graph/graph_data.h"

#include <type_traits>

namespace zd {

template <class N> const GraphNode &graphNodeRef(const N &n) {
    if constexpr (std::is_same_v<std::decay_t<N>, GraphNode>)
        return n;
    else
        return *n;
}

template <class P> const GraphNode *graphNodePtr(const P &p) {
    if constexpr (std::is_pointer_v<std::decay_t<P>>)
        return p;
    else
        return p.get();
}

} // namespace zd
