// bench_update: how long an update takes against how long it must take.
//
// For each case a paced qm9sim serves a pseudo-terminal and qm9cli runs
// against it, both as child processes of this program. The figures:
//   wall   time from starting qm9cli to its exit (steady clock);
//   busy   the simulator's modelled busy time: every byte on the wire at
//          10 bits per byte, both ways, plus the microcontroller's erase,
//          write, blank-check and CRC times;
//   waits  the fixed pauses and time-outs the tool must sit through that no
//          byte accounts for: the reset wait after the program-mode and
//          restart commands, 200 ms after reopening at 19,200 bps, the
//          100 ms and 50 ms-per-zero pacing of the bit-rate matching, the
//          100 ms after the new bit rate, and in a search the 1000 ms
//          time-outs of the speeds where nothing answers;
//   floor  busy + waits: the time the hardware would take;
//   ratio  wall / floor (w/busy: wall / busy alone, for reference);
//   CPU    user + system seconds of qm9cli (wait4), and their share of wall;
//   RSS    peak resident memory of qm9cli;
//   sent / recv  bytes qm9cli put on the line and got back (the simulator's
//          counts).
// Every case runs --repeat times (cases interleaved, so a busy spell of the
// machine spreads over all of them); the table shows the best and the median.
//
// The station rows run N lanes at once: one qm9sim serving N modules, one
// qm9cli with N ports. Two of them record every unit: to a file, and to
// the PostgreSQL database $QM9_BENCH_PG names (when it is set). Their second table divides each round's wall time by
// that of the reference case in the same round (one lane; for the search,
// one silent port, the slowest kind) and shows the CPU per lane, of qm9cli
// and of the simulator. The adapter row is one lane behind a modelled FTDI
// adapter with its 16 ms latency timer, beside the plain lane.
//
//   build-bench/bench_update [--repeat N] [--only NAME[,NAME]] [--keep]
//                            [--keys FILE] [--sim-log]
// NAME is a case, or the start of the names of several ("station").

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Fixed waits of the sequence, in seconds, with the simulator's defaults
// (three 0x00 bytes before the bit-rate matching answers).
constexpr double kResetWait = 1.0;     // qm9cli's default restartWaitMs
constexpr double kReopenWait = 0.2;    // after reopening at 19,200 bps
constexpr double kMatchStart = 0.1;    // before the first 0x00
constexpr double kMatchPerZero = 0.05; // after each 0x00
constexpr int kMatchZeros = 3;
constexpr double kNewRateWait = 0.1;   // after the new bit rate's ACK
constexpr double kProbeTimeout = 1.0;  // a module command's time-out
constexpr double kSessionWaits = kReopenWait + kMatchStart + kMatchPerZero * kMatchZeros + kNewRateWait;
constexpr double kLoaderWaits = kResetWait + kSessionWaits + kResetWait;
constexpr double kDirectWaits = kSessionWaits;

enum class Image { BuiltIn, HalfBlank };

struct Case {
    std::string name;
    std::vector<std::string> simArgs;
    std::vector<std::string> cliArgs;  // --port, --keys and --image are added
    double waits = 0;                  // seconds
    double goal = 1.05;                // wall / floor
    int expectedExit = 0;
    Image image = Image::BuiltIn;
    bool answers = false;              // a search that finds the module: that part must take < 1 s
    int modules = 1;                   // lanes: simulated modules and ports
    std::vector<std::string> moduleArgs{};  // per-module qm9sim options (--module K:OPTION)
    std::string relativeTo{};          // station rows: the case whose wall time is the unit
    double relativeGoal = 0;           // wall / the reference's wall (0: shown, no goal)
    std::string record{};              // --record: "file" (JSON Lines) or a database URL
};

