/*
 * Reads and writes text on the X11 CLIPBOARD selection. A read opens its own connection, asks the
 * selection's owner for UTF-8 and then for Latin-1, and collects the answer from a property on an
 * unmapped window, chunk by chunk if the owner sends it incrementally. A write claims the
 * selection for a long-lived owner object whose thread then serves other clients. The text and
 * ownership time belong to that thread, so new text is handed over to it. The writer's mutex
 * serialises writes and the replacement of the owner.
 */
#include "clipboard/clipboard.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/x11/connection.hpp"
#include "util/text.hpp"

namespace clipboard {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the clipboard's owner may take to answer one request.
constexpr auto kOwnerTimeout = 3s;

// Reader and owner both use this property name but on different windows, so a read does not
// disturb the ownership stamp.
constexpr std::string_view kPropertyName = "TALLOWMERE_CLIPBOARD";

// Largest property value, in bytes, that one request can carry.
size_t max_property_bytes(xcb_connection_t* conn) {
    size_t units = xcb_get_maximum_request_length(conn);  // 4-byte units
    // Leaves 64 units (256 bytes) for the rest of the request: a limit of 65535 units gives 65471
    // * 4 = 261884 bytes. The comparison also keeps the unsigned subtraction from wrapping when
    // the limit is small, or 0 on a broken connection.
    return units > 64 ? (units - 64) * 4 : 0;
}

// The window is not mapped; it serves to receive selection events and hold properties. The server
// destroys it when the connection closes.
xcb_window_t make_window(const x11::Connection& conn, uint32_t event_mask) {
    xcb_window_t w = xcb_generate_id(conn.get());
    xcb_create_window(conn.get(), XCB_COPY_FROM_PARENT, w, conn.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &event_mask);
    return w;
}

// ---------------------------------------------------------------- reading

struct Reader {
    // Held by reference, so the connection must outlive the reader.
    const x11::Connection& conn;
    xcb_window_t window;
    xcb_atom_t clipboard, utf8, incr, property;
    std::vector<xcb_atom_t> text_types;  // property types that hold text

    // Reads the property and deletes it in the same request. In an incremental transfer that
    // deletion is what tells the owner to send the next chunk. Once a reply arrives `type` is set,
    // which lets the caller tell an INCR announcement from an empty value: both come back as an
    // empty string.
    std::expected<std::string, std::string> get_property_bytes(xcb_atom_t* type) {
        // The length counts 4-byte units, so this asks for up to 2147483644 bytes. The server
        // carries out the deletion only if the reply leaves nothing unread.
        x11::Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            conn.get(), xcb_get_property(conn.get(), 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
            nullptr));
        if (!reply) return std::unexpected(conn.broken().empty() ? "the clipboard property could not be read"
                                                                 : conn.broken());
        *type = reply->type;
        // An INCR property carries a 32-bit size hint, not text, so it has to be caught before the
        // format check.
        if (reply->type == incr) return std::string();
        if (reply->format != 8 && xcb_get_property_value_length(reply.get()) > 0)
            return std::unexpected(fmt::format("the clipboard owner sent {}-bit data", reply->format));
        const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(data, data + xcb_get_property_value_length(reply.get()));
    }

    // Asks the owner for `target`; nothing when it refuses that target.
    std::expected<std::optional<std::string>, std::string> convert(xcb_atom_t target) {
        // The owner first writes its answer to `property` on our window and then reports with a
        // SelectionNotify, so the property is not read before that event has come.
        xcb_convert_selection(conn.get(), window, clipboard, target, property, XCB_CURRENT_TIME);
        auto notify = conn.wait_for(
            [&](const xcb_generic_event_t& ev) {
                if (x11::event_type(ev) != XCB_SELECTION_NOTIFY) return false;
                const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(ev);
                return n.requestor == window && n.selection == clipboard;
            },
            Clock::now() + kOwnerTimeout);
        if (!notify) {
            // A lost connection can end the wait too; asking for that first keeps it from being
            // reported as a slow owner.
            if (auto why = conn.broken(); !why.empty()) return std::unexpected(why);
            return std::unexpected(std::string("the clipboard owner did not answer in time"));
        }
        // An owner refuses a target by naming no property. That is an empty optional, not an
        // error, so the caller can try another target.
        if (reinterpret_cast<const xcb_selection_notify_event_t&>(*notify).property == XCB_ATOM_NONE)
            return std::optional<std::string>();

        xcb_atom_t type = XCB_ATOM_NONE;
        // If this turns out to be an INCR announcement, the deletion done here starts the
        // transfer.
        auto first = get_property_bytes(&type);
        if (!first) return std::unexpected(first.error());
        if (type != incr) {
            // Some owners answer every target with their one format (an
            // image, say): only a text type counts as text.
            if (std::find(text_types.begin(), text_types.end(), type) == text_types.end())
                return std::optional<std::string>();
            return std::optional<std::string>(std::move(*first));
        }

        // Incremental transfer: each deletion asks for the next chunk; an
        // empty chunk ends it.
        std::string all;
        for (;;) {
            // The timeout starts afresh for each chunk, so a large transfer may take longer than 3
            // seconds in total while the owner keeps sending.
            auto changed = conn.wait_for(
                [&](const xcb_generic_event_t& ev) {
                    if (x11::event_type(ev) != XCB_PROPERTY_NOTIFY) return false;
                    const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
                    // Our own deletions raise PropertyNotify as well, with another state; a new
                    // value is what signals a chunk ready to read.
                    return p.window == window && p.atom == property && p.state == XCB_PROPERTY_NEW_VALUE;
                },
                Clock::now() + kOwnerTimeout);
            if (!changed) {
                if (auto why = conn.broken(); !why.empty()) return std::unexpected(why);
                return std::unexpected(std::string("the clipboard owner stopped sending in the middle"));
            }
            auto chunk = get_property_bytes(&type);
            if (!chunk) return std::unexpected(chunk.error());
            if (chunk->empty()) break;
            all += *chunk;
        }
        return std::optional<std::string>(std::move(all));
    }
};

