// A keyed table of weak references that keeps registration order. Lookups by key are hash look-ups;
// iteration walks the entries in the order they were added, except that an entry added after a removal
// takes the slot of the most recently removed entry (the freed slots are reused last-out first).
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Object.h"

namespace kw {

template <class T>
class RegistryTable {
public:
    struct Entry {
        std::string key;
        Handle<T> value;
        bool used = false;
    };

    // False (and nothing changes) when the key is already present.
    bool Add(const std::string& key, T* value) {
        if (index_.count(key)) return false;
        size_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            slot = entries_.size();
            entries_.emplace_back();
        }
        entries_[slot] = Entry{key, Handle<T>(value), true};
        index_.emplace(key, slot);
        return true;
    }
    // False when the key is absent.
    bool Remove(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        entries_[it->second] = Entry{};
        free_.push_back(it->second);
        index_.erase(it);
        return true;
    }
    bool ContainsKey(const std::string& key) const { return index_.count(key) != 0; }
    // The entry's value, or null when the key is absent or its object is gone.
    T* Find(const std::string& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : entries_[it->second].value.get();
    }
    void Clear() {
        entries_.clear();
        free_.clear();
        index_.clear();
    }
    size_t size() const { return index_.size(); }
    size_t Count() const { return index_.size(); }
    bool empty() const { return index_.empty(); }

    class const_iterator {
    public:
        const_iterator(const std::vector<Entry>* v, size_t i) : v_(v), i_(i) { Skip(); }
        const Entry& operator*() const { return (*v_)[i_]; }
        const Entry* operator->() const { return &(*v_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            Skip();
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        void Skip() {
            while (i_ < v_->size() && !(*v_)[i_].used) ++i_;
        }
        const std::vector<Entry>* v_;
        size_t i_;
    };
    const_iterator begin() const { return const_iterator(&entries_, 0); }
    const_iterator end() const { return const_iterator(&entries_, entries_.size()); }

private:
    std::vector<Entry> entries_;
    std::vector<size_t> free_;
    std::unordered_map<std::string, size_t> index_;
};

}  // namespace kw
