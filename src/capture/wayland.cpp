// Wayland capture: outputs through wl_output and xdg-output; pixels through
// wlr-screencopy into shared memory (or a DMA-BUF from gbm when that is all
// the compositor offers), else through the screenshot portal. Windows are
// XWayland's, so they go through the X11 backend.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gbm.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "capture/backend.hpp"
#include "capture/portal.hpp"
#include "linux-dmabuf-unstable-v1-client-protocol.h"
#include "util/text.hpp"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace capture {
namespace {

using Clock = std::chrono::steady_clock;
// One deadline built from this covers both waiting for the buffer offers and waiting for the copy.
constexpr auto kFrameTimeout = std::chrono::seconds(5);
constexpr auto kPortalTimeout = std::chrono::seconds(30);

// Packs four characters with the first in the lowest byte: 'X','R','2','4' gives 0x34325258. The
// uint8_t casts keep a negative char from spreading its sign bits over the other bytes.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kArgb8888 = fourcc('A', 'R', '2', '4');
constexpr uint32_t kXrgb8888 = fourcc('X', 'R', '2', '4');
constexpr uint32_t kAbgr8888 = fourcc('A', 'B', '2', '4');
constexpr uint32_t kXbgr8888 = fourcc('X', 'B', '2', '4');
constexpr uint32_t kXrgb2101010 = fourcc('X', 'R', '3', '0');
constexpr uint32_t kXbgr2101010 = fourcc('X', 'B', '3', '0');
constexpr uint32_t kArgb2101010 = fourcc('A', 'R', '3', '0');
constexpr uint32_t kAbgr2101010 = fourcc('A', 'B', '3', '0');

// wl_shm names its two basic formats 0 and 1; everything else is a fourcc.
uint32_t shm_to_fourcc(uint32_t f) {
    // After this mapping, shm and DMA-BUF offers use the same numbers, so format_rank and convert
    // need only one set. copy_shm maps the two special cases back for the wire.
    if (f == WL_SHM_FORMAT_ARGB8888) return kArgb8888;
    if (f == WL_SHM_FORMAT_XRGB8888) return kXrgb8888;
    return f;
}

// 0: not readable; higher is preferred.
int format_rank(uint32_t fourcc_format) {
    switch (fourcc_format) {
        case kXrgb8888:
        case kArgb8888:
        case kXbgr8888:
        case kAbgr8888: return 2;
        case kXrgb2101010:
        case kXbgr2101010:
        case kArgb2101010:
        case kAbgr2101010: return 1;
        default: return 0;
    }
}

// Turns a mapped buffer into tightly packed RGBA. The source must hold height rows of stride
// bytes, with 4 bytes per pixel; stride may exceed width * 4, and the padding is skipped because
// each row's start is computed afresh.
Image convert(const uint8_t* data, uint32_t width, uint32_t height, uint32_t stride, uint32_t fourcc_format,
              bool y_invert) {
    Image img;
    img.width = width;
    img.height = height;
    img.rgba.resize(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        // With y_invert the rows are read bottom up: for height 1080, output row 0 comes from
        // input row 1079.
        const uint8_t* in = data + size_t{y_invert ? height - 1 - y : y} * stride;
        uint8_t* out = img.rgba.data() + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            switch (fourcc_format) {
                case kXrgb8888:
                case kArgb8888:  // little-endian words: B, G, R, X in memory
                    out[0] = in[2], out[1] = in[1], out[2] = in[0];
                    break;
                case kXbgr8888:
                case kAbgr8888:
                    out[0] = in[0], out[1] = in[1], out[2] = in[2];
                    break;
                default: {  // 2:10:10:10
                    uint32_t p;
                    // memcpy reads the word without assuming that the buffer pointer is aligned or
                    // may be aliased as uint32_t.
                    std::memcpy(&p, in, 4);
                    // Each shift drops the two lowest bits of a 10-bit channel: the fields start
                    // at bits 20, 10 and 0, so the shifts are 22, 12 and 2. A channel value of
                    // 1023 becomes 255, and 512 becomes 128.
                    uint8_t hi = uint8_t((p >> 22) & 0xff), mid = uint8_t((p >> 12) & 0xff), lo = uint8_t((p >> 2) & 0xff);
                    // XRGB and ARGB hold red in the high field, XBGR and ABGR hold blue there;
                    // green is in the middle either way.
                    bool rgb = fourcc_format == kXrgb2101010 || fourcc_format == kArgb2101010;
                    out[0] = rgb ? hi : lo, out[1] = mid, out[2] = rgb ? lo : hi;
                }
            }
            // The source's alpha or padding byte is ignored, so the result is opaque even for the
            // ARGB and ABGR formats.
            out[3] = 255;
        }
    }
    return img;
}

