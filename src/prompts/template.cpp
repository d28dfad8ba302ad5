#include "prompts/template.hpp"

#include "codec/toml.hpp"
#include "codec/json.hpp"

template <>
struct codec::Describe<prompts::VariableDoc> {
    using T = prompts::VariableDoc;
    static constexpr std::string_view name = "VariableDoc";
    static auto fields() {
        return std::tuple{req("name", &T::name), req("description", &T::description), def("required", &T::required),
                          def("default", &T::default_value)};
    }
};

template <>
struct codec::Describe<prompts::PromptMeta> {
    using T = prompts::PromptMeta;
    static constexpr std::string_view name = "PromptMeta";
    static auto fields() {
        return std::tuple{req("name", &T::name), req("description", &T::description), req("variables", &T::variables)};
    }
};

template <>
struct codec::Describe<prompts::SystemPrompt> {
    static constexpr std::string_view name = "SystemPrompt";
    static auto fields() { return std::tuple{req("content", &prompts::SystemPrompt::content)}; }
};

template <>
struct codec::Describe<prompts::UserPrompt> {
    static constexpr std::string_view name = "UserPrompt";
    static auto fields() { return std::tuple{req("content", &prompts::UserPrompt::content)}; }
};

template <>
struct codec::Describe<prompts::PromptTemplate> {
    using T = prompts::PromptTemplate;
    static constexpr std::string_view name = "PromptTemplate";
    static auto fields() { return std::tuple{req("meta", &T::meta), req("system", &T::system), opt("user", &T::user)}; }
};

namespace prompts {

std::string PromptError::display() const {
    switch (kind) {
        case Kind::ParseError: return "Failed to parse prompt: " + payload;
        case Kind::MissingVariable: return "Missing required variable: " + payload;
        case Kind::NotFound: return "Prompt not found: " + payload;
    }
    return payload;
}

std::string PromptError::debug() const {
    const char* name = kind == Kind::ParseError ? "ParseError" : kind == Kind::MissingVariable ? "MissingVariable" : "NotFound";
    return std::string(name) + "(" + codec::debug_quote(payload) + ")";
}

std::expected<PromptTemplate, PromptError> PromptTemplate::from_toml(std::string_view text) {
    auto r = codec::from_toml<PromptTemplate>(text);
    if (!r) return std::unexpected(PromptError{PromptError::Kind::ParseError, r.error().display()});
    return std::move(*r);
}

namespace {

std::string placeholder(std::string_view name) {
    std::string p = "{{";
    p += name;
    p += "}}";
    return p;
}

// Length of the placeholder of `name` when `text` starts with it, else 0.
size_t placeholder_at(std::string_view text, std::string_view name) {
    const size_t len = name.size() + 4;
    if (text.size() < len || !text.starts_with("{{") || text.substr(2, name.size()) != name ||
        text.substr(name.size() + 2, 2) != "}}")
        return 0;
    return len;
}

}  // namespace

// One pass over the template's own text: each value is inserted once and
// never scanned again, so pasted text that holds "{{text}}" stays as
// written.
std::expected<std::string, PromptError> PromptTemplate::render_template(std::string_view text, const Vars& vars) const {
    for (const auto& var : meta.variables)
        if (var.required && !var.default_value && !vars.contains(var.name) &&
            text.find(placeholder(var.name)) != std::string_view::npos)
            return std::unexpected(PromptError{PromptError::Kind::MissingVariable, var.name});

    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t open = text.find("{{"); open != std::string_view::npos; open = text.find("{{", pos)) {
        const std::string_view at = text.substr(open);
        // A supplied value beats a declared default; the longest name wins.
        const std::string* value = nullptr;
        size_t len = 0;
        for (const auto& [key, v] : vars) {
            if (size_t n = placeholder_at(at, key); n > len) {
                value = &v;
                len = n;
            }
        }
        const bool supplied = value != nullptr;
        for (const auto& var : meta.variables) {
            if (supplied || !var.default_value) continue;
            if (size_t n = placeholder_at(at, var.name); n > len) {
                value = &*var.default_value;
                len = n;
            }
        }
        if (!value) {
            out.append(text.substr(pos, open + 1 - pos));
            pos = open + 1;
            continue;
        }
        out.append(text.substr(pos, open - pos));
        out += *value;
        pos = open + len;
    }
    out.append(text.substr(pos));
    return out;
}

Vars create_extraction_vars(std::string_view language, std::string_view schema) {
    return Vars{{"language", std::string(language)}, {"schema", std::string(schema)}};
}

Vars create_generation_vars(std::string_view language, std::string_view programming_language) {
    return Vars{{"language", std::string(language)}, {"programming_language", std::string(programming_language)}};
}

Vars create_design_generation_vars(std::string_view language, std::string_view level) {
    return Vars{{"language", std::string(language)},
                {"level", std::string(level)},
                {"level_instructions", std::string(level_instructions(level))}};
}

