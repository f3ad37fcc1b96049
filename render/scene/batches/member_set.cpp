/*
 * Keeps each set's member array and the members' own membership lists in step, so that a removal
 * fills the gap with the last member instead of shifting the rest.
 */
#include "render/scene/batches/member_set.h"

#include <algorithm>

SetMember::~SetMember() {
    while (!memberships.empty()) memberships.back().set->remove(this);
}

bool SetMember::isIn(const MemberSet* set) const {
    return std::any_of(memberships.begin(), memberships.end(), [set](const Membership& m) { return m.set == set; });
}

MemberSet::~MemberSet() {
    for (SetMember* m : members_)
        for (std::size_t i = 0; i < m->memberships.size(); ++i)
            if (m->memberships[i].set == this) {
                m->memberships[i] = m->memberships.back();
                m->memberships.pop_back();
                break;
            }
}

void MemberSet::add(SetMember* m) {
    if (!m || m->isIn(this)) return;
    members_.push_back(m);
    m->memberships.push_back(SetMember::Membership{this, static_cast<int>(members_.size()) - 1});
}

void MemberSet::remove(SetMember* m) {
    auto own = std::find_if(m->memberships.begin(), m->memberships.end(), [this](const auto& e) { return e.set == this; });
    if (own == m->memberships.end()) return;
    // Read before the entry is overwritten below. Removing B from A, B, C, D leaves A, D, C, and
    // D's position changes from 3 to 1.
    const auto position = static_cast<std::size_t>(own->position);
    *own = m->memberships.back();
    m->memberships.pop_back();
    SetMember* last = members_.back();
    members_[position] = last;
    members_.pop_back();
    if (last == m) return;
    for (SetMember::Membership& e : last->memberships)
        if (e.set == this) e.position = static_cast<int>(position);
}
