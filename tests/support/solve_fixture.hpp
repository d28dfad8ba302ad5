// A solve of "Two Sum" as the loopback providers play it, shared by the
// end-to-end solve test and the benchmarks: the account service's session
// (with provider keys), the extraction reply (Anthropic) and the streamed
// answer (OpenAI), and where the window shows its progress.
#pragma once

#include <string>
#include <vector>

#include "support/fake_service.hpp"
#include "support/provider_streams.hpp"
#include "support/test_app.hpp"

namespace support {

// Top right of the content box, inside the frame's glow: where the
// "Generating..." and "Solution Ready" badges sit in the 800 x 600 window.
inline constexpr Area kBadges{560, 40, 780, 100};

// GitHub Dark's info colour (the "Generating..." badge and the main view's
// hints) and success colour (the "Solution Ready" badge).
inline constexpr Rgb kInfo{0x58, 0xa6, 0xff};
inline constexpr Rgb kSuccess{0x3f, 0xb9, 0x50};

// The extraction model's reply: an Anthropic message with the problem record.
inline std::string extraction_reply() {
    const std::string problem =
        R"({"problem_found":true,"title":"Two Sum","description":"Find two numbers that add up to a target.",)"
        R"("constraints":["2 <= n"],"examples":[],"test_cases":[],"missing_info":[],"inferred_parts":[]})";
    return R"({"id":"msg_01","type":"message","role":"assistant","model":"claude-haiku-4-5","content":[)"
           R"({"type":"text","text":)" +
           json_string(problem) +
           R"(}],"stop_reason":"end_turn","usage":{"input_tokens":10,"output_tokens":20}})";
}

inline const std::string kTwoSumAnswer = R"json({
  "type": "coding",
  "code": "def two_sum(nums, target):\n    seen = {}\n    for i, n in enumerate(nums):\n        if target - n in seen:\n            return [seen[target - n], i]\n        seen[n] = i\n    return []",
  "complexity": {
    "time": "O(n)",
    "time_explanation": "One pass over the numbers.",
    "space": "O(n)",
    "space_explanation": "The map of seen numbers."
  },
  "explanation": [
    "Remember the index of every number seen so far.",
    "For each number, look up the complement that would reach the target."
  ],
  "edge_cases": ["No pair adds up to the target: an empty list."],
  "assumptions": ["Exactly one answer exists."]
})json";

// The text in pieces of about `n` characters.
inline std::vector<std::string> pieces(const std::string& text, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); i += n) out.push_back(text.substr(i, n));
    return out;
}

// Scripts `service` for sign-in and one solve: the session delivers both
// provider keys, coding problems are read by the catalogue's extraction
// model (Anthropic) with `extraction`, and the selected model (OpenAI)
// streams `answer`.
inline void script_solve(FakeService& service, FakeReply answer,
                         FakeReply extraction = FakeReply::json(200, extraction_reply())) {
    FakeService::Session session;
    session.provider_keys_json = R"({"openai_key":"sk-test-openai","claude_key":"sk-ant-test-claude"})";
    service.always("/api/session/start", FakeReply::json(200, FakeService::session_body(session)));
    service.always("/api/usage/problem-event", FakeReply::json(200, "{}"));
    service.on("/v1/messages", std::move(extraction));
    service.on("/v1/chat/completions", std::move(answer));
}

}  // namespace support
