// How window positions, sizes and monitors are written for the page: in
// answers to the window operations and in the window's own events.
#pragma once

#include "codec/record.hpp"
#include "shell/window.hpp"

template <>
struct codec::Describe<shell::Position> {
    static constexpr std::string_view name = "Position";
    static auto fields() { return std::tuple{req("x", &shell::Position::x), req("y", &shell::Position::y)}; }
};

template <>
struct codec::Describe<shell::Size> {
    static constexpr std::string_view name = "Size";
    static auto fields() {
        return std::tuple{req("width", &shell::Size::width), req("height", &shell::Size::height)};
    }
};

// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"};
// an unnamed monitor's name is null.
template <>
struct codec::Codec<shell::MonitorInfo> {
    static void write(Writer& w, const shell::MonitorInfo& m) {
        w.begin_object();
        w.key("name");
        if (m.name.empty()) w.null();
        else w.string(m.name);
        w.key("position");
        codec::write(w, m.position);
        w.key("size");
        codec::write(w, m.size);
        w.key("workArea");
        w.begin_object();
        w.key("position");
        codec::write(w, m.work_position);
        w.key("size");
        codec::write(w, m.work_size);
        w.end_object();
        w.key("scaleFactor");
        w.f64(m.scale_factor);
        w.end_object();
    }
};
