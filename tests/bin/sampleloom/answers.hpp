// Model answers and provider replies shared by the sampleloom tests.
#pragma once

#include <string>
#include <string_view>

#include "support/provider_streams.hpp"

namespace sampleloom_test {

// The least a coding answer needs: code and complexity.
inline const std::string kCodingAnswer =
    R"j({"code":"print(1)","complexity":{"time":"O(1)","time_explanation":"t","space":"O(1)","space_explanation":"s"}})j";

// Every required field of a system-design answer, one list filled.
inline const std::string kDesignAnswer =
    R"({"id":"d","title":"D","problem_statement":"p","functional_requirements":["r1"],"data_model":"m",)"
    R"("api_design":"a","high_level_diagram":"graph TD","detailed_diagram":"graph LR"})";

// The answer streamed in three deltas by the provider the request went to.
inline support::FakeReply streamed_answer(std::string_view path, const std::string& answer) {
    const size_t third = answer.size() / 3;
    std::vector<std::string> deltas = {answer.substr(0, third), answer.substr(third, third),
                                       answer.substr(2 * third)};
    return path == "/v1/messages" ? support::claude_reply(deltas) : support::openai_reply(deltas);
}

}  // namespace sampleloom_test
