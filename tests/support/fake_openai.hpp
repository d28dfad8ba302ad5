// Bodies of the OpenAI Chat Completions API for the loopback fake server,
// and endpoints that point every client at a fake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/endpoints.hpp"
#include "support/fake_http.hpp"

namespace support {

// Every origin of the endpoints set to the server's URL.
http::Endpoints endpoints_at(const FakeHttpServer& server);

// A complete one-shot answer whose one choice says `content`.
std::string openai_completion_json(std::string_view content, std::string_view model = "gpt-4.1-nano");

// One streamed chunk with one choice (absent parts left out of the delta).
std::string openai_chunk_json(std::optional<std::string_view> content, std::optional<std::string_view> role = {},
                              std::optional<std::string_view> finish_reason = {});

// "data: <json>\n\n"
std::string sse_data(std::string_view json);

}  // namespace support
