// The extraction commands as the page calls them: the dispatcher reads the
// arguments, the body extracts against the loopback provider fakes, and the
// record comes back as the JSON answer.
#include <gtest/gtest.h>

#include <chrono>

#include "app/commands.hpp"
#include "codec/record.hpp"
#include "generation/page_fit.hpp"
#include "models/selection.hpp"
#include "support/dispatch.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_http.hpp"
#include "support/provider_streams.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace {

using namespace app;

using namespace std::chrono_literals;
using support::FakeReply;

std::expected<std::string, std::string> claude_key() { return std::string("sk-ant-dispatch-test"); }
std::expected<std::string, std::string> openai_key() { return std::string("sk-dispatch-test-0123456789"); }

class ExtractionDispatch : public support::TempHomeTest {
protected:
    void SetUp() override {
        clock.advance(1h);
        models::set_key_resolvers({&claude_key, &openai_key});
    }
    void TearDown() override { models::set_key_resolvers({}); }

    std::string call(const std::string& command, const std::string& args) {
        return support::answer_text(support::invoke(dispatch, command, args));
    }

    support::FakeHttpServer anthropic;
    support::FakeHttpServer openai;
    test_support::FakeClock clock;
    std::shared_ptr<AppState> state = [this] {
        auto s = std::make_shared<AppState>();
        s->app = std::make_shared<support::EndpointsApp>(http::Endpoints{anthropic.url(), openai.url(), "http://127.0.0.1:9"});
        return s;
    }();
    shell::Dispatcher dispatch = make_dispatcher(state);
};

std::string claude_reply(const std::string& text) {
    return R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-haiku-4-5","content":[)"
           R"({"type":"text","text":)" + codec::to_json(text) +
           R"(}],"stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})";
}

std::string openai_reply(const std::string& content) {
    return R"({"id":"c1","object":"chat.completion","created":1,"model":"gpt-5.4","choices":[{"index":0,)"
           R"("message":{"role":"assistant","content":)" + codec::to_json(content) +
           R"(},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})";
}

}  // namespace

TEST_F(ExtractionDispatch, ScreenshotAndTextBecomeRecords) {
    const std::string image = "data:image/png;base64," + util::base64_encode(std::string_view("\x89PNG\r\n\x1a\n"));
    anthropic.enqueue(FakeReply::json(200, claude_reply(R"({"problem_found":true,"title":"Two Sum","description":"d"})")));
    EXPECT_EQ(call("extract_problem", R"({"imageData":")" + image +
                                          R"(","model":"claude-sonnet-4-5","language":"English","mode":"coding"})"),
              R"(ok {"problem_found":true,"title":"Two Sum","description":"d","constraints":[],"examples":[],)"
              R"("test_cases":[],"missing_info":[],"inferred_parts":[]})");
    ASSERT_EQ(anthropic.request_count(), 1u);
    EXPECT_EQ(anthropic.requests()[0].path, "/v1/messages");

    clock.advance(2s);
    openai.enqueue(FakeReply::json(200, openai_reply(R"({"user_code":"x = 1"})")));
    EXPECT_EQ(call("extract_debug_from_text", R"({"text":"Traceback ...","model":"gpt-5.4","language":"English"})"),
              R"(ok {"title":null,"description":null,"constraints":[],"examples":[],"test_cases":[],)"
              R"("user_code":"x = 1","language":null,"error_messages":[],"failing_tests":[],"stack_trace":null,)"
              R"("context_notes":[],"missing_info":[],"inferred_parts":[]})");
    ASSERT_EQ(openai.request_count(), 1u);
    EXPECT_EQ(openai.requests()[0].path, "/v1/chat/completions");

    // failures answer one text: an argument error, then the shared rate limit
    EXPECT_EQ(call("extract_design_enhance", R"({"model":"gpt-5.4","language":"English"})"),
              "err invalid args `imageData` for command `extract_design_enhance`: command extract_design_enhance "
              "missing required key imageData");
    EXPECT_EQ(call("extract_problem_from_text", R"({"text":"t","model":"claude-sonnet-4-5","language":"English","mode":"coding"})"),
              "err Please wait 3 seconds before making another extraction request");
}

// The page is handed no more of an answer than it can show: a looping
// model's megabytes in one text come back cut to the reply's limit.
TEST_F(ExtractionDispatch, AGeneratedAnswerComesBackCutToWhatThePageShows) {
    const std::string code(3 * generation::kLongestReplyText, 'x');
    const std::string answer =
        R"({"type":"coding","code":")" + code +
        R"j(","complexity":{"time":"O(n)","time_explanation":"t","space":"O(1)","space_explanation":"s"},)j"
        R"j("edge_cases":[],"assumptions":[],"explanation":["one"]})j";
    std::vector<std::string> deltas;
    for (size_t at = 0; at < answer.size(); at += 64 * 1024) deltas.push_back(answer.substr(at, 64 * 1024));
    anthropic.enqueue(support::claude_reply(deltas));
    const std::string reply = call(
        "generate_solution",
        R"({"problem":{"problem_found":true,"title":"Two Sum","description":"D"},"mode":"coding","model":"claude-sonnet-4-5",)"
        R"("language":"English","programmingLanguage":"python","designLevel":"Mid","verbosity":"normal"})");
    ASSERT_TRUE(reply.starts_with(R"(ok {"type":"coding","code":")")) << reply.substr(0, 200);
    EXPECT_NE(reply.find(R"("code":")" + std::string(generation::kLongestReplyText, 'x') + R"(","complexity")"),
              std::string::npos);
    EXPECT_LT(reply.size(), generation::kLongestReplyText + 1000);
}
