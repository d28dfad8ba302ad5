// The sixteen compiled-in templates: each loads, declares what its callers
// rely on, and renders with exactly the variables its callers pass.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "prompts/template.hpp"
#include "prompts/templates.hpp"

namespace {

using prompts::LazyTemplate;
using prompts::Vars;

// The expected form of one declared variable. The helpers below fill it by position, so the member
// order has to match their initializers.
struct Decl {
    std::string name;
    bool required;
    // nullopt and "" mean different things here: schema() has no default at all, while
    // level_instructions() has an empty one. The comparison with the parsed metadata keeps them
    // apart.
    std::optional<std::string> default_value;
    std::string description;
};

using Counts = std::map<std::string, int>;

// One row of the table that drives the parameterized tests. An empty Counts in `user` says that
// the section exists but holds no placeholders, as in the image extraction rows; nullopt says that
// there is no section.
struct Case {
    // A pointer, because one test compares the address of the parsed template and so needs the
    // shared static object itself.
    const LazyTemplate* tmpl;
    std::string path;
    std::string name;
    std::string description;
    std::vector<Decl> variables;
    Counts system;               // placeholders and their counts in the system text
    std::optional<Counts> user;  // none: the template has no user section
    Vars vars;                   // what the callers pass
};

// The record outlines the debug and design-enhance extraction workers pass
// as `schema`.
const std::string kDebugSketch =
    R"({"title": string?, "description": string?, "constraints": string[], "examples": [{"input": string, "output": string, "explanation": string?}], "test_cases": [{"input": string, "expected_output": string}], "user_code": string?, "language": string?, "error_messages": string[], "failing_tests": [{"input": string, "expected": string, "actual": string, "explanation": string?}], "stack_trace": string?, "context_notes": string[], "missing_info": string[], "inferred_parts": string[]})";
const std::string kEnhanceSketch =
    R"({"title": string?, "description": string?, "constraints": string[], "current_diagram": string?, "diagram_format": string?, "visible_components": string[], "interviewer_feedback": string[], "unmet_requirements": [{"requirement": string, "current_state": string, "expected_state": string, "suggested_fix": string?}], "discussion_notes": string[], "new_requirements": string[], "missing_info": string[], "inferred_parts": string[]})";
// Has a line break and single braces, but no double braces, so it cannot be taken for a leftover
// placeholder after rendering.
const std::string kPasted = "PASTED-TEXT-MARKER\nline two {with braces}";

const std::string kExtractLanguage = "Language for AI responses (e.g., English, Spanish)";
const std::string kExplainLanguage = "Language for explanations (e.g., English, Spanish)";
const std::string kSchema = "JSON schema for structured output (auto-injected)";

// The description is a parameter because the templates word it differently; the name, the default
// and the optional flag are the same in each row that uses it.
Decl language(const std::string& description) { return {"language", false, "English", description}; }
Decl schema() { return {"schema", true, std::nullopt, kSchema}; }
Decl text(const std::string& description) { return {"text", true, std::nullopt, description}; }
Decl programming_language() {
    return {"programming_language", false, "Python",
            "Preferred programming language for code (e.g., Python, JavaScript)"};
}
Decl level() { return {"level", false, "Mid", "Seniority level (Junior/Mid/Senior/Staff) affecting solution depth"}; }
Decl level_instructions() {
    return {"level_instructions", false, "",
            "Field-by-field output guidance for the selected level (injected at runtime)"};
}

// "Deutsch" here, and "Rust" and "Staff" below, differ from the declared defaults "English",
// "Python" and "Mid".
Vars extraction(const std::string& sketch) { return prompts::create_extraction_vars("Deutsch", sketch); }
// Adds the pasted text to what the builder returns, as the builder itself takes only the language
// and the schema.
Vars extraction_text(const std::string& sketch) {
    Vars v = extraction(sketch);
    v["text"] = kPasted;
    return v;
}
Vars generation() { return prompts::create_generation_vars("Deutsch", "Rust"); }
Vars design() { return prompts::create_design_generation_vars("Deutsch", "Staff"); }

// Mermaid writes a hexagon node as a label in double braces, which looks just like a placeholder.
// These labels are undeclared, so rendering has to leave them alone, yet the scan below still
// counts them.
const Counts kHexagons = {{"Kafka", 1}, {"Label", 1}, {"Dead Letter Queue", 1}};
// Works on its own copy and merges the labels in. A name already present would keep its count,
// since insert does not overwrite. For design/enhance.toml, "language" and "level" grow to five
// entries.
Counts with_hexagons(Counts c) {
    c.insert(kHexagons.begin(), kHexagons.end());
    return c;
}

// The rows state each template's expected content independently of the parsed result. Variables
// are compared by index, so they must be listed in the order in which the template declares them.
std::vector<Case> cases() {
    const std::string text_problem = "The text to extract the problem from (auto-injected)";
    // A row may pass more than its template declares: coding/extract_image.toml gets an empty
    // schema from the builder although it declares only "language", and the extra entry must do no
    // harm. design/generate_explanatory.toml is the one row that expects a variable twice, with
    // "level" at 2.
    return {
        {&prompts::CODING_EXTRACT_IMAGE, "coding/extract_image.toml", "Coding Problem Extraction (Image)",
         "Extracts structured coding problem data from a screenshot", {language(kExtractLanguage)},
         {{"language", 1}}, Counts{}, extraction("")},
        {&prompts::CODING_EXTRACT_TEXT, "coding/extract_text.toml", "Coding Problem Extraction (Text)",
         "Extracts structured coding problem data from clipboard text",
         {language(kExtractLanguage), text(text_problem)}, {{"language", 1}}, Counts{{"text", 1}},
         extraction_text("")},
        {&prompts::CODING_DEBUG_EXTRACT_IMAGE, "coding/debug_extract_image.toml", "Debug Context Extraction (Image)",
         "Extracts user's code, errors, and failing tests from a debug screenshot",
         {language(kExtractLanguage), schema()}, {{"language", 1}, {"schema", 1}}, Counts{}, extraction(kDebugSketch)},
        {&prompts::CODING_DEBUG_EXTRACT_TEXT, "coding/debug_extract_text.toml", "Debug Context Extraction (Text)",
         "Extracts user's code, errors, and failing tests from clipboard text",
         {language(kExtractLanguage), schema(), text("The text to extract debug context from (auto-injected)")},
         {{"language", 1}, {"schema", 1}}, Counts{{"text", 1}}, extraction_text(kDebugSketch)},
        {&prompts::CODING_GENERATE, "coding/generate.toml", "Coding Solution Generation",
         "Generates a complete coding solution with documentation and analysis",
         {language(kExplainLanguage), programming_language()}, {{"language", 1}, {"programming_language", 1}},
         std::nullopt, generation()},
        {&prompts::CODING_GENERATE_CLEAN, "coding/generate_clean.toml", "Coding Solution Generation — Clean",
         "Generates a minimal coding solution with no comments or docstrings; code + complexity only",
         {language(kExplainLanguage), programming_language()}, {{"language", 1}, {"programming_language", 1}},
         std::nullopt, generation()},
        {&prompts::CODING_GENERATE_EXPLANATORY, "coding/generate_explanatory.toml",
         "Coding Solution Generation — Explanatory",
         "Generates a detailed coding solution with comprehensive docstrings and up to 8 explanation bullets",
         {language(kExplainLanguage), programming_language()}, {{"language", 1}, {"programming_language", 1}},
         std::nullopt, generation()},
        {&prompts::CODING_DEBUG, "coding/debug.toml", "Coding Solution Debug/Improve",
         "Debugs and improves an existing coding solution based on error context",
         {language(kExplainLanguage), programming_language()}, {{"language", 1}, {"programming_language", 1}},
         std::nullopt, generation()},
        {&prompts::DESIGN_EXTRACT_IMAGE, "design/extract_image.toml", "System Design Problem Extraction (Image)",
         "Extracts structured system design problem data from a screenshot", {language("Language for AI responses")},
         {{"language", 1}}, Counts{}, extraction("")},
        {&prompts::DESIGN_EXTRACT_TEXT, "design/extract_text.toml", "System Design Problem Extraction (Text)",
         "Extracts structured system design problem data from clipboard text",
         {language("Language for AI responses"), text(text_problem)}, {{"language", 1}}, Counts{{"text", 1}},
         extraction_text("")},
        {&prompts::DESIGN_ENHANCE_EXTRACT_IMAGE, "design/enhance_extract_image.toml",
         "Design Enhancement Extraction (Image)",
         "Extracts current design state, interviewer feedback, and enhancement requirements from a screenshot",
         {language(kExtractLanguage), schema()}, {{"language", 1}, {"schema", 1}}, Counts{},
         extraction(kEnhanceSketch)},
        {&prompts::DESIGN_ENHANCE_EXTRACT_TEXT, "design/enhance_extract_text.toml",
         "Design Enhancement Extraction (Text)",
         "Extracts current design state, interviewer feedback, and enhancement requirements from clipboard text",
         {language(kExtractLanguage), schema(), text("The text to extract enhancement context from (auto-injected)")},
         {{"language", 1}, {"schema", 1}}, Counts{{"text", 1}}, extraction_text(kEnhanceSketch)},
        {&prompts::DESIGN_GENERATE, "design/generate.toml", "System Design Solution Generation",
         "Generates a complete system design with architecture diagram and documentation",
         {language(kExplainLanguage), level(), level_instructions()},
         with_hexagons({{"language", 1}, {"level", 1}, {"level_instructions", 1}}), std::nullopt, design()},
        {&prompts::DESIGN_GENERATE_CONCISE, "design/generate_concise.toml",
         "System Design Solution Generation — Concise",
         "Generates a concise system design with ≤3 bullet points per array section; diagrams unchanged",
         {language(kExplainLanguage), level(), level_instructions()},
         with_hexagons({{"language", 1}, {"level", 1}, {"level_instructions", 1}}), std::nullopt, design()},
        {&prompts::DESIGN_GENERATE_EXPLANATORY, "design/generate_explanatory.toml",
         "System Design Solution Generation — Explanatory",
         "Generates a detailed system design with ≤8 items per array section and explanatory code comments",
         {language(kExplainLanguage), level(), level_instructions()},
         with_hexagons({{"language", 1}, {"level", 2}, {"level_instructions", 1}}), std::nullopt, design()},
        {&prompts::DESIGN_ENHANCE, "design/enhance.toml", "System Design Enhancement",
         "Enhances and refines an existing system design based on new context", {language(kExplainLanguage), level()},
         with_hexagons({{"language", 1}, {"level", 1}}), std::nullopt, design()},
    };
}

// Counts matches that do not overlap, because the search resumes after the whole needle: "aa" is
// found twice in "aaaa".
int occurrences(std::string_view hay, std::string_view needle) {
    // An empty needle matches at any position and would never move the search forward, so the loop
    // would not end.
    if (needle.empty()) return 0;
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string_view::npos; pos = hay.find(needle, pos + needle.size())) ++n;
    return n;
}