// One wl_output with what its events reported. The listeners keep a raw pointer to this object, so
// it must stay at one address while its proxies live.
struct Output {
    uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string name;
    int32_t x = 0, y = 0;
    int32_t mode_width = 0, mode_height = 0;
    int32_t scale = 1;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    bool have_logical_position = false, have_logical_size = false;
    int32_t lx = 0, ly = 0, lw = 0, lh = 0;

    // The output's place on the desktop, preferring the logical values from xdg-output. Position
    // and size fall back separately, each to what wl_output itself reported.
    Rect rect() const {
        Rect r;
        r.x = have_logical_position ? lx : x;
        r.y = have_logical_position ? ly : y;
        if (have_logical_size && lw > 0 && lh > 0) {
            r.width = uint32_t(lw), r.height = uint32_t(lh);
        } else {
            // Without a logical size, the mode is turned and then divided by the scale: a
            // 3840x2160 mode with scale 2 and a 90 degree transform gives 1080x1920. A scale below
            // 1 counts as 1, which also avoids dividing by zero.
            int32_t s = scale > 0 ? scale : 1;
            // The wl_output transforms 1, 3, 5 and 7 are the quarter turns, hence the test for odd
            // numbers.
            bool turned = transform % 2 == 1;  // 90 and 270, flipped or not
            r.width = uint32_t(std::max(0, (turned ? mode_height : mode_width) / s));
            r.height = uint32_t(std::max(0, (turned ? mode_width : mode_height) / s));
        }
        return r;
    }
};

// What one screencopy frame offers and how the copy went.
struct Frame {
    struct Offer {
        uint32_t format = 0;  // fourcc
        uint32_t width = 0, height = 0, stride = 0;
    };
    std::optional<Offer> shm;
    std::optional<Offer> dmabuf;
    bool buffer_done = false;
    bool ready = false;
    bool failed = false;
    uint32_t flags = 0;
};

void frame_buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                  uint32_t stride) {
    auto* f = static_cast<Frame*>(data);
    uint32_t fc = shm_to_fourcc(format);
    // The comparison is strict, so among equally ranked formats the first one offered stays.
    // Unreadable formats have rank 0 and can never be stored.
    if (format_rank(fc) > (f->shm ? format_rank(f->shm->format) : 0)) f->shm = Frame::Offer{fc, width, height, stride};
}
void frame_flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) { static_cast<Frame*>(data)->flags = flags; }
void frame_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Frame*>(data)->ready = true;
}
void frame_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
void frame_damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frame_linux_dmabuf(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height) {
    auto* f = static_cast<Frame*>(data);
    // Same choice as for shm. The stride stays 0 because this event carries none; gbm reports the
    // real one once the buffer exists.
    if (format_rank(format) > (f->dmabuf ? format_rank(f->dmabuf->format) : 0))
        f->dmabuf = Frame::Offer{format, width, height, 0};
}
void frame_buffer_done(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->buffer_done = true; }

// The entries must follow the order of the protocol's events. The empty frame_damage is needed
// too, since libwayland aborts when an event arrives for a null handler.
const zwlr_screencopy_frame_v1_listener kFrameListener = {frame_buffer, frame_flags,        frame_ready,
                                                           frame_failed, frame_damage,      frame_linux_dmabuf,
                                                           frame_buffer_done};

