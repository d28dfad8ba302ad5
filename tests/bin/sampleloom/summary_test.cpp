#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin/sampleloom/summary.hpp"

using namespace std::chrono_literals;
using sampleloom::TimingRecord;

TEST(RunSummary, ReportsTheTimingsAndNumbersTheFailures) {
    std::vector<TimingRecord> records = {
        {"coding/a.clean.json", 1500ms, 12340ms},
        {"coding/b.clean.json", 250ms, 3s},
        {"system-design/c.normal.mid.json", 0ms, 3s},
        {"system-design/d.normal.mid.json", 2750ms, 20s},
        {"system-design/e.normal.mid.json", 1s, 20s},
    };
    std::vector<std::string> failures = {"coding/x.normal.json: boom", "coding/manifest.json: disk full"};
    EXPECT_EQ(sampleloom::summary_text(records, failures, 83.25),
              "\n"
              "============================================================\n"
              "  GENERATION SUMMARY\n"
              "============================================================\n"
              "  Files generated:  5\n"
              "  Failures:         2\n"
              "  Wall clock time:  83.2s\n"
              "\n"
              "  TTFT (time to first token):\n"
              "    avg 1.10s  |  min 0.00s  |  max 2.75s\n"
              "  Total generation time:\n"
              "    avg 11.7s  |  min 3.0s  |  max 20.0s\n"
              "\n"
              "  Fastest: coding/b.clean.json (3.0s)\n"
              "  Slowest: system-design/e.normal.mid.json (20.0s)\n"
              "============================================================\n"
              "\n"
              "2 failure(s):\n"
              "  1. coding/x.normal.json: boom\n"
              "  2. coding/manifest.json: disk full\n");
}

TEST(RunSummary, OneRecordAndNoRecords) {
    std::string one = sampleloom::summary_text({{"coding/a.clean.json", 1500ms, 12340ms}}, {}, 1.0);
    EXPECT_NE(one.find("    avg 1.50s  |  min 1.50s  |  max 1.50s\n"), std::string::npos) << one;
    EXPECT_NE(one.find("    avg 12.3s  |  min 12.3s  |  max 12.3s\n"), std::string::npos) << one;
    EXPECT_NE(one.find("  Fastest: coding/a.clean.json (12.3s)\n  Slowest: coding/a.clean.json (12.3s)\n"),
              std::string::npos);
    EXPECT_EQ(one.find("failure(s)"), std::string::npos);

    EXPECT_EQ(sampleloom::summary_text({}, {}, 5.0), "");
    EXPECT_EQ(sampleloom::summary_text({}, {"coding/a.clean.json: no"}, 5.0),
              "\n1 failure(s):\n  1. coding/a.clean.json: no\n");
}
