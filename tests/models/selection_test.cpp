#include <gtest/gtest.h>

#include "models/catalogue.hpp"
#include "models/selection.hpp"

using models::Provider;

TEST(Selection, ProviderRuleLooksOnlyAtTheIdPrefix) {
    struct Case {
        const char* id;
        Provider p;
    } cases[] = {
        {"claude-opus-4-6", Provider::Anthropic}, {"claude-x", Provider::Anthropic}, {"Claude-3-opus", Provider::OpenAI},
        {"claude", Provider::OpenAI},            {"", Provider::OpenAI},          {"gpt-5.4", Provider::OpenAI},
    };
    for (const auto& c : cases) EXPECT_EQ(models::provider_of(c.id), c.p) << c.id;
}

TEST(Selection, RetryableErrors) {
    struct Case {
        const char* text;
        bool retry;
    } cases[] = {
        {"SERVICE UNAVAILABLE", true},
        {"Request TIMED OUT", true},
        {"Streaming error: connection lost", true},
        {"Streaming error: failed to parse chunk", false},
        {"Invalid API key", false},
        {"API error (status 401 Unauthorized): bad key", false},
        {"Model overloaded, try later", true},
        {"API error (status 5001)", true},
        {"HTTP 429 Too Many Requests", true},
        {"error sending request: dns error: failed to lookup address", true},
        {"tls handshake eof", true},
        {"status 404 Not Found", false},
        {"bro\xE2\x84\xAA" "en pipe", true},  // KELVIN SIGN lower-cases to k
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(models::is_retryable_error(c.text), c.retry) << c.text;
}

TEST(Selection, CatalogueLookups) {
    EXPECT_EQ(models::get_model_max_tokens("gpt-4.1-nano"), 16000u);
    EXPECT_EQ(models::get_model_max_tokens("not-a-model"), 32123u);
    EXPECT_EQ(models::get_fallback_model("gpt-5.4"), "claude-opus-4-6");
    EXPECT_EQ(models::get_fallback_model("not-a-model"), std::nullopt);
    models::ModelsConfig empty;
    EXPECT_EQ(models::get_model_max_tokens(empty, "gpt-5.4"), 32123u);
}

TEST(Selection, Migration) {
    EXPECT_EQ(models::migrate_model("gpt-4o"), "gpt-5.4");
    EXPECT_EQ(models::migrate_model("gpt-5-nano"), "gpt-4.1-nano");
    EXPECT_EQ(models::migrate_model("claude-sonnet-3-5-20241022"), "claude-sonnet-4-5");
    EXPECT_EQ(models::migrate_model("gpt-5.4"), std::nullopt);
    EXPECT_EQ(models::migrate_model("unknown"), std::nullopt);
    EXPECT_EQ(models::migrate_model("GPT-4O"), std::nullopt);
    // an id the loaded catalogue lists is never migrated
    models::ModelsConfig c;
    models::ModelDefinition listed;
    listed.id = "gpt-4o";
    c.models.push_back(listed);
    EXPECT_EQ(models::migrate_model(c, "gpt-4o"), std::nullopt);
}

namespace {
std::expected<std::string, std::string> claude_key() { return "sk-ant-test"; }
std::expected<std::string, std::string> no_key() { return std::unexpected(std::string("No OpenAI API key")); }
}  // namespace

TEST(Selection, KeyForModelFollowsTheProviderRule) {
    models::set_key_resolvers({claude_key, no_key});
    EXPECT_EQ(models::get_api_key_for_model("claude-haiku-4-5"), "sk-ant-test");
    EXPECT_EQ(models::get_api_key_for_model("gpt-5.4"), std::nullopt);
    models::set_key_resolvers({});
    EXPECT_EQ(models::get_api_key_for_model("claude-haiku-4-5"), std::nullopt);
}

TEST(Selection, ModelsCommandAnswer) {
    std::string json = models::get_models_config_command();
    EXPECT_EQ(json.rfind(R"({"models":[{"id":"gpt-5.4","provider":"openai","display_name":"GPT-5.4","description":"Highest quality, fast streaming","tags":"🎯9 · 🚀7","icons":["target","code","building"]},)", 0), 0u) << json;
    EXPECT_NE(json.find(R"(],"default_model":"gpt-5.4","valid_model_ids":["gpt-5.4","gpt-5.2","gpt-4.1-nano","claude-opus-4-6","claude-sonnet-4-5","claude-haiku-4-5"]})"), std::string::npos) << json;
    // a model without tags is answered with null
    auto c = models::parse_models_yaml(
        "schema_version: 1\ndefaults:\n  coding_mode: {primary: a, fallback: x}\n  system_design_mode: {primary: a, fallback: x}\n"
        "models:\n  - {id: a, provider: openai, display_name: A, description: d}\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(models::models_response_json(*c),
              R"({"models":[{"id":"a","provider":"openai","display_name":"A","description":"d","tags":null,"icons":[]}],"default_model":"a","valid_model_ids":["a"]})");
}
