// The benchmark program: registers every case, runs them and prints one table, a row per case
// and a column per peer. Each cell is the peer's time divided by the toolkit's (above 1: the
// toolkit is faster).
//
// The sides of a case run side by side: each repetition runs every side of the case once, in an
// order shuffled anew for the repetition, so that a change of the machine's load or clock hits
// all sides alike. A cell is the median over the repetitions of that repetition's ratio.
//
// --benchmark_repetitions=N sets the repetitions (5 by default); --benchmark_filter picks the
// benchmarks by their "<case>:<side>" names; --benchmark_min_time is the time of one run of one
// side. --raw prints Google Benchmark's own console report instead, sides one after the other.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "bench.h"
#include "voranth/version.h"

namespace bench {

namespace {

struct Case {
    std::string name;
    int64_t pixels = 0;
    std::vector<std::string> sides;  // in the order registered
};

// The cases in the order registered.
std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

// Columns first in this order; sides not listed follow in the order they appear.
const char* const kPeerOrder[] = {"memset", "memcpy", "row memcpy", "pixman",
                                  "SDL",    "giflib", "stb_image",  "plain loop"};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Keeps the seconds per iteration of the one run of each call, or its error.
class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            if (run.error_occurred) {
                error = run.error_message;
            } else if (run.iterations > 0) {
                seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
    void Finalize() override {}

    double seconds = -1;
    std::string error;
};

// `text` as a regular expression that matches only itself.
std::string Literal(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

struct Row {
    double seconds = 0;                    // the toolkit's median
    std::map<std::string, double> ratios;  // peer -> median ratio
};

// Runs one side once; the seconds per iteration, or a negative value after an error.
double RunOnce(const std::string& name, std::string& error) {
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector, "^" + Literal(name) + "$");
    if (!collector.error.empty()) error = collector.error;
    return collector.seconds;
}

void PrintTable(const std::vector<std::pair<const Case*, Row>>& rows,
                const std::map<std::string, std::string>& errors) {
    std::vector<std::string> columns;
    for (const char* peer : kPeerOrder) columns.emplace_back(peer);
    for (const auto& [c, row] : rows) {
        for (const auto& [peer, ratio] : row.ratios) {
            if (std::find(columns.begin(), columns.end(), peer) == columns.end()) {
                columns.push_back(peer);
            }
        }
    }
    std::printf("%-44s %13s", "case (peer time / voranth time)", "voranth");
    for (const std::string& peer : columns) std::printf(" %10s", peer.c_str());
    std::printf("\n");
    for (const auto& [c, row] : rows) {
        if (c->pixels > 0) {
            std::printf("%-44s %7.0f Mpx/s", c->name.c_str(),
                        static_cast<double>(c->pixels) / row.seconds / 1e6);
        } else {
            std::printf("%-44s %9.2f us", c->name.c_str(), row.seconds * 1e6);
        }
        for (const std::string& peer : columns) {
            const auto cell = row.ratios.find(peer);
            if (cell == row.ratios.end()) {
                std::printf(" %10s", "-");
            } else {
                std::printf(" %9.2fx", cell->second);
            }
        }
        std::printf("\n");
    }
    // A case timed without a pixel count against a memset of its page (the demonstration's
    // frame): its time as a multiple of that memset's, measured side by side in this run.
    bool first = true;
    for (const auto& [c, row] : rows) {
        const auto memset = row.ratios.find("memset");
        if (c->pixels > 0 || memset == row.ratios.end() || memset->second <= 0) continue;
        if (first) std::printf("\n%-44s %13s\n", "case (voranth time / page memset time)", "");
        first = false;
        std::printf("%-44s %9.1f memsets\n", c->name.c_str(), 1 / memset->second);
    }
    for (const auto& [name, message] : errors)
        std::printf("%s: %s\n", name.c_str(), message.c_str());
}

// Every case whose toolkit side the filter keeps, its sides interleaved repetition by repetition.
void RunTable(int repetitions, const std::string& filter) {
    const std::regex keep(filter.empty() ? std::string(".") : filter);
    std::mt19937 shuffle(std::random_device{}());
    std::vector<std::pair<const Case*, Row>> rows;
    std::map<std::string, std::string> errors;
    for (const Case& c : Cases()) {
        std::vector<std::string> sides;
        for (const std::string& side : c.sides) {
            if (std::regex_search(c.name + ":" + side, keep)) sides.push_back(side);
        }
        if (std::find(sides.begin(), sides.end(), "voranth") == sides.end()) continue;
        std::map<std::string, std::vector<double>> seconds;
        bool failed = false;
        for (int r = 0; r < repetitions && !failed; ++r) {
            std::shuffle(sides.begin(), sides.end(), shuffle);
            for (const std::string& side : sides) {
                const std::string name = c.name + ":" + side;
                std::string error;
                const double s = RunOnce(name, error);
                if (s <= 0) {
                    errors[name] = error.empty() ? "no iterations" : error;
                    if (side == "voranth") failed = true;
                    continue;
                }
                seconds[side].push_back(s);
            }
            std::fputc('.', stderr);
            std::fflush(stderr);
        }
        if (failed) continue;
        const std::vector<double>& own = seconds["voranth"];
        Row row;
        row.seconds = Median(own);
        for (const auto& [side, samples] : seconds) {
            if (side == "voranth" || samples.size() != own.size()) continue;
            std::vector<double> ratios;
            for (size_t i = 0; i < own.size(); ++i) ratios.push_back(samples[i] / own[i]);
            row.ratios[side] = Median(ratios);
        }
        rows.emplace_back(&c, row);
    }
    std::fputc('\n', stderr);
    PrintTable(rows, errors);
}

}  // namespace

std::string PageName(const Page& page) {
    return std::to_string(page.width) + "x" + std::to_string(page.height) + "x" +
           std::to_string(page.bits);
}

void Add(const std::string& name, const std::string& side, int64_t pixels,
         std::function<void(benchmark::State&)> body) {
    auto& cases = Cases();
    auto c =
        std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == name; });
    if (c == cases.end()) {
        cases.push_back(Case{name, pixels, {}});
        c = cases.end() - 1;
    }
    c->sides.push_back(side);
    benchmark::RegisterBenchmark((name + ":" + side).c_str(),
                                 [body, pixels](benchmark::State& state) {
                                     body(state);
                                     state.SetItemsProcessed(state.iterations() * pixels);
                                 });
}

