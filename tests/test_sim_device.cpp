// The simulated module in-process: request -> reply for the module protocol
// and the boot mode (error replies included), the speed model, faults, and
// host-like updates in loader and direct mode.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "image/Crc16.h"
#include "settings/Target.h"
#include "sim/SimDevice.h"
#include "tests/support/SimLink.h"

namespace {

using namespace qm9::test;
using qm9::sim::DeviceState;
using qm9::sim::FlashFill;
using qm9::sim::SimConfig;
using qm9::sim::SimDevice;

// From here to 0xFFFFFFFF there are 0x4000 bytes, the top 16 KB that the loader occupies. The
// literal 16384 in the update tests is the same size and must change together with this.
constexpr uint32_t kLoaderStart = 0xFFFFC000;

// Types other than 5 and 6, such as the type 7 used below, share the last code.
Bytes DeviceCode(int cpuType) {
    switch (cpuType) {
    case 5: return {'8', 'a', '0', '2'};
    case 6: return {'7', '5', '0', '5'};
    default: return {'7', 'n', '0', '5'};
    }
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Takes the code from the device's own configuration, so the frame matches whatever keys the test
// configuration holds. The payload is 0x9B followed by the code.
Bytes ProgramModeFrame(const SimConfig& c) {
    Bytes payload;
    payload.reserve(10);
    payload.push_back(0x9B);
    payload.insert(payload.end(), c.keys.ProgramModeCode.begin(), c.keys.ProgramModeCode.end());
    return ModuleFrame(0x4E, payload);
}

// The ID code travels as 16 data bytes under command 0x60, so the packet starts 0x60, 0x10.
Bytes IdPacket(const std::array<uint8_t, 16>& code) { return BootPacket(0x60, Bytes(code.begin(), code.end())); }

// A device and the test's end of the line.
struct Bench {
    explicit Bench(const SimConfig& c) : device(std::make_unique<SimDevice>(c)), link(*device) {}
    // Must stay declared before the link: members are built in this order, and the link is
    // constructed from the device it refers to.
    std::unique_ptr<SimDevice> device;
    SimLink link;

    // Returns what the device answers to these bytes, or an empty result when it stays silent.
    // Many tests below rely on empty meaning no answer.
    Bytes send(const Bytes& b) { return link.exchange(b); }
    bool loader() const { return device->state() == DeviceState::Loader; }
    int type() const { return device->config().cpuType; }
};

// ---- steps of a boot session, as the host takes them ----

void EnterLoader(Bench& b) {
    // The reply's status byte stands at offset 2, and 0x30 is success. The size is asserted first,
    // because a silent device would leave nothing to index.
    const Bytes r = b.send(ProgramModeFrame(b.device->config()));
    ASSERT_GE(r.size(), 6u);
    ASSERT_EQ(r[2], 0x30);
    ASSERT_EQ(b.device->state(), DeviceState::Loader);
}

void MatchBitRate(Bench& b) {
    // Matching begins at 19200 whatever speed the link had before, so this can also follow a
    // session that ran faster.
    b.link.setSpeed(19200);
    Bytes r;
    // Sends zeros one at a time until the device answers, since the number it wants is
    // configurable. Thirty unanswered zeros end the loop with an empty reply, and the next line
    // fails.
    for (int i = 0; i < 30 && r.empty(); ++i) r = b.send({0x00});
    ASSERT_EQ(r, Bytes{0x00});
    ASSERT_EQ(b.send({0x55}), Bytes{0xE6});
}

void SelectDevice(Bench& b) {
    // Type 5 answers the selection with 0x46 and goes straight on to the bit rate. The other types
    // answer 0x06 and want a clock mode first, so the modes are asked for and the first one
    // listed, at offset 2 after code and size, is selected.
    ASSERT_EQ(b.send(BootPacket(0x10, DeviceCode(b.type()))), Bytes{uint8_t(b.type() == 5 ? 0x46 : 0x06)});
    if (b.type() != 5) {
        const Bytes modes = b.send({0x21});
        ASSERT_GE(modes.size(), 4u);
        ASSERT_EQ(modes[0], 0x31);
        ASSERT_EQ(b.send(BootPacket(0x11, {modes[2]})), Bytes{0x06});
    }
}

void SwitchBitRate(Bench& b, uint32_t bps) {
    // The packet carries the rate in units of 100 bps, high byte first: 115200 becomes 1152, sent
    // as 0x04, 0x80. Rates that are not multiples of 100 would be cut off.
    const uint16_t rate = static_cast<uint16_t>(bps / 100);
    // After the rate come the input frequency in hundredths of a megahertz, the number of ratios
    // and the ratios. Type 5 sends frequency 0 with ratios 2 and 1; the others send 0x054C = 1356,
    // that is 13.56 MHz, with 4 and 2. A frequency of 0 is refused on type 6.
    const Bytes data = b.type() == 5 ? Bytes{uint8_t(rate >> 8), uint8_t(rate), 0x00, 0x00, 0x02, 0x02, 0x01}
                                     : Bytes{uint8_t(rate >> 8), uint8_t(rate), 0x05, 0x4C, 0x02, 0x04, 0x02};
    ASSERT_EQ(b.send(BootPacket(0x3F, data)), Bytes{0x06});
    // The speed changes between the two exchanges: the device acknowledges the packet at the old
    // speed and accepts the confirming 0x06 at the new one. Switching earlier or later would turn
    // one of them into noise.
    b.link.setSpeed(bps);
    ASSERT_EQ(b.send({0x06}), Bytes{0x06});
}

// The program/erase transition and the ID codes in the host's order.
void EnterProgramErase(Bench& b) {
    const auto& keys = b.device->config().keys;
    // Type 5 enters the program/erase state with 0x06, the other types with 0x26.
    const uint8_t ack = b.type() == 5 ? 0x06 : 0x26;
    const Bytes status = b.send({0x40});
    ASSERT_EQ(status.size(), 1u);
    // Without ID protection the transition is complete at this point, and sending a code would be
    // a command too many.
    if (status[0] == ack) return;
    ASSERT_EQ(status[0], 0x16);
    // The loader is offered the first code first, the boot program the second. The choice follows
    // the device's present state, so it also holds for a device that was started in its loader.
    const auto& first = b.loader() ? keys.FirstIdCode : keys.SecondIdCode;
    const auto& second = b.loader() ? keys.SecondIdCode : keys.FirstIdCode;
    // A refused code does not end the session, so the other one can still be tried. The second
    // refusal is a failure.
    if (b.send(IdPacket(first)) == Bytes{ack}) return;
    ASSERT_EQ(b.send(IdPacket(second)), Bytes{ack});
}

// The order is fixed by the device, which refuses a step that comes too early. Pass false for
// viaLoader when the device is already in the loader or the boot program, as the program-mode
// frame is meant for the running firmware. A fatal assertion only leaves the helper it stands in,
// hence the wrapper around each call.
void OpenSession(Bench& b, bool viaLoader) {
    if (viaLoader) {
        ASSERT_NO_FATAL_FAILURE(EnterLoader(b));
    }
    ASSERT_NO_FATAL_FAILURE(MatchBitRate(b));
    ASSERT_NO_FATAL_FAILURE(SelectDevice(b));
    ASSERT_NO_FATAL_FAILURE(SwitchBitRate(b, 115200));
    ASSERT_NO_FATAL_FAILURE(EnterProgramErase(b));
}

// ---- the module protocol ----

struct ModuleCase {
    const char* name;
    // Zero is a marker, not a command: it stands for the program-mode frame, which can only be
    // built from the device's keys once the test runs.
    uint8_t command;
    Bytes payload;
    size_t length;   // of the reply
    uint8_t status;  // reply offset 2
};

class ModuleCommands : public ::testing::TestWithParam<ModuleCase> {};

// Checks the framing common to all replies as well as the expected length and status, so a new row
// in the table needs just those two values.
TEST_P(ModuleCommands, ReplyHasTheLengthAndStatus) {
    const ModuleCase& c = GetParam();
    Bench b(TestSimConfig());
    const Bytes request = c.command == 0 ? ProgramModeFrame(b.device->config()) : ModuleFrame(c.command, c.payload);
    const Bytes r = b.send(request);
    // Fatal, because every check below indexes into the reply.
    ASSERT_EQ(r.size(), c.length);
    EXPECT_EQ(r[0], 0x02);
    EXPECT_EQ(r[2], c.status);
    // Seven bytes are framing, so a 17-byte reply says 10 and the shortest one, of seven bytes,
    // says 0.
    EXPECT_EQ(r[3], r.size() - 7) << "length byte";
    EXPECT_EQ(r[r.size() - 3], 0x03);
    EXPECT_EQ(r.back(), 0x0D);
    unsigned sum = 0;
    // The checksum is the low byte of the sum of everything before it, start and end marks
    // included. The loop stops two bytes short, leaving out the checksum itself and the closing
    // 0x0D.
    for (size_t i = 0; i + 2 < r.size(); ++i) sum += r[i];
    EXPECT_EQ(r[r.size() - 2], uint8_t(sum)) << "checksum";
}

// An EEPROM read returns two bytes a word and ten bytes around them, so 62 words give 134. Among
// the refusals, 0x31 answers an unknown command, 0x33 a wrong program-mode code and 0x32 a request
// that does not fit: a count of 2 with data for one word, or two words from word 127, when the
// EEPROM ends with that word. The lambda turns each name into the test's name, so names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Sim, ModuleCommands,
    ::testing::Values(
        ModuleCase{"ModeSet", 0x4E, {0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00}, 7, 0x30},
        ModuleCase{"RomVersion", 0x4F, {0x90, 0x00}, 17, 0x30},
        ModuleCase{"ModelName", 0x4F, {0x93}, 17, 0x30},
        ModuleCase{"ProgramMode", 0, {}, 8, 0x30},
        ModuleCase{"TransmitterOn", 0x4E, {0x9E, 0x01}, 9, 0x30},
        ModuleCase{"PowerRead", 0x4F, {0x84, 0x00}, 15, 0x30},
        ModuleCase{"ReadFactoryData", 0x4F, {0x83, 0xFE, 0x01, 0x3E}, 2 * 62 + 10, 0x30},
        ModuleCase{"ReadWholeEeprom", 0x4F, {0x83, 0xFF, 0x01, 0x3E}, 2 * 62 + 10, 0x30},
        ModuleCase{"WriteArea0", 0x4E, {0x83, 0x00, 0x01, 0x01, 0x34, 0x12}, 8, 0x30},
        ModuleCase{"WriteWholeEeprom", 0x4E, {0x83, 0xFF, 0x29, 0x01, 0xFA, 0x00}, 8, 0x30},
        ModuleCase{"Initialise", 0x4E, {0x71}, 8, 0x30},
        ModuleCase{"InitialiseScanMode", 0x4E, {0x71, 0x01}, 8, 0x30},
        ModuleCase{"UnknownCommand", 0x4F, {0x55}, 8, 0x31},
        ModuleCase{"WriteFactoryDataRefused", 0x4E, {0x83, 0xFE, 0x01, 0x01, 0x00, 0x00}, 8, 0x32},
        ModuleCase{"WriteCountMismatch", 0x4E, {0x83, 0x00, 0x01, 0x02, 0x00, 0x00}, 8, 0x32},
        ModuleCase{"ReadPastEnd", 0x4F, {0x83, 0xFF, 0x7F, 0x02}, 8, 0x32},
        ModuleCase{"ReadUnknownArea", 0x4F, {0x83, 0x07, 0x01, 0x01}, 8, 0x32},
        ModuleCase{"ProgramModeWrongCode", 0x4E, {0x9B, '0', '0', '0', '0', '0', '0', '0', '0', '0'}, 8, 0x33}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case changes one byte of a good frame. Sending the good frame to the same device afterwards
// shows that the rejected bytes are not left in its receive state, where they would spoil the next
// request.
TEST(SimModule, FramesThatBreakTheRulesGetNoAnswer) {
    const Bytes good = ModuleFrame(0x4F, {0x90, 0x00});
    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    } cases[] = {{"checksum", 7, 0x00}, {"end of text", 6, 0x04}, {"carriage return", 8, 0x0A}, {"second byte", 1, 0x01}};
    for (const Case& c : cases) {
        Bench b(TestSimConfig());
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_TRUE(b.send(bad).empty()) << c.name;
        EXPECT_GE(b.device->stats().badFrames, 1u) << c.name;
        EXPECT_EQ(b.send(good).size(), 17u) << c.name << ": the next good frame is answered";
    }
}

// The text field is nine characters wide, so the ranges run from offset 5 up to but not including
// 14. A shorter name is filled with spaces on the right, as "XYZ" shows.
TEST(SimModule, TextsStandAtOffsetsFiveToThirteen) {
    SimConfig c = TestSimConfig();
    c.modelName = "XYZ";  // an unsupported model, padded to nine characters
    c.romVersionBefore = "OLD-1.2.3";
    Bench b(c);
    const Bytes version = b.send(ModuleFrame(0x4F, {0x90, 0x00}));
    EXPECT_EQ(Bytes(version.begin() + 5, version.begin() + 14), Text("OLD-1.2.3"));
    const Bytes model = b.send(ModuleFrame(0x4F, {0x93}));
    EXPECT_EQ(Bytes(model.begin() + 5, model.begin() + 14), Text("XYZ      "));
}

// Power is a two-byte value at offset 6 and the reference one at offset 8, both low byte first:
// 0x34, 0x12 reads as 0x1234. The reference is reported with the transmitter off as well; the
// power then reads 0.
TEST(SimModule, PowerReadNeedsTheTransmitter) {
    SimConfig c = TestSimConfig();
    c.power = 0x1234;
    c.refPower = 199;
    Bench b(c);
    Bytes r = b.send(ModuleFrame(0x4F, {0x84, 0x00}));
    EXPECT_EQ(r[6] | r[7] << 8, 0) << "transmitter off";
    EXPECT_EQ(r[8] | r[9] << 8, 199);
    b.send(ModuleFrame(0x4E, {0x9E, 0x01}));
    r = b.send(ModuleFrame(0x4F, {0x84, 0x00}));
    EXPECT_EQ(r[6] | r[7] << 8, 0x1234);
}

TEST(SimModule, EepromReadEchoesAndWritesLandInTheirWindows) {
    Bench b(TestSimConfig());
    // area 2 starts at word 30 of the whole EEPROM: its word 1 is word 31
    ASSERT_EQ(b.send(ModuleFrame(0x4E, {0x83, 0x02, 0x01, 0x01, 0xCD, 0xAB}))[2], 0x30);
    // Reads two words from word 0x1F = 31 through the whole-EEPROM area. The reply repeats 0x83,
    // the first word and the count at offsets 4 to 6, and the data starts at offset 7.
    const Bytes r = b.send(ModuleFrame(0x4F, {0x83, 0xFF, 0x1F, 0x02}));
    ASSERT_EQ(r.size(), 2u * 2 + 10);
    EXPECT_EQ(r[4], 0x83);
    EXPECT_EQ(r[5], 0x1F);
    EXPECT_EQ(r[6], 0x02);
    EXPECT_EQ(r[7], 0xCD) << "low byte first";
    EXPECT_EQ(r[8], 0xAB);
    EXPECT_EQ(b.device->eeprom().working()[31], 0xABCD);
}

// The host's factory-data restoration: read both images (and the module's
// own words 63 to 69), initialise, carry the bytes the new firmware defines
// across, write back and compare.
TEST(SimModule, FactoryDataRestorationSucceedsAndKeepsTheSettings) {
    Bench b(TestSimConfig());
    const auto settingsBefore = b.device->eeprom().working();
    // Returns the data bytes alone, without the seven bytes before and the three after. Words
    // count from 1, so byte i of an image read from word 1 belongs to word i / 2 + 1.
    const auto read = [&](uint8_t area, uint8_t first = 1, uint8_t words = 62) {
        const Bytes r = b.send(ModuleFrame(0x4F, {0x83, area, first, words}));
        EXPECT_EQ(r.size(), 2u * words + 10);
        EXPECT_EQ(r[2], 0x30);
        return Bytes(r.begin() + 7, r.end() - 3);
    };
    // Writes words from a byte offset of the image to the start of an area. Past the image's end
    // it fills with 0xFF, which none of the calls below needs: the longest takes 78 bytes from
    // offset 60 and ends exactly at byte 138.
    const auto write = [&](uint8_t area, const Bytes& image, size_t from, size_t words) {
        Bytes p{0x83, area, 0x01, static_cast<uint8_t>(words)};
        for (size_t i = 0; i < 2 * words; ++i) p.push_back(from + i < image.size() ? image[from + i] : 0xFF);
        EXPECT_EQ(b.send(ModuleFrame(0x4E, p))[2], 0x30);
    };
    Bytes f = read(0xFE);
    Bytes a = read(0xFF);
    const Bytes own = read(0xFF, 63, 7);
    // Adds words 63 to 69, 14 bytes, to the 124 already read. They have to be fetched before the
    // initialisation, which resets them; afterwards the settings could no longer be put back.
    a.insert(a.end(), own.begin(), own.end());
    ASSERT_EQ(b.send(ModuleFrame(0x4E, {0x71}))[2], 0x30);
    EXPECT_NE(read(0xFF, 63, 7), own) << "the initialisation resets the module's own words";
    const Bytes t = read(0xFE);
    EXPECT_NE(t, f) << "the initialisation changes factory bytes";
    // Bytes 50 and 51 are word 26, bytes 62 and 63 are word 32, and bytes 78 to 123 are words 40
    // to 62. The final check names the same words, so both lists must change together.
    std::vector<size_t> carried{50, 51, 62, 63};
    for (size_t i = 78; i <= 123; ++i) carried.push_back(i);
    for (size_t i = 0; i < 124; ++i) {
        const bool isCarried = std::find(carried.begin(), carried.end(), i) != carried.end();
        if (!isCarried) {
            EXPECT_EQ(t[i], f[i]) << "factory byte " << i << " outside the carried positions";
        }
    }
    // Takes the new firmware's bytes into both saved images. Every other position keeps what was
    // read before the initialisation.
    for (size_t i : carried) f[i] = a[i] = t[i];
    // The whole-EEPROM write with the factory image goes first, and the four area writes then lay
    // the settings over it. In the opposite order the factory values would replace the settings.
    // Area 2 starts at word 31, hence byte 60; its tail and area 3 cover the same words with the
    // same bytes.
    write(0xFF, f, 0, 62);
    write(0, a, 0, 20);
    write(1, a, 40, 10);
    write(2, a, 60, 39);
    write(3, a, 76, 24);
    EXPECT_EQ(read(0xFE), f);
    EXPECT_EQ(read(0xFF), Bytes(a.begin(), a.begin() + 124));
    // Looks at the device's memory itself, all 128 words, to catch changes outside the words that
    // the reads above return. The carried words must equal the factory image, and all others what
    // they were at the start.
    const auto& after = b.device->eeprom().working();
    for (int w = 0; w < 128; ++w) {
        const bool stamped = w == 26 || w == 32 || (w >= 40 && w <= 62);
        EXPECT_EQ(after[w], stamped ? b.device->eeprom().factory()[w] : settingsBefore[w]) << "word " << w;
    }
}

// ---- the boot mode ----

enum class Phase { AwaitDevice, AwaitClockMode, AwaitBitRate, AwaitIdCode, ProgramErase, ProgramData, EraseBlock };

// One request and its exact reply in a given phase. The violations count stays 0 except where a
// request makes the loader touch its own 16 KB.
struct BootCase {
    const char* name;
    int cpuType;
    bool viaLoader;
    Phase phase;
    Bytes request;
    Bytes reply;
    uint64_t violations = 0;
};

// A device on random flash brought to a phase of the boot session.
std::unique_ptr<Bench> BenchAt(int cpuType, bool viaLoader, Phase phase) {
    SimConfig c = TestSimConfig(cpuType, viaLoader ? DeviceState::App : DeviceState::Boot);
    // Random contents make the blank check fail and make programming without erasure an error;
    // several cases depend on both.
    c.flashFill = FlashFill::Random;
    auto b = std::make_unique<Bench>(c);
    // The step helpers use fatal assertions, which only return from the helper, and this function
    // cannot assert itself because it returns a value. It therefore runs on after a failure, and
    // the calling test has to check HasFatalFailure.
    if (viaLoader) EnterLoader(*b);
    MatchBitRate(*b);
    if (phase == Phase::AwaitDevice) return b;
    if (phase == Phase::AwaitClockMode) {
        // Selects the device but no clock mode, so it is for types that ask for one; type 5 would
        // already be waiting for the bit rate.
        b->send(BootPacket(0x10, DeviceCode(cpuType)));
        return b;
    }
    SelectDevice(*b);
    if (phase == Phase::AwaitBitRate) return b;
    SwitchBitRate(*b, 115200);
    if (phase == Phase::AwaitIdCode) {
        // The transition request is sent without a code after it, which leaves the device waiting
        // for the ID.
        b->send({0x40});
        return b;
    }
    EnterProgramErase(*b);
    // 0x43 opens programming and 0x48 opens block erasure. Until one of them is sent, program and
    // erase packets are refused with error 0x80.
    if (phase == Phase::ProgramData) b->send({0x43});
    if (phase == Phase::EraseBlock) b->send({0x48});
    return b;
}

class BootCommands : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootCommands, Reply) {
    const BootCase& c = GetParam();
    auto b = BenchAt(c.cpuType, c.viaLoader, c.phase);
    // Stops here if bringing the device to its phase failed; the reply would then say nothing
    // about the request under test.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(b->send(c.request), c.reply);
    EXPECT_EQ(b->device->stats().loaderAreaViolations, c.violations);
    EXPECT_EQ(b->link.speedMismatches(), 0);
}

// A program packet has no size byte: one command byte, four of address, 256 of data and the SUM
// make 262. The fill 0x5A differs from erased flash, so the block counts as really written.
Bytes Block(uint32_t address) {
    Bytes p{0x50};
    const Bytes a = Be32(address);
    p.insert(p.end(), a.begin(), a.end());
    p.insert(p.end(), 256, 0x5A);
    return WithSum(p);
}

// The nine data bytes are the area, the address and the size, both numbers high byte first. The
// command code is a parameter because the loader also accepts reads under 0xFF.
Bytes Read(uint8_t code, uint8_t area, uint32_t address, uint32_t size) {
    Bytes d{area};
    for (uint8_t x : Be32(address)) d.push_back(x);
    for (uint8_t x : Be32(size)) d.push_back(x);
    return BootPacket(code, d);
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An error reply is the command with bit 7 set, then the error code: 0x10 gives 0x90, while 0x9F
// has the bit already and stays 0x9F. Limits are tried from just outside: 0x2711 asks for
// 1,000,100 bps, one step above the accepted 1,000,000, and 0xFFFFF900 lies 256 bytes into a 2 KB
// block. In the loader, erasing block 3 is refused and counted as a violation, while block 4, the
// first one below its 16 KB, is erased.
INSTANTIATE_TEST_SUITE_P(
    Sim, BootCommands,
    ::testing::Values(
        // inquiries and selections
        BootCase{"ClockModes", 5, false, Phase::AwaitDevice, {0x21}, {0x31, 0x01, 0x00, 0xCE}},
        BootCase{"Status", 5, false, Phase::AwaitDevice, {0x4F}, WithSum({0x5F, 0x02, 0x11, 0x00})},
        BootCase{"UserArea", 5, false, Phase::AwaitDevice, {0x25},
                 WithSum({0x35, 0x09, 0x01, 0xFF, 0xFC, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})},
        BootCase{"ProgrammingSize", 6, false, Phase::AwaitDevice, {0x27}, WithSum({0x37, 0x02, 0x01, 0x00})},
        BootCase{"DataArea", 6, false, Phase::AwaitDevice, {0x2B},
                 WithSum({0x3B, 0x09, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x7F, 0xFF})},
        BootCase{"SupportedDevices", 5, false, Phase::AwaitDevice, {0x20},
                 WithSum({0x30, 0x0B, 0x01, 0x09, '8', 'a', '0', '2', 'R', 'X', '2', '3', '1'})},
        BootCase{"DeviceSelectRx630", 6, false, Phase::AwaitDevice, BootPacket(0x10, {'7', '5', '0', '5'}), {0x06}},
        BootCase{"IdRequired", 5, false, Phase::AwaitIdCode, {0x4F}, WithSum({0x5F, 0x02, 0x31, 0x00})},
        // errors before the program/erase state
        BootCase{"WrongSum", 5, false, Phase::AwaitDevice, {0x10, 0x04, 0x38, 0x61, 0x30, 0x32, 0x00}, {0x90, 0x11}},
        BootCase{"WrongDevice", 5, false, Phase::AwaitDevice, BootPacket(0x10, {'7', '5', '0', '5'}), {0x90, 0x21}},
        BootCase{"DeviceCodeLength", 5, false, Phase::AwaitDevice, BootPacket(0x10, {'8', 'a', '0'}), {0x90, 0x2B}},
        BootCase{"UnknownCommand", 5, false, Phase::AwaitDevice, {0x33}, {0xB3, 0x80}},
        BootCase{"TransitionTooEarly", 5, false, Phase::AwaitDevice, {0x40}, {0xC0, 0x80}},
        BootCase{"ProgramTooEarly", 5, false, Phase::AwaitDevice, {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}, {0xD0, 0x80}},
        BootCase{"CrcNotInBootProgram", 5, false, Phase::AwaitDevice, {0x9F}, {0x9F, 0x80}},
        BootCase{"RestartNotInBootProgram", 5, false, Phase::AwaitDevice, {0x9D}, {0x9D, 0x80}},
        BootCase{"EraseBlocksNotOnRx231", 5, false, Phase::AwaitDevice, {0x26}, {0xA6, 0x80}},
        BootCase{"ClockMode", 6, false, Phase::AwaitClockMode, BootPacket(0x11, {0x01}), {0x91, 0x22}},
        BootCase{"BitRateBeforeClockMode", 6, false, Phase::AwaitClockMode,
                 BootPacket(0x3F, {0x04, 0x80, 0x05, 0x4C, 0x02, 0x04, 0x02}), {0xBF, 0x80}},
        BootCase{"BitRateZero", 6, false, Phase::AwaitBitRate,
                 BootPacket(0x3F, {0x00, 0x00, 0x05, 0x4C, 0x02, 0x04, 0x02}), {0xBF, 0x24}},
        BootCase{"BitRateTooHigh", 5, false, Phase::AwaitBitRate,
                 BootPacket(0x3F, {0x27, 0x11, 0x00, 0x00, 0x02, 0x02, 0x01}), {0xBF, 0x24}},
        BootCase{"InputFrequency", 6, false, Phase::AwaitBitRate,
                 BootPacket(0x3F, {0x04, 0x80, 0x00, 0x00, 0x02, 0x04, 0x02}), {0xBF, 0x25}},
        BootCase{"Ratio", 6, false, Phase::AwaitBitRate,
                 BootPacket(0x3F, {0x04, 0x80, 0x05, 0x4C, 0x02, 0x03, 0x02}), {0xBF, 0x26}},
        BootCase{"OperatingFrequency", 6, false, Phase::AwaitBitRate,
                 BootPacket(0x3F, {0x04, 0x80, 0x05, 0x4C, 0x02, 0x08, 0x04}), {0xBF, 0x27}},
        BootCase{"IdMismatch", 5, false, Phase::AwaitIdCode, BootPacket(0x60, Bytes(16, 0xFF)), {0xE0, 0x61}},
        BootCase{"IdLength", 5, false, Phase::AwaitIdCode, BootPacket(0x60, Bytes(15, 'A')), {0xE0, 0x2B}},
        BootCase{"CommandWhileIdRequired", 5, false, Phase::AwaitIdCode, {0x43}, {0xC3, 0x80}},
        // program/erase state
        BootCase{"BlankCheckNotBlank", 5, false, Phase::ProgramErase, {0x4D}, {0xCD, 0x52}},
        BootCase{"UserBootBlank", 5, false, Phase::ProgramErase, {0x4C}, {0x06}},
        BootCase{"ProgramWithoutSelection", 5, false, Phase::ProgramErase, Block(0xFFFC0000), {0xD0, 0x80}},
        BootCase{"EraseWithoutSelection", 5, false, Phase::ProgramErase, BootPacket(0x59, Be32(0xFFFFF800)),
                 {0xD9, 0x80}},
        BootCase{"ReadArea", 5, false, Phase::ProgramErase, Read(0x52, 0x02, 0xFFFC0000, 256), {0xD2, 0x2A}},
        BootCase{"ReadNothing", 5, false, Phase::ProgramErase, Read(0x52, 0x01, 0xFFFC0000, 0), {0xD2, 0x2B}},
        BootCase{"ReadPastTheEnd", 5, false, Phase::ProgramErase, Read(0x52, 0x01, 0xFFFFFF00, 0x200), {0xD2, 0x2A}},
        BootCase{"ReadBelowUserArea", 5, false, Phase::ProgramErase, Read(0x52, 0x01, 0xFFFBFF00, 0x100),
                 {0xD2, 0x2A}},
        BootCase{"ReadSize", 5, false, Phase::ProgramErase, BootPacket(0x52, {0x01, 0xFF, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x01}),
                 {0xD2, 0x2B}},
        BootCase{"LoaderReadNotInBootProgram", 5, false, Phase::ProgramErase, {0xFF}, {0xFF, 0x80}},
        BootCase{"LockBitUnlocked", 5, false, Phase::ProgramErase, BootPacket(0x71, {0x01, 0xFE, 0xFF, 0xFF}), {0x40}},
        BootCase{"LockBitAddress", 5, false, Phase::ProgramErase, BootPacket(0x71, {0x01, 0x00, 0x00, 0x00}),
                 {0xF1, 0x2A}},
        BootCase{"StatusAfterSelection", 5, false, Phase::ProgramData, {0x4F}, WithSum({0x5F, 0x02, 0x4F, 0x00})},
        BootCase{"ProgramUnaligned", 5, false, Phase::ProgramData, Block(0xFFFC0080), {0xD0, 0x2A}},
        BootCase{"ProgramBelowUserArea", 5, false, Phase::ProgramData, Block(0xFFFBFF00), {0xD0, 0x2A}},
        BootCase{"ProgramNotErased", 5, false, Phase::ProgramData, Block(0xFFFC0000), {0xD0, 0x53}},
        BootCase{"ProgramSum", 5, false, Phase::ProgramData,
                 [] { Bytes p = Block(0xFFFC0000); p.back() ^= 1; return p; }(), {0xD0, 0x11}},
        BootCase{"EraseUnaligned", 5, false, Phase::EraseBlock, BootPacket(0x59, Be32(0xFFFFF900)), {0xD9, 0x29}},
        BootCase{"EraseAddressLength", 5, false, Phase::EraseBlock, BootPacket(0x59, {0xFF, 0xFF, 0xF8}),
                 {0xD9, 0x2B}},
        BootCase{"EraseByNumberOnRx231", 5, false, Phase::EraseBlock, BootPacket(0x58, {0x00}), {0xD8, 0x80}},
        BootCase{"EraseNumberOutOfMap", 6, false, Phase::EraseBlock, BootPacket(0x58, {200}), {0xD8, 0x29}},
        BootCase{"EraseNumberPastSmallerPart", 6, false, Phase::EraseBlock, BootPacket(0x58, {29}), {0xD8, 0x29}},
        BootCase{"EraseTopInBootProgram", 5, false, Phase::EraseBlock, BootPacket(0x59, Be32(0xFFFFF800)), {0x06}},
        // the loader keeps its own 16 KB
        BootCase{"LoaderProgramsItself", 5, true, Phase::ProgramData, Block(kLoaderStart), {0xD0, 0x2A}, 1},
        BootCase{"LoaderErasesItself", 5, true, Phase::EraseBlock, BootPacket(0x59, Be32(0xFFFFF800)), {0xD9, 0x29}, 1},
        BootCase{"LoaderErasesItselfByNumber", 6, true, Phase::EraseBlock, BootPacket(0x58, {3}), {0xD8, 0x29}, 1},
        BootCase{"LoaderErasesBelowItself", 6, true, Phase::EraseBlock, BootPacket(0x58, {4}), {0x06}},
        BootCase{"LoaderBlankCheck", 5, true, Phase::ProgramErase, {0x4D}, {0xCD, 0x52}}),
    [](const auto& info) { return std::string(info.param.name); });

// Blocks are numbered from the top of memory downwards. Eight of 4 KB and fourteen of 16 KB give
// 32 + 224 = 256 KB. The reply holds code, size, count and SUM plus eight bytes a block, 180 in
// all.
TEST(SimBoot, EraseBlockInquiryListsTheMap) {
    auto b = BenchAt(6, false, Phase::AwaitDevice);
    const Bytes r = b->send({0x26});
    // 256 KB: eight 4 KB blocks and fourteen 16 KB blocks
    ASSERT_EQ(r.size(), 3u + 1 + 22 * 8);
    EXPECT_EQ(r[1], 1 + 22 * 8);
    EXPECT_EQ(r[2], 22);
    // Field 0 is the block's first address and field 1 its last, four bytes each, after the three
    // bytes of code, size and count. Entry 8 therefore starts at offset 67.
    const auto entry = [&](int i, int field) { return Bytes(r.begin() + 3 + 8 * i + 4 * field, r.begin() + 7 + 8 * i + 4 * field); };
    EXPECT_EQ(entry(0, 0), Be32(0xFFFFF000));
    EXPECT_EQ(entry(0, 1), Be32(0xFFFFFFFF));
    EXPECT_EQ(entry(3, 0), Be32(kLoaderStart)) << "blocks 0 to 3 are the loader's 16 KB";
    EXPECT_EQ(entry(8, 0), Be32(0xFFFF4000));
    EXPECT_EQ(entry(21, 0), Be32(0xFFFC0000));
    // Removes the SUM and computes it afresh; equality proves the one received.
    EXPECT_EQ(WithSum(Bytes(r.begin(), r.end() - 1)), r);
}

TEST(SimBoot, BitRateMatchingWantsTheConfiguredZerosThen55) {
    for (int zeros : {1, 3, 7}) {
        SimConfig c = TestSimConfig(5, DeviceState::Boot);
        c.matchZeros = zeros;
        Bench b(c);
        // Every zero but the last must go unanswered; the loop sends one fewer than configured and
        // the next line sends the deciding one.
        for (int i = 1; i < zeros; ++i) EXPECT_TRUE(b.send({0x00}).empty()) << zeros << " zeros, byte " << i;
        EXPECT_EQ(b.send({0x00}), Bytes{0x00});
        EXPECT_EQ(b.send({0x55}), Bytes{0xE6});
        EXPECT_TRUE(b.device->bitRateMatched());
    }
    Bench b(TestSimConfig(5, DeviceState::Boot));
    EXPECT_TRUE(b.send({0x00, 0x00, 0x4E, 0x00}).empty()) << "the zeros must come in a row";
    // The 0x4E broke the first run, and the zero after it began a new one. These two make it three
    // in a row, and a single 0x00 answers them.
    EXPECT_EQ(b.send({0x00, 0x00}), Bytes{0x00});
    EXPECT_EQ(b.send({0x54}), Bytes{0xFF}) << "anything but 0x55 fails the matching";
    EXPECT_FALSE(b.device->bitRateMatched());
}

TEST(SimBoot, BytesAtAnotherSpeedAreNoise) {
    Bench b(TestSimConfig(5, DeviceState::Boot));
    b.link.setSpeed(9600);
    // Five zeros would be more than enough at the right speed. Here each counts as noise, and none
    // may count towards the matching that follows.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(b.send({0x00}).empty());
    EXPECT_EQ(b.device->stats().noiseBytes, 5u);
    MatchBitRate(b);
    SelectDevice(b);
    // the new bit rate is acknowledged at the old speed; the confirmation
    // only counts at the new one
    EXPECT_EQ(b.send(BootPacket(0x3F, {0x27, 0x10, 0x00, 0x00, 0x02, 0x02, 0x01})), Bytes{0x06});
    // The acknowledgement left at the old speed, while the device itself already listens at the
    // new one, as the next line shows.
    EXPECT_EQ(b.link.lastOutputs().at(0).bps, 19200u);
    EXPECT_EQ(b.device->speed(), 1000000u);
    EXPECT_TRUE(b.send({0x06}).empty()) << "still at 19200";
    b.link.setSpeed(1000000);
    EXPECT_EQ(b.send({0x06}), Bytes{0x06});
    // Five zeros at 9600 and the early confirmation at 19200 make six; the count by speed tells
    // them apart.
    EXPECT_EQ(b.device->stats().noiseBytes, 6u);
    EXPECT_EQ(b.device->stats().noiseSpeeds.at(19200), 1u);
    EXPECT_EQ(b.device->bootStatus(), 0x1F);
}

TEST(SimBoot, ConfirmationMustBe06) {
    auto b = BenchAt(5, false, Phase::AwaitBitRate);
    b->send(BootPacket(0x3F, {0x04, 0x80, 0x00, 0x00, 0x02, 0x02, 0x01}));
    b->link.setSpeed(115200);
    // The reply is the wrong byte with bit 7 set and the command error. The device goes on
    // waiting, so the correct confirmation is still accepted afterwards.
    EXPECT_EQ(b->send({0x07}), (Bytes{0x87, 0x80}));
    EXPECT_EQ(b->send({0x06}), Bytes{0x06});
}

TEST(SimBoot, IdCodesAcceptedByState) {
    struct Case {
        qm9::sim::IdAccept accept;
        bool viaLoader;
        bool first, second;
    } cases[] = {
        {qm9::sim::IdAccept::Auto, true, true, false},   {qm9::sim::IdAccept::Auto, false, false, true},
        {qm9::sim::IdAccept::Both, false, true, true},   {qm9::sim::IdAccept::First, false, true, false},
        {qm9::sim::IdAccept::Second, true, false, true}, {qm9::sim::IdAccept::None, true, false, false},
    };
    // Tries both codes on types 5 and 6 for every setting, each on a fresh device, so an earlier
    // refusal cannot influence the result. With Auto, the loader takes the first code and the boot
    // program the second, which is the order EnterProgramErase relies on.
    for (const Case& c : cases) {
        for (int type : {5, 6}) {
            for (bool useFirst : {true, false}) {
                SimConfig config = TestSimConfig(type, c.viaLoader ? DeviceState::App : DeviceState::Boot);
                config.idAccept = c.accept;
                Bench b(config);
                if (c.viaLoader) EnterLoader(b);
                MatchBitRate(b);
                SelectDevice(b);
                SwitchBitRate(b, 115200);
                ASSERT_EQ(b.send({0x40}), Bytes{0x16});
                const auto& code = useFirst ? config.keys.FirstIdCode : config.keys.SecondIdCode;
                const bool accepted = useFirst ? c.first : c.second;
                // Acceptance is answered by type, 0x06 or 0x26; refusal is the same for both
                // types.
                const Bytes expected = accepted ? Bytes{uint8_t(type == 5 ? 0x06 : 0x26)} : Bytes{0xE0, 0x61};
                EXPECT_EQ(b.send(IdPacket(code)), expected)
                    << "accept " << int(c.accept) << " loader " << c.viaLoader << " type " << type << " first "
                    << useFirst;
            }
        }
    }
}

// The transition completes without a code, and the status is at once 0x3F, waiting for
// program/erase commands. Type 7 answers like type 6.
TEST(SimBoot, WithoutIdProtectionTheTransitionAnswersByType) {
    for (int type : {5, 6, 7}) {
        SimConfig c = TestSimConfig(type, DeviceState::Boot);
        c.idProtection = false;
        Bench b(c);
        MatchBitRate(b);
        SelectDevice(b);
        SwitchBitRate(b, 57600);
        EXPECT_EQ(b.send({0x40}), Bytes{uint8_t(type == 5 ? 0x06 : 0x26)}) << type;
        EXPECT_EQ(b.device->bootStatus(), 0x3F);
    }
}

TEST(SimBoot, LockedBlocksRefuseUntilProtectionIsDisabled) {
    SimConfig c = TestSimConfig(5, DeviceState::Boot);
    Bench b(c);
    OpenSession(b, false);
    // The area number is followed by the low three bytes of the address; the top byte, 0xFF, is
    // not sent.
    const Bytes lockAt = {0x01, 0xFF, 0xF8, 0x00};  // the block at 0xFFFFF800
    EXPECT_EQ(b.send(BootPacket(0x77, lockAt)), Bytes{0x06});
    // The lock-bit read answers with a bare byte: 0x00 is locked, and 0x40, bit 6 set, is
    // unlocked.
    EXPECT_EQ(b.send(BootPacket(0x71, lockAt)), Bytes{0x00});
    b.send({0x48});
    EXPECT_EQ(b.send(BootPacket(0x59, Be32(0xFFFFF800))), (Bytes{0xD9, 0x51}));
    // The address 0xFFFFFFFF names no block but ends the erasure. The device then takes other
    // commands again, so 0x48 has to be sent anew before the next erase.
    b.send(BootPacket(0x59, Be32(0xFFFFFFFF)));
    EXPECT_EQ(b.send({0x75}), Bytes{0x06});
    b.send({0x48});
    EXPECT_EQ(b.send(BootPacket(0x59, Be32(0xFFFFF800))), Bytes{0x06});
    b.send(BootPacket(0x59, Be32(0xFFFFFFFF)));
    EXPECT_EQ(b.send(BootPacket(0x71, lockAt)), Bytes{0x40}) << "erasure with protection off unlocks";
}

TEST(SimBoot, SumChecksAndMemoryReadReportTheFlash) {
    for (bool viaLoader : {false, true}) {
        SimConfig c = TestSimConfig(5, viaLoader ? DeviceState::App : DeviceState::Boot);
        c.flashFill = FlashFill::Random;
        c.flashSeed = 7;
        Bench b(c);
        OpenSession(b, viaLoader);
        const auto& flash = b.device->flash();
        // A plain sum of all bytes. Even 256 KB of 0xFF adds up to 66,846,720, so 32 bits do not
        // overflow.
        uint32_t sum = 0;
        for (uint8_t x : flash) sum += x;
        EXPECT_EQ(b.send({0x4B}), WithSum(Concat({0x5B, 0x04}, Be32(sum))));
        // The user boot area reports a sum of 0. The data area on the next line reports 0x2000
        // bytes of 0xFF, 2,088,960 in all.
        EXPECT_EQ(b.send({0x4A}), WithSum(Concat({0x5A, 0x04}, Be32(0))));
        EXPECT_EQ(b.send({0x61}), WithSum(Concat({0x71, 0x04}, Be32(0x2000 * 0xFF))));
        // the loader also reads under code 0xFF; the reply code stays 0x52
        const Bytes r = b.send(Read(viaLoader ? 0xFF : 0x52, 0x01, 0xFFFD0000, 300));
        // One code byte, four of size, 300 of data and the SUM make 306. This reply's size field
        // is four bytes wide, so the data starts at offset 5.
        ASSERT_EQ(r.size(), 306u);
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 5), Concat({0x52}, Be32(300)));
        // 0xFFFD0000 lies 0x10000 above the user area's start at 0xFFFC0000, which is the first
        // byte of the flash vector.
        EXPECT_EQ(Bytes(r.begin() + 5, r.end() - 1), Bytes(flash.begin() + 0x10000, flash.begin() + 0x10000 + 300));
        EXPECT_EQ(WithSum(Bytes(r.begin(), r.end() - 1)), r);
    }
}

