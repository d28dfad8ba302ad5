#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "codec/json.hpp"
#include "codec/record.hpp"
#include "codec/toml.hpp"
#include "codec/yaml.hpp"
#include "support/codec_errors.hpp"

namespace {

struct Example {
    std::string input;
    std::string output;
    std::optional<std::string> explanation;
};

enum class Method { Auto, Process, Disabled };

struct Options {
    std::string theme = "Dark";
    uint8_t level = 7;
    float scale = 1.0f;
    std::optional<int32_t> x;
    Method method = Method::Auto;
    std::vector<Example> examples;
};

struct Root {
    Options options;
    std::string name;
    bool flag = false;
};

}  // namespace

template <>
struct codec::Describe<Example> {
    static constexpr std::string_view name = "Example";
    static auto fields() {
        return std::tuple{req("input", &Example::input), req("output", &Example::output),
                          opt("explanation", &Example::explanation).omit_absent()};
    }
};

template <>
struct codec::EnumNames<Method> {
    static constexpr std::string_view name = "Method";
    static constexpr std::array<std::pair<std::string_view, Method>, 3> values{
        {{"auto", Method::Auto}, {"process", Method::Process}, {"disabled", Method::Disabled}}};
};

template <>
struct codec::Describe<Options> {
    static constexpr std::string_view name = "Options";
    static auto fields() {
        return std::tuple{def("theme", &Options::theme).alias("oldTheme"), def("level", &Options::level),
                          def("scale", &Options::scale),  def("x", &Options::x),
                          def("method", &Options::method), def("examples", &Options::examples)};
    }
};

template <>
struct codec::Describe<Root> {
    static constexpr std::string_view name = "Root";
    static auto fields() {
        return std::tuple{req("options", &Root::options), req("name", &Root::name), def("flag", &Root::flag)};
    }
};

using support::json_error;
using support::value_error;

TEST(RecordReader, ErrorTable) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({})", "missing field `options` at line 1 column 2"},
        {R"({"options":{}})", "missing field `name` at line 1 column 14"},
        {R"({"options":{},"name":"a","name":"b"})", "duplicate field `name` at line 1 column 31"},
        {R"({"options":{"theme":"a","oldTheme":"b"},"name":""})", "duplicate field `theme` at line 1 column 34"},
        {R"({"options":{},"name":null})", "invalid type: null, expected a string at line 1 column 25"},
        {R"({"options":{},"name":1})", "invalid type: integer `1`, expected a string at line 1 column 22"},
        {R"({"options":{},"name":"","flag":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 37"},
        {R"({"options":{},"name":"","flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 32"},
        {R"({"options":{"level":300},"name":""})", "invalid value: integer `300`, expected u8 at line 1 column 23"},
        {R"({"options":{"level":-1},"name":""})", "invalid value: integer `-1`, expected u8 at line 1 column 22"},
        {R"({"options":{"level":1.5},"name":""})", "invalid type: floating point `1.5`, expected u8 at line 1 column 23"},
        {R"({"options":{"x":-2147483649},"name":""})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 27"},
        {R"({"options":{"method":"Process"},"name":""})",
         "unknown variant `Process`, expected one of `auto`, `process`, `disabled` at line 1 column 30"},
        {R"({"options":{"examples":{}},"name":""})", "invalid type: map, expected a sequence at line 1 column 24"},
        {R"({"options":{"examples":[["a"]]},"name":""})",
         "invalid length 1, expected struct Example with 3 elements at line 1 column 29"},
        {R"({"options":{"examples":[["a","b","c","d"]]},"name":""})", "trailing characters at line 1 column 38"},
        {R"({"options":{"examples":[{"input":"a"}]},"name":""})", "missing field `output` at line 1 column 37"},
        {R"("text")", "invalid type: string \"text\", expected struct Root at line 1 column 6"},
        {R"([])", "invalid length 0, expected struct Root with 3 elements at line 1 column 2"},
        {R"({"options":{},"name":""} extra)", "trailing characters at line 1 column 26"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_error<Root>(c.text), c.error) << c.text;
}

TEST(RecordReader, DefaultsAliasesAndUnknownKeys) {
    auto r = codec::from_json<Root>(
        R"({"unknown":{"deep":[1,2,{"x":null}]},"options":{"oldTheme":"Nord","scale":2,"x":null,"method":{"process":null}},"name":"n"})");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->options.theme, "Nord");
    EXPECT_EQ(r->options.level, 7);
    EXPECT_EQ(r->options.scale, 2.0f);
    EXPECT_FALSE(r->options.x);
    EXPECT_EQ(r->options.method, Method::Process);
    EXPECT_FALSE(r->flag);
    EXPECT_EQ(codec::to_json(*r),
              R"({"options":{"theme":"Nord","level":7,"scale":2.0,"x":null,"method":"process","examples":[]},"name":"n","flag":false})");
}