namespace {

constexpr const char* kName = "voranth_bench";

// What --help says before the library's own flags.
void PrintHelp() {
    std::printf(
        "Measures the toolkit's hot paths (fills, translucent fills, sprites, rotation, layers, "
        "the\n"
        "demonstration's frame, the image readers) beside memset, pixman, SDL2, giflib and "
        "stb_image,\n"
        "and prints one table: a row a case, a column a peer, each cell the peer's time divided "
        "by the\n"
        "toolkit's (above 1: the toolkit is faster). The sides of a case run interleaved, in a "
        "fresh\n"
        "random order each repetition; a cell is the median of the repetitions' ratios.\n"
        "\n"
        "Usage: %s [OPTIONS] [GOOGLE BENCHMARK FLAGS]\n"
        "\n"
        "Options:\n"
        "  -h, --help                    Print this help and exit\n"
        "  --version                     Print the version and exit\n"
        "  --raw                         Print Google Benchmark's own report instead of the "
        "table\n"
        "  --benchmark_repetitions=N     Repetitions of each case (default 5)\n"
        "  --benchmark_filter=REGEX      Only the benchmarks named '<case>:<side>' that match\n"
        "  --benchmark_min_time=SECONDS  The time of one run of one side\n"
        "\n"
        "The flags of Google Benchmark, the library that runs the cases:\n\n",
        kName);
    std::fflush(stdout);
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", bench::kName, VORANTH_VERSION);
            return 0;
        }
        // The library prints its flags and ends the program after this part.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            bench::PrintHelp();
            static char help[] = "--help";
            argv[i] = help;
        }
    }
    // The library names the program by its first word in its messages.
    static char name[] = "voranth_bench";
    if (argc > 0) argv[0] = name;
    bool raw = false;
    int repetitions = 5;
    char* repetitionsArg = nullptr;
    std::vector<char*> args;
    const char* const kRepetitions = "--benchmark_repetitions=";
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw") == 0) {
            raw = true;
        } else if (i > 0 && std::strncmp(argv[i], kRepetitions, std::strlen(kRepetitions)) == 0) {
            repetitions = std::max(1, std::atoi(argv[i] + std::strlen(kRepetitions)));
            repetitionsArg = argv[i];
        } else {
            args.push_back(argv[i]);
        }
    }
    // The library's own report repeats each benchmark as it is told.
    if (raw && repetitionsArg != nullptr) args.push_back(repetitionsArg);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    bench::AddDrawingCases();
    bench::AddPeerCases();
    bench::AddFrameCases();
    bench::AddImportCases();
    bench::AddReaderCases();
    bench::AddLayerCases();
    if (raw) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        bench::RunTable(repetitions, benchmark::GetBenchmarkFilter());
    }
    benchmark::Shutdown();
    return 0;
}
