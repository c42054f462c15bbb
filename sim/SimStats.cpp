/*
 * Renders the counters of one simulation run as a JSON object, built member by member in a string
 * stream: first the keyed maps through a shared helper, then the plain counters, and last the
 * final state.
 */
#include "sim/SimStats.h"

#include <cstdio>
#include <sstream>

namespace qm9::sim {

// Keys up to 0xFF give two hex digits, larger ones four: 0x4D becomes "4D", 0x124D becomes "124D".
// The mask keeps the text within four digits, so it fits the buffer.
std::string CommandKeyText(int key) {
    char text[8];
    std::snprintf(text, sizeof text, key > 0xFF ? "%04X" : "%02X", key & 0xFFFF);
    return text;
}

namespace {
// Each entry becomes a quoted key and its count; an empty map gives {}. The closing comma is
// unconditional, so another member must follow every call.
template <typename Map, typename KeyText>
void writeMap(std::ostringstream& out, const char* name, const Map& map, KeyText keyText) {
    out << "  \"" << name << "\": {";
    bool first = true;
    for (const auto& [key, count] : map) {
        out << (first ? "" : ", ") << '"' << keyText(key) << "\": " << count;
        first = false;
    }
    out << "},\n";
}
}  // namespace

std::string StatsToJson(const SimStats& s, const std::string& finalState) {
    std::ostringstream out;
    out << "{\n";
    writeMap(out, "commands", s.commands, CommandKeyText);
    const auto decimal = [](uint32_t v) { return std::to_string(v); };
    writeMap(out, "speeds_seen", s.speedsSeen, decimal);
    writeMap(out, "noise_speeds", s.noiseSpeeds, decimal);
    out << "  \"blocks_programmed\": " << s.blocksProgrammed << ",\n"
        << "  \"blocks_erased\": " << s.blocksErased << ",\n"
        << "  \"noise_bytes\": " << s.noiseBytes << ",\n"
        << "  \"loader_area_violations\": " << s.loaderAreaViolations << ",\n"
        << "  \"error_replies\": " << s.errorReplies << ",\n"
        << "  \"bad_frames\": " << s.badFrames << ",\n"
        << "  \"ignored_bytes\": " << s.ignoredBytes << ",\n"
        << "  \"dropped_replies\": " << s.droppedReplies << ",\n"
        << "  \"memory_reads\": " << s.memoryReads << ",\n"
        << "  \"program_mode_entries\": " << s.programModeEntries << ",\n"
        << "  \"loader_erased\": " << (s.loaderErased ? "true" : "false") << ",\n"
        << "  \"restarts\": " << s.restarts << ",\n"
        << "  \"power_cycles\": " << s.powerCycles << ",\n"
        << "  \"bytes_sent\": " << s.bytesSent << ",\n";
    // Fixed notation keeps six decimals; the stream's default would round 1234.56789 to 1234.57.
    char busy[32];
    std::snprintf(busy, sizeof busy, "%.6f", s.busySeconds);
    // final_state ends the object, hence no comma after it.
    out << "  \"busy_seconds\": " << busy << ",\n"
        << "  \"final_state\": \"" << finalState << "\"\n"
        << "}\n";
    return out.str();
}

}  // namespace qm9::sim
