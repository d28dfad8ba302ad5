// The accelerators the global-shortcut service refused: the record of one,
// and the shared list of those of the latest registration pass.
#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "codec/record.hpp"

namespace hotkeys {

// An accelerator the global-shortcut service refused. Only ever written.
struct HotkeyConflict {
    std::string hotkey;     // as stored in the map
    std::string action;     // the action's JSON key
    std::string timestamp;  // Unix seconds as decimal text

    // A conflict stamped with `when` ("0" for a moment before 1970).
    static HotkeyConflict at(std::string hotkey, std::string action,
                             std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

    bool operator==(const HotkeyConflict&) const = default;
};

// A list behind a lock. The lock becomes unusable ("poisoned") when a holder
// leaves it by an exception, since the list may then be half changed; every
// later lock() answers an error instead of the list.
class HotkeyConflictList {
public:
    class Locked {
    public:
        std::vector<HotkeyConflict>& operator*() const { return owner_->items_; }
        std::vector<HotkeyConflict>* operator->() const { return &owner_->items_; }
        Locked(Locked&& other) noexcept
            : owner_(other.owner_), guard_(std::move(other.guard_)), exceptions_(other.exceptions_) {}
        Locked& operator=(Locked&&) = delete;
        ~Locked() {
            if (guard_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }

    private:
        friend class HotkeyConflictList;
        explicit Locked(HotkeyConflictList& owner)
            : owner_(&owner), guard_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        HotkeyConflictList* owner_;
        std::unique_lock<std::mutex> guard_;
        int exceptions_;
    };

    std::expected<Locked, std::string> lock() {
        Locked locked(*this);
        if (poisoned_) return std::unexpected(std::string("poisoned lock: another task failed inside"));
        return locked;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    std::vector<HotkeyConflict> items_;
};

}  // namespace hotkeys

template <>
struct codec::Describe<hotkeys::HotkeyConflict> {
    using T = hotkeys::HotkeyConflict;
    static constexpr std::string_view name = "HotkeyConflict";
    static auto fields() {
        return std::tuple{req("hotkey", &T::hotkey), req("action", &T::action), req("timestamp", &T::timestamp)};
    }
};