TEST(RecordReader, PositionalForm) {
    auto r = codec::from_json<Root>(R"([["T", 3, 0.5, -4, "disabled", [["i","o",null],["i2","o2","e"]]], "n"])");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->options.theme, "T");
    EXPECT_EQ(r->options.x, -4);
    ASSERT_EQ(r->options.examples.size(), 2u);
    EXPECT_FALSE(r->options.examples[0].explanation);
    EXPECT_EQ(r->options.examples[1].explanation, "e");
    EXPECT_TRUE(r->flag == false);
    // an absent explanation is left out, not written as null
    EXPECT_EQ(codec::to_json(r->options.examples[0]), R"({"input":"i","output":"o"})");
    EXPECT_EQ(codec::to_json(r->options.examples[1]), R"({"input":"i2","output":"o2","explanation":"e"})");
}

TEST(RecordReader, ValueModeHasNoPositionsAndLastKeyWins) {
    EXPECT_EQ(value_error<Root>(R"({"options":{},"name":null})"), "invalid type: null, expected a string");
    EXPECT_EQ(value_error<Root>(R"({"options":{},"name":"a","name":"b"})"), "<ok>");
    EXPECT_EQ(value_error<Root>(R"({"options":{"theme":"a","oldTheme":"b"},"name":""})"), "duplicate field `theme`");
    EXPECT_EQ(value_error<Root>(R"({"options":{"examples":[["a","b","c","d"]]},"name":""})"),
              "invalid length 4, expected fewer elements in array");
    auto v = codec::parse_json(R"({"options":{},"name":"a","name":"b"})");
    EXPECT_EQ(codec::from_value<Root>(*v)->name, "b");
}

TEST(YamlReader, RecordsFromYaml) {
    auto r = codec::from_yaml<Root>(
        "name: 42\noptions:\n  theme: ~\n  x:\n  level: 0x10\n  examples:\n    - input: a\n      output: 'b'\n      explanation: null\n");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->name, "42");
    EXPECT_EQ(r->options.theme, "~");
    EXPECT_FALSE(r->options.x);
    EXPECT_EQ(r->options.level, 16);
    EXPECT_FALSE(r->options.examples[0].explanation);

    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "missing field `options` at line 1 column 1"},
        {"# only a comment\n", "missing field `options` at line 1 column 1"},
        {"options: {}\nname: a\nname: b\n", "duplicate field `name` at line 1 column 1"},
        {"options:\n  examples: ~\nname: a\n", "options.examples: invalid type: unit value, expected a sequence at line 2 column 13"},
        {"options:\n  examples:\n    - input: a\nname: a\n", "options.examples[0]: missing field `output` at line 3 column 7"},
        {"options:\n  examples:\n    - [a, b]\nname: a\n", "options.examples[0]: invalid type: sequence, expected struct Example at line 3 column 7"},
        {"options: []\nname: a\n", "options: invalid type: sequence, expected struct Options at line 1 column 10"},
        {"options: {}\n[a]: 1\nname: a\n", "invalid type: sequence, expected field identifier at line 2 column 1"},
        {"options: {}\nname: a\n---\noptions: {}\n", "deserializing from YAML containing more than one document is not supported"},
        {"options: {}\nname: [a\n", "end of sequence flow not found at line 3 column 1"},
    };
    for (const auto& c : cases) {
        auto e = codec::from_yaml<Root>(c.text);
        EXPECT_EQ(e ? "<ok>" : e.error().display(), c.error) << c.text;
    }
}

TEST(YamlReader, NullWordsAndEmptyValues) {
    // An empty value followed by a key that is itself a null word.
    auto v = codec::parse_yaml("a:\nnull: ~\nb: null\nc: 'null'\n");
    ASSERT_TRUE(v) << v.error().display();
    ASSERT_EQ(v->members.size(), 4u);
    EXPECT_EQ(v->members[0].value.text, "");
    EXPECT_EQ(v->members[1].key, "null");
    EXPECT_EQ(v->members[1].value.text, "~");
    EXPECT_EQ(v->members[2].value.text, "null");
    EXPECT_FALSE(v->members[3].value.plain);
    // aliases read as the node they name, keys included
    auto a = codec::parse_yaml("k: &t name\n*t : v\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->members[1].key, "name");
}

TEST(TomlReader, RecordsFromToml) {
    auto r = codec::from_toml<Root>("name = \"n\"\n[options]\ntheme = \"x\"\nexamples = [[\"a\", \"b\", \"c\"], { input = \"d\", output = \"e\" }]\n");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->options.examples.size(), 2u);
    auto bad = codec::from_toml<Root>("name = \"n\"\n[options]\nexamples = [[\"a\"]]\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid length 1, expected struct Example with 3 elements");
    auto syntax = codec::from_toml<Root>("name = \n");
    ASSERT_FALSE(syntax);
    EXPECT_TRUE(syntax.error().pos.known());
}

namespace {

std::string repeat(std::string_view piece, int n, std::string_view sep = "") {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += sep;
        out += piece;
    }
    return out;
}