// The clipboard's text, or an error whose text says "not available" when
// the clipboard offers no text at all.
std::expected<std::string, std::string> read_text(const x11::Connection& conn) {
    // The window selects property changes because the incremental loop in convert waits for them.
    Reader r{conn, make_window(conn, XCB_EVENT_MASK_PROPERTY_CHANGE), conn.atom("CLIPBOARD"),
             conn.atom("UTF8_STRING"), conn.atom("INCR"), conn.atom(kPropertyName), {}};
    r.text_types = {r.utf8, XCB_ATOM_STRING, conn.atom("TEXT"), conn.atom("text/plain;charset=utf-8"),
                    conn.atom("text/plain")};
    x11::Owned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(conn.get(), xcb_get_selection_owner(conn.get(), r.clipboard), nullptr));
    if (!owner) return std::unexpected(conn.broken().empty() ? "no answer from the X server" : conn.broken());
    // Asking for the owner first lets an empty clipboard be told apart from an owner that has no
    // text to give.
    if (owner->owner == XCB_WINDOW_NONE)
        return std::unexpected(std::string("ContentNotAvailable: the clipboard is empty"));

    auto utf8 = r.convert(r.utf8);
    // An error, such as a timeout, ends the read here; a mere refusal goes on to the STRING
    // target.
    if (!utf8) return std::unexpected(utf8.error());
    if (*utf8) return util::utf8_valid(**utf8) ? std::move(**utf8) : util::utf8_lossy(**utf8);
    auto latin1 = r.convert(XCB_ATOM_STRING);
    if (!latin1) return std::unexpected(latin1.error());
    // STRING is Latin-1 by X convention, so bytes above 7F have to be re-encoded: E9 becomes C3
    // A9.
    if (*latin1) return util::latin1_to_utf8(**latin1);
    // read_clipboard searches the error for these words, so rewording them changes which message
    // the user gets.
    return std::unexpected(std::string("ContentNotAvailable: the clipboard content is not available as text"));
}

}  // namespace

// ---------------------------------------------------------------- owning

// Owns the CLIPBOARD selection with the latest written text and answers
// other clients' requests for it from its own thread, so the text stays on
// the clipboard after the command that wrote it has returned.
class ClipboardOwner {
public:
    static std::expected<std::unique_ptr<ClipboardOwner>, std::string> start(x11::Connection conn) {
        std::unique_ptr<ClipboardOwner> o(new ClipboardOwner(std::move(conn)));
        // The thread's callback keeps this raw pointer. It stays valid when the unique_ptr is
        // moved, because the object itself does not move.
        ClipboardOwner* raw = o.get();
        if (auto r = o->thread_.start(o->conn_.get(), [raw] { raw->drain(); }); !r) return std::unexpected(r.error());
        return o;
    }
    // The thread has to stop before the members go, since drain uses them.
    ~ClipboardOwner() { thread_.stop(); }

    const std::string& display() const { return conn_.name(); }
    bool broken() const { return !conn_.broken().empty(); }

