/*
 * Starts a warm-up task only when the two models' providers differ and a key resolves; the caller
 * gets its answer without waiting for the connection.
 */
#include "warmup/warmup.hpp"

#include "claude_client/warmup.hpp"
#include "models/selection.hpp"
#include "runtime/async.hpp"
#include "vexo_openai_client/client.hpp"

namespace warmup {

bool maybe_warmup_generation_connection(std::string_view extraction_model, std::string_view generation_model) {
    return maybe_warmup_generation_connection(extraction_model, generation_model, http::Endpoints::program());
}

bool maybe_warmup_generation_connection(std::string_view extraction_model, std::string_view generation_model,
                                        const http::Endpoints& endpoints) {
    const models::Provider provider = models::provider_of(generation_model);
    if (models::provider_of(extraction_model) == provider) return false;
    auto key = models::resolve_key(provider);
    if (!key) return false;
    // The key is moved into the coroutine, since the task can outlive this call. Every provider
    // other than Anthropic goes to the OpenAI client.
    if (provider == models::Provider::Anthropic)
        rt::spawn_task(claude_client::warmup_connection(std::move(*key), endpoints));
    else
        rt::spawn_task(vexo_openai_client::warmup_connection(std::move(*key), endpoints));
    // Says that a task was spawned, not that a connection was opened.
    return true;
}

}  // namespace warmup
