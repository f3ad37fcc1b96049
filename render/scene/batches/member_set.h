// Sets of members with constant-time removal: the registries of a view (its lights, its batches,
// its game-object batches, its placeholders) and the three member sets of a light set. A member
// remembers each set that holds it with its position there, so that a set moving a member into a
// freed position tells it, and a member that is destroyed leaves every set it is in.
#pragma once

#include <vector>

class MemberSet;

class SetMember {
public:
    struct Membership {
        MemberSet* set;
        int position;
    };

    SetMember() = default;
    SetMember(const SetMember&) = delete;
    SetMember& operator=(const SetMember&) = delete;
    // Leaves every set that holds it.
    virtual ~SetMember();

    bool isIn(const MemberSet* set) const;
    std::vector<Membership> memberships;
};

class MemberSet {
public:
    MemberSet() = default;
    MemberSet(const MemberSet&) = delete;
    MemberSet& operator=(const MemberSet&) = delete;
    // Its members forget it; they are not destroyed.
    ~MemberSet();

    // A member already in the set is not added again.
    void add(SetMember* m);
    // Nothing when m is not in the set; else the last member takes its position.
    void remove(SetMember* m);
    int count() const { return static_cast<int>(members_.size()); }
    bool empty() const { return members_.empty(); }
    SetMember* at(int i) const { return members_[static_cast<std::size_t>(i)]; }
    template <class T> T* as(int i) const { return static_cast<T*>(at(i)); }
    // A copy of the members, for a walk that may destroy them.
    std::vector<SetMember*> snapshot() const { return members_; }

private:
    std::vector<SetMember*> members_;
};