std::string ph(std::string_view name) { return "{{" + std::string(name) + "}}"; }

// Every `{{...}}` in the text, with its count.
Counts placeholders(std::string_view text) {
    Counts found;
    // The search resumes just behind the opening braces, not behind the closing ones. A rejected
    // span therefore cannot hide a real placeholder inside it: in "{{", line break, "{{x}}", the
    // first opening is rejected and the second still counts x.
    for (size_t pos = text.find("{{"); pos != std::string_view::npos; pos = text.find("{{", pos + 2)) {
        size_t end = text.find("}}", pos + 2);
        // With no closing braces after this opening, no later opening can have them either.
        if (end == std::string_view::npos) break;
        // Cuts out the name without its braces: for "{{abc}}" at position 0, end is 5 and the
        // length is 5 - 0 - 2 = 3.
        std::string_view inner = text.substr(pos + 2, end - pos - 2);
        // A line break or a nested brace means this was not one placeholder.
        if (inner.find_first_of("\n{}") == std::string_view::npos) ++found[std::string(inner)];
    }
    return found;
}

// Binary mode keeps line ends as they are on disk, since the result is compared byte for byte. A
// file that cannot be opened yields an empty string, which then shows up as a difference from the
// compiled-in text.
std::string read_source(const std::string& rel) {
    std::ifstream in(std::string(TALLOWMERE_SOURCE_DIR) + "/prompts/" + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// gtest finds this overload through the namespace of Case and prints the path as the parameter's
// value in its output.
void PrintTo(const Case& c, std::ostream* os) { *os << c.path; }

// Holds no state of its own; the row comes from GetParam().
class TemplateSet : public ::testing::TestWithParam<Case> {};

TEST_P(TemplateSet, LoadsFromCompiledInCopyOfItsFile) {
    const Case& c = GetParam();
    EXPECT_EQ(c.tmpl->path(), c.path);
    EXPECT_EQ(c.tmpl->text(), read_source(c.path)) << "compiled-in copy differs from the file";
    // Parses the same text a second time, outside the lazy object, to have something to compare
    // its result with.
    auto direct = prompts::PromptTemplate::from_toml(c.tmpl->text());
    ASSERT_TRUE(direct.has_value()) << direct.error().display();
    EXPECT_EQ(c.tmpl->get().system.content, direct->system.content);
    // The first star reaches the LazyTemplate and the second calls its own operator. Equal
    // addresses show that get(), operator* and operator-> all hand out the same object and not
    // copies.
    EXPECT_EQ(&c.tmpl->get(), &**c.tmpl) << "one parsed template per static";
    EXPECT_EQ(&c.tmpl->get(), c.tmpl->operator->());
}

TEST_P(TemplateSet, MetadataAndDeclarations) {
    const Case& c = GetParam();
    const auto& meta = c.tmpl->get().meta;
    EXPECT_EQ(meta.name, c.name);
    EXPECT_EQ(meta.description, c.description);
    // Fatal, because the loop indexes both lists with the same i.
    ASSERT_EQ(meta.variables.size(), c.variables.size());
    for (size_t i = 0; i < c.variables.size(); ++i) {
        // Adds the variable's name to the failures inside the loop, which would otherwise show
        // only an index expression.
        SCOPED_TRACE(c.variables[i].name);
        EXPECT_EQ(meta.variables[i].name, c.variables[i].name);
        EXPECT_EQ(meta.variables[i].required, c.variables[i].required);
        EXPECT_EQ(meta.variables[i].default_value, c.variables[i].default_value);
        EXPECT_EQ(meta.variables[i].description, c.variables[i].description);
    }
}

TEST_P(TemplateSet, PlaceholdersAndUserSection) {
    const Case& c = GetParam();
    const auto& t = c.tmpl->get();
    // Whole maps are compared, so an unexpected placeholder fails the test just as a missing or
    // repeated one does.
    EXPECT_EQ(placeholders(t.system.content), c.system) << "system text";
    // Fatal, so that both optionals are known to be set when the branch below reads them.
    ASSERT_EQ(t.user.has_value(), c.user.has_value());
    if (c.user) {
        EXPECT_EQ(placeholders(t.user->content), *c.user) << "user text";
    }
}

// Renders twice: once with the real values, to see that no declared placeholder is left, and once
// with markers, to count where each variable went.
TEST_P(TemplateSet, RendersWithWhatItsCallersPass) {
    const Case& c = GetParam();
    const auto& t = c.tmpl->get();
    // Pairs each raw text with its expected counts. The text is copied, while the counts are
    // pointed to inside the test parameter, which lives longer than this list.
    std::vector<std::pair<std::string, const Counts*>> sections = {{t.system.content, &c.system}};
    // Reads the row's counts once the template turns out to have a user section, so a row must
    // give `user` whenever its template has one.
    if (t.user) sections.emplace_back(t.user->content, &*c.user);
    for (const auto& [raw, counts] : sections) {
        auto rendered = t.render_template(raw, c.vars);
        ASSERT_TRUE(rendered.has_value()) << rendered.error().display();
        // Declared names only. Hexagon labels are expected to remain and are checked separately
        // below.
        for (const auto& decl : t.meta.variables) EXPECT_EQ(occurrences(*rendered, ph(decl.name)), 0) << decl.name;
        // Each supplied variable lands once per placeholder (markers in
        // place of the values, which may contain one another).
        Vars markers;
        // Counting the values themselves would mislead: "Staff" is the level, but it also begins
        // the text of level_instructions. A marker such as <<level>> appears only where that
        // variable was inserted.
        for (const auto& [name, value] : c.vars) markers[name] = "<<" + name + ">>";
        auto marked = t.render_template(raw, markers);
        ASSERT_TRUE(marked.has_value());
        for (const auto& [name, marker] : markers) {
            auto it = counts->find(name);
            // A variable that is passed but not used in this section is expected 0 times, such as
            // "text" in a system text.
            EXPECT_EQ(occurrences(*marked, marker), it == counts->end() ? 0 : it->second) << name;
        }
        // Mermaid hexagon nodes are no variables and pass through.
        for (const auto& [name, n] : kHexagons)
            EXPECT_EQ(occurrences(*rendered, ph(name)), occurrences(raw, ph(name))) << name;
    }
}

// Drops one required variable at a time and keeps the others, so the error can only be about the
// one removed. Rows without required variables, such as coding/generate.toml, pass without
// rendering anything.
TEST_P(TemplateSet, EachRequiredVariableIsEnforced) {
    const Case& c = GetParam();
    const auto& t = c.tmpl->get();
    for (const auto& decl : c.variables) {
        if (!decl.required) continue;
        Vars without = c.vars;
        without.erase(decl.name);
        // Picks the section that uses the variable, because a missing one is reported only there.
        // In coding/debug_extract_text.toml, "schema" sits in the system text and "text" in the
        // user text. A required variable outside the system text must therefore belong to an
        // existing user section.
        const std::string& raw = c.system.count(decl.name) ? t.system.content : t.user->content;
        auto r = t.render_template(raw, without);
        ASSERT_FALSE(r.has_value()) << decl.name;
        EXPECT_EQ(r.error().kind, prompts::PromptError::Kind::MissingVariable);
        // The payload is the bare variable name, without the message around it.
        EXPECT_EQ(r.error().payload, decl.name);
    }
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique.
// Dropping the five characters of ".toml" and replacing the slash turns
// "coding/extract_image.toml" into "coding_extract_image". Each path must therefore end in that
// extension.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string n = info.param.path.substr(0, info.param.path.size() - 5);
    for (char& ch : n)
        if (ch == '/') ch = '_';
    return n;
}

// Sixteen rows and five parameterized tests give 80 test runs.
INSTANTIATE_TEST_SUITE_P(All, TemplateSet, ::testing::ValuesIn(cases()), case_name);

// Interview problems about template engines hold text in double braces: the
// pasted text reaches the model as written, whatever names it uses.
TEST(TemplateSetText, PastedPlaceholdersStayAsWritten) {
    // Uses the names of three variables that are also supplied below, so a second replacement pass
    // over inserted text would alter it.
    const std::string pasted = "Write a renderer: {{text}}, {{schema}} and {{language}} are inputs.";
    for (const auto* lazy : {&prompts::CODING_EXTRACT_TEXT, &prompts::CODING_DEBUG_EXTRACT_TEXT,
                             &prompts::DESIGN_EXTRACT_TEXT, &prompts::DESIGN_ENHANCE_EXTRACT_TEXT}) {
        const auto& t = lazy->get();
        Vars vars = prompts::create_extraction_vars("German", "{\"title\": string?}");
        vars["text"] = pasted;
        ASSERT_TRUE(t.user) << t.meta.name;
        auto user = t.render_template(t.user->content, vars);
        ASSERT_TRUE(user) << t.meta.name << ": " << user.error().display();
        // Exactly one hit means that the pasted text arrived whole and was not inserted twice.
        EXPECT_EQ(occurrences(*user, pasted), 1) << t.meta.name;
        auto system = t.render_template(t.system.content, vars);
        ASSERT_TRUE(system) << t.meta.name << ": " << system.error().display();
    }
}

TEST(TemplateSetText, ProblemExtractionKeepsTheNoProblemLine) {
    // A complete JSON object on one line, with its double quotes unescaped, as the model has to
    // see it.
    const std::string line =
        R"({"problem_found":false,"title":"","description":"","constraints":[],"examples":[],"test_cases":[],"missing_info":[],"inferred_parts":[]})";
    for (const LazyTemplate* t : {&prompts::CODING_EXTRACT_IMAGE, &prompts::CODING_EXTRACT_TEXT,
                                  &prompts::DESIGN_EXTRACT_IMAGE, &prompts::DESIGN_EXTRACT_TEXT}) {
        auto rendered = t->get().render_template(t->get().system.content, prompts::create_extraction_vars("English", ""));
        ASSERT_TRUE(rendered.has_value()) << t->path();
        // The line breaks on both sides require the object to stand alone on its line. The search
        // runs on the rendered text, so it also shows that rendering leaves single braces alone.
        EXPECT_NE(rendered->find("\n" + line + "\n"), std::string::npos) << t->path();
    }
}

TEST(TemplateSetText, DesignSkeletonsShowEscapedLineBreaks) {
    // The diagrams in the JSON skeleton must reach the model as backslash-n,
    // not as real line breaks (the TOML file doubles the backslash).
    for (const LazyTemplate* t : {&prompts::DESIGN_GENERATE, &prompts::DESIGN_GENERATE_CONCISE,
                                  &prompts::DESIGN_GENERATE_EXPLANATORY, &prompts::DESIGN_ENHANCE}) {
        const std::string& s = t->get().system.content;
        // The needle is a raw literal, so each \n in it is a backslash and an n. Real line breaks
        // in the template would not match.
        EXPECT_NE(s.find(R"("high_level_diagram": "```mermaid\nflowchart LR\n)"), std::string::npos) << t->path();
        // The needle is two backslashes in a row, looked for in the whole system text and not just
        // in the diagrams.
        EXPECT_EQ(s.find("\\\\"), std::string::npos) << t->path() << ": doubled backslash reached the text";
    }
}

// The inserted instructions span many lines, so the placeholder needs a line to itself, directly
// below the heading and its blank line. design/enhance.toml is left out because it declares no
// level_instructions.
TEST(TemplateSetText, LevelInstructionsStandAloneUnderTheirHeading) {
    for (const LazyTemplate* t : {&prompts::DESIGN_GENERATE, &prompts::DESIGN_GENERATE_CONCISE,
                                  &prompts::DESIGN_GENERATE_EXPLANATORY}) {
        EXPECT_NE(t->get().system.content.find("LEVEL EXPECTATIONS — shapes ALL output fields:\n\n{{level_instructions}}\n"),
                  std::string::npos)
            << t->path();
    }
}

TEST(LazyTemplate, ConcurrentFirstReadsShareOneParse) {
    // Static storage keeps the text valid for as long as the static template built from it.
    static constexpr std::string_view text = R"(
[meta]
name = "t"
description = "d"
variables = []
[system]
content = "s"
)";
    static const LazyTemplate lazy{"coding/t.toml", text};
    // Sized before the threads start. Each thread writes only its own slot and the vector never
    // reallocates, so no lock is needed.
    std::vector<const prompts::PromptTemplate*> seen(8);
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run; seen
    // outlives them through the joins below.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &lazy.get(); });
    // Joining makes the writes to seen visible here, so reading must wait until each thread is
    // joined.
    for (auto& th : threads) th.join();
    // A second parse into another object would give some thread a different address.
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->system.content, "s");
}

TEST(LazyTemplateDeathTest, TextThatDoesNotParseStopsTheProcess) {
    // The threadsafe style starts the test binary afresh for the child instead of only forking,
    // which matters in a program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Valid TOML, but it has no description and no [system] table, so it fails as a prompt and not
    // as a document.
    static constexpr std::string_view text = "[meta]\nname = \"t\"\n";
    // Building the object must not parse yet: this line runs outside EXPECT_DEATH, and a failure
    // here would end the test program itself.
    static const LazyTemplate broken{"design/broken.toml", text};
    // The pattern is matched against the child's error output. It wants the template's path and
    // the debug form of the error, up to the opening quote of its payload, and leaves the reason
    // open.
    EXPECT_DEATH(broken.get(), R"(Failed to parse design/broken\.toml: ParseError\(")");
}

}  // namespace
