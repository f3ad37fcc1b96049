// Intrusive doubly linked lists: the objects embed their links, so membership never allocates.
//
// A ListLink carries one {next, prev} pair; a DualListNode carries two, and can be a member of
// two lists at once, list i threading through pair i of every node. Pair i of a node points at
// the neighbouring nodes, whose pair i continues the chain.
//
// A List runs between a head and a tail sentinel link. Empty: head.next is the tail and
// tail.prev the head; the head's prev and the tail's next stay null, which is how a walker
// recognises either end without knowing the list. A ListHead does the same for two lists over
// the same two DualListNode sentinels; ChildList names its list 0 when it holds a node's children.
//
// Rules:
// - Destroying a member unlinks it (every pair of it); its neighbours close the gap.
// - Destroying a list unlinks its members and leaves them alive.
// - Unlinking a pair joins its neighbours only when both of its pointers are set, then clears
//   the pair; a half-linked pair is cleared without touching anyone.
// - Appending a node that is already linked through that pair moves it.
// - Copying a link gives an unlinked link; assigning to a link keeps its own membership.
//
// None of this locks; lists are used on the main thread.
#pragma once

#include <concepts>

class ListLink;
class List;
class ListHead;

// One {next, prev} pair of a node.
struct LinkPair {
    ListLink* next = nullptr;
    ListLink* prev = nullptr;
};

class ListLink {
public:
    ListLink() = default;
    ListLink(const ListLink&) {}
    ListLink& operator=(const ListLink&) { return *this; }
    virtual ~ListLink();

    // Unlinks pair i from its neighbours when both are set and clears it; returns i.
    int unlink(int i);
    // unlink(0) without a result.
    void detach() { unlink(0); }

    // The member after (before) this one in list i, or null at the end of the list or when this
    // node is not linked there.
    ListLink* next(int i = 0) const;
    ListLink* prev(int i = 0) const;
    bool isLinked(int i = 0) const;

protected:
    // Pair i of this node, or null when it has no such pair. Pair 0 must be the ListLink's own.
    virtual const LinkPair* pair(int i) const { return i == 0 ? &link_ : nullptr; }
    LinkPair* pair(int i) { return const_cast<LinkPair*>(static_cast<const ListLink*>(this)->pair(i)); }

private:
    friend class List;
    friend class ListHead;

    // Pair 0 is the link's own pair on every node, so it needs no virtual call.
    static LinkPair* pairAt(ListLink* node, int i) { return i == 0 ? &node->link_ : node->pair(i); }
    static const LinkPair* pairAt(const ListLink* node, int i) { return i == 0 ? &node->link_ : node->pair(i); }

    LinkPair link_;
};

// Inline: the collector walks its lists of every object with these.
inline ListLink* ListLink::next(int i) const {
    const LinkPair* p = pairAt(this, i);
    if (!p || !p->next) return nullptr;
    // The tail sentinel is the one node of a list whose next is null.
    return pairAt(p->next, i)->next ? p->next : nullptr;
}

inline ListLink* ListLink::prev(int i) const {
    const LinkPair* p = pairAt(this, i);
    if (!p || !p->prev) return nullptr;
    return pairAt(p->prev, i)->prev ? p->prev : nullptr;
}

// The element base of the game world's lists.
class ListNode : public ListLink {};

// A node with two link pairs: a member of list 0 and list 1 of a ListHead at once.
class DualListNode : public ListLink {
public:
    DualListNode() = default;
    DualListNode(const DualListNode& other) : ListLink(other) {}
    DualListNode& operator=(const DualListNode&) { return *this; }
    ~DualListNode() override;

    // The neighbours in list i of the ListHead this node is in.
    DualListNode* next(int i = 0) const { return static_cast<DualListNode*>(ListLink::next(i)); }
    DualListNode* prev(int i = 0) const { return static_cast<DualListNode*>(ListLink::prev(i)); }

protected:
    const LinkPair* pair(int i) const override;
    using ListLink::pair;

private:
    friend class ListHead;

    LinkPair link1_;
};

class List {
public:
    List();
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    // Unlinks every member (they stay alive), then the sentinels.
    ~List();

    // Makes the list empty again; its members are unlinked and stay alive.
    void init();
    bool isEmpty() const { return head_.link_.next == &tail_; }
    // The first member, or null.
    ListLink* first() const;
    // The last member, or null.
    ListLink* last() const;
    // Inserts link between the last member and the tail.
    void append(ListLink* link);
    // A DualListNode's pair 0 belongs to list 0 of a ListHead, whose neighbours are all
    // DualListNodes; DualListNode::next relies on that.
    template <class T>
        requires std::derived_from<T, DualListNode>
    void append(T*) = delete;

private:
    void releaseMembers();

    ListLink head_;
    ListLink tail_;
};

// Two lists over one head and one tail sentinel: list i runs from head pair i to tail pair i.
class ListHead {
public:
    static constexpr int kLists = 2;

    ListHead();
    ListHead(const ListHead&) = delete;
    ListHead& operator=(const ListHead&) = delete;
    // Unlinks the members of both lists (they stay alive), then the sentinels.
    virtual ~ListHead();

    bool isEmpty(int i) const;
    // The first member of list i, or null.
    DualListNode* first(int i) const;
    // Links node's pair i between the last member of list i and the tail. A node already in
    // list i is moved to its end.
    void append(int i, DualListNode* node);
    // The same at the head of list i.
    void prepend(int i, DualListNode* node);

private:
    DualListNode head_;
    DualListNode tail_;
};

// List 0 of a ListHead when it holds a node's children.
class ChildList : public ListHead {
public:
    using ListHead::append;
    void append(DualListNode* node) { ListHead::append(0, node); }
};
