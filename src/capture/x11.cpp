// X11 capture through xcb: RandR 1.5 monitors, the EWMH client list, and one
// GetImage per capture (through a shared-memory segment when the server can).
#include <sys/mman.h>
#include <unistd.h>

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "capture/backend.hpp"
#include "platform/x11/connection.hpp"
#include "util/text.hpp"

namespace capture {
namespace {

// xcb hands each reply over as heap memory that the receiver must free, so replies in this file
// are held in this owner from the moment they arrive.
template <class R>
using Reply = x11::Owned<R>;

// "X error BadWindow (code 3)".
std::string x_error_text(const xcb_generic_error_t* e) {
    if (!e) return "X server gave no reply";
    // Codes without a known name fall through to the bare number, so the text still identifies the
    // error.
    if (auto name = x11::error_name(e->error_code)) return fmt::format("X error {} (code {})", *name, e->error_code);
    return fmt::format("X error code {}", e->error_code);
}

// Takes a reply, or the error text.
template <class R>
std::expected<Reply<R>, std::string> take(R* reply, xcb_generic_error_t* err) {
    // Takes over both pointers. An error wins over a reply, and both are freed here, which is fine
    // for a null reply because free accepts null. The text has to be built before the error is
    // freed, since it reads the code out of it.
    if (err) {
        std::string text = x_error_text(err);
        std::free(err);
        std::free(reply);
        return std::unexpected(std::move(text));
    }
    if (!reply) return std::unexpected(std::string("X server gave no reply"));
    return Reply<R>(reply);
}

// How pixels of one drawable are laid out.
struct PixelFormat {
    // Stays 0 until format_for finds a pixmap format for the depth; that 0 is how it recognises a
    // depth the server does not list.
    uint8_t bits_per_pixel = 0;
    // In bits, not bytes: each row of the image is filled up to a multiple of this.
    uint8_t scanline_pad = 32;
    bool msb_first = false;
    uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
};

// A colour mask split into the position of its lowest set bit and the length of its run of ones.
// For 16-bit 5-6-5 pixels the green mask 0x07e0 gives shift 5 and bits 6.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// Walks up to the first set bit, then counts ones until a zero or bit 32. The mask is taken to be
// one unbroken run; set bits above a gap are not counted.
Channel channel_of(uint32_t mask) {
    Channel c{mask, 0, 0};
    // Without this return the search for a set bit would never succeed and would shift past the
    // width of the type.
    if (!mask) return c;
    while (!((mask >> c.shift) & 1)) ++c.shift;
    while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) ++c.bits;
    return c;
}

// Brings a channel of whatever width to 0..255. An empty channel reads as 0.
uint8_t channel_value(uint32_t pixel, const Channel& c) {
    if (!c.bits) return 0;
    uint32_t v = (pixel & c.mask) >> c.shift;
    // Wide channels keep their top eight bits: a full 10-bit value of 1023 becomes 1023 >> 2 =
    // 255.
    if (c.bits >= 8) return static_cast<uint8_t>(v >> (c.bits - 8));
    // Widen by repeating the high bits so full intensity stays 255.
    uint32_t max = (1u << c.bits) - 1;
    // Scales by 255/max, where adding max / 2 rounds to nearest. With 5 bits max is 31, so 16
    // gives (4080 + 15) / 31 = 132 and 31 gives (7905 + 15) / 31 = 255.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
}

// Converts a Z-pixmap, from the socket or from shared memory, into tightly packed four-byte RGBA.
// The result is a copy, so the source may be released as soon as this returns.
std::expected<Image, std::string> to_rgba(const uint8_t* data, size_t size, uint32_t width, uint32_t height,
                                          const PixelFormat& fmt) {
    const size_t bpp = fmt.bits_per_pixel;
    // The loops below step through whole bytes, so packed formats of other sizes are refused
    // before any size is computed.
    if (bpp != 32 && bpp != 24 && bpp != 16)
        return std::unexpected(fmt::format("unsupported pixel format ({} bits per pixel)", bpp));
    // The pad is a divisor in the next step and must not be 0.
    const size_t pad = fmt.scanline_pad ? fmt.scanline_pad : 32;
    // Rounds the row's bits up to the pad, then turns them into bytes. Five pixels at 24 bits with
    // a pad of 32 are 120 bits, rounded to 128, so 16 bytes of which the last is filler.
    const size_t stride = (width * bpp + pad - 1) / pad * pad / 8;
    // This check is what keeps the row reads below inside the buffer. A longer buffer is accepted
    // and its tail ignored.
    if (size < stride * height) return std::unexpected(std::string("X server sent a short image"));

    Image img;
    img.width = width;
    img.height = height;
    // Widened before multiplying, so that the product is not computed in 32 bits.
    img.rgba.resize(size_t{width} * height * 4);
    uint8_t* out = img.rgba.data();

    // The byte picks in the fast loop hold for exactly this layout. Another mask order or byte
    // order has to take the general loop, or colours would be swapped.
    const bool common = bpp == 32 && !fmt.msb_first && fmt.red_mask == 0xff0000 && fmt.green_mask == 0xff00 &&
                        fmt.blue_mask == 0xff;
    if (common) {
        // B, G, R, X in memory: the usual 24-bit true-colour screen.
        for (uint32_t y = 0; y < height; ++y) {
            // Each row starts from its own stride offset, which steps over the filler at the end
            // of the row before. The output has no filler and simply runs on.
            const uint8_t* in = data + y * stride;
            for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                // The fourth byte carries no alpha in this layout, so the pixel is made opaque
                // instead of copying it.
                out[3] = 255;
            }
        }
        return img;
    }