std::vector<Case> AllCases() {
    auto cli = [](std::vector<std::string> extra) {
        std::vector<std::string> a{"update"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    std::vector<Case> cases;
    cases.push_back({"rx231-loader-115200", {"--type", "5"}, cli({}), kLoaderWaits, 1.05, 0, Image::BuiltIn, false});
    cases.push_back({"rx231-loader-1M", {"--type", "5"}, cli({"--boot-bps", "1000000"}), kLoaderWaits, 1.10, 0,
                     Image::BuiltIn, false});
    cases.push_back({"rx231-direct-readback-115200", {"--type", "5", "--start", "boot"}, cli({"--direct", "--rewrite"}),
                     kDirectWaits, 1.05, 0, Image::BuiltIn, false});
    cases.push_back({"rx231-direct-readback-1M", {"--type", "5", "--start", "boot"},
                     cli({"--direct", "--rewrite", "--boot-bps", "1000000"}), kDirectWaits, 1.10, 0, Image::BuiltIn,
                     false});
    cases.push_back({"rx630-loader-115200", {"--type", "6"}, cli({"--target", "rx630"}), kLoaderWaits, 1.05, 0,
                     Image::BuiltIn, false});
    cases.push_back({"rx231-loader-half-blank.mot", {"--type", "5"}, cli({}), kLoaderWaits, 1.05, 0, Image::HalfBlank,
                     false});
    // The single-port search tries 19200, 38400, 9600, then 115200: three
    // speeds of two unanswered probes each before the module answers.
    cases.push_back({"search-module-at-115200", {"--command-speed", "115200"}, {"search"}, 3 * 2 * kProbeTimeout, 1.05,
                     0, Image::BuiltIn, true});
    cases.push_back({"search-dead-port", {"--never-answer"}, {"search"}, 4 * 2 * kProbeTimeout, 1.05, 3,
                     Image::BuiltIn, false});

    // The station: N lanes against N paced modules, each lane as one.
    const auto lanes = [&](const std::string& name, int n, std::vector<std::string> simArgs, double goal) {
        Case c{name, std::move(simArgs), cli({}), kLoaderWaits, 1.05, 0, Image::BuiltIn, false};
        c.modules = n;
        c.relativeTo = "station-1-lane";
        c.relativeGoal = goal;
        cases.push_back(c);
    };
    lanes("station-1-lane", 1, {"--type", "5"}, 0);
    lanes("station-2-lanes", 2, {"--type", "5"}, 1.10);
    lanes("station-4-lanes", 4, {"--type", "5"}, 1.10);
    lanes("station-8-lanes", 8, {"--type", "5"}, 1.10);
    // Recording must not slow a lane: 8 lanes recording to PostgreSQL (the
    // server $QM9_BENCH_PG names; tools/bench.sh starts one) against the
    // same 8 lanes recording to a file, in the same rounds.
    lanes("station-8-lanes-record-file", 8, {"--type", "5"}, 0);
    cases.back().record = "file";
    if (const char* pg = std::getenv("QM9_BENCH_PG"); pg && *pg) {
        lanes("station-8-lanes-record-postgresql", 8, {"--type", "5"}, 1.02);
        cases.back().record = pg;
        cases.back().relativeTo = "station-8-lanes-record-file";
    }
    // Every short answer held by the adapter: no floor of its own to meet.
    lanes("station-1-lane-adapter-16ms", 1, {"--type", "5", "--adapter-latency", "16"}, 0);
    cases.back().goal = 0;
    // 16 ports of which 8 silent, against one silent port alone.
    Case search{"station-search-16-ports-8-silent", {}, {"search"}, 4 * 2 * kProbeTimeout, 1.05, 3,
                Image::BuiltIn, false};
    search.modules = 16;
    for (int k = 9; k <= 16; ++k) search.moduleArgs.insert(search.moduleArgs.end(), {"--module", std::to_string(k) + ":never-answer"});
    search.relativeTo = "search-dead-port";
    search.relativeGoal = 1.2;
    cases.push_back(search);
    return cases;
}

struct Run {
    bool ok = false;
    std::string note;  // why not ok
    double wall = 0, busy = 0, cpu = 0, simCpu = 0, load = 0;
    long rssKb = 0;
    uint64_t sent = 0, received = 0;
};

fs::path ProgramDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts `program` with stdout to `outFd` (or a new pipe when outFd < 0,
// returned in pipeRead) and stderr to `errPath`.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int outFd, int* pipeRead,
            const fs::path& errPath) {
    int p[2] = {-1, -1};
    if (outFd < 0) {
        if (::pipe2(p, O_CLOEXEC) != 0) return -1;
        outFd = p[1];
    }
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char*> argv = Argv(program, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(outFd, 1);
        if (errFd >= 0) ::dup2(errFd, 2);
        ::execv(program.c_str(), argv.data());
        std::_Exit(127);
    }
    if (errFd >= 0) ::close(errFd);
    if (p[1] >= 0) ::close(p[1]);
    if (pipeRead) *pipeRead = p[0];
    return pid;
}

// The READY lines of a starting simulator: the terminals' paths.
std::optional<std::vector<std::string>> ReadReady(int fd, int count, int timeoutMs) {
    std::string text;
    std::vector<std::string> paths;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        text.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = text.find('\n')) != std::string::npos;) {
            const std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            if (line.rfind("READY ", 0) != 0) return std::nullopt;
            paths.push_back(line.substr(6));
            if (static_cast<int>(paths.size()) == count) return paths;
        }
    }
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A number after "key": in the simulator's statistics.
double JsonNumber(const std::string& json, const std::string& key) {
    if (json.empty()) return -1;
    const size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// The sum of the counts of a flat "key": {"a": n, ...} object.
uint64_t JsonMapSum(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return 0;
    const size_t end = json.find('}', at);
    uint64_t sum = 0;
    for (at = json.find(':', at + key.size() + 3); at != std::string::npos && at < end; at = json.find(':', at + 1))
        sum += std::strtoull(json.c_str() + at + 1, nullptr, 10);
    return sum;
}

// A 256 KB RX231 image as S-records: every other 256-byte block holds data,
// the rest is left out (0xFF).
void WriteHalfBlankMot(const fs::path& path) {
    constexpr uint32_t kStart = 0xFFFC0000, kSize = 256 * 1024, kBlock = 256, kLine = 32;
    std::mt19937 random(7);
    std::ofstream out(path, std::ios::binary);
    auto record = [&](char type, const std::vector<uint8_t>& body) {
        const uint8_t count = static_cast<uint8_t>(body.size() + 1);
        unsigned sum = count;
        char hex[4];
        out << 'S' << type;
        std::snprintf(hex, sizeof hex, "%02X", count);
        out << hex;
        for (uint8_t b : body) {
            sum += b;
            std::snprintf(hex, sizeof hex, "%02X", b);
            out << hex;
        }
        std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(~sum));
        out << hex << "\r\n";
    };
    record('0', {0, 0, 'b', 'e', 'n', 'c', 'h'});
    for (uint32_t block = 0; block < kSize / kBlock; block += 2) {
        for (uint32_t at = block * kBlock; at < (block + 1) * kBlock; at += kLine) {
            const uint32_t address = kStart + at;
            std::vector<uint8_t> body{static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                                      static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
            for (uint32_t i = 0; i < kLine; ++i) body.push_back(static_cast<uint8_t>(random() % 0xFF));
            record('3', body);
        }
    }
    record('7', {0xFF, 0xFC, 0x00, 0x00});
}

struct Setup {
    std::string sim, cli, keys;
    fs::path work;
    bool simLog = false;
};

Run RunCase(const Setup& s, const Case& c, int round) {
    Run r;
    const std::string tag = c.name + "." + std::to_string(round);
    const fs::path stats = s.work / (tag + ".stats.json");
    std::vector<std::string> simArgs{"--no-link", "--pacing", "--flash", "random", "--keys", s.keys, "--match-zeros",
                                     std::to_string(kMatchZeros), "--stats", stats.string()};
    if (s.simLog) simArgs.insert(simArgs.end(), {"--log", (s.work / (tag + ".sim.log")).string()});
    simArgs.insert(simArgs.end(), c.simArgs.begin(), c.simArgs.end());
    if (c.modules > 1) simArgs.insert(simArgs.end(), {"--modules", std::to_string(c.modules)});
    simArgs.insert(simArgs.end(), c.moduleArgs.begin(), c.moduleArgs.end());

    int readyFd = -1;
    const pid_t sim = Spawn(s.sim, simArgs, -1, &readyFd, s.work / (tag + ".sim.err"));
    if (sim < 0) return r.note = "qm9sim: cannot start", r;
    const auto ports = ReadReady(readyFd, c.modules, 10000);
    ::close(readyFd);
    auto stopSim = [&] {
        ::kill(sim, SIGTERM);
        int status = 0;
        rusage usage{};
        while (::wait4(sim, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        r.simCpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec / 1e6;
    };
    if (!ports) {
        stopSim();
        return r.note = "qm9sim: no READY line", r;
    }

    std::vector<std::string> cliArgs = c.cliArgs;
    for (const std::string& port : *ports) cliArgs.insert(cliArgs.end(), {"--port", port});
    if (c.cliArgs.front() == "update") cliArgs.insert(cliArgs.end(), {"--keys", s.keys});
    if (c.image == Image::HalfBlank) cliArgs.insert(cliArgs.end(), {"--image", (s.work / "half-blank.mot").string()});
    if (!c.record.empty())
        cliArgs.insert(cliArgs.end(), {"--record", c.record == "file" ? (s.work / (tag + ".jsonl")).string() : c.record});
    const int outFd = ::open((s.work / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    r.load = LoadAverage();
    const auto start = std::chrono::steady_clock::now();
    const pid_t cli = Spawn(s.cli, cliArgs, outFd, nullptr, s.work / (tag + ".err"));
    int status = 0;
    rusage usage{};
    while (cli > 0 && ::wait4(cli, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(outFd);
    stopSim();

    r.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    r.rssKb = usage.ru_maxrss;
    // With several modules each has its own statistics ("-K"): the
    // slowest module's busy time, the bytes of all.
    r.busy = -1;
    for (int k = 1; k <= c.modules; ++k) {
        const std::string json = ReadFile(c.modules > 1 ? stats.string() + "-" + std::to_string(k) : stats.string());
        r.busy = std::max(r.busy, JsonNumber(json, "busy_seconds"));
        r.sent += JsonMapSum(json, "speeds_seen") + static_cast<uint64_t>(std::max(0.0, JsonNumber(json, "noise_bytes")));
        r.received += static_cast<uint64_t>(std::max(0.0, JsonNumber(json, "bytes_sent")));
    }
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (cli < 0) r.note = "qm9cli: cannot start";
    else if (exitCode != c.expectedExit) r.note = "qm9cli exit " + std::to_string(exitCode) + " (see " + tag + ".out)";
    else if (r.busy < 0) r.note = "no statistics";
    else r.ok = true;
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

// The station rows against their references, round by round.
bool PrintStationTable(const std::vector<Case>& cases, const std::vector<std::vector<Run>>& runs) {
    bool header = false, allMet = true;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto ref = std::find_if(cases.begin(), cases.end(), [&](const Case& d) { return d.name == c.relativeTo; });
        if (c.relativeTo.empty() || ref == cases.end()) continue;
        const std::vector<Run>& base = runs[static_cast<size_t>(ref - cases.begin())];
        if (!header) {
            std::printf("\n%-34s %5s %8s %8s %7s %8s %9s %10s %9s  %s\n", "station (same rounds)", "lanes", "wall",
                        "ref wall", "x ref", "x best", "+ s", "cli CPU/l", "sim CPU/l", "goal");
            header = true;
        }
        std::vector<double> walls, baseWalls, ratios, extra, cpu, simCpu;
        for (size_t round = 0; round < runs[i].size() && round < base.size(); ++round) {
            const Run& r = runs[i][round];
            if (!r.ok || !base[round].ok) continue;
            walls.push_back(r.wall);
            baseWalls.push_back(base[round].wall);
            ratios.push_back(r.wall / base[round].wall);
            extra.push_back(r.wall - base[round].wall);
            cpu.push_back(r.cpu / c.modules);
            simCpu.push_back(r.simCpu / c.modules);
        }
        if (ratios.empty()) {
            std::printf("%-34s %5d  no round where both ran\n", c.name.c_str(), c.modules);
            allMet = false;
            continue;
        }
        const double median = Median(ratios);
        const double best = *std::min_element(ratios.begin(), ratios.end());
        char goal[64] = "-";
        if (c.relativeGoal > 0) {
            const bool met = median <= c.relativeGoal;
            allMet = allMet && met;
            std::snprintf(goal, sizeof goal, "<=%.2f %s", c.relativeGoal,
                          met ? "met" : best <= c.relativeGoal ? "best only" : "MISSED");
        }
        std::printf("%-34s %5d %8.3f %8.3f %7.3f %8.3f %9.3f %10.3f %9.3f  %s\n", c.name.c_str(), c.modules,
                    Median(walls), Median(baseWalls), median, best, Median(extra), Median(cpu), Median(simCpu), goal);
    }
    if (header)
        std::printf("x ref = wall / the reference's wall in the same round (median, and the best round); + s = the "
                    "seconds that adds; CPU/l = CPU seconds per lane\n");
    return allMet;
}

int Usage() {
    std::fprintf(stderr, "usage: bench_update [--repeat N] [--only NAME[,NAME]] [--keep] [--keys FILE] [--sim-log]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    bool keep = false;
    Setup s;
    std::vector<std::string> only;
#ifdef QM9_SOURCE_DIR
    s.keys = QM9_SOURCE_DIR "/config/keys.conf.example";
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--repeat") repeat = std::max(1, std::atoi(value().c_str()));
        else if (a == "--only") only = Split(value());
        else if (a == "--keep") keep = true;
        else if (a == "--keys") s.keys = value();
        else if (a == "--sim-log") s.simLog = keep = true;
        else return Usage();
    }
    const fs::path dir = ProgramDir();
    s.sim = (dir / "qm9sim").string();
    s.cli = (dir / "qm9cli").string();
    for (const std::string& p : {s.sim, s.cli, s.keys})
        if (::access(p.c_str(), R_OK) != 0) return std::fprintf(stderr, "bench_update: %s is missing\n", p.c_str()), 2;

    char pattern[] = "/tmp/qm9bench-XXXXXX";
    if (!::mkdtemp(pattern)) return std::perror("mkdtemp"), 2;
    s.work = pattern;
    WriteHalfBlankMot(s.work / "half-blank.mot");

    // The chosen cases, each station row with its reference.
    const std::vector<Case> all = AllCases();
    const auto chosen = [&](const std::string& name) {
        return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& o) {
                   return name == o || name.rfind(o, 0) == 0;
               });
    };
    std::vector<Case> cases;
    for (const Case& c : all)
        if (chosen(c.name) || std::any_of(all.begin(), all.end(), [&](const Case& d) {
                return chosen(d.name) && d.relativeTo == c.name;
            }))
            cases.push_back(c);
    if (cases.empty()) return Usage();

    std::printf("bench_update: %zu cases x %d, load average %.2f, %ld cores; work folder %s\n", cases.size(), repeat,
                LoadAverage(), ::sysconf(_SC_NPROCESSORS_ONLN), s.work.c_str());
    std::vector<std::vector<Run>> runs(cases.size());
    for (int round = 0; round < repeat; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Run r = RunCase(s, cases[i], round);
            std::printf("  %-34s round %d: %s wall %7.3f s  busy %7.3f s  cpu %.3f s  sim cpu %.3f s  load %.2f%s%s\n",
                        cases[i].name.c_str(), round + 1, r.ok ? "ok" : "FAILED", r.wall, r.busy, r.cpu, r.simCpu,
                        r.load, r.ok ? "" : "  ", r.note.c_str());
            std::fflush(stdout);
            runs[i].push_back(r);
        }
    }

    std::printf("\n%-34s %4s %7s %7s %7s %6s %7s %6s %6s %7s %6s %5s %6s %8s %8s  %s\n", "case", "runs", "wall", "median",
                "busy", "waits", "floor", "ratio", "median", "w/busy", "CPU s", "CPU%", "RSS MB", "sent", "recv",
                "goal");
    bool allMet = true;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::vector<Run> ok;
        for (const Run& r : runs[i])
            if (r.ok) ok.push_back(r);
        if (ok.empty()) {
            std::printf("%-34s %4d  all runs failed: %s\n", c.name.c_str(), 0, runs[i].front().note.c_str());
            allMet = false;
            continue;
        }
        const Run& best = *std::min_element(ok.begin(), ok.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
        std::vector<double> walls, ratios;
        double cpuShare = 0;
        long rss = 0;
        for (const Run& r : ok) {
            walls.push_back(r.wall);
            ratios.push_back(r.wall / (r.busy + c.waits));
            cpuShare = std::max(cpuShare, r.cpu / c.modules / r.wall);
            rss = std::max(rss, r.rssKb);
        }
        const double floor = best.busy + c.waits;
        const double ratio = best.wall / floor, medianRatio = Median(ratios);
        // Goals: wall against the floor, CPU share, peak memory; a search
        // that finds the module spends well under a second on it.
        // No goal (0): the figures only.
        bool met = (c.goal == 0 || medianRatio <= c.goal) && cpuShare <= 0.05 && rss <= 64 * 1024;
        if (c.answers) met = met && Median(walls) - c.waits < 1.0;
        const bool metBest = (c.goal == 0 || ratio <= c.goal) && cpuShare <= 0.05 && rss <= 64 * 1024 &&
                             (!c.answers || best.wall - c.waits < 1.0);
        allMet = allMet && met;
        char goal[64] = "-";
        if (c.goal > 0)
            std::snprintf(goal, sizeof goal, "<=%.2f %s", c.goal, met ? "met" : metBest ? "best only" : "MISSED");
        // Wall against busy alone says nothing where time-outs make the time.
        char wallPerBusy[16] = "      -";
        if (best.busy > c.waits) std::snprintf(wallPerBusy, sizeof wallPerBusy, "%7.3f", best.wall / best.busy);
        std::printf("%-34s %4zu %7.3f %7.3f %7.3f %6.3f %7.3f %6.3f %6.3f %s %6.3f %5.1f %6.1f %8llu %8llu  %s\n",
                    c.name.c_str(), ok.size(), best.wall, Median(walls), best.busy, c.waits, floor, ratio, medianRatio,
                    wallPerBusy, best.cpu, 100 * cpuShare, rss / 1024.0, static_cast<unsigned long long>(best.sent),
                    static_cast<unsigned long long>(best.received), goal);
    }
    std::printf("\nratio = wall / (busy + waits); CPU%% (per lane) and RSS are the largest of the runs; load average now "
                "%.2f\n",
                LoadAverage());
    allMet = PrintStationTable(cases, runs) && allMet;
    if (keep) std::printf("files kept in %s\n", s.work.c_str());
    else fs::remove_all(s.work);
    return allMet ? 0 : 1;
}
