// Insertion into an ordered intrusive list: before the first member for which goesAfter(member)
// holds, or at the end. The members from there on are taken out and appended again behind the new
// one, which keeps their order; the lists it serves (viewport roots, views) hold a handful.
#pragma once

#include "runtime/containers/list.h"

#include <vector>

template <class GoesAfter> void insertOrdered(List& list, ListLink* link, GoesAfter goesAfter) {
    std::vector<ListLink*> tail;
    bool found = false;
    for (ListLink* l = list.first(); l; l = l->next()) {
        if (!found && goesAfter(l)) found = true;
        if (found) tail.push_back(l);
    }
    for (ListLink* l : tail) l->detach();
    list.append(link);
    for (ListLink* l : tail) list.append(l);
}
