/*
 * Turns one YAML document into a Value tree by running yaml-cpp's event parser over the same text
 * twice. The first pass, NullScan, works out how each null was written and counts the nodes; the
 * second, Builder, takes both results and assembles the tree on a stack of open containers. Nulls
 * are matched between the passes by their order alone, so both handlers must see the same events.
 * Builder stops a document by throwing, and parse_yaml turns that and the parser's own exceptions
 * into failed results.
 */
#include "codec/yaml.hpp"

#include <algorithm>
#include <map>
#include <new>
#include <sstream>

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

namespace codec {
namespace {

Pos pos_of(const YAML::Mark& m) {
    return Pos{static_cast<uint32_t>(m.line + 1), static_cast<uint32_t>(m.column + 1)};
}

bool delimiter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}' || c == '#' ||
           c == ':';
}

std::string null_word_at(std::string_view src, size_t pos) {
    for (std::string_view w : {"~", "null", "Null", "NULL"}) {
        if (src.substr(pos).starts_with(w)) {
            size_t after = pos + w.size();
            // The word must end here: "null," yields "null", while "nullable" is no match. The end
            // of the text counts as an end too.
            if (after >= src.size() || delimiter(src[after])) return std::string(w);
        }
    }
    return {};
}

// First pass: the reader drops the text of a null scalar, and an empty
// value's mark points at the next token. Record every marked event so each
// null can be told apart: written "~"/"null", or empty.
class NullScan : public YAML::EventHandler {
public:
    // Only a view is kept, so the text must outlive the call to texts().
    explicit NullScan(std::string_view src) : src_(src) {}
    // Nodes the text itself writes (aliases counted once).
    size_t nodes() const { return events_.size(); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (size_t k = 0; k < events_.size(); ++k) {
            if (!events_[k].null) continue;
            size_t pos = events_[k].pos;
            // An empty value shares its offset with the event after it. In "a:\nnull: 1" the value
            // of a and the key null are both marked at offset 3; without this test the empty value
            // would take the key's text. The key's own event is followed by one at another offset,
            // so it yields "null".
            bool empty = k + 1 < events_.size() && events_[k + 1].pos == pos;
            out.push_back(empty ? std::string() : null_word_at(src_, pos));
        }
        return out;
    }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& m, YAML::anchor_t) override { note(m, true); }
    void OnAlias(const YAML::Mark& m, YAML::anchor_t) override { note(m, false); }
    void OnScalar(const YAML::Mark& m, const std::string&, YAML::anchor_t, const std::string&) override {
        note(m, false);
    }
    void OnSequenceStart(const YAML::Mark& m, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        note(m, false);
    }
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark& m, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        note(m, false);
    }
    void OnMapEnd() override {}

private:
    struct Ev {
        size_t pos;
        bool null;
    };
    void note(const YAML::Mark& m, bool null) { events_.push_back(Ev{static_cast<size_t>(m.pos), null}); }
    std::string_view src_;
    std::vector<Ev> events_;
};

// A document the builder refuses: too deep, or aliases that would copy
// more nodes than the budget (a few anchors aliased by each other grow
// exponentially). Thrown out of the event handler, caught by parse_yaml.
struct Refused {
    std::string message;
    YAML::Mark mark;
};

// Nodes that aliases may copy: a few times what the text writes, and never
// less than a small document needs.
constexpr size_t kAliasNodeFloor = 10'000;
// The floor decides up to 2,500 written nodes: 100 nodes allow 10,000 copies, 5,000 nodes allow
// 20,000.
constexpr size_t kAliasNodeFactor = 4;

// Opening a container pushes a frame, finished nodes go into the top frame through add(), and
// closing pops the frame and adds its node to the parent in the same way.
class Builder : public YAML::EventHandler {
public:
    Builder(std::vector<std::string> null_texts, size_t source_nodes)
        : null_texts_(std::move(null_texts)),
          alias_budget_(std::max(kAliasNodeFloor, kAliasNodeFactor * source_nodes)) {}

    Value root;
    bool have_root = false;

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        Value v;
        v.kind = Kind::Scalar;
        v.plain = true;
        // The n-th null event takes the n-th recorded text. When the list is shorter, the text
        // stays empty.
        if (next_null_ < null_texts_.size()) v.text = null_texts_[next_null_];
        ++next_null_;
        v.start = v.end = pos_of(mark);
        add(std::move(v), anchor, {});
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        auto it = anchors_.find(anchor);
        // An anchor is stored only when its node is complete, so an alias inside its own anchored
        // container finds nothing here and becomes a Null.
        if (it == anchors_.end()) {
            add(Value{}, 0, {});
            return;
        }
        const Shape shape = it->second.shape;
        // The copy would hang below the open containers: with 3 open and a height of 2 it reaches
        // depth 5.
        if (frames_.size() + shape.height > static_cast<size_t>(kMaxDepth))
            throw Refused{std::string(kRecursionLimit), mark};
        // Checked before the copy is made, so a refused alias costs nothing. alias_nodes_ never
        // exceeds the budget, hence the subtraction cannot wrap: with 9,990 of 10,000 used, 10
        // more nodes pass and 11 are refused.
        if (shape.nodes > alias_budget_ - alias_nodes_)
            throw Refused{fmt::format("aliases expand the document beyond {} nodes", alias_budget_), mark};
        alias_nodes_ += shape.nodes;
        Value v = it->second.value;
        // A copied scalar reports where the alias stands; a copied container keeps the positions
        // of the anchored original.
        if (v.kind == Kind::Scalar || v.kind == Kind::Null) v.start = v.end = pos_of(mark);
        add(std::move(v), 0, shape);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        Value v;
        v.kind = Kind::Scalar;
        // yaml-cpp passes "?" for a plain untagged scalar and "!" for a quoted one. Other tags are
        // kept for the field that reads the value.
        v.plain = tag == "?";
        if (tag != "?" && tag != "!") v.tag = tag;
        v.text = value;
        v.start = v.end = pos_of(mark);
        add(std::move(v), anchor, {});
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(Kind::Array, mark, anchor);
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(Kind::Object, mark, anchor);
    }
    void OnMapEnd() override { close(); }

