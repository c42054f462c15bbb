// Program-file loaders: a full 256 KB user area as S-records and as Intel
// HEX (the corpus files of tests/data/programfiles), loaded the way a
// dropped file is (read, parse, CRC) and parsed alone from memory.
//
//   build/bench_loaders [--benchmark_repetitions=5]
// The corpus folder may be given with QM9_CORPUS_DIR.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "image/ProgramFile.h"
#include "image/ProgramRecords.h"

using namespace qm9;

namespace {

QString CorpusFile(const char* name) {
    const char* dir = std::getenv("QM9_CORPUS_DIR");
    // Without the variable, two parent_path() steps climb from this source file's folder to the
    // tree's root, so moving the file to another depth breaks the default.
    const std::filesystem::path base =
        dir ? std::filesystem::path(dir)
            : std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "data" / "programfiles";
    return QString::fromStdString((base / name).string());
}

// A file that cannot be opened gives an empty array; ParseText then stops at its count of placed
// bytes.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void LoadFile(benchmark::State& state, const char* name) {
    const QString path = CorpusFile(name);
    // The size of the text file, not of the image it holds, so the S-record and HEX rates count
    // different amounts of text for the same image.
    const qint64 bytes = QFile(path).size();
    for (auto _ : state) {
        if (!LoadImageFile(path, UserAreaFor(11)).image) {
            state.SkipWithError("the file did not load");
            // SkipWithError only marks the run as failed; the loop has to be left by hand.
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

template <typename Parser>
void ParseText(benchmark::State& state, const char* name) {
    const QByteArray text = ReadAll(CorpusFile(name));
    std::vector<uint8_t> buffer(0x40000);
    // Both ends are inclusive: 0xFFFFFFFF - 0xFFFC0000 + 1 = 0x40000, the buffer's size. Change
    // the range and the buffer together.
    const RecordArea area{0xFFFC0000, 0xFFFFFFFF, buffer.data(), buffer.size()};
    for (auto _ : state) {
        // A fresh parser for each pass, while the buffer keeps the previous pass's bytes; the
        // check below therefore goes by the parser's count, not by the contents.
        Parser parser(area);
        ForEachTextLine(std::string_view(text.constData(), size_t(text.size())),
                        [&](std::string_view line) { return parser.Feed(line); });
        if (parser.Result().placed != buffer.size()) {
            state.SkipWithError("the text did not parse");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_LoadMotFile256K(benchmark::State& state) { LoadFile(state, "full_256k.mot"); }
void BM_LoadHexFile256K(benchmark::State& state) { LoadFile(state, "full_256k.hex"); }
void BM_ParseSRecords256K(benchmark::State& state) { ParseText<SRecordParser>(state, "full_256k.mot"); }
void BM_ParseIntelHex256K(benchmark::State& state) { ParseText<IntelHexParser>(state, "full_256k.hex"); }

BENCHMARK(BM_LoadMotFile256K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHexFile256K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSRecords256K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIntelHex256K)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so whatever is left, such as a mistyped
    // option, ends the program with 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
