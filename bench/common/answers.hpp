// The answers the stream benchmarks stream: a solution record around one
// big text field (the events around them come from the tests' provider
// streams).
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/provider_streams.hpp"

namespace bench {

// A coding solution whose code is `code`.
inline std::string coding_answer(std::string_view code) {
    return fmt::format(
        R"j({{"code":{},"complexity":{{"time":"O(n)","time_explanation":"one pass","space":"O(1)","space_explanation":"constant"}},"edge_cases":["empty"],"assumptions":[],"explanation":["sum"]}})j",
        support::json_string(code));
}

// A system design whose data model is `text`.
inline std::string design_answer(std::string_view text) {
    return fmt::format(
        R"({{"id":"d","title":"T","problem_statement":"p","functional_requirements":["f"],"data_model":{},"api_design":"a","high_level_diagram":"graph TD","detailed_diagram":"graph LR"}})",
        support::json_string(text));
}

// The first and the last OpenAI chunks (the last with the end marker).
inline std::string openai_head() {
    return support::openai_raw_chunk(R"([{"index":0,"delta":{"role":"assistant","content":""},"finish_reason":null}])");
}

inline std::string openai_tail() {
    return support::openai_raw_chunk(R"([{"index":0,"delta":{},"finish_reason":"stop"}])") + "data: [DONE]\n\n";
}

}  // namespace bench