    // The masks are the same for the whole image, so they are taken apart once and not per pixel.
    const Channel r = channel_of(fmt.red_mask), g = channel_of(fmt.green_mask), b = channel_of(fmt.blue_mask);
    const size_t bytes = bpp / 8;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = data + y * stride;
        for (uint32_t x = 0; x < width; ++x, in += bytes, out += 4) {
            uint32_t pixel = 0;
            for (size_t k = 0; k < bytes; ++k) {
                // Puts the bytes together in the server's order, whatever the order of this
                // machine. Bytes 12 34 (hex) become 0x3412 least significant first and 0x1234 most
                // significant first.
                size_t shift = fmt.msb_first ? (bytes - 1 - k) * 8 : k * 8;
                pixel |= uint32_t{in[k]} << shift;
            }
            out[0] = channel_value(pixel, r);
            out[1] = channel_value(pixel, g);
            out[2] = channel_value(pixel, b);
            out[3] = 255;
        }
    }
    return img;
}

// Public calls start with connect(), which opens the connection on first use and fills conn_,
// screen_ and the atoms that the helpers rely on without checking. Where several answers are
// needed, requests are sent first and their cookies redeemed afterwards, which saves waiting for
// the server once per request.
class X11Backend final : public Backend {
public:
    // Does not contact the server; a bad display name shows up as an error from the first call
    // that needs a connection.
    explicit X11Backend(std::string display) : display_(std::move(display)) {}

