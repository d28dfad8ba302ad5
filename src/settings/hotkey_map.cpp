#include "settings/hotkey_map.hpp"

#include <tuple>

#include "settings/describe.hpp"

namespace settings {
namespace {

using Member = std::string Hotkeys::*;

// The member of an action given by its exact JSON key, from the record's
// description; aliases do not count.
Member find(std::string_view action) {
    Member found = nullptr;
    std::apply([&](const auto&... f) { ((f.name == action ? (void)(found = f.member) : (void)0), ...); },
               codec::fields_of<Hotkeys>());
    return found;
}

}  // namespace

const std::array<std::string_view, Hotkeys::kCount>& Hotkeys::action_names() {
    static_assert(codec::field_count<Hotkeys>() == kCount);
    static const auto names = [] {
        std::array<std::string_view, kCount> out{};
        size_t k = 0;
        std::apply([&](const auto&... f) { ((out[k++] = f.name), ...); }, codec::fields_of<Hotkeys>());
        return out;
    }();
    return names;
}

std::optional<std::string> Hotkeys::get_value(std::string_view action) const {
    Member m = find(action);
    if (!m) return std::nullopt;
    return this->*m;
}

std::string* Hotkeys::field(std::string_view action) {
    Member m = find(action);
    return m ? &(this->*m) : nullptr;
}

}  // namespace settings