// ---- host-like updates ----

struct UpdateCase {
    const char* name;
    int cpuType;
    int romSizeIndex;
    bool viaLoader;
};

// An image of the whole user area: random bytes with some blank blocks.
Bytes MakeImage(size_t size, uint64_t seed) {
    // A fixed seed gives the same image on every run. Blocks 3, 10, 17 and so on are blank, so the
    // update has blocks to skip. The size must be a multiple of 256, or filling the last block
    // could run past the end.
    std::mt19937_64 rng(seed);
    Bytes image(size);
    for (uint8_t& x : image) x = static_cast<uint8_t>(rng());
    for (size_t block = 3; block * 256 < size; block += 7) std::fill_n(image.begin() + block * 256, 256, 0xFF);
    return image;
}

// The update as the host performs it after the session is open.
void EraseProgramVerify(Bench& b, const Bytes& image, bool viaLoader) {
    const uint32_t start = b.device->userAreaStart();
    // A blank device answers 0x06 and needs no erasure. Any other answer leads into the erase
    // branch.
    if (b.send({0x4D}) != Bytes{0x06}) {
        ASSERT_EQ(b.send({0x48}), Bytes{0x06});
        if (b.type() == 5) {
            // Type 5 is erased by address in steps of 2048 bytes, from the top down. With 256 KB
            // that is 0x3FFFF / 2048 + 1 = 128 blocks. Through the loader the top eight, 16 KB,
            // are left out: 120 blocks, starting at 0xFFFFB800.
            int count = static_cast<int>((0xFFFFFFFFu - start) / 2048 + 1);
            uint32_t address = 0xFFFFF800;
            if (viaLoader) {
                count -= 8;
                address = 0xFFFFB800;
            }
            for (int i = 0; i < count; ++i, address -= 2048)
                ASSERT_EQ(b.send(BootPacket(0x59, Be32(address))), Bytes{0x06}) << i;
            ASSERT_EQ(b.send({0x59, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA7}), Bytes{0x06});
        } else {
            // The other types are erased by block number, counted from the top. Blocks 0 to 3 are
            // the loader's 16 KB, so a loader update starts at 4.
            for (int n = viaLoader ? 4 : 0; n < static_cast<int>(qm9::EraseBlocksFrom(b.type(), start)); ++n)
                ASSERT_EQ(b.send(BootPacket(0x58, {uint8_t(n)})), Bytes{0x06}) << n;
            // Number 0xFF closes the erasure here, as address 0xFFFFFFFF does for type 5.
            // Programming cannot be selected before that.
            ASSERT_EQ(b.send({0x58, 0x01, 0xFF, 0xA8}), Bytes{0x06});
        }
    }
    ASSERT_EQ(b.send({0x43}), Bytes{0x06});
    // The loader's own 16 KB is neither programmed nor verified.
    const size_t end = image.size() - (viaLoader ? 16384 : 0);
    for (size_t at = 0; at < end; at += 256) {
        // An erased block already reads 0xFF, so blank blocks are not sent. This holds because the
        // flash was blank or has just been erased.
        if (std::all_of(image.begin() + at, image.begin() + at + 256, [](uint8_t x) { return x == 0xFF; })) continue;
        Bytes p = Concat({0x50}, Be32(start + static_cast<uint32_t>(at)));
        p.insert(p.end(), image.begin() + at, image.begin() + at + 256);
        ASSERT_EQ(b.send(WithSum(p)), Bytes{0x06}) << std::hex << start + at;
    }
    // Address 0xFFFFFFFF without data ends the programming, and the device goes back to taking
    // commands.
    ASSERT_EQ(b.send({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4}), Bytes{0x06});
    if (viaLoader) {
        // The loader returns a CRC of everything below itself, high byte first. Skipped blocks
        // count as 0xFF in the flash and in the image alike, so the two values agree. Without the
        // loader, each block is read back and compared instead.
        const uint16_t crc = qm9::Crc16X25(image.data(), static_cast<uint32_t>(image.size() - 16384));
        ASSERT_EQ(b.send({0x9F}), (Bytes{0x9F, uint8_t(crc >> 8), uint8_t(crc)}));
        return;
    }
    for (size_t at = 0; at < end; at += 256) {
        const Bytes r = b.send(Read(0x52, 0x01, start + static_cast<uint32_t>(at), 256));
        ASSERT_EQ(r.size(), 262u);
        ASSERT_TRUE(std::equal(image.begin() + at, image.begin() + at + 256, r.begin() + 5)) << std::hex << start + at;
    }
}