    std::expected<std::vector<Monitor>, std::string> monitors() override {
        if (auto st = connect(); !st) return std::unexpected(st.error());
        // No error slot is given, so a failed query just leaves version without a value and leads
        // to the whole-screen answer below instead of failing the call.
        auto version = take(xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr),
                            nullptr);
        // GetMonitors arrived with RandR 1.5, so 1.4 fails this test while 1.5 and 2.0 pass.
        bool has_monitors = version && ((*version)->major_version > 1 ||
                                        ((*version)->major_version == 1 && (*version)->minor_version >= 5));
        std::vector<Monitor> out;
        if (!has_monitors) {
            // No RandR 1.5: the whole root window is the one monitor.
            out.push_back({screen_->root, "screen", {0, 0, screen_->width_in_pixels, screen_->height_in_pixels}, true});
            return out;
        }
        xcb_generic_error_t* err = nullptr;
        // The final 1 asks for active monitors only.
        auto reply = take(xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, screen_->root, 1), &err),
                          err);
        if (!reply) return std::unexpected(reply.error());
        // The iterator walks variable-length records inside the reply's own memory, so reply has
        // to stay alive until the loop is done.
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply->get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            Monitor mon;
            const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(m);
            // The first output stands for a monitor that spans several. A monitor without outputs
            // has no output id, so its name atom serves as the number.
            mon.id = m->nOutput > 0 ? outputs[0] : m->name;
            mon.rect = {m->x, m->y, m->width, m->height};
            mon.primary = m->primary != 0;
            out.push_back(std::move(mon));
        }
        return out;
    }

    std::expected<std::vector<Window>, std::string> windows() override {
        if (auto st = connect(); !st) return std::unexpected(st.error());
        std::vector<xcb_window_t> ids;
        xcb_generic_error_t* err = nullptr;
        // The length is counted in four-byte units, so up to 1 << 20 window ids are read in one
        // request.
        auto list = take(xcb_get_property_reply(conn_,
                                                xcb_get_property(conn_, 0, screen_->root, atoms_.client_list,
                                                                 XCB_ATOM_WINDOW, 0, 1 << 20),
                                                &err),
                         err);
        if (!list) return std::unexpected(list.error());
        // A property that is not set is no error in X: the reply comes with type None, which fails
        // this test and leads to the tree walk.
        if ((*list)->type == XCB_ATOM_WINDOW && (*list)->format == 32) {
            auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(list->get()));
            // The value length is in bytes and an id takes four, so 12 bytes are 3 windows.
            ids.assign(data, data + xcb_get_property_value_length(list->get()) / 4);
        } else {
            // No EWMH window manager: the root's viewable children stand in.
            auto tree = take(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, screen_->root), &err), err);
            if (!tree) return std::unexpected(tree.error());
            const xcb_window_t* kids = xcb_query_tree_children(tree->get());
            int n = xcb_query_tree_children_length(tree->get());
            // Attributes are requested for every child before the first answer is read, or each
            // child would cost a round trip of its own.
            std::vector<xcb_get_window_attributes_cookie_t> cookies;
            for (int i = 0; i < n; ++i) cookies.push_back(xcb_get_window_attributes(conn_, kids[i]));
            for (int i = 0; i < n; ++i) {
                Reply<xcb_get_window_attributes_reply_t> a(
                    xcb_get_window_attributes_reply(conn_, cookies[i], nullptr));
                // A child destroyed since the tree was read has no reply and is passed over.
                // Override-redirect windows are those that bypass window management, typically
                // menus and tooltips, and do not belong in a list of application windows.
                if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect) ids.push_back(kids[i]);
            }
        }

        // Ask for everything first, then collect: one round trip in total.
        struct Pending {
            // Cookies of one window's requests. Entry i belongs to ids[i], and each cookie can be
            // redeemed once.
            xcb_get_property_cookie_t net_name, name, klass;
            GeometryCookies geo;
        };
        std::vector<Pending> pending;
        pending.reserve(ids.size());
        for (xcb_window_t id : ids) {
            // Both title properties are requested up front, though the older one may turn out not
            // to be needed; asking for it later would cost another wait.
            pending.push_back({xcb_get_property(conn_, 0, id, atoms_.net_wm_name, atoms_.utf8_string, 0, 4096),
                               xcb_get_property(conn_, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                               xcb_get_property(conn_, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 4096),
                               request_geometry(id)});
        }
        std::vector<Window> out;
        out.reserve(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            Window w;
            w.id = ids[i];
            auto net_name = property_text(pending[i].net_name);
            auto name = property_text(pending[i].name);
            // The UTF-8 title is preferred. When it failed, is unset or is empty, WM_NAME is used,
            // and only a failure of that one too leaves an error as the title. A window with
            // neither property set gets an empty title.
            if (net_name && !net_name->empty()) w.title = std::move(*net_name);
            else if (name) w.title = std::move(*name);
            else w.title = std::unexpected(name.error());
            // Failures are kept per attribute: a window closed since the list was read stays in
            // the result, with errors in place of what could not be fetched.
            w.app_name = class_name(pending[i].klass);
            w.geometry = collect_geometry(pending[i].geo);
            out.push_back(std::move(w));
        }
        return out;
    }

    Attr<Rect> window_geometry(uint32_t id) override {
        if (auto st = connect(); !st) return std::unexpected(st.error());
        return collect_geometry(request_geometry(id));
    }

    // Reads the monitor's rectangle out of the root window, so it shows the screen as composed
    // there, and the root's depth and visual describe the pixels.
    std::expected<Image, CaptureError> capture_monitor(const Monitor& m) override {
        if (auto st = connect(); !st) return std::unexpected(CaptureError{Failure::Other, st.error()});
        if (m.rect.width == 0 || m.rect.height == 0)
            return std::unexpected(CaptureError{Failure::Other, "monitor has no size"});
        auto fmt = format_for(screen_->root_depth, screen_->root_visual);
        if (!fmt) return std::unexpected(CaptureError{Failure::Other, fmt.error()});
        // The protocol has signed 16-bit positions and unsigned 16-bit sizes. Rectangles filled in
        // by monitors() come from fields of those widths, so these casts lose nothing for them;
        // other rectangles must fit as well.
        auto img = grab(screen_->root, static_cast<int16_t>(m.rect.x), static_cast<int16_t>(m.rect.y),
                        static_cast<uint16_t>(m.rect.width), static_cast<uint16_t>(m.rect.height), *fmt);
        if (!img) return std::unexpected(CaptureError{Failure::Other, img.error()});
        return std::move(*img);
    }

    std::expected<Image, std::string> capture_window(uint32_t id) override {
        if (auto st = connect(); !st) return std::unexpected(st.error());
        xcb_generic_error_t* err = nullptr;
        // Both requests go out before either answer is awaited, and both answers are collected
        // before the first error return, so no reply is left waiting in the connection.
        auto attrs_cookie = xcb_get_window_attributes(conn_, id);
        auto geo_cookie = xcb_get_geometry(conn_, id);
        auto attrs = take(xcb_get_window_attributes_reply(conn_, attrs_cookie, &err), err);
        err = nullptr;
        auto geo = take(xcb_get_geometry_reply(conn_, geo_cookie, &err), err);
        if (!attrs) return std::unexpected(attrs.error());
        if (!geo) return std::unexpected(geo.error());
        // The server refuses GetImage on a window that is not viewable; testing first gives a
        // message that says why.
        if ((*attrs)->map_state != XCB_MAP_STATE_VIEWABLE) return std::unexpected(std::string("window is not viewable"));
        // A window may have another depth and visual than the root, such as 32-bit with alpha, so
        // its own are looked up.
        auto fmt = format_for((*geo)->depth, (*attrs)->visual);
        if (!fmt) return std::unexpected(fmt.error());
        // The origin is the window's inner corner, and the reported size leaves out the border, so
        // the border is not captured.
        return grab(id, 0, 0, (*geo)->width, (*geo)->height, *fmt);
    }

