// The benchmark program: registers every case, runs them and prints one table, a row per case
// and a column per peer. Each cell is the peer's time divided by the toolkit's (above 1: the
// toolkit is faster), from the medians of the repetitions of one run.
//
// Google Benchmark's own flags work as usual (--benchmark_filter, --benchmark_repetitions,
// --benchmark_min_time, --benchmark_out); --raw prints the library's console report instead.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

// Pixels per iteration, by case name.
std::map<std::string, int64_t>& PixelsOf() {
    static std::map<std::string, int64_t> pixels;
    return pixels;
}

// The order in which cases and peers were registered, kept for the table.
std::vector<std::string>& CaseOrder() {
    static std::vector<std::string> order;
    return order;
}

const char* const kPeerOrder[] = {"memset", "memcpy", "pixman", "SDL", "giflib", "plain loop"};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Collects the seconds per iteration of every repetition and prints the table at the end. The
// reporter interface is Google Benchmark's extension point for this.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            if (run.error_occurred) {
                errors_[run.run_name.function_name] = run.error_message;
                continue;
            }
            seconds_[run.run_name.function_name].push_back(run.cpu_accumulated_time /
                                                           static_cast<double>(run.iterations));
        }
        std::fputc('.', stderr);
        std::fflush(stderr);
    }

    void Finalize() override {
        std::fputc('\n', stderr);
        std::map<std::string, std::map<std::string, double>> table;
        for (const auto& [name, samples] : seconds_) {
            const size_t colon = name.rfind(':');
            if (colon == std::string::npos) {
                table[name]["voranth"] = Median(samples);
            } else {
                table[name.substr(0, colon)][name.substr(colon + 1)] = Median(samples);
            }
        }
        std::printf("%-40s %13s", "case (peer time / voranth time)", "voranth");
        for (const char* peer : kPeerOrder) std::printf(" %10s", peer);
        std::printf("\n");
        // Registered cases first, in their order, then any benchmark named otherwise.
        std::vector<std::string> names = CaseOrder();
        for (const auto& [name, sides] : table) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        for (const std::string& name : names) {
            const auto row = table.find(name);
            if (row == table.end()) continue;
            const auto own = row->second.find("voranth");
            if (own == row->second.end()) continue;
            const double seconds = own->second;
            const auto pixels = PixelsOf().find(name);
            if (pixels != PixelsOf().end() && pixels->second > 0) {
                std::printf("%-40s %7.0f Mpx/s", name.c_str(),
                            static_cast<double>(pixels->second) / seconds / 1e6);
            } else {
                std::printf("%-40s %9.1f us", name.c_str(), seconds * 1e6);
            }
            for (const char* peer : kPeerOrder) {
                const auto cell = row->second.find(peer);
                if (cell == row->second.end()) {
                    std::printf(" %10s", "-");
                } else {
                    std::printf(" %9.2fx", cell->second / seconds);
                }
            }
            std::printf("\n");
        }
        for (const auto& [name, message] : errors_) {
            std::printf("%s: %s\n", name.c_str(), message.c_str());
        }
    }

private:
    std::map<std::string, std::vector<double>> seconds_;
    std::map<std::string, std::string> errors_;
};

}  // namespace

std::string PageName(const Page& page) {
    return std::to_string(page.width) + "x" + std::to_string(page.height) + "x" +
           std::to_string(page.bits);
}

void Add(const std::string& name, const std::string& side, int64_t pixels,
         std::function<void(benchmark::State&)> body) {
    if (PixelsOf().emplace(name, pixels).second) CaseOrder().push_back(name);
    benchmark::RegisterBenchmark((name + ":" + side).c_str(),
                                 [body, pixels](benchmark::State& state) {
                                     body(state);
                                     state.SetItemsProcessed(state.iterations() * pixels);
                                 });
}

}  // namespace bench

int main(int argc, char** argv) {
    bool raw = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw") == 0) {
            raw = true;
        } else {
            args.push_back(argv[i]);
        }
    }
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
        bench::TableReporter table;
        benchmark::RunSpecifiedBenchmarks(&table);
    }
    benchmark::Shutdown();
    return 0;
}