class Updates : public ::testing::TestWithParam<UpdateCase> {};

// Plays a whole update against random flash, then compares memory, statistics and, for the loader,
// the version after the restart.
TEST_P(Updates, HostSequenceUpdatesTheFlash) {
    const UpdateCase& u = GetParam();
    SimConfig c = TestSimConfig(u.cpuType, u.viaLoader ? DeviceState::App : DeviceState::Boot);
    c.romSizeIndex = u.romSizeIndex;
    c.flashFill = FlashFill::Random;
    Bench b(c);
    const Bytes before = b.device->flash();
    const Bytes image = MakeImage(before.size(), 42);

    ASSERT_NO_FATAL_FAILURE(OpenSession(b, u.viaLoader));
    ASSERT_NO_FATAL_FAILURE(EraseProgramVerify(b, image, u.viaLoader));

    const Bytes& after = b.device->flash();
    const size_t loaderAt = after.size() - 16384;
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + loaderAt, after.begin()));
    // The top 16 KB must be the old contents after a loader update and the new image after a
    // direct one.
    const Bytes& top = u.viaLoader ? before : image;
    EXPECT_TRUE(std::equal(top.begin() + loaderAt, top.end(), after.begin() + loaderAt))
        << (u.viaLoader ? "the loader keeps its 16 KB" : "a direct update writes the top too");

    const auto& s = b.device->stats();
    EXPECT_EQ(s.loaderAreaViolations, 0u);
    EXPECT_EQ(s.noiseBytes, 0u);
    EXPECT_EQ(b.link.speedMismatches(), 0);
    size_t written = 0;
    // Repeats the host's rule for skipping blank blocks; the device must have programmed exactly
    // this many.
    for (size_t at = 0; at < (u.viaLoader ? loaderAt : after.size()); at += 256)
        written += !std::all_of(image.begin() + at, image.begin() + at + 256, [](uint8_t x) { return x == 0xFF; });
    EXPECT_EQ(s.blocksProgrammed, written);
    // A lower bound: each block costs 262 bytes of ten bits at 115200 bps plus the programming
    // time. Session, erasure and checking add to it, so the real figure is greater.
    EXPECT_GT(s.busySeconds, written * (262 * 10.0 / 115200 + c.times.programBlock));

    if (u.viaLoader) {
        // The restart command is echoed, and the firmware then runs at 19200 again, so the link
        // must follow before the version can be asked for.
        EXPECT_EQ(b.send({0x9D}), Bytes{0x9D});
        EXPECT_EQ(b.device->state(), DeviceState::App);
        b.link.setSpeed(19200);
        const Bytes v = b.send(ModuleFrame(0x4F, {0x90, 0x00}));
        ASSERT_EQ(v.size(), 17u);
        EXPECT_EQ(Bytes(v.begin() + 5, v.begin() + 14), Text(c.romVersionAfter));
        EXPECT_EQ(s.restarts, 1u);
    }
}