    std::expected<void, std::string> set_text(std::string text) {
        // A requestor gets its answer in a single property change, with no incremental sending, so
        // longer text is refused before ownership is touched.
        if (text.size() > max_bytes_)
            return std::unexpected(fmt::format("{} bytes of text is more than the X server takes in one piece ({})",
                                               text.size(), max_bytes_));
        auto shared = std::make_shared<std::string>(std::move(text));
        // Runs own on the owner's thread, where requests are answered as well, so text_ and since_
        // need no lock. The shared pointer keeps the lambda copyable without copying the text.
        return thread_.run<void>([this, shared]() -> std::expected<void, std::string> { return own(*shared); });
    }

private:
    explicit ClipboardOwner(x11::Connection conn) : conn_(std::move(conn)) {
        window_ = make_window(conn_, XCB_EVENT_MASK_PROPERTY_CHANGE);
        clipboard_ = conn_.atom("CLIPBOARD");
        targets_ = conn_.atom("TARGETS");
        timestamp_ = conn_.atom("TIMESTAMP");
        utf8_ = conn_.atom("UTF8_STRING");
        text_atom_ = conn_.atom("TEXT");
        mime_utf8_ = conn_.atom("text/plain;charset=utf-8");
        mime_plain_ = conn_.atom("text/plain");
        stamp_ = conn_.atom(kPropertyName);
        max_bytes_ = max_property_bytes(conn_.get());
    }

    // On the owner's thread.
    std::expected<void, std::string> own(std::string text) {
        if (auto why = conn_.broken(); !why.empty()) return std::unexpected(why);
        // A real server time for the ownership (a zero-length append makes
        // the server report one); requests for older moments are refused.
        xcb_change_property(conn_.get(), XCB_PROP_MODE_APPEND, window_, stamp_, XCB_ATOM_STRING, 8, 0, nullptr);
        // Other clients' requests may arrive during this wait; the last callback passes them to
        // handle, which still answers with the previous text.
        auto stamped = conn_.wait_for(
            [&](const xcb_generic_event_t& ev) {
                if (x11::event_type(ev) != XCB_PROPERTY_NOTIFY) return false;
                const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
                return p.window == window_ && p.atom == stamp_;
            },
            Clock::now() + kOwnerTimeout, [this](const xcb_generic_event_t& ev) { handle(ev); });
        if (!stamped) return std::unexpected(conn_.broken().empty() ? "the X server did not answer" : conn_.broken());
        const xcb_timestamp_t time = reinterpret_cast<const xcb_property_notify_event_t&>(*stamped).time;

        // Text and time are set before the claim, so a request that follows it at once finds the
        // new text.
        text_ = std::move(text);
        since_ = time;
        xcb_set_selection_owner(conn_.get(), window_, clipboard_, time);
        // SetSelectionOwner has no reply, and the server ignores it if its time is out of date.
        // Asking who owns the selection is how the outcome becomes known.
        x11::Owned<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(conn_.get(), xcb_get_selection_owner(conn_.get(), clipboard_), nullptr));
        if (!owner || owner->owner != window_) {
            // Without ownership there is nothing to serve; with text_ empty, fill refuses
            // requests.
            text_.reset();
            if (auto why = conn_.broken(); !why.empty()) return std::unexpected(why);
            return std::unexpected(std::string("the X server did not make this program the clipboard's owner"));
        }
        return {};
    }

    // Runs until the queue is empty, because one wake-up may stand for several events.
    void drain() {
        while (x11::Owned<xcb_generic_event_t> ev{xcb_poll_for_event(conn_.get())}) handle(*ev);
    }

    void handle(const xcb_generic_event_t& ev) {
        const uint8_t type = x11::event_type(ev);
        if (type == XCB_SELECTION_CLEAR) {
            const auto& c = reinterpret_cast<const xcb_selection_clear_event_t&>(ev);
            // Another client has taken the clipboard: dropping the text frees it and makes fill
            // refuse late requests.
            if (c.selection == clipboard_ && c.owner == window_) text_.reset();
        } else if (type == XCB_SELECTION_REQUEST) {
            answer(reinterpret_cast<const xcb_selection_request_event_t&>(ev));
        }
    }

    // Puts the requested form of the text on the requestor's property; false
    // when this owner cannot give that form.
    bool fill(const xcb_selection_request_event_t& req, xcb_atom_t property) {
        if (!text_ || req.selection != clipboard_) return false;
        // With since_ at 5000, a request stamped 4999 is refused, while one stamped 5000 or
        // CurrentTime is served.
        if (req.time != XCB_CURRENT_TIME && req.time < since_) return false;
        auto put = [&](xcb_atom_t type, uint8_t format, uint32_t count, const void* data) {
            xcb_change_property(conn_.get(), XCB_PROP_MODE_REPLACE, req.requestor, property, type, format, count, data);
            return true;
        };
        if (req.target == targets_) {
            // Lists what the branches below can answer; a target added to one place belongs in the
            // other too.
            const xcb_atom_t list[] = {targets_, timestamp_, utf8_, mime_utf8_, XCB_ATOM_STRING, text_atom_, mime_plain_};
            return put(XCB_ATOM_ATOM, 32, std::size(list), list);
        }
        if (req.target == timestamp_) return put(XCB_ATOM_INTEGER, 32, 1, &since_);
        // TEXT leaves the encoding to the owner, so its answer carries the type UTF8_STRING
        // instead of TEXT. The MIME target is answered under its own name.
        if (req.target == utf8_ || req.target == text_atom_ || req.target == mime_utf8_) {
            return put(req.target == mime_utf8_ ? mime_utf8_ : utf8_, 8, static_cast<uint32_t>(text_->size()),
                       text_->data());
        }
        // These two targets are served as Latin-1, converted afresh for each request.
        if (req.target == XCB_ATOM_STRING || req.target == mime_plain_) {
            std::string latin1 = util::utf8_to_latin1(*text_);
            return put(req.target, 8, static_cast<uint32_t>(latin1.size()), latin1.data());
        }
        return false;
    }

    // Writes the data first and the notify second, because the requestor reads the property as
    // soon as the event arrives. A refusal is reported as well, so that the requestor does not
    // wait for its timeout.
    void answer(const xcb_selection_request_event_t& req) {
        // Clients from before ICCCM name no property: use the target's name.
        const xcb_atom_t property = req.property == XCB_ATOM_NONE ? req.target : req.property;
        const bool given = fill(req, property);

        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = req.time;
        notify.requestor = req.requestor;
        notify.selection = req.selection;
        notify.target = req.target;
        notify.property = given ? property : xcb_atom_t(XCB_ATOM_NONE);
        // xcb_send_event reads 32 bytes, more than the notify struct holds, so the event is copied
        // into a zeroed buffer of full size.
        char event[32] = {};
        static_assert(sizeof notify <= sizeof event);
        std::memcpy(event, &notify, sizeof notify);
        xcb_send_event(conn_.get(), 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, event);
        // xcb buffers requests; without the flush the answer could stay in this process while the
        // requestor waits.
        xcb_flush(conn_.get());
    }

    x11::Connection conn_;
    // Declared after conn_, so it is destroyed before the connection it works on.
    x11::ServiceThread thread_{"the clipboard owner"};
    xcb_window_t window_;
    xcb_atom_t clipboard_, targets_, timestamp_, utf8_, text_atom_, mime_utf8_, mime_plain_, stamp_;
    size_t max_bytes_ = 0;
    // Owner's thread only.
    std::optional<std::string> text_;
    // Server time at which the ownership began; it also answers the TIMESTAMP target.
    xcb_timestamp_t since_ = 0;
};