namespace {

constexpr std::string_view kJunior =
    "Junior (L3): A working system, simply explained.\n"
    "- functional_requirements: core behaviours only; skip edge cases (backstop: 3)\n"
    "- non_functional_requirements: basic quantification: one or two NFRs that shape the design (backstop: 2)\n"
    "- out_of_scope: obvious exclusions that show boundary awareness (backstop: 2)\n"
    "- capacity_estimation: skip unless a number directly drives a component choice (backstop: 1)\n"
    "- data_model: core domain entities only, no operational or audit entities; basic fields, no shard or partition keys\n"
    "- api_design: endpoints for core functionality only; no pagination, idempotency or versioning\n"
    "- architecture_walkthrough: simple data flow; name components without deep justification; terse\n"
    "- deep_dives: one shallow dive; state the chosen solution without exploring alternatives\n"
    "- reliability_operations: one soft entry: the most user-visible SLI with a simple mitigation\n"
    "- evolution_scaling: the nearest, most obvious scaling inflection point\n"
    "- high_level_diagram: 5-8 nodes — service boundaries and external actors only. No infrastructure.\n"
    "- detailed_diagram: the high-level diagram plus one or two additions from the deep dive (for example a cache or replica)\n"
    "\n"
    "The verbosity mode controls density and phrasing. These level instructions control depth and complexity.\n";

constexpr std::string_view kMid =
    "Mid (L4): A production-ready system with explicit trade-offs.\n"
    "- functional_requirements: requirements with measurable acceptance criteria (backstop: 4)\n"
    "- non_functional_requirements: quantified NFRs that each force a component choice: latency, availability, consistency (backstop: 4)\n"
    "- out_of_scope: name excluded features with brief reasoning (backstop: 3)\n"
    "- capacity_estimation: estimates that each justify a specific design decision (backstop: 2)\n"
    "- data_model: entities a user or external system interacts with (nouns from the functional requirements); fields that drive queries or sharding; no foreign-key annotations, no cosmetic fields\n"
    "- api_design: critical endpoints that exercise interesting data paths; mention pagination once; skip obvious CRUD\n"
    "- architecture_walkthrough: write path, read path, caching strategy, one reliability pattern; terse, one decision per bullet\n"
    "- deep_dives: bottlenecks unique to this system; at least one dive presents two options with an explicit trade-off (backstop: 2)\n"
    "- reliability_operations: write-path durability and the most latency-sensitive read path (backstop: 2)\n"
    "- evolution_scaling: the nearest scaling threshold that would change the architecture (backstop: 1)\n"
    "- high_level_diagram: 5-8 nodes — service boundaries and external actors only. No infrastructure.\n"
    "- detailed_diagram: expand the high-level diagram with caches, queues and replicas for discussed decisions; every added node traces to text\n"
    "\n"
    "The verbosity mode controls density and phrasing. These level instructions control depth and complexity.\n";

constexpr std::string_view kSenior =
    "Senior (L5): Deep bottleneck ownership; proactively names failure modes before being asked.\n"
    "- functional_requirements: include edge cases and consistency constraints (backstop: 5)\n"
    "- non_functional_requirements: include an explicit CAP position and consistency model (backstop: 5)\n"
    "- out_of_scope: each exclusion shows awareness of adjacent concerns (backstop: 4)\n"
    "- capacity_estimation: each estimate linked to a specific design decision (backstop: 3)\n"
    "- data_model: user-facing entities from the functional requirements; operational machinery (outbox, DLQ) belongs in walkthrough or deep-dive text; signal the partition key through field naming\n"
    "- api_design: one endpoint per distinct architectural problem; merge lifecycle stages unless they hit different services; state idempotency or versioning once\n"
    "- architecture_walkthrough: write path, read path, caching strategy, CAP trade-off; terse, one decision per bullet, related points compressed\n"
    "- deep_dives: bottlenecks unique to this system with quantified trade-offs and residual risk; two options per dive (backstop: 3)\n"
    "- reliability_operations: prioritise write durability, read latency, asynchronous freshness (backstop: 3)\n"
    "- evolution_scaling: different layers, nearest first (backstop: 2)\n"
    "- high_level_diagram: 5-8 nodes — service boundaries and external actors only. No infrastructure.\n"
    "- detailed_diagram: expand the high-level diagram with sharding, replication and queues for the deep-dive bottlenecks; show failure and fallback paths; every added node traces to text\n"
    "\n"
    "The verbosity mode controls density and phrasing. These level instructions control depth and complexity.\n";

constexpr std::string_view kStaff =
    "Staff (L6+): System evolution, cost awareness, and org-scale design.\n"
    "- functional_requirements: note extensibility and platform-level concerns (backstop: 5)\n"
    "- non_functional_requirements: include cost efficiency and compliance considerations (backstop: 5)\n"
    "- out_of_scope: strategic exclusions with reasoning about when they would be added (backstop: 5)\n"
    "- capacity_estimation: include cost implications and scaling inflection points (backstop: 3)\n"
    "- data_model: user, tenant and external-system entities from the functional requirements; operational machinery in walkthrough or deep-dive text; multi-tenancy fields only when explicitly required; schema-evolution strategy in a leading comment\n"
    "- api_design: endpoints where the contract itself is the design question; internal service endpoints only when the inter-service contract drives a bottleneck; state backward compatibility once\n"
    "- architecture_walkthrough: evolution path, Conway's Law, build-vs-buy; terse, one decision per bullet, related points compressed\n"
    "- deep_dives: unique bottlenecks with cost trade-offs, organisational impact and a 10x scaling path; skip generic solved problems (backstop: 4)\n"
    "- reliability_operations: SLI/SLO pairs with blast-radius analysis; cross-service cascade failure modes (backstop: 4)\n"
    "- evolution_scaling: different layers with cost and organisational implications, nearest first (backstop: 3)\n"
    "- high_level_diagram: 5-8 nodes — service boundaries and external actors only. No infrastructure.\n"
    "- detailed_diagram: distributed view (sharding, replication, queues, multi-region) but only for discussed decisions; every added node traces to text\n"
    "\n"
    "The verbosity mode controls density and phrasing. These level instructions control depth and complexity.\n";

}  // namespace

std::string_view level_instructions(std::string_view level) {
    if (level == "Junior") return kJunior;
    if (level == "Senior") return kSenior;
    if (level == "Staff") return kStaff;
    return kMid;
}

}  // namespace prompts