private:
    // Size of a built node: its nodes, and how many containers deep it is.
    struct Shape {
        size_t nodes = 1;
        size_t height = 0;
    };
    struct Frame {
        Value node;
        YAML::anchor_t anchor = 0;
        bool have_key = false;
        Member pending;
        // A container counts itself, so it starts at one node and height 1. [a, [b]] ends with 4
        // nodes and height 2.
        Shape shape{1, 1};
    };
    struct Anchored {
        Value value;
        Shape shape;
    };

    std::vector<std::string> null_texts_;
    size_t next_null_ = 0;
    std::vector<Frame> frames_;
    std::map<YAML::anchor_t, Anchored> anchors_;
    size_t alias_budget_;
    size_t alias_nodes_ = 0;

    void open(Kind kind, const YAML::Mark& mark, YAML::anchor_t anchor) {
        // Tested before the push, so exactly kMaxDepth containers may be open at once.
        if (frames_.size() >= static_cast<size_t>(kMaxDepth)) throw Refused{std::string(kRecursionLimit), mark};
        Frame f;
        f.node.kind = kind;
        f.node.start = f.node.end = pos_of(mark);
        f.anchor = anchor;
        frames_.push_back(std::move(f));
    }

    void close() {
        Frame f = std::move(frames_.back());
        // Popped before add(), which must find the parent on top, or no frame at all when this was
        // the root.
        frames_.pop_back();
        add(std::move(f.node), f.anchor, f.shape);
    }

    void add(Value v, YAML::anchor_t anchor, Shape shape) {
        // Anchor 0 means none. The copy has to be taken before v is moved into the tree.
        if (anchor != 0) anchors_[anchor] = Anchored{v, shape};
        if (frames_.empty()) {
            root = std::move(v);
            have_root = true;
            return;
        }
        Frame& f = frames_.back();
        f.shape.nodes += shape.nodes;
        f.shape.height = std::max(f.shape.height, shape.height + 1);
        if (f.node.kind == Kind::Array) {
            f.node.items.push_back(std::move(v));
            return;
        }
        // Inside a mapping, nodes arrive as key, value, key, value; have_key tells which one this
        // is. A container used as a key is dropped and only its sort is noted in bad_key.
        if (!f.have_key) {
            f.pending = Member{};
            f.pending.key_pos = v.start;
            if (v.kind == Kind::Array) f.pending.bad_key = "sequence";
            else if (v.kind == Kind::Object) f.pending.bad_key = "map";
            else f.pending.key = v.text;
            f.have_key = true;
            return;
        }
        f.pending.value = std::move(v);
        // Appended without looking for the same key, so repeats survive in document order.
        f.node.members.push_back(std::move(f.pending));
        f.have_key = false;
    }
};

}  // namespace

Result<Value> parse_yaml(std::string_view text) {
    // Both streams and the view in NullScan read this one copy, which keeps the offsets of the
    // scan valid.
    std::string copy(text);
    try {
        std::vector<std::string> nulls;
        size_t source_nodes = 0;
        {
            std::istringstream scan_in(copy);
            YAML::Parser scan(scan_in);
            NullScan ns(copy);
            scan.HandleNextDocument(ns);
            // Taken before the scanner goes out of scope, as Builder needs them from its first
            // event on.
            nulls = ns.texts();
            source_nodes = ns.nodes();
        }
        std::istringstream in(copy);
        YAML::Parser parser(in);
        Builder b(std::move(nulls), source_nodes);
        if (!parser.HandleNextDocument(b) || !b.have_root) {
            Value empty;
            empty.kind = Kind::Scalar;
            empty.plain = true;
            empty.start = empty.end = Pos{1, 1};
            return empty;
        }
        // Looks for a second document only to refuse it; what this builder collects is discarded.
        // A syntax error met here still fails the whole parse.
        Builder rest({}, 0);
        if (parser.HandleNextDocument(rest))
            return fail("deserializing from YAML containing more than one document is not supported");
        // A member of a local is not moved implicitly, so without std::move the whole tree would
        // be copied.
        return std::move(b.root);
    } catch (const Refused& e) {
        return fail(e.message, pos_of(e.mark));
    } catch (const YAML::Exception& e) {
        return fail(e.msg, pos_of(e.mark));
    } catch (const std::bad_alloc&) {
        return fail(std::string(kOutOfMemory));
    }
}

}  // namespace codec
