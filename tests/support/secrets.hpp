// Canary secrets and the check that a text gives none of them away.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Shaped like the providers' keys and long enough that any cut of one is
// still a long run; no two share a run of four.
inline const std::string kCanaryClaudeKey = "sk-ant-api03-CANARYq7Wm2Xp9Lr4Tz8Kd1Vb6Nh3Jf5Gs0Yc-AbCdEfGh";
inline const std::string kCanaryOpenAiKey = "sk-proj-canaryQ8vN4mK2pL7xR1tZ9wB5yH3jD6fS0gU-iJkLmNoP";

// Length of the longest run of `secret`'s characters found in `text` (0
// when none): a secret given away in part shows as a long run.
inline size_t longest_run_of(std::string_view text, std::string_view secret) {
    size_t best = 0;
    std::vector<size_t> prev(secret.size() + 1, 0), cur(secret.size() + 1, 0);
    for (char c : text) {
        for (size_t j = 1; j <= secret.size(); ++j) {
            cur[j] = secret[j - 1] == c ? prev[j - 1] + 1 : 0;
            best = std::max(best, cur[j]);
        }
        std::swap(prev, cur);
    }
    return best;
}

}  // namespace support