std::string read_error(codec::Result<codec::Value> r) { return r ? std::string("ok") : r.error().display(); }

}  // namespace

// The tree is walked recursively by the readers and the records: every
// entry point refuses nesting beyond the same limit, whatever writes it.
TEST(ReaderLimits, NestingBeyondTheLimitIsRefusedByEveryReader) {
    using Parse = codec::Result<codec::Value> (*)(std::string_view);
    struct Case {
        const char* name;
        Parse parse;
        std::string (*text)(int containers);
    };
    const Case cases[] = {
        {"json arrays", codec::parse_json, [](int n) { return repeat("[", n) + repeat("]", n); }},
        {"toml dotted key", codec::parse_toml, [](int n) { return repeat("a", n, ".") + " = 1\n"; }},
        {"toml table header", codec::parse_toml, [](int n) { return "[" + repeat("a", n - 1, ".") + "]\nx = 1\n"; }},
        {"toml arrays", codec::parse_toml, [](int n) { return "x = " + repeat("[", n - 1) + repeat("]", n - 1) + "\n"; }},
        {"yaml flow", codec::parse_yaml, [](int n) { return repeat("[", n) + repeat("]", n); }},
        {"yaml block", codec::parse_yaml,
         [](int n) {
             std::string t;
             for (int i = 0; i < n; ++i) t += std::string(i, ' ') + "k:\n";
             return t + std::string(n, ' ') + "v\n";
         }},
        {"yaml alias", codec::parse_yaml,
         [](int n) { return "a: &x " + repeat("[", n - 2) + repeat("]", n - 2) + "\nb: [*x]\n"; }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_error(c.parse(c.text(codec::kMaxDepth))), "ok") << c.name;
        EXPECT_TRUE(read_error(c.parse(c.text(codec::kMaxDepth + 1))).starts_with("recursion limit exceeded")) << c.name;
    }
    // keys of thousands of parts (the TOML library itself recurses on the
    // longest): refused, not a stack overflow
    for (int parts : {10'000, 200'000}) {
        EXPECT_EQ(read_error(codec::parse_toml("x = 'a.b'\n" + repeat("a", parts, ".") + " = 1\n")),
                  "recursion limit exceeded at line 2 column 257");
        EXPECT_EQ(read_error(codec::parse_toml("[" + repeat("'a'", parts, " . ") + "]\n")),
                  "recursion limit exceeded at line 1 column 770");
    }
    // dots inside strings, comments and numbers are no key parts
    const std::string dots = repeat("a.", 1000);
    const std::string doc = "# " + dots + "\na = \"" + dots + "\"\nb = '''\n" + dots + "'''\nc = 1.5\n" +
                            R"(d = """x\")" + dots + "\"\"\"\"\ne = '" + dots + "'\n";
    EXPECT_EQ(read_error(codec::parse_toml(doc)), "ok") << doc;
}

// Anchors aliased by each other grow exponentially: a few hundred bytes
// would expand to millions of nodes.
TEST(ReaderLimits, YamlAliasesExpandOnlyWithinABudget) {
    std::string bomb = "a: &a [" + repeat("x", 10, ", ") + "]\n";
    for (char level = 'b'; level <= 'e'; ++level)
        bomb += fmt::format("{0}: &{0} [{1}]\n", level, repeat(std::string("*") + char(level - 1), 10, ", "));
    ASSERT_LT(bomb.size(), 300u);
    auto refused = codec::parse_yaml(bomb);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "aliases expand the document beyond 10000 nodes");
    EXPECT_EQ(refused.error().pos.line, 4u);

    // Ordinary reuse stays readable: one anchor of 100 nodes aliased 90 times.
    std::string reuse = "base: &b {k: v, list: [" + repeat("1", 97, ", ") + "]}\nuses:\n";
    for (int i = 0; i < 90; ++i) reuse += "  - *b\n";
    auto kept = codec::parse_yaml(reuse);
    ASSERT_TRUE(kept) << kept.error().display();
    ASSERT_EQ(kept->find("uses")->items.size(), 90u);
    EXPECT_EQ(kept->find("uses")->items[89].find("list")->items.size(), 97u);
}

namespace {

// Reads `text` as YAML with little more memory than the process has now;
// exits 0 when the reader answered that it ran out.
[[noreturn]] void read_with_little_memory(const std::string& text) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_AS, &limit);
    auto r = codec::parse_yaml(text);
    std::_Exit(!r && r.error().message == "out of memory while reading the document" ? 0 : 1);
}

}  // namespace

// Memory that runs out while a document is read is an error of the reader,
// not the end of the process.
TEST(ReaderLimitsDeathTest, RunningOutOfMemoryIsAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string big = "[" + repeat("1", 1'000'000, ",") + "]";
    EXPECT_EXIT(read_with_little_memory(big), ::testing::ExitedWithCode(0), "");
}