// Covers erasure by address, type 5, and by number, types 6 and 7, each through the loader, and
// types 5 and 6 directly as well. Two rows use another memory size, which moves the start of the
// user area.
INSTANTIATE_TEST_SUITE_P(Sim, Updates,
                         ::testing::Values(UpdateCase{"Rx231Loader", 5, 11, true},
                                           UpdateCase{"Rx231Direct", 5, 11, false},
                                           UpdateCase{"Rx630Loader", 6, 11, true},
                                           UpdateCase{"Rx630Direct", 6, 11, false},
                                           UpdateCase{"Rx63t384KLoader", 7, 13, true},
                                           UpdateCase{"Rx231128KDirect", 5, 9, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The test configuration leaves the flash blank unless a fill is chosen, so EraseProgramVerify
// would pass over its erase branch here.
TEST(SimUpdate, BlankUserAreaNeedsNoErasure) {
    Bench b(TestSimConfig(5, DeviceState::Boot));
    OpenSession(b, false);
    EXPECT_EQ(b.send({0x4D}), Bytes{0x06});
}

// ---- timing ----

TEST(SimTiming, RepliesCarryRequestWireAndOperationTime) {
    SimConfig c = TestSimConfig(5, DeviceState::Boot);
    Bench b(c);
    OpenSession(b, false);
    b.send({0x43});
    Bytes p = Concat({0x50}, Be32(0xFFFC0000));
    p.insert(p.end(), 256, 0x11);
    b.send(WithSum(p));
    const auto& o = b.link.lastOutputs().at(0);
    // The delay runs from the start of the request: 262 bytes of ten bits at 115200 bps, about
    // 22.7 ms, then the programming time. The reply's own byte is not in it and is checked on the
    // next line.
    EXPECT_DOUBLE_EQ(o.delaySeconds, 262 * 10.0 / 115200 + c.times.programBlock);
    EXPECT_DOUBLE_EQ(o.wireSeconds(), 10.0 / 115200);

    b.send({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4});
    b.send({0x48});
    const double busy = b.device->stats().busySeconds;
    b.send(BootPacket(0x59, Be32(0xFFFFF800)));
    // The erase packet has seven bytes: command, size, four of address and the SUM. The busy time
    // also includes the one-byte reply. It is a difference of running totals, hence the small
    // tolerance.
    EXPECT_NEAR(b.device->stats().busySeconds - busy, 7 * 10.0 / 115200 + c.times.erase2K + 10.0 / 115200, 1e-12);
}

// ---- faults ----

TEST(SimFaults, RefusedBlocksAndDroppedReplies) {
    SimConfig c = TestSimConfig(5, DeviceState::Boot);
    // Faults count from 1: the second programmed block, the third erased block and the second
    // reply to 0x4F fail. The requests around each one must succeed, which shows that the fault
    // strikes once and leaves the session usable.
    c.faults.refuseProgramBlock = 2;
    c.faults.refuseEraseBlock = 3;
    c.faults.dropReplyKey = 0x4F;
    c.faults.dropReplyNth = 2;
    Bench b(c);
    OpenSession(b, false);
    EXPECT_EQ(b.send({0x4F}).size(), 5u);
    EXPECT_TRUE(b.send({0x4F}).empty()) << "second status inquiry dropped";
    EXPECT_EQ(b.send({0x4F}).size(), 5u);
    EXPECT_EQ(b.device->stats().droppedReplies, 1u);

    b.send({0x48});
    EXPECT_EQ(b.send(BootPacket(0x59, Be32(0xFFFFF800))), Bytes{0x06});
    EXPECT_EQ(b.send(BootPacket(0x59, Be32(0xFFFFF000))), Bytes{0x06});
    // The third erasure reports 0x51, the erase error; the second program packet below reports
    // 0x53, the write error.
    EXPECT_EQ(b.send(BootPacket(0x59, Be32(0xFFFFE800))), (Bytes{0xD9, 0x51}));
    b.send(BootPacket(0x59, Be32(0xFFFFFFFF)));
    b.send({0x43});
    const auto block = [](uint32_t a) {
        Bytes p = Concat({0x50}, Be32(a));
        p.insert(p.end(), 256, 0x00);
        return WithSum(p);
    };
    EXPECT_EQ(b.send(block(0xFFFC0000)), Bytes{0x06});
    EXPECT_EQ(b.send(block(0xFFFC0100)), (Bytes{0xD0, 0x53}));
    EXPECT_EQ(b.send(block(0xFFFC0200)), Bytes{0x06});
}

TEST(SimFaults, PowerLossAfterBlocksSilencesTheDevice) {
    SimConfig c = TestSimConfig(5, DeviceState::Boot);
    c.faults.silentAfterBlocks = 2;
    Bench b(c);
    OpenSession(b, false);
    b.send({0x43});
    for (uint32_t i = 0; i < 2; ++i) {
        Bytes p = Concat({0x50}, Be32(0xFFFC0000 + 256 * i));
        p.insert(p.end(), 256, 0x00);
        EXPECT_EQ(b.send(WithSum(p)), Bytes{0x06});
    }
    // The status inquiry was answered in this state before, so silence now comes from the fault
    // alone.
    EXPECT_TRUE(b.send({0x4F}).empty());
    // Switching the device on again ends the silence. It starts over at 19200, and the matching
    // works from the beginning.
    b.device->powerCycle();
    MatchBitRate(b);
}

TEST(SimFaults, LoaderFaults) {
    SimConfig c = TestSimConfig(5);
    c.faults.wrongCrc = true;
    c.faults.silentAfterRestart = true;
    Bench b(c);
    OpenSession(b, true);
    const uint32_t start = b.device->userAreaStart();
    // The length is the distance from the user area's start to the loader, 0x3C000 bytes for 256
    // KB, the same range the loader itself covers.
    const uint16_t crc = qm9::Crc16X25(b.device->flash().data(), 0xFFFFC000 - start);
    const Bytes r = b.send({0x9F});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NE(r[1] << 8 | r[2], crc);
    // The restart is still acknowledged; the silence begins after it, so a host has to notice it
    // by the missing version reply.
    EXPECT_EQ(b.send({0x9D}), Bytes{0x9D});
    b.link.setSpeed(19200);
    EXPECT_TRUE(b.send(ModuleFrame(0x4F, {0x90, 0x00})).empty());
}

TEST(SimFaults, NeverAnswerFlipBitsAndUnsolicitedBytes) {
    SimConfig dead = TestSimConfig();
    dead.faults.neverAnswer = true;
    dead.faults.unsolicited = {0xAA, 0x55};
    Bench silent(dead);
    EXPECT_TRUE(silent.send(ModuleFrame(0x4F, {0x90, 0x00})).empty());
    silent.device->hostOpened();
    // A device that never answers holds back its unsolicited bytes too, although they are
    // configured.
    EXPECT_TRUE(silent.device->takeOutput().empty());

    SimConfig noisy = TestSimConfig();
    noisy.faults.flipProbability = 1.0;
    noisy.faults.unsolicited = {0xAA, 0x55};
    Bench b(noisy);
    // The undisturbed reply comes from a second device with the same configuration and serves as
    // the reference.
    const Bytes good = Bench(TestSimConfig()).send(ModuleFrame(0x4F, {0x90, 0x00}));
    const Bytes flipped = b.send(ModuleFrame(0x4F, {0x90, 0x00}));
    ASSERT_EQ(flipped.size(), good.size());
    // The exclusive or leaves the changed bits, and exactly one bit is changed in each byte. The
    // length stays the same.
    for (size_t i = 0; i < good.size(); ++i) EXPECT_EQ(__builtin_popcount(good[i] ^ flipped[i]), 1) << i;
    b.device->hostOpened();
    const auto out = b.device->takeOutput();
    ASSERT_EQ(out.size(), 1u);
    // The unsolicited bytes arrive as one burst and unchanged, even with a flip probability of 1.
    EXPECT_EQ(out[0].bytes, (Bytes{0xAA, 0x55}));
}

TEST(SimFaults, WrongByteInMemoryReads) {
    SimConfig c = TestSimConfig(5, DeviceState::Boot);
    c.flashFill = FlashFill::Random;
    // Two wrong reads beginning with the second, so reads 2 and 3 differ from the flash, and 1 and
    // 4 are right. As the SUM matches the altered data, only comparing the contents reveals the
    // fault.
    c.faults.badReadNth = 2;
    c.faults.badReadCount = 2;
    Bench b(c);
    OpenSession(b, false);
    const Bytes expected(b.device->flash().begin(), b.device->flash().begin() + 256);
    for (int i = 1; i <= 4; ++i) {
        const Bytes r = b.send(Read(0x52, 0x01, 0xFFFC0000, 256));
        ASSERT_EQ(r.size(), 262u);
        EXPECT_EQ(WithSum(Bytes(r.begin(), r.end() - 1)), r) << "the SUM covers the wrong byte";
        EXPECT_EQ(Bytes(r.begin() + 5, r.end() - 1) == expected, i == 1 || i == 4) << "read " << i;
    }
}

// ---- power ----

// What the module is when it is switched on again: its firmware while that
// is intact, its loader (waiting for the bit-rate matching) once an update
// has touched the user area without its closing restart, the boot program
// when the mode pins select it.
TEST(SimPower, PowerCycleComesUpInTheFirmwareTheLoaderOrTheBootProgram) {
    // The order matters: the steps below are chosen with >=, so each value from EraseCutShort on
    // includes the steps of the one before it. A new value has to go where its steps fit.
    enum class Before { Nothing, ProgramMode, EraseCutShort, WriteCutShort, WriteAndRestart };
    struct Case {
        const char* name;
        DeviceState start;
        Before before;
        DeviceState after;
        const char* version;  // reported after the cycle, when the firmware runs
    };
    const Case cases[] = {
        {"idle module", DeviceState::App, Before::Nothing, DeviceState::App, "Ver 1.08 "},
        {"program mode only", DeviceState::App, Before::ProgramMode, DeviceState::App, "Ver 1.08 "},
        {"erasure cut short", DeviceState::App, Before::EraseCutShort, DeviceState::Loader, nullptr},
        {"write cut short", DeviceState::App, Before::WriteCutShort, DeviceState::Loader, nullptr},
        {"update completed", DeviceState::App, Before::WriteAndRestart, DeviceState::App, "Ver 1.09 "},
        {"started in the loader", DeviceState::Loader, Before::Nothing, DeviceState::Loader, nullptr},
        {"loader start, completed", DeviceState::Loader, Before::WriteAndRestart, DeviceState::App, "Ver 1.09 "},
        {"direct mode, write", DeviceState::Boot, Before::WriteCutShort, DeviceState::Boot, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bench b(TestSimConfig(5, k.start));
        const bool boot = k.start == DeviceState::Boot;
        // A device started in the loader or the boot program needs no program-mode frame.
        if (k.before != Before::Nothing && k.start == DeviceState::App) {
            ASSERT_NO_FATAL_FAILURE(EnterLoader(b));
        }
        if (k.before >= Before::EraseCutShort) {
            ASSERT_NO_FATAL_FAILURE(MatchBitRate(b));
            ASSERT_NO_FATAL_FAILURE(SelectDevice(b));
            ASSERT_NO_FATAL_FAILURE(SwitchBitRate(b, 115200));
            ASSERT_NO_FATAL_FAILURE(EnterProgramErase(b));
            ASSERT_EQ(b.send({0x48}), Bytes{0x06});
            // Erases the lowest block, which is enough to leave the firmware incomplete; the next
            // packet closes the erasure so that 0x43 can follow.
            ASSERT_EQ(b.send(BootPacket(0x59, Be32(0xFFFC0000))), Bytes{0x06});
            ASSERT_EQ(b.send({0x59, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA7}), Bytes{0x06});
        }
        if (k.before >= Before::WriteCutShort) {
            ASSERT_EQ(b.send({0x43}), Bytes{0x06});
            ASSERT_EQ(b.send(Block(0xFFFC0000)), Bytes{0x06});
        }
        if (k.before == Before::WriteAndRestart) {
            ASSERT_EQ(b.send({0x9D}), Bytes{0x9D});
        }
        // The intact flag is checked for firmware and loader starts only; in direct mode the state
        // after the cycle is the boot program in any case.
        if (!boot) {
            EXPECT_EQ(b.device->firmwareIntact(), k.after == DeviceState::App);
        }

        b.device->powerCycle();
        EXPECT_EQ(b.device->state(), k.after);
        EXPECT_EQ(b.device->stats().powerCycles, 1u);
        // The session may have left the link at 115200, while the device starts at 19200.
        b.link.setSpeed(19200);
        const Bytes version = b.send(ModuleFrame(0x4F, {0x90, 0x00}));
        if (k.version) {
            ASSERT_EQ(version.size(), 17u);
            EXPECT_EQ(Bytes(version.begin() + 5, version.begin() + 14), Text(k.version));
        } else {
            EXPECT_TRUE(version.empty()) << "the module protocol does not answer";
            ASSERT_NO_FATAL_FAILURE(MatchBitRate(b));  // at 19,200 bps, from the start
            // Status 0x11 is waiting for the device selection, the first step after matching, so
            // nothing of the earlier session remains.
            EXPECT_EQ(b.send({0x4F}), (Bytes{0x5F, 0x02, 0x11, 0x00, 0x8E}));
        }
    }
}

// A module whose update was cut short: the loader waits at power-up, takes
// the loader's ID code and a whole update, and its restart runs the new
// firmware.
TEST(SimPower, ModuleStartedInItsLoaderCanBeUpdated) {
    SimConfig c = TestSimConfig(6, DeviceState::Loader);
    c.flashFill = FlashFill::Random;
    Bench b(c);
    EXPECT_EQ(b.device->speed(), 19200u);
    EXPECT_FALSE(b.device->firmwareIntact());
    EXPECT_TRUE(b.send(ModuleFrame(0x4F, {0x93})).empty());
    const Bytes image = MakeImage(b.device->flash().size(), 7);
    // False, because the loader is already running and the program-mode frame would find no
    // firmware to take it. The next call passes true, so that the top 16 KB are left alone and the
    // CRC is used for checking.
    ASSERT_NO_FATAL_FAILURE(OpenSession(b, false));
    ASSERT_NO_FATAL_FAILURE(EraseProgramVerify(b, image, true));
    EXPECT_EQ(b.device->stats().loaderAreaViolations, 0u);
    ASSERT_EQ(b.send({0x9D}), Bytes{0x9D});
    b.link.setSpeed(19200);
    const Bytes v = b.send(ModuleFrame(0x4F, {0x90, 0x00}));
    ASSERT_EQ(v.size(), 17u);
    EXPECT_EQ(Bytes(v.begin() + 5, v.begin() + 14), Text(c.romVersionAfter));
}

// ---- statistics and transcript ----

TEST(SimStats, JsonCarriesTheCounters) {
    Bench b(TestSimConfig());
    b.send(ModuleFrame(0x4F, {0x90, 0x00}));
    b.link.setSpeed(38400);
    b.send({1, 2, 3});
    const QJsonObject j = QJsonDocument::fromJson(QByteArray::fromStdString(b.device->statsJson())).object();
    ASSERT_FALSE(j.isEmpty());
    // Commands are counted under the command byte and the first payload byte, both in hexadecimal.
    EXPECT_EQ(j["commands"].toObject()["4F90"].toInt(), 1);
    // The request frame is nine bytes long. The three bytes at 38400 are counted as noise, and the
    // 17 bytes sent are the version reply.
    EXPECT_EQ(j["speeds_seen"].toObject()["19200"].toInt(), 9);
    EXPECT_EQ(j["noise_bytes"].toInt(), 3);
    EXPECT_EQ(j["noise_speeds"].toObject()["38400"].toInt(), 3);
    EXPECT_EQ(j["loader_area_violations"].toInt(), 0);
    EXPECT_EQ(j["bytes_sent"].toInt(), 17);
    EXPECT_EQ(j["final_state"].toString(), "app");
    EXPECT_GT(j["busy_seconds"].toDouble(), 0.0);
}

TEST(SimTranscript, SecretsNeverAppear) {
    SimConfig c = TestSimConfig();
    Bench b(c);
    std::string log;
    // Set before the session opens, so that the program-mode frame and the ID packet are both in
    // the log.
    b.device->setTranscript([&](const std::string& line) { log += line + "\n"; });
    OpenSession(b, true);
    // Formats bytes just as the transcript does, two digits and a space each; any other form would
    // never be found, and the search below would pass without meaning. The buffer holds those
    // three characters and the terminator.
    const auto hex = [](const auto& bytes) {
        std::string s;
        char h[4];
        for (uint8_t x : bytes) {
            std::snprintf(h, sizeof h, "%02X ", x);
            s += h;
        }
        return s;
    };
    // The masking begins after the open part: here the header with its length of 10 and 0x9B, on
    // the next line the command and the size of 16.
    EXPECT_NE(log.find("<- [19200] 02 00 4E 0A 9B **"), std::string::npos) << log;
    EXPECT_NE(log.find("<- [115200] 60 10 **"), std::string::npos) << log;
    // The codes where they do not belong: the program-mode frame to a
    // matched loader (its digits become unknown commands, whose error
    // replies echo them) and an ID code split across two bursts.
    b.link.setSpeed(115200);
    const Bytes frame = ProgramModeFrame(c);
    EXPECT_FALSE(b.send(frame).empty());
    const Bytes id(c.keys.FirstIdCode.begin(), c.keys.FirstIdCode.end());
    // Split after five bytes, so neither burst looks like a complete ID code or carries the packet
    // header that would mark it.
    b.send(Bytes(id.begin(), id.begin() + 5));
    b.send(Bytes(id.begin() + 5, id.end()));
    // Looks for one byte as a burst of its own, received or sent. The received form ends with a
    // line break, so a longer line that merely starts with this byte does not match.
    const auto lineWith = [&](const char* format, uint8_t byte) {
        char line[32];
        std::snprintf(line, sizeof line, format, byte);
        return log.find(line) != std::string::npos;
    };
    for (uint8_t x : c.keys.ProgramModeCode) {
        EXPECT_FALSE(lineWith("<- [115200] %02X\n", x)) << int(x);
        // An error reply repeats the command with bit 7 set, so a byte 0x41 would come back as
        // 0xC1 and give the code away just as well.
        EXPECT_FALSE(lineWith("-> [115200] %02X", x | 0x80)) << int(x);
    }
    // The frame's bytes outside the code, which may appear in the log: the header, 0x9B, the end
    // mark at 14 and the final 0x0D at 16. An ID byte equal to one of them proves nothing and is
    // skipped. Position 15 is left out because it is the checksum, which depends on the code.
    const Bytes openFrameBytes{frame[0], frame[1], frame[2], frame[3], frame[4], frame[14], frame[16]};
    for (uint8_t x : id) {
        if (std::find(openFrameBytes.begin(), openFrameBytes.end(), x) != openFrameBytes.end()) continue;
        EXPECT_FALSE(lineWith("<- [115200] %02X\n", x)) << int(x);
        EXPECT_FALSE(lineWith("-> [115200] %02X", x | 0x80)) << int(x);
    }
    EXPECT_FALSE(lineWith("<- [115200] %02X\n", frame[frame.size() - 2])) << "the frame's checksum";
    // The last search covers the whole log for both codes, as hexadecimal and as plain text.
    for (const std::string& secret : {hex(c.keys.ProgramModeCode), hex(c.keys.FirstIdCode),
                                      std::string(c.keys.FirstIdCode.begin(), c.keys.FirstIdCode.end()),
                                      std::string(c.keys.ProgramModeCode.begin(), c.keys.ProgramModeCode.end())})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
