/*
 * Links nodes into lists and takes them out by rewriting the pointers in the nodes themselves. The
 * sentinels give a member a neighbour on both sides, so inserting and unlinking need no case for
 * an empty list or an end, and unlinking needs no pointer to the list. An insertion first unlinks
 * the node's same pair, so the node moves instead of standing in two chains.
 */
#include "runtime/containers/list.h"

// ---- ListLink ----

ListLink::~ListLink() { unlink(0); }

int ListLink::unlink(int i) {
    LinkPair* p = pairAt(this, i);
    if (!p) return i;
    if (p->next && p->prev) {
        // The neighbours are joined through the same pair i while p still holds its pointers. In
        // A, B, C, unlinking B sets A's next to C and C's prev to A.
        pairAt(p->prev, i)->next = p->next;
        pairAt(p->next, i)->prev = p->prev;
    }
    p->next = nullptr;
    p->prev = nullptr;
    return i;
}

bool ListLink::isLinked(int i) const {
    const LinkPair* p = pairAt(this, i);
    return p && (p->next || p->prev);
}

// ---- DualListNode ----

DualListNode::~DualListNode() { unlink(1); }  // pair 0 goes in ~ListLink

// ~DualListNode relies on this override: once ~ListLink runs, the virtual call reaches the base
// version, which has no pair 1.
const LinkPair* DualListNode::pair(int i) const {
    if (i == 1) return &link1_;
    return ListLink::pair(i);
}

// ---- List ----

List::List() {
    head_.link_.next = &tail_;
    tail_.link_.prev = &head_;
}

// The sentinels are left with one null pointer each, so their own destructors clear them without
// following the other to a sentinel already destroyed.
List::~List() { releaseMembers(); }

void List::init() { releaseMembers(); }

// Clears every member's links without joining neighbours (they are all leaving), then links the
// sentinels to each other again.
void List::releaseMembers() {
    ListLink* link = head_.link_.next;
    while (link && link != &tail_) {
        ListLink* after = link->link_.next;
        link->link_.next = nullptr;
        link->link_.prev = nullptr;
        link = after;
    }
    head_.link_.next = &tail_;
    head_.link_.prev = nullptr;
    tail_.link_.next = nullptr;
    tail_.link_.prev = &head_;
}

ListLink* List::first() const {
    ListLink* link = head_.link_.next;
    return link == &tail_ ? nullptr : link;
}

ListLink* List::last() const {
    ListLink* link = tail_.link_.prev;
    return link == &head_ ? nullptr : link;
}

void List::append(ListLink* link) {
    if (!link || link == &head_ || link == &tail_) return;
    link->unlink(0);
    // Read after the unlink: if link was already the last member, the tail's prev has just
    // changed, and the old value would link it to itself.
    ListLink* last = tail_.link_.prev;
    link->link_.prev = last;
    link->link_.next = &tail_;
    last->link_.next = link;
    tail_.link_.prev = link;
}

// ---- ListHead ----

ListHead::ListHead() {
    for (int i = 0; i < kLists; ++i) {
        ListLink::pairAt(&head_, i)->next = &tail_;
        ListLink::pairAt(&tail_, i)->prev = &head_;
    }
}

ListHead::~ListHead() {
    for (int i = 0; i < kLists; ++i) {
        ListLink* node = ListLink::pairAt(&head_, i)->next;
        while (node && node != &tail_) {
            LinkPair* p = ListLink::pairAt(node, i);
            ListLink* after = p->next;
            p->next = nullptr;
            p->prev = nullptr;
            node = after;
        }
        ListLink::pairAt(&head_, i)->next = &tail_;
        ListLink::pairAt(&tail_, i)->prev = &head_;
    }
}

bool ListHead::isEmpty(int i) const {
    if (i < 0 || i >= kLists) return true;
    return ListLink::pairAt(&head_, i)->next == &tail_;
}

DualListNode* ListHead::first(int i) const {
    if (i < 0 || i >= kLists) return nullptr;
    ListLink* node = ListLink::pairAt(&head_, i)->next;
    // The cast holds because append and prepend accept only DualListNode members.
    return node == &tail_ ? nullptr : static_cast<DualListNode*>(node);
}

void ListHead::append(int i, DualListNode* node) {
    if (i < 0 || i >= kLists || !node || node == &head_ || node == &tail_) return;
    node->unlink(i);
    LinkPair* tail = ListLink::pairAt(&tail_, i);
    ListLink* last = tail->prev;
    LinkPair* p = ListLink::pairAt(node, i);
    p->prev = last;
    p->next = &tail_;
    ListLink::pairAt(last, i)->next = node;
    tail->prev = node;
}

void ListHead::prepend(int i, DualListNode* node) {
    if (i < 0 || i >= kLists || !node || node == &head_ || node == &tail_) return;
    node->unlink(i);
    LinkPair* head = ListLink::pairAt(&head_, i);
    // Read after the unlink, as in List::append: for a node already first, the old value would be
    // the node itself.
    ListLink* first = head->next;
    LinkPair* p = ListLink::pairAt(node, i);
    p->prev = &head_;
    p->next = first;
    ListLink::pairAt(first, i)->prev = node;
    head->next = node;
}
