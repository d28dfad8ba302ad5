// sampleloom as a whole process: a demo problem list written for a test,
// the program run to its end with its standard error kept, and a loopback
// provider that answers every demo request and counts the calls in flight.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "answers.hpp"
#include "codec/json.hpp"
#include "support/child_process.hpp"
#include "support/fake_http.hpp"
#include "support/files.hpp"

namespace sampleloom_test {

using namespace std::chrono_literals;

struct Finished {
    int status = -1;  // -1: still running at the limit (then stopped)
    std::string err;
    std::string out;
    std::vector<std::string> lines;  // of `err`
};

inline Finished run_program(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const std::filesystem::path& scratch,
                            std::chrono::milliseconds limit = 60s) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = support::Child::spawn(argv, env, scratch / "stdout", scratch / "stderr");
    Finished f;
    support::wait_for([&] { return (f.status = child.poll()) >= 0 || f.status == -2; }, limit);
    if (f.status < 0) child.stop();
    f.err = support::slurp(scratch / "stderr");
    f.out = support::slurp(scratch / "stdout");
    size_t start = 0;
    while (start < f.err.size()) {
        size_t lf = f.err.find('\n', start);
        if (lf == std::string::npos) lf = f.err.size();
        f.lines.push_back(f.err.substr(start, lf - start));
        start = lf + 1;
    }
    return f;
}

// A list with `coding` coding problems c0, c1, ... ("Coding k") and
// `design` system-design problems d0, d1, ... ("Design k").
inline std::string demo_list(size_t coding, size_t design) {
    std::string yaml = coding ? "coding:\n" : "coding: []\n";
    for (size_t k = 0; k < coding; ++k)
        yaml += fmt::format(
            "  - id: c{0}\n    title: Coding {0}\n    description: |\n      \n      Problem {0}, first line.\n"
            "      Second line.\n    examples:\n      - {{input: '{0}', output: '{0}'}}\n",
            k);
    yaml += design ? "system_design:\n" : "system_design: []\n";
    for (size_t k = 0; k < design; ++k)
        yaml += fmt::format("  - {{id: d{0}, title: Design {0}, description: \"  Build {0}.\\r\\nMore.\"}}\n", k);
    return yaml;
}

// The title the user prompt of a demo request names ("## Problem: {}").
inline std::string requested_title(const support::RecordedRequest& r) {
    auto body = codec::parse_json(r.body).value();
    const auto& messages = body.find("messages")->items;
    const codec::Value& user = messages.back();
    const codec::Value* content = user.find("content");
    std::string text = content->kind == codec::Kind::String ? content->text : content->items.at(0).find("text")->text;
    const std::string head = "## Problem: ";
    return text.substr(head.size(), text.find('\n') - head.size());
}

// The answer of a demo: coding answers carry the title as their code,
// design answers as their id.
inline std::string answer_for(const std::string& title) {
    std::string quoted = support::json_string(title);
    if (title.starts_with("Coding"))
        return fmt::format(
            R"j({{"code":{},"complexity":{{"time":"O(n)","time_explanation":"t","space":"O(1)","space_explanation":"s"}},"edge_cases":["e"]}})j",
            quoted);
    return fmt::format(
        R"({{"id":{},"title":"T","problem_statement":"p","data_model":"m","api_design":"a","high_level_diagram":"h","detailed_diagram":"d"}})",
        quoted);
}

// Answers every demo request after `hold`, counting the calls between a
// request's arrival and its last body piece.
struct DemoProvider {
    support::FakeHttpServer server;
    std::chrono::milliseconds hold{0};
    std::shared_ptr<std::atomic<int>> in_flight = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> most = std::make_shared<std::atomic<int>>(0);
    std::mutex mutex;
    std::vector<std::string> failing_titles;  // answered with status 400

    explicit DemoProvider(std::chrono::milliseconds hold_for = 0ms) : hold(hold_for) {
        server.set_handler([this](const support::RecordedRequest& r) { return answer(r); });
    }

    support::FakeReply answer(const support::RecordedRequest& r) {
        int now = ++*in_flight;
        for (int seen = most->load(); now > seen && !most->compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(hold);
        const std::string title = requested_title(r);
        bool fail;
        {
            std::lock_guard lock(mutex);
            fail = std::ranges::find(failing_titles, title) != failing_titles.end();
        }
        if (fail) {
            --*in_flight;
            return support::FakeReply::text(400, "refused " + title);
        }
        support::FakeReply reply = streamed_answer(r.path, answer_for(title));
        const size_t last = reply.body.size() - 1;
        reply.on_piece = [counter = in_flight, last](size_t index) {
            if (index == last) --*counter;
        };
        return reply;
    }

    std::vector<std::string> env() const {
        return {"OPENAI_API_KEY=sk-test-openai", "ANTHROPIC_API_KEY=sk-ant-test",
                "TALLOWMERE_TEST_OPENAI_URL=" + server.url(), "TALLOWMERE_TEST_ANTHROPIC_URL=" + server.url()};
    }
};

// A test's own folder: the problem list, the output folder, and the
// program's output files.
class ProgramTest : public ::testing::Test {
protected:
    support::TempDir tmp;
    std::filesystem::path list = tmp.path / "demo_problems.yaml";
    std::filesystem::path out = tmp.path / "out";

    void SetUp() override { std::filesystem::create_directories(tmp.path / "scratch"); }

    // The program on `list`, writing to `out`.
    Finished run_on_list(const std::string& program, std::vector<std::string> args,
                         const std::vector<std::string>& env) {
        args.insert(args.end(), {"--manifest", list.string(), "--output", out.string()});
        return run_program(program, args, env, tmp.path / "scratch");
    }
};

}  // namespace sampleloom_test
