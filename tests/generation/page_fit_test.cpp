/*
 * Checks that fit_for_page bounds an answer in place: a text over kLongestReplyText bytes is cut
 * between characters, a list over kLongestReplyList items is shortened, and the result is true
 * when something was cut. One test wraps a coding answer in a GeneratedSolution, the other a
 * system design answer, and both read the variant back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generation/page_fit.hpp"
#include "util/text.hpp"

namespace generation {
namespace {

TEST(FitForPage, CutsHugeTextsAtACharacterAndLongListsLeavingRealAnswersAlone) {
    // A real answer: nothing changes.
    CodingSolution small{
        "def f():\n    return 1", {"O(1)", "one step", "O(1)", "nothing kept"}, {"empty"}, {"ints"}, {"one pass"}};
    GeneratedSolution real{small};
    EXPECT_FALSE(fit_for_page(real));
    EXPECT_EQ(std::get<CodingSolution>(real.solution), small);

    // Megabytes in one text of three-byte characters, one cut short of the limit; a list past its limit.
    CodingSolution huge = small;
    // After kLongestReplyText - 1 bytes of x, only the first of the arrow's three bytes would fit,
    // so a cut made purely by byte count would leave a broken character at the end.
    huge.code =
        std::string(kLongestReplyText - 1, 'x') + std::string("\xe2\x86\x92") + std::string(3 * kLongestReplyText, 'y');
    huge.explanation.assign(kLongestReplyList + 9, "step");
    GeneratedSolution big{huge};
    EXPECT_TRUE(fit_for_page(big));
    const auto& cut = std::get<CodingSolution>(big.solution);
    EXPECT_EQ(cut.code.size(), kLongestReplyText - 1);  // the arrow would cross the limit
    EXPECT_EQ(util::utf8_prefix(cut.code, cut.code.size()).size(), cut.code.size());
    EXPECT_EQ(cut.explanation.size(), kLongestReplyList);
    EXPECT_EQ(cut.complexity, small.complexity);
}

TEST(FitForPage, ReachesTheTextsInsideADesignAnswersRecords) {
    SystemDesignSolution design;
    // The long text sits in an option inside a deep dive, so a pass over the design's own fields
    // alone would miss it.
    design.deep_dives.push_back(DeepDive{
        "Fan-out", "writes", {DeepDiveOption{"push", std::string(2 * kLongestReplyText, 'd'), "cost"}}, "push", "lag"});
    design.evolution_scaling.assign(kLongestReplyList + 1, EvolutionStep{"10x", "one node", "shard"});
    GeneratedSolution answer{design};
    EXPECT_TRUE(fit_for_page(answer));
    const auto& cut = std::get<SystemDesignSolution>(answer.solution);
    EXPECT_EQ(cut.deep_dives[0].options[0].description.size(), kLongestReplyText);
    EXPECT_EQ(cut.deep_dives[0].options[0].name, "push");
    EXPECT_EQ(cut.evolution_scaling.size(), kLongestReplyList);
}

}  // namespace
}  // namespace generation