void output_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                     const char*, int32_t transform) {
    auto* o = static_cast<Output*>(data);
    o->x = x, o->y = y, o->transform = transform;
}
void output_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* o = static_cast<Output*>(data);
    // A compositor may list several modes; only the one flagged as current describes the picture.
    if (flags & WL_OUTPUT_MODE_CURRENT) o->mode_width = width, o->mode_height = height;
}
// Nothing to do here: connect() waits for a whole roundtrip before the fields are read, so the end
// marker is not needed.
void output_done(void*, wl_output*) {}
void output_scale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = factor; }
void output_name(void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name ? name : ""; }
void output_description(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {output_geometry, output_mode, output_done,
                                            output_scale,    output_name, output_description};

void xdg_position(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->lx = x, o->ly = y, o->have_logical_position = true;
}
void xdg_size(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* o = static_cast<Output*>(data);
    o->lw = w, o->lh = h, o->have_logical_size = true;
}
void xdg_done(void*, zxdg_output_v1*) {}
void xdg_name(void* data, zxdg_output_v1*, const char* name) {
    auto* o = static_cast<Output*>(data);
    // Only fills a gap: a name already received from wl_output is kept, while output_name
    // overwrites whatever is there.
    if (o->name.empty() && name) o->name = name;
}
void xdg_description(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {xdg_position, xdg_size, xdg_done, xdg_name, xdg_description};

// The advertised formats and modifiers are ignored, because the format comes from the frame's own
// offer and the buffer is requested as linear.
void dmabuf_format(void*, zwp_linux_dmabuf_v1*, uint32_t) {}
void dmabuf_modifier(void*, zwp_linux_dmabuf_v1*, uint32_t, uint32_t, uint32_t) {}
const zwp_linux_dmabuf_v1_listener kDmabufListener = {dmabuf_format, dmabuf_modifier};

// A gbm device on the first render node that opens.
struct GbmDevice {
    int fd = -1;
    gbm_device* dev = nullptr;
    ~GbmDevice() {
        // The gbm device works on the descriptor without owning it, so it is destroyed first and
        // the descriptor closed after.
        if (dev) gbm_device_destroy(dev);
        if (fd >= 0) close(fd);
    }
    bool open_any() {
        // Tries renderD128 to renderD191 in order and stops at the first node that both opens and
        // gives a gbm device. A node that opens but is refused by gbm is closed again before the
        // next try.
        for (int n = 128; n < 192 && !dev; ++n) {
            int f = ::open(fmt::format("/dev/dri/renderD{}", n).c_str(), O_RDWR | O_CLOEXEC);
            if (f < 0) continue;
            if (gbm_device* d = gbm_create_device(f)) {
                fd = f, dev = d;
            } else {
                close(f);
            }
        }
        return dev != nullptr;
    }
};

// Connects on first use and keeps the connection for later calls. Events reach the object only
// inside the roundtrips of connect() and in dispatch_until, so the output data is as fresh as the
// last of these.
class WaylandBackend final : public Backend {
public:
    explicit WaylandBackend(WaylandOptions options) : options_(std::move(options)) {}
    ~WaylandBackend() override {
        // Objects go before the managers they came from, and the display goes last because every
        // proxy belongs to its connection. The Output structs themselves outlive this body, as
        // outputs_ is destroyed after it.
        for (auto& o : outputs_) {
            if (o->xdg) zxdg_output_v1_destroy(o->xdg);
            if (o->output) wl_output_destroy(o->output);
        }
        if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
        if (xdg_manager_) zxdg_output_manager_v1_destroy(xdg_manager_);
        if (dmabuf_) zwp_linux_dmabuf_v1_destroy(dmabuf_);
        if (shm_) wl_shm_destroy(shm_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
    }

    std::expected<std::vector<Monitor>, std::string> monitors() override {
        if (auto st = connect(); !st) return std::unexpected(st.error());
        std::vector<Monitor> out;
        for (const auto& o : outputs_) {
            Monitor m;
            // The registry's global name serves as the monitor id; capture_monitor looks the
            // output up by the same number.
            m.id = o->global;
            m.name = o->name;
            m.rect = o->rect();
            m.primary = false;  // Wayland has no primary output
            out.push_back(std::move(m));
        }
        return out;
    }

    std::expected<std::vector<Window>, std::string> windows() override {
        // Window calls never touch the Wayland connection. An id from this list goes back to the
        // same X11 backend in window_geometry and capture_window.
        auto& x = x11();
        auto list = x.windows();
        if (!list) return std::unexpected("windows are listed through XWayland, which is not reachable: " + list.error());
        return list;
    }

    Attr<Rect> window_geometry(uint32_t id) override { return x11().window_geometry(id); }

    std::expected<Image, std::string> capture_window(uint32_t id) override { return x11().capture_window(id); }

    std::expected<Image, CaptureError> capture_monitor(const Monitor& m) override {
        if (auto st = connect(); !st) return std::unexpected(CaptureError{Failure::Other, st.error()});
        auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o->global == m.id; });
        if (it == outputs_.end()) return std::unexpected(CaptureError{Failure::Other, "the output went away"});
        // Screencopy wins whenever the compositor has it, and a failed screencopy is returned as
        // an error instead of being retried through the portal. Without the protocol, the portal
        // is used only if the options allow it; otherwise the Unsupported kind tells the caller
        // why.
        if (screencopy_) return screencopy(**it);
        if (!options_.allow_portal)
            return std::unexpected(CaptureError{Failure::Unsupported, "the compositor does not offer zwlr_screencopy"});
        return via_portal(**it);
    }

    // Called from the registry listener for each announced global; registry_ must already be set,
    // since the binds go through it. Interfaces not named here are ignored.
    void on_global(uint32_t name, const char* interface, uint32_t version) {
        std::string_view iface = interface;
        if (iface == wl_shm_interface.name) {
            shm_ = static_cast<wl_shm*>(wl_registry_bind(registry_, name, &wl_shm_interface, 1));
        } else if (iface == zwlr_screencopy_manager_v1_interface.name) {
            // Binds at most version 3, the newest one kFrameListener has handlers for. An older
            // compositor gets its own lower version, which screencopy checks later.
            screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry_, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
        } else if (iface == zxdg_output_manager_v1_interface.name) {
            xdg_manager_ = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry_, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        } else if (iface == zwp_linux_dmabuf_v1_interface.name && version >= 3) {
            dmabuf_ = static_cast<zwp_linux_dmabuf_v1*>(
                wl_registry_bind(registry_, name, &zwp_linux_dmabuf_v1_interface, 3));
            zwp_linux_dmabuf_v1_add_listener(dmabuf_, &kDmabufListener, this);
        } else if (iface == wl_output_interface.name) {
            // Allocated on the heap because the listener gets its address: growing outputs_ moves
            // the pointers but not the Output.
            auto o = std::make_unique<Output>();
            o->global = name;
            o->output = static_cast<wl_output*>(
                wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, 4u)));
            wl_output_add_listener(o->output, &kOutputListener, o.get());
            outputs_.push_back(std::move(o));
        }
    }

