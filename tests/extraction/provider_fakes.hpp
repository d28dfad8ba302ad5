// Shared set-up of the extraction worker and command tests: loopback
// Anthropic and OpenAI fakes, test keys behind the key-resolution hook, and
// the fake monotonic clock that drives the extraction rate limit.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "codec/json.hpp"
#include "codec/record.hpp"
#include "extraction/commands.hpp"
#include "http/endpoints.hpp"
#include "models/selection.hpp"
#include "runtime/async.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_http.hpp"
#include "util/base64.hpp"

namespace extraction_test {

using namespace std::chrono_literals;

inline const std::string kClaudeKey = "sk-ant-test-claude-key";
inline const std::string kOpenAiKey = "sk-test-openai-key-0123456789";

// The keys the resolvers answer; nothing: that provider has no key.
struct TestKeys {
    static inline std::mutex mutex;
    static inline std::optional<std::string> claude;
    static inline std::optional<std::string> openai;

    static void set(std::optional<std::string> c, std::optional<std::string> o) {
        std::lock_guard lock(mutex);
        claude = std::move(c);
        openai = std::move(o);
    }
    static std::expected<std::string, std::string> resolve_claude() {
        std::lock_guard lock(mutex);
        if (claude) return *claude;
        return std::unexpected(std::string("No Claude API key found (test)"));
    }
    static std::expected<std::string, std::string> resolve_openai() {
        std::lock_guard lock(mutex);
        if (openai) return *openai;
        return std::unexpected(std::string("No OpenAI API key found (test)"));
    }
};

// {"problem_found": true, "title": …, "description": …}
inline std::string problem_json(std::string_view title = "Two Sum") {
    return R"({"problem_found":true,"title":")" + std::string(title) +
           R"(","description":"Find two numbers that add up to a target.","constraints":["n >= 2"]})";
}

// A Messages reply with these text blocks.
inline std::string claude_reply(std::initializer_list<std::string_view> texts) {
    std::string content;
    for (std::string_view t : texts) {
        if (!content.empty()) content += ',';
        content += R"({"type":"text","text":)" + codec::to_json(std::string(t)) + "}";
    }
    return R"({"id":"msg_01","type":"message","role":"assistant","model":"claude-haiku-4-5","content":[)" + content +
           R"(],"stop_reason":"end_turn","usage":{"input_tokens":10,"output_tokens":20}})";
}
inline std::string claude_reply(std::string_view text) { return claude_reply({text}); }

// A chat-completion reply with one choice (or none).
inline std::string openai_reply(std::optional<std::string> content, std::string finish_reason = "stop",
                                std::optional<std::string> refusal = std::nullopt, bool no_choices = false) {
    std::string message = R"({"role":"assistant","content":)" +
                          (content ? codec::to_json(*content) : std::string("null")) + R"(,"refusal":)" +
                          (refusal ? codec::to_json(*refusal) : std::string("null")) + "}";
    std::string choices =
        no_choices ? "" : R"({"index":0,"message":)" + message + R"(,"finish_reason":")" + finish_reason + R"("})";
    return R"({"id":"chatcmpl-1","object":"chat.completion","created":1700000000,"model":"gpt-5.2","choices":[)" +
           choices + R"(],"usage":{"prompt_tokens":10,"completion_tokens":20,"total_tokens":30}})";
}

inline const std::string kImageBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "screenshot pixels";
inline std::string image_base64() { return util::base64_encode(kImageBytes); }
inline std::string image_data_url() { return "data:image/png;base64," + image_base64(); }

inline codec::Value body_of(const support::RecordedRequest& r) {
    auto v = codec::parse_json(r.body);
    EXPECT_TRUE(v.has_value()) << r.body;
    return v ? std::move(*v) : codec::Value{};
}

// The member at a path of keys and indexes; a null value when absent.
inline const codec::Value& at(const codec::Value& v, std::initializer_list<std::string_view> path) {
    static const codec::Value missing;
    const codec::Value* cur = &v;
    for (std::string_view step : path) {
        if (cur->is_array()) {
            size_t i = std::stoul(std::string(step));
            if (i >= cur->items.size()) return missing;
            cur = &cur->items[i];
        } else {
            cur = cur->find(step);
            if (!cur) return missing;
        }
    }
    return *cur;
}

class ProviderFakes : public ::testing::Test {
protected:
    void SetUp() override {
        clock.advance(1h);  // whatever earlier tests stamped lies far behind
        TestKeys::set(kClaudeKey, kOpenAiKey);
        models::set_key_resolvers({&TestKeys::resolve_claude, &TestKeys::resolve_openai});
        ep = {anthropic.url(), openai.url(), "http://127.0.0.1:9"};
    }
    void TearDown() override { models::set_key_resolvers({}); }

    // Moves past the rate-limit window of the previous extraction.
    void next_window() { clock.advance(2s); }

    support::FakeHttpServer anthropic;
    support::FakeHttpServer openai;
    test_support::FakeClock clock;
    http::Endpoints ep;  // both providers on their fakes
};

// The requests with this method (the extraction requests are POSTs; a
// warm-up sends a GET or a HEAD).
inline std::vector<support::RecordedRequest> with_method(const support::FakeHttpServer& server,
                                                         std::string_view method) {
    std::vector<support::RecordedRequest> out;
    for (auto& r : server.requests())
        if (r.method == method) out.push_back(r);
    return out;
}

template <class T>
T run(rt::Task<T> task) {
    return rt::block_on(std::move(task));
}

template <class R>
::testing::AssertionResult ok(const std::expected<R, std::string>& r) {
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.error();
}

template <class R>
std::string error_of(const std::expected<R, std::string>& r) {
    return r ? std::string("<success>") : r.error();
}

// The page's six commands, by the names the page calls them.
namespace page {
using extraction::ExtractionKind;
using extraction::Source;
inline constexpr auto extract_problem = &extraction::commands::extract<ExtractionKind::Problem, Source::Screenshot>;
inline constexpr auto extract_problem_from_text = &extraction::commands::extract<ExtractionKind::Problem, Source::Text>;
inline constexpr auto extract_debug = &extraction::commands::extract<ExtractionKind::Debug, Source::Screenshot>;
inline constexpr auto extract_debug_from_text = &extraction::commands::extract<ExtractionKind::Debug, Source::Text>;
inline constexpr auto extract_design_enhance =
    &extraction::commands::extract<ExtractionKind::DesignEnhance, Source::Screenshot>;
inline constexpr auto extract_design_enhance_from_text =
    &extraction::commands::extract<ExtractionKind::DesignEnhance, Source::Text>;
}  // namespace page

}  // namespace extraction_test