std::expected<std::string, std::string> read_clipboard() {
    auto conn = x11::Connection::open();
    if (!conn) return std::unexpected(fmt::format("Failed to access clipboard: {}", conn.error()));
    auto text = read_text(*conn);
    if (text) {
        // Trimming serves for this test alone; the text is returned with its white space intact.
        if (util::trim_unicode(*text).empty())
            return std::unexpected(std::string("Clipboard contains no text (may have image or other content)"));
        return text;
    }
    const std::string& why = text.error();
    if (why.find("ContentNotAvailable") != std::string::npos || why.find("not available") != std::string::npos)
        return std::unexpected(std::string("Clipboard has no text content (may contain an image or be empty)"));
    return std::unexpected(fmt::format("Failed to read clipboard: {}", why));
}

// Defined here, where ClipboardOwner is complete: destroying the unique_ptr member needs the full
// type.
ClipboardWriter::ClipboardWriter() = default;
ClipboardWriter::~ClipboardWriter() = default;

std::expected<void, std::string> write_clipboard(ClipboardWriter& writer, std::string_view text) {
    std::lock_guard lock(writer.mutex_);
    std::unique_ptr<ClipboardOwner>& owner = writer.owner_;
    const char* env = std::getenv("DISPLAY");
    const std::string display = env ? env : "";
    // The owner is kept between writes and replaced when DISPLAY has changed or its connection has
    // failed.
    if (!owner || owner->display() != display || owner->broken()) {
        // The old owner's thread ends before a new connection is opened. If opening or starting
        // fails, owner stays null and the next write tries again.
        owner.reset();
        auto conn = x11::Connection::open(display);
        if (!conn) return std::unexpected(fmt::format("Failed to access clipboard: {}", conn.error()));
        auto started = ClipboardOwner::start(std::move(*conn));
        if (!started) return std::unexpected(fmt::format("Failed to access clipboard: {}", started.error()));
        owner = std::move(*started);
    }
    if (auto r = owner->set_text(std::string(text)); !r)
        return std::unexpected(fmt::format("Failed to write clipboard text: {}", r.error()));
    return {};
}

}  // namespace clipboard