private:
    // An atom that could not be interned stays None.
    struct Atoms {
        xcb_atom_t client_list = XCB_ATOM_NONE;
        xcb_atom_t net_wm_name = XCB_ATOM_NONE;
        xcb_atom_t utf8_string = XCB_ATOM_NONE;
    };
    // Two answers are needed for one rectangle: GetGeometry gives the size, but its position is
    // relative to the parent, so the position comes from a translation to the root.
    struct GeometryCookies {
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
    };

    // Cheap to repeat: an open connection returns at once. A failure is kept too, and later calls
    // get the same text without a new attempt for the life of this object.
    std::expected<void, std::string> connect() {
        if (conn_) return {};
        if (!connect_error_.empty()) return std::unexpected(connect_error_);
        auto opened = x11::Connection::open(display_);
        if (!opened) {
            connect_error_ = opened.error();
            return std::unexpected(connect_error_);
        }
        // The connection is moved to its final place before the raw pointers are taken from it.
        connection_.emplace(std::move(*opened));
        conn_ = connection_->get();
        screen_ = connection_->screen();

        // Runs parallel to slots below: the name at index i fills the slot at index i, so both
        // lists must change together.
        const char* names[] = {"_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING"};
        xcb_intern_atom_cookie_t cookies[3];
        // The 0 lets the server create an atom that does not exist yet, so a missing window
        // manager does not make this fail.
        for (int i = 0; i < 3; ++i) cookies[i] = xcb_intern_atom(conn_, 0, std::strlen(names[i]), names[i]);
        xcb_atom_t* slots[] = {&atoms_.client_list, &atoms_.net_wm_name, &atoms_.utf8_string};
        for (int i = 0; i < 3; ++i) {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
            if (r) *slots[i] = r->atom;
        }
        return {};
    }

    GeometryCookies request_geometry(xcb_window_t id) {
        // Translating the window's own corner (0, 0) gives its place on the root. A client at (4,
        // 24) in a frame at (100, 50), with no borders, yields (104, 74), where its geometry alone
        // would say (4, 24).
        return {xcb_get_geometry(conn_, id), xcb_translate_coordinates(conn_, id, screen_->root, 0, 0)};
    }

    // Redeems both cookies before looking at either result, so an error in one does not leave the
    // other's reply unclaimed.
    Attr<Rect> collect_geometry(GeometryCookies c) {
        xcb_generic_error_t* err = nullptr;
        auto geo = take(xcb_get_geometry_reply(conn_, c.geometry, &err), err);
        err = nullptr;
        auto pos = take(xcb_translate_coordinates_reply(conn_, c.position, &err), err);
        if (!geo) return std::unexpected(geo.error());
        if (!pos) return std::unexpected(pos.error());
        return Rect{(*pos)->dst_x, (*pos)->dst_y, (*geo)->width, (*geo)->height};
    }

    // An 8-bit property's type and bytes; no type and no bytes when it is
    // not set or holds something else.
    struct TextProperty {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::string bytes;
    };

    Attr<TextProperty> text_property(xcb_get_property_cookie_t cookie) {
        xcb_generic_error_t* err = nullptr;
        auto r = take(xcb_get_property_reply(conn_, cookie, &err), err);
        if (!r) return std::unexpected(r.error());
        // Only 8-bit data can be read as text. Unset and wrongly typed properties count as empty
        // and not as errors, which lets callers tell "no title" from "could not ask".
        if ((*r)->type == XCB_ATOM_NONE || (*r)->format != 8) return TextProperty{};
        // The bytes are copied because the reply is freed on return, and by length because X does
        // not terminate property values.
        return TextProperty{(*r)->type, std::string(static_cast<const char*>(xcb_get_property_value(r->get())),
                                                    xcb_get_property_value_length(r->get()))};
    }

    Attr<std::string> property_text(xcb_get_property_cookie_t cookie) {
        auto p = text_property(cookie);
        if (!p) return std::unexpected(p.error());
        std::string_view raw = p->bytes;
        // Keeps what stands before the first NUL, so "title\0rest" reads as "title".
        if (auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
        // The type the server reports picks the decoding, because WM_NAME is requested with any
        // type and may hold either encoding.
        if (p->type == atoms_.utf8_string) return util::utf8_lossy(raw);
        return util::latin1_to_utf8(raw);  // STRING is Latin-1
    }

    // WM_CLASS holds "instance\0class\0"; the class names the application.
    Attr<std::string> class_name(xcb_get_property_cookie_t cookie) {
        auto p = text_property(cookie);
        if (!p) return std::unexpected(p.error());
        std::string_view raw = p->bytes;
        size_t nul = raw.find('\0');
        // Without a NUL, find returns npos and substr takes the whole text as the instance.
        std::string_view instance = raw.substr(0, nul);
        std::string_view klass;
        if (nul != std::string_view::npos) {
            klass = raw.substr(nul + 1);
            // From "editor\0Editor\0" this leaves "Editor". When the value is just "editor", klass
            // stays empty and the instance name is returned instead.
            klass = klass.substr(0, klass.find('\0'));
        }
        return util::latin1_to_utf8(klass.empty() ? instance : klass);
    }

    // Joins two tables of the server: pixmap formats, keyed by depth, give the storage size and
    // row pad, and visuals, keyed by id, give the colour masks. Depth and storage differ: depth 24
    // is commonly stored in 32 bits.
    std::expected<PixelFormat, std::string> format_for(uint8_t depth, xcb_visualid_t visual) {
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        PixelFormat f;
        f.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
            if (it.data->depth == depth) {
                f.bits_per_pixel = it.data->bits_per_pixel;
                f.scanline_pad = it.data->scanline_pad;
            }
        }
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == visual) {
                    f.red_mask = v.data->red_mask;
                    f.green_mask = v.data->green_mask;
                    f.blue_mask = v.data->blue_mask;
                }
            }
        }
        // A depth or visual that was not found leaves zeros here. So do visuals without colour
        // masks, such as palette ones, whose pixels could not be split into channels.
        if (!f.bits_per_pixel || !f.red_mask || !f.green_mask || !f.blue_mask)
            return std::unexpected(fmt::format("unsupported visual (depth {})", depth));
        return f;
    }

    std::expected<Image, std::string> grab(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h,
                                           const PixelFormat& fmt) {
        if (w == 0 || h == 0) return std::unexpected(std::string("nothing to capture (size 0)"));
        // Whatever stops the shared-memory way, including a failed conversion, comes back empty
        // and is not reported; the error a caller sees is that of the plain request below.
        if (auto img = grab_shm(drawable, x, y, w, h, fmt)) return std::move(*img);
        xcb_generic_error_t* err = nullptr;
        auto reply = take(xcb_get_image_reply(conn_,
                                              xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, w, h,
                                                            ~0u),
                                              &err),
                          err);
        if (!reply) return std::unexpected(reply.error());
        // The data pointer leads into the reply, which lives until to_rgba has made its copy.
        return to_rgba(xcb_get_image_data(reply->get()), xcb_get_image_data_length(reply->get()), w, h, fmt);
    }

    // The image through a memfd segment the server writes into (no copy over
    // the socket). Empty when the server cannot; the caller then asks plainly.
    std::optional<Image> grab_shm(xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h,
                                  const PixelFormat& fmt) {
        if (shm_state_ == 0) {
            // Set to unusable before asking, so that each way out of the probe short of success
            // leaves it off and the question is put once per backend.
            shm_state_ = -1;
            if (auto ext = xcb_get_extension_data(conn_, &xcb_shm_id); ext && ext->present) {
                Reply<xcb_shm_query_version_reply_t> v(
                    xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
                // Passing a file descriptor to attach came with version 1.2 of the extension.
                if (v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2))) shm_state_ = 1;
            }
        }
        if (shm_state_ != 1) return std::nullopt;

        const size_t pad = fmt.scanline_pad ? fmt.scanline_pad : 32;
        // Has to match the stride computed in to_rgba, which refuses a buffer that is too small.
        // At 1920 x 1080 and 32 bits a row is 7680 bytes and the segment 8294400.
        const size_t size = (size_t{w} * fmt.bits_per_pixel + pad - 1) / pad * pad / 8 * h;
        int fd = memfd_create("tallowmere-capture", MFD_CLOEXEC);
        if (fd < 0) return std::nullopt;
        // A new memfd is empty, and touching a mapping beyond the end of its file raises SIGBUS,
        // so it gets its full size first.
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return std::nullopt;
        }
        // Shared, so that what the server writes becomes visible here; read-only, because this
        // side does not write.
        void* mem = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (mem == MAP_FAILED) {
            // Until the descriptor is handed to the attach request, an early return has to close
            // it itself.
            close(fd);
            return std::nullopt;
        }
        xcb_shm_seg_t seg = xcb_generate_id(conn_);
        // The server takes ownership of the descriptor it receives.
        xcb_void_cookie_t attach = xcb_shm_attach_fd_checked(conn_, seg, fd, 0);
        std::optional<Image> result;
        // Waits for the server's verdict on the attach, since the image request below needs a
        // segment that exists. A refusal turns shared memory off for later captures as well.
        if (xcb_generic_error_t* e = xcb_request_check(conn_, attach)) {
            std::free(e);
            shm_state_ = -1;  // e.g. a remote server
        } else {
            xcb_generic_error_t* err = nullptr;
            // The reply is sent after the pixels are in the segment, so mem must not be read
            // before it is here. An error at this point may concern just this drawable, so
            // shm_state_ stays 1 and the next capture tries again.
            Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
                conn_, xcb_shm_get_image(conn_, drawable, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), &err));
            if (err) {
                std::free(err);
            } else if (r) {
                auto img = to_rgba(static_cast<const uint8_t*>(mem), size, w, h, fmt);
                if (img) result = std::move(*img);
            }
            xcb_shm_detach(conn_, seg);
        }
        // Comes after the conversion, which reads from mem. The segment is not reused; each
        // capture makes its own.
        munmap(mem, size);
        return result;
    }

    std::string display_;
    // Non-empty once opening has failed, and then the answer to each later connect().
    std::string connect_error_;
    // Owns what conn_ and screen_ point to, so it must stay in place as long as they are used.
    std::optional<x11::Connection> connection_;
    xcb_connection_t* conn_ = nullptr;  // connection_'s, once open
    xcb_screen_t* screen_ = nullptr;
    Atoms atoms_;
    int shm_state_ = 0;  // 0 not asked, 1 usable, -1 not usable
};

}  // namespace

// Succeeds even when there is no X server; that is found out on the first call to the backend.
std::unique_ptr<Backend> make_x11_backend(std::string display) {
    return std::make_unique<X11Backend>(std::move(display));
}

}  // namespace capture
