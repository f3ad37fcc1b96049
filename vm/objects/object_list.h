// ObjectList: the VM's lists of script objects (collectable, pinned, finalize queue, finalized).
// Intrusive and doubly linked as List is, but its links carry no virtual table: every object has
// them, and a million kept strings are a million objects.
//
// A list runs between a head and a tail sentinel; the tail is the one link whose next is null.
// Appending an object that is in a list moves it; destroying an object unlinks it; destroying a
// list unlinks its members and leaves them alive. Main thread only.
#pragma once

class Instance;

class ObjectLink {
public:
    ObjectLink() = default;
    ObjectLink(const ObjectLink&) = delete;
    ObjectLink& operator=(const ObjectLink&) = delete;
    ~ObjectLink() { unlink(); }

    bool isLinked() const { return next_ != nullptr; }
    void unlink() {
        if (next_ && prev_) {
            next_->prev_ = prev_;
            prev_->next_ = next_;
        }
        next_ = prev_ = nullptr;
    }

private:
    friend class ObjectList;
    friend class Instance;
    ObjectLink* next_ = nullptr;
    ObjectLink* prev_ = nullptr;
};

class ObjectList {
public:
    ObjectList() {
        head_.next_ = &tail_;
        tail_.prev_ = &head_;
    }
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    ~ObjectList() {
        for (ObjectLink* l = head_.next_; l != &tail_;) {
            ObjectLink* next = l->next_;
            l->next_ = l->prev_ = nullptr;
            l = next;
        }
        head_.next_ = tail_.prev_ = nullptr;
    }

    bool isEmpty() const { return head_.next_ == &tail_; }
    // The first (last) member, or null (instance.h: an object is an ObjectLink).
    Instance* first() const;
    Instance* last() const;
    // Puts object between the last member and the tail, out of any list it was in.
    void append(ObjectLink* object) {
        object->unlink();
        object->prev_ = tail_.prev_;
        object->next_ = &tail_;
        tail_.prev_->next_ = object;
        tail_.prev_ = object;
    }

private:
    ObjectLink head_;
    ObjectLink tail_;
};
