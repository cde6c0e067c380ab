// The one downward walk of the command tree, shared by the collectors.
#pragma once

#include "MenuItemHndlr.h"

#include <cstdint>
#include <set>
#include <vector>

namespace menuwalk {

// Pre-order below parentId, without recursion; childrenOf(id) gives the
// children to visit, in order. A record already given is not entered again,
// so looping parent chains end.
template <class ChildrenOf>
void PreOrder(int32_t parentId, bool recursive, ChildrenOf childrenOf, std::vector<MenuItemRec*>& out)
{
    std::set<const MenuItemRec*> given;
    std::vector<MenuItemRec*> stack;
    auto push = [&](int32_t parent) {
        std::vector<MenuItemRec*> list = childrenOf(parent);
        stack.insert(stack.end(), list.rbegin(), list.rend());
    };
    push(parentId);
    while (!stack.empty()) {
        MenuItemRec* rec = stack.back();
        stack.pop_back();
        if (!given.insert(rec).second)
            continue;
        out.push_back(rec);
        if (recursive)
            push(rec->cmd_id);
    }
}

}  // namespace menuwalk
