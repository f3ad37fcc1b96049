// Singly linked counted lists whose members know their list.
//
// A CountedList is {first member, count}; a CountedLink is {owner, next}. New members go in
// front. The usual owner is the CountedList itself. An object that is named by the links in its
// list (a physics body and the links that hold it) embeds the list by deriving from CountedList:
// the owner pointer then is both the list and, through CountedLink::owner<T>(), the object, which
// is how a holder reads its target from its link.
//
// Rules:
// - Destroying a list detaches its members (owner and next cleared), so a holder whose target
//   died finds a null owner.
// - Destroying a link removes it from its list.
// - Copying a link gives an unlinked link; assigning to a link keeps its own membership.
//
// Removal searches the list from its first member: lists are short.
#pragma once

class CountedList;

class CountedLink {
public:
    CountedLink() = default;
    CountedLink(const CountedLink&) {}
    CountedLink& operator=(const CountedLink&) { return *this; }
    ~CountedLink() { unlink(); }

    // Leaves the current list (if any) and becomes the first member of list; with null it is
    // left unlinked.
    void moveTo(CountedList* list);
    // Removes the link from its owner's list (count - 1) and clears owner and next. A link that
    // is not found in the list stays as it is.
    void unlink();
    // The same for a link whose owner is an object that embeds the list (derives from it).
    void unlinkFromOwner() { unlink(); }

    CountedList* owner() const { return owner_; }
    // The owning object, for lists embedded in an object of type T.
    template <class T> T* owner() const { return static_cast<T*>(owner_); }
    // The member after this one, or null.
    CountedLink* next() const { return next_; }

private:
    friend class CountedList;

    CountedList* owner_ = nullptr;
    CountedLink* next_ = nullptr;
};

class CountedList {
public:
    CountedList() = default;
    CountedList(const CountedList&) = delete;
    CountedList& operator=(const CountedList&) = delete;
    ~CountedList() { clear(); }

    // Detaches every member (owner and next cleared), counting down to 0.
    void clear();

    CountedLink* first() const { return first_; }
    int count() const { return count_; }
    bool isEmpty() const { return first_ == nullptr; }

private:
    friend class CountedLink;

    CountedLink* first_ = nullptr;
    int count_ = 0;
};