private:
    std::expected<void, std::string> connect() {
        // An open display ends the call at once, so the setup below runs a single time. If
        // wl_display_connect fails, display_ stays null and later calls return the stored message
        // without trying again.
        if (display_) return {};
        if (!connect_error_.empty()) return std::unexpected(connect_error_);
        // A null name lets libwayland choose the display from the environment.
        const char* name = options_.display.empty() ? nullptr : options_.display.c_str();
        display_ = wl_display_connect(name);
        if (!display_) {
            const char* env = std::getenv("WAYLAND_DISPLAY");
            connect_error_ = fmt::format("cannot connect to Wayland display \"{}\": {}",
                                         name ? name : env ? env : "", util::os_error(errno));
            return std::unexpected(connect_error_);
        }
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener listener = {
            [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
                static_cast<WaylandBackend*>(data)->on_global(name, interface, version);
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry_, &listener, this);
        // The first roundtrip delivers the globals, and on_global binds them while it runs. Only
        // after it is it known whether an xdg-output manager exists, whatever order the globals
        // came in.
        if (wl_display_roundtrip(display_) < 0) return fail_connection();
        if (xdg_manager_) {
            for (auto& o : outputs_) {
                o->xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager_, o->output);
                zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
            }
        }
        // The second roundtrip brings the events of the objects bound during the first, together
        // with those of the xdg outputs just created. Without it, monitors() would see outputs
        // with no size or name.
        if (wl_display_roundtrip(display_) < 0) return fail_connection();
        return {};
    }

    std::unexpected<std::string> fail_connection() {
        int err = wl_display_get_error(display_);
        // If libwayland recorded no error, EPIPE stands in, so the message does not report error 0
        // as the cause.
        connect_error_ = fmt::format("Wayland connection failed: {}", util::os_error(err ? err : EPIPE));
        return std::unexpected(connect_error_);
    }

    // Dispatches until `done` holds, the connection breaks or time runs out.
    template <class Pred>
    std::expected<void, std::string> dispatch_until(Pred done, Clock::time_point deadline) {
        // Follows libwayland's prepare, flush, poll, read sequence. Each successful
        // wl_display_prepare_read must be paired with a read or a cancel, so every way out between
        // the two cancels first.
        const int fd = wl_display_get_fd(display_);
        while (!done()) {
            // prepare_read refuses while events are still queued, so these are dispatched first.
            // They may already satisfy done, and polling then could wait for data that never
            // comes.
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) return broken();
                if (done()) return {};
            }
            // Sends the queued requests before sleeping, as the compositor cannot answer what it
            // has not received. EAGAIN only means the socket is full, and the loop goes on.
            if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display_);
                return broken();
            }
            // Recomputed on each turn, so unrelated events and interrupted polls do not extend the
            // deadline. Less than a whole millisecond rounds down to 0 and counts as expired.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                wl_display_cancel_read(display_);
                return std::unexpected(std::string("the compositor did not answer in time"));
            }
            pollfd p{fd, POLLIN, 0};
            int n = poll(&p, 1, static_cast<int>(left));
            // On a poll timeout the loop simply continues; the next turn finds no time left and
            // returns the timeout error, unless done holds by then.
            if (n <= 0) {
                wl_display_cancel_read(display_);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return std::unexpected(util::os_error(errno));
                continue;
            }
            if (wl_display_read_events(display_) < 0) return broken();
            if (wl_display_dispatch_pending(display_) < 0) return broken();
        }
        return {};
    }

    std::unexpected<std::string> broken() {
        int err = wl_display_get_error(display_);
        return std::unexpected(fmt::format("Wayland connection failed: {}", util::os_error(err ? err : EPIPE)));
    }

    // Runs one frame in two waits under one deadline: first for the buffer offers, then, inside
    // copy_shm or copy_dmabuf, for the copy itself.
    std::expected<Image, CaptureError> screencopy(Output& out) {
        auto fail = [](std::string text) { return std::unexpected(CaptureError{Failure::Other, std::move(text)}); };
        const auto deadline = Clock::now() + kFrameTimeout;
        Frame frame;
        // The 0 asks for the picture without the cursor drawn in.
        zwlr_screencopy_frame_v1* handle = zwlr_screencopy_manager_v1_capture_output(screencopy_, 0, out.output);
        zwlr_screencopy_frame_v1_add_listener(handle, &kFrameListener, &frame);
        // Declared after frame, so the proxy is destroyed before the Frame its listener points to,
        // on every return path.
        struct FrameGuard {
            zwlr_screencopy_frame_v1* f;
            ~FrameGuard() { zwlr_screencopy_frame_v1_destroy(f); }
        } frame_guard{handle};

        // Version 3 announces the end of the offers; older ones send buffer only.
        const bool v3 = zwlr_screencopy_manager_v1_get_version(screencopy_) >= 3;
        auto offered = [&] { return frame.failed || (v3 ? frame.buffer_done : frame.shm.has_value()); };
        if (auto st = dispatch_until(offered, deadline); !st) return fail(st.error());
        if (frame.failed) return fail("the compositor could not capture the output");

        // Shared memory comes first, as it needs no GPU. The DMA-BUF is used only when there is no
        // readable shm offer or no wl_shm to build the buffer with.
        if (frame.shm && shm_) return copy_shm(handle, frame, deadline);
        if (frame.dmabuf && dmabuf_) return copy_dmabuf(handle, frame, deadline);
        if (frame.shm || frame.dmabuf) return fail("the compositor offers no buffer type this program can read");
        return fail("the compositor offered no buffer for the capture");
    }

    std::expected<Image, CaptureError> copy_shm(zwlr_screencopy_frame_v1* handle, Frame& frame,
                                                Clock::time_point deadline) {
        auto fail = [](std::string text) { return std::unexpected(CaptureError{Failure::Other, std::move(text)}); };
        const Frame::Offer offer = *frame.shm;
        // convert reads 4 bytes per pixel, so a row must have room for them: a width of 1920 needs
        // a stride of at least 7680.
        if (offer.width == 0 || offer.height == 0 || offer.stride < offer.width * 4)
            return fail("the compositor offered an unusable buffer");
        const size_t size = size_t{offer.stride} * offer.height;
        int fd = memfd_create("tallowmere-screencopy", MFD_CLOEXEC);
        if (fd < 0) return fail(util::os_error(errno));
        // A new memfd is empty; without giving it a size, touching the mapping would raise SIGBUS.
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            // Saved first because close may overwrite errno.
            int e = errno;
            close(fd);
            return fail(util::os_error(e));
        }
        void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) {
            int e = errno;
            close(fd);
            return fail(util::os_error(e));
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(size));
        // The format number on the wire is wl_shm's own.
        uint32_t wire_format = offer.format;
        if (offer.format == kArgb8888) wire_format = WL_SHM_FORMAT_ARGB8888;
        if (offer.format == kXrgb8888) wire_format = WL_SHM_FORMAT_XRGB8888;
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(offer.width), int32_t(offer.height),
                                                      int32_t(offer.stride), wire_format);
        // The buffer keeps the pool's memory alive in the compositor, and libwayland duplicated
        // the descriptor when the request was made. Both can go now; the local mapping stays valid
        // without them.
        wl_shm_pool_destroy(pool);
        close(fd);

        zwlr_screencopy_frame_v1_copy(handle, buffer);
        auto st = dispatch_until([&] { return frame.ready || frame.failed; }, deadline);
        // Starts as the failure that applies when the compositor sends failed, so only a broken
        // wait or a ready frame has to replace it.
        std::expected<Image, CaptureError> result = fail("the compositor could not copy the output");
        if (!st) result = fail(st.error());
        else if (frame.ready)
            result = convert(static_cast<const uint8_t*>(mem), offer.width, offer.height, offer.stride, offer.format,
                             frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT);
        // The pixels were already copied out by convert, so the buffer and the mapping can be
        // released on success and failure alike.
        wl_buffer_destroy(buffer);
        munmap(mem, size);
        return result;
    }

    std::expected<Image, CaptureError> copy_dmabuf(zwlr_screencopy_frame_v1* handle, Frame& frame,
                                                   Clock::time_point deadline) {
        auto fail = [](std::string text) { return std::unexpected(CaptureError{Failure::Other, std::move(text)}); };
        const Frame::Offer offer = *frame.dmabuf;
        // Declared before bo_guard, so the buffer object is destroyed before the device it was
        // allocated from.
        GbmDevice gbm;
        if (!gbm.open_any()) return fail("no GPU render node is available for a DMA-BUF capture");
        // Linear layout lets the rows be described by a plain stride; the size and format must be
        // those the frame offered.
        gbm_bo* bo = gbm_bo_create(gbm.dev, offer.width, offer.height, offer.format,
                                   GBM_BO_USE_LINEAR | GBM_BO_USE_RENDERING);
        if (!bo) return fail("cannot allocate a DMA-BUF for the capture");
        struct BoGuard {
            gbm_bo* bo;
            ~BoGuard() { gbm_bo_destroy(bo); }
        } bo_guard{bo};
        int fd = gbm_bo_get_fd(bo);
        if (fd < 0) return fail("cannot export the DMA-BUF");
        uint64_t modifier = gbm_bo_get_modifier(bo);
        if (modifier == 0x00ffffffffffffffULL) modifier = 0;  // invalid: the buffer is linear
        zwp_linux_buffer_params_v1* params = zwp_linux_dmabuf_v1_create_params(dmabuf_);
        // Describes a single plane, index 0, and passes the 64-bit modifier as its high and low
        // halves. The descriptor is duplicated by libwayland, which is why it can be closed below.
        zwp_linux_buffer_params_v1_add(params, fd, 0, gbm_bo_get_offset(bo, 0), gbm_bo_get_stride(bo),
                                       uint32_t(modifier >> 32), uint32_t(modifier & 0xffffffff));
        wl_buffer* buffer = zwp_linux_buffer_params_v1_create_immed(params, int32_t(offer.width),
                                                                    int32_t(offer.height), offer.format, 0);
        zwp_linux_buffer_params_v1_destroy(params);
        close(fd);

        zwlr_screencopy_frame_v1_copy(handle, buffer);
        auto st = dispatch_until([&] { return frame.ready || frame.failed; }, deadline);
        std::expected<Image, CaptureError> result = fail("the compositor could not copy the output");
        if (!st) {
            result = fail(st.error());
        } else if (frame.ready) {
            uint32_t stride = 0;
            void* map_data = nullptr;
            // The mapping may have a row stride of its own, different from the one sent to the
            // compositor, so convert must use the value returned here.
            void* map = gbm_bo_map(bo, 0, 0, offer.width, offer.height, GBM_BO_TRANSFER_READ, &stride, &map_data);
            if (!map) {
                result = fail("cannot read the DMA-BUF");
            } else {
                result = convert(static_cast<const uint8_t*>(map), offer.width, offer.height, stride, offer.format,
                                 frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT);
                // gbm identifies the mapping by map_data, not by the pixel pointer. convert has
                // made its own copy by this point.
                gbm_bo_unmap(bo, map_data);
            }
        }
        wl_buffer_destroy(buffer);
        return result;
    }

    // The portal shoots the whole desktop; cut this output's part out of it.
    std::expected<Image, CaptureError> via_portal(const Output& out) {
        auto fail = [](std::string text) { return std::unexpected(CaptureError{Failure::Other, std::move(text)}); };
        auto png = portal_screenshot(kPortalTimeout);
        if (!png) return fail(png.error());
        auto desktop = decode_png(*png);
        if (!desktop) return fail("cannot read the portal's screenshot: " + desktop.error());
        if (desktop->empty()) return fail("the portal's screenshot is empty");

        // Bounding box of all outputs in desktop coordinates. It starts inverted so that the first
        // output sets every edge, and its 64-bit sums cannot overflow on a far-off position.
        int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
        for (const auto& o : outputs_) {
            Rect r = o->rect();
            left = std::min<int64_t>(left, r.x), top = std::min<int64_t>(top, r.y);
            right = std::max<int64_t>(right, int64_t{r.x} + r.width);
            bottom = std::max<int64_t>(bottom, int64_t{r.y} + r.height);
        }
        Rect r = out.rect();
        // With a single output, or a box without area, there is nothing to cut or scale by, so the
        // whole picture is returned.
        if (outputs_.size() <= 1 || right <= left || bottom <= top) return std::move(*desktop);
        // The screenshot may have more pixels than the logical desktop. Two 1920x1080 outputs side
        // by side in a 7680x2160 picture give sx = 3840 px per 1920 units = 2, so the right one is
        // cut at x0 = 3840 with width 3840.
        const double sx = double(desktop->width) / double(right - left);
        const double sy = double(desktop->height) / double(bottom - top);
        auto clampu = [](double v, uint32_t hi) { return uint32_t(std::clamp(v, 0.0, double(hi))); };
        // Measured from the box's corner, since outputs may lie at negative positions. The clamp
        // to width - 1 leaves at least one column, so the rounded size below fits inside the
        // picture and is never 0.
        uint32_t x0 = clampu(std::floor((r.x - left) * sx), desktop->width - 1);
        uint32_t y0 = clampu(std::floor((r.y - top) * sy), desktop->height - 1);
        uint32_t w = std::max(1u, clampu(std::round(r.width * sx), desktop->width - x0));
        uint32_t h = std::max(1u, clampu(std::round(r.height * sy), desktop->height - y0));
        return crop(*desktop, x0, y0, w, h);
    }

    Backend& x11() {
        // Created on the first window call, so capturing monitors alone never builds an X11
        // backend.
        if (!x11_) x11_ = make_x11_backend(options_.x11_display);
        return *x11_;
    }

    WaylandOptions options_;
    std::string connect_error_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    zxdg_output_manager_v1* xdg_manager_ = nullptr;
    zwp_linux_dmabuf_v1* dmabuf_ = nullptr;
    // Held by pointer so that each Output keeps the address given to its listeners.
    std::vector<std::unique_ptr<Output>> outputs_;
    std::unique_ptr<Backend> x11_;
};

}  // namespace

std::unique_ptr<Backend> make_wayland_backend(WaylandOptions options) {
    return std::make_unique<WaylandBackend>(std::move(options));
}

std::unique_ptr<Backend> make_default_backend() {
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    // An empty WAYLAND_DISPLAY counts as unset and selects X11. Only the variable is checked, so a
    // Wayland connection failure shows up later, at the first monitor call.
    if (wl && *wl) return make_wayland_backend({});
    return make_x11_backend();
}

}  // namespace capture
