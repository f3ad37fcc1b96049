/*
 * Holds a type by its interned descriptor and keeps a scope's variables in an owned,
 * insertion-ordered list. Name and position lookups share one counter, and a table asked often
 * enough gets a pointer array over that list. Additions append to the list and discard the array,
 * so a later lookup has to rebuild it.
 */
#include "vm/objects/value.h"

#include "vm/jvm.h"

void TypeRef::set(JVM* jvm, const char* text) {
    // Interned before the old reference goes: if both are the same text, releasing first could
    // erase the entry.
    const char* interned = jvm->types().intern(text);
    StringBuffer::release(text_);
    text_ = interned;
}

Value::~Value() = default;

VariableTable::~VariableTable() {
    while (NamedValue* v = first()) delete v;
}

// Lookups walk the list until the table has been asked often enough to pay for an index array;
// every addition throws the array away again.
void VariableTable::countLookup() {
    if (index_ || count_ == 0) return;
    ++lookups_;
    // With lastWasAdd_ set, the twelfth lookup since the addition builds the array (12 > 11).
    if (lookups_ > (lastWasAdd_ ? 11 : 10)) {
        index_.reset(new NamedValue*[static_cast<std::size_t>(count_)]());
        int i = 0;
        for (NamedValue* v = first(); v && i < count_; v = next(v)) index_[i++] = v;
        lookups_ = 0;
    }
}

int VariableTable::indexOf(const char* name) {
    countLookup();
    if (!name) return -1;
    if (index_) {
        for (int i = 0; i < count_; ++i)
            if (index_[i] && index_[i]->name && std::strcmp(index_[i]->name, name) == 0) return i;
        return -1;
    }
    int i = 0;
    for (NamedValue* v = first(); v; v = next(v), ++i)
        if (v->name && std::strcmp(v->name, name) == 0) return i;
    return -1;
}

// Does no bounds check, so index must already lie in 0 to count_ - 1, as get() ensures.
NamedValue* VariableTable::walkTo(int index) const {
    NamedValue* v = first();
    while (index-- > 0) v = next(v);
    return v;
}

NamedValue* VariableTable::find(const char* name) {
    countLookup();
    if (!name) return nullptr;
    if (index_) {
        for (int i = 0; i < count_; ++i)
            if (index_[i] && index_[i]->name && std::strcmp(index_[i]->name, name) == 0) return index_[i];
        return nullptr;
    }
    for (NamedValue* v = first(); v; v = next(v))
        if (v->name && std::strcmp(v->name, name) == 0) return v;
    return nullptr;
}

void VariableTable::add(NamedValue* variable) {
    if (variable->name) {
        for (NamedValue* v = first(); v; v = next(v)) {
            if (v->name && std::strcmp(v->name, variable->name) == 0) {
                // The name is not owned by the variable, so the pointer outlives the delete.
                const char* name = variable->name;
                delete variable;
                vmErrorf("redefinition of block variable \"%s\"", name);
            }
        }
    }
    addUnchecked(variable);
}

void VariableTable::addUnchecked(NamedValue* variable) {
    list_.append(variable);
    last_ = variable;
    ++count_;
    // A kept array would be one pointer short of the new count_, and get() would read past its
    // end.
    index_.reset();
    lookups_ = 0;
    lastWasAdd_ = true;
}
