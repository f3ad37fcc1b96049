/*
 * Keeps links on at most one list each, newest first, with a count. A list does not own its links:
 * clear detaches them and deletes nothing.
 */
#include "runtime/containers/counted_list.h"

void CountedLink::moveTo(CountedList* list) {
    unlink();
    if (!list) return;
    owner_ = list;
    next_ = list->first_;
    list->first_ = this;
    ++list->count_;
}

void CountedLink::unlink() {
    CountedList* list = owner_;
    if (!list) return;
    // slot is the pointer that leads to this link, so removing the first link needs no special
    // case.
    CountedLink** slot = &list->first_;
    while (*slot && *slot != this) slot = &(*slot)->next_;
    if (!*slot) return;
    *slot = next_;
    --list->count_;
    owner_ = nullptr;
    next_ = nullptr;
}

void CountedList::clear() {
    while (first_) {
        CountedLink* link = first_;
        first_ = link->next_;
        link->owner_ = nullptr;
        link->next_ = nullptr;
        --count_;
    }
    count_ = 0;
}
