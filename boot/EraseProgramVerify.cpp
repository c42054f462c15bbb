// Erasing the user area, programming and verifying a firmware image in it,
// and the loader's own CRC and restart commands. In loader mode the top 16 KB of the
// user area hold the module's loader: they are neither erased nor written.

#include <algorithm>
#include <cstring>

#include "boot/BootPackets.h"
#include "settings/Target.h"
#include "boot/ServiceTexts.h"
#include "image/FirmwareImage.h"
#include "boot/BootClient.h"

namespace qm9 {

namespace {
constexpr uint32_t kEraseBlockSize = 2048;
static_assert(kImageBlockSize == boot::kBlockSize);

// The progress gauge, and the byte count for front ends that draw a progress line.
void showProgress(ControllerHost* host, int64_t done, int64_t total, int64_t unitBytes) {
    if (!host) return;
    host->setGauge(ProgressPercent(done, total));
    if (host) host->progressBytes(done * unitBytes, total * unitBytes);
}

// Number of 256-byte blocks that erase/program/verify walk through.
uint32_t blockCount(uint32_t start, uint32_t end, WriteVia via) {
    const uint64_t total = static_cast<uint64_t>(end - start) + 1;
    const uint64_t bytes = via == WriteVia::Loader ? (total > kLoaderAreaSize ? total - kLoaderAreaSize : 0) : total;
    return static_cast<uint32_t>(bytes / boot::kBlockSize);
}
}  // namespace

int BootClient::SelectUserAreaProgramming() { return SendOneByteCommand(boot::kSelectUserArea, boot::kAck); }
int BootClient::SelectErasure() { return SendOneByteCommand(boot::kSelectErasure, boot::kAck); }
int BootClient::BlankCheckUserArea() { return SendOneByteCommand(boot::kBlankCheckUserArea, boot::kAck); }

int BootClient::ProgramBlock(uint32_t address, const uint8_t* data) {
    link.RxFlush();
    const BootPacket p = ProgramPacket(address, data);
    link.SendBytes(p.data(), p.size, Unread::Discard);
    return WaitAck(boot::kAck, 1000);
}

int BootClient::EraseBlockAtAddress(uint32_t address) {
    link.RxFlush();
    const BootPacket p = EraseAtAddressPacket(address);
    link.SendBytes(p.data(), p.size, Unread::Discard);
    return WaitAck(boot::kAck, 1000);
}

int BootClient::EraseBlockByNumber(uint8_t number) {
    link.RxFlush();
    const BootPacket p = EraseByNumberPacket(number);
    link.SendBytes(p.data(), p.size, Unread::Discard);
    return WaitAck(boot::kAck, 1000);
}

int BootClient::ReadMemory(uint8_t area, uint32_t address, WriteVia via, int& length, uint32_t size) {
    link.RxFlush();
    const BootPacket p = ReadMemoryPacket(area, address, size, via == WriteVia::Loader);
    link.SendBytes(p.data(), p.size, Unread::Discard);
    return ReceiveDataReply(boot::kReadMemory, 3000, length);
}

int BootClient::eraseUserArea(WriteVia via) {
    forgetFailedBlock();
    showProgress(link.Host, 0, 1, 0);
    if (BlankCheckUserArea()) {
        link.AddLog(QStringLiteral("User ROM : BLANK"), Show::InDebug);
        return 1;
    }
    link.AddLog(QStringLiteral("User ROM : NO BLANK"), Show::InDebug);
    if (!SelectErasure()) {
        link.AddLog(QStringLiteral("NG: 消去選択"), Show::InDebug);
        return 0;
    }
    int r = 1;
    if (BootTargetFor(link.Settings.cpuType).erase == EraseMethod::ByAddress) {
        // 2 KB blocks by address, from the top down.
        uint32_t count = (UserAreaEnd - UserAreaStart) / kEraseBlockSize + 1;
        uint32_t address = 0xFFFFF800;
        if (via == WriteVia::Loader) {
            count = count > kLoaderAreaSize / kEraseBlockSize ? count - kLoaderAreaSize / kEraseBlockSize : 0;
            address = kLoaderAreaStart - kEraseBlockSize;
        }
        for (uint32_t i = 0; i < count; ++i) {
            r = EraseBlockAtAddress(address);
            if (!r) {
                noteFailedBlock(address);
                link.AddLog(QString::number(i) + QStringLiteral("Erase 失敗 : 0x") + Hex8(i), Show::InDebug);
                break;
            }
            address -= kEraseBlockSize;
            showProgress(link.Host, i + 1, count, kEraseBlockSize);
        }
        EraseBlockAtAddress(UserAreaEnd);
    } else {
        // Block numbers from the top: every block of the chosen user area,
        // but for the loader's own (blocks 0 to 3) in loader mode.
        const int first = via == WriteVia::Loader ? static_cast<int>(EraseBlocksFrom(link.Settings.cpuType, kLoaderAreaStart)) : 0;
        const int last = static_cast<int>(EraseBlocksFrom(link.Settings.cpuType, UserAreaStart)) - 1;
        for (int b = first; b <= last; ++b) {
            r = EraseBlockByNumber(static_cast<uint8_t>(b));
            if (!r) {
                noteFailedBlock(EraseBlockAddress(link.Settings.cpuType, static_cast<uint32_t>(b)));
                link.AddLog(QString::number(b) + QStringLiteral("Erase 失敗"), Show::InDebug);
                break;
            }
            link.AddLog(QString::number(b) + QStringLiteral("Erase 成功"), Show::InDebug);
            showProgress(link.Host, b - first + 1, last + 1 - first, 0);
        }
        EraseBlockByNumber(boot::kEndBlockNumber);
    }
    // The boot program erases the whole user area: it must now be blank from
    // end to end, or old bytes would stay beside the new image where the
    // read-back does not look (blocks of 0xFF are not read back).
    if (r && via == WriteVia::BootProgram && !BlankCheckUserArea()) {
        link.AddLog(QStringLiteral("User ROM : NO BLANK"), Show::InDebug);
        r = 0;
    }
    link.AddLog(r ? QStringLiteral("OK: 消去") : QStringLiteral("NG: 消去"), Show::InDebug);
    return r;
}

// The image's block at `address` into `out`; true when it holds data.
static bool readImageBlock(uint8_t* out, const FirmwareImage& image, uint32_t address) {
    const ImageBlockBytes block = ImageBlock(image, address);
    std::copy(block.begin(), block.end(), out);
    return BlockHasData(block);
}

int BootClient::programUserArea(const FirmwareImage& image, WriteVia via) {
    forgetFailedBlock();
    showProgress(link.Host, 0, 1, 0);
    if (!SelectUserAreaProgramming()) {
        link.AddLog(QStringLiteral("NG: ユーザ領域書き込み選択"), Show::InDebug);
        return 0;
    }
    const uint32_t blocks = blockCount(UserAreaStart, UserAreaEnd, via);
    uint32_t address = UserAreaStart;
    int r = 1;
    for (uint32_t i = 0; i < blocks; ++i) {
        if (link.Host) link.Host->setBlockAddress(Hex8(address));
        if (readImageBlock(block_, image, address)) {
            r = ProgramBlock(address, block_);
            if (!r) {
                noteFailedBlock(address);
                link.AddLog(QStringLiteral("Write 失敗"), Show::InDebug);
                break;
            }
        }
        address += boot::kBlockSize;
        showProgress(link.Host, i + 1, blocks, boot::kBlockSize);
    }
    if (r) ProgramBlock(boot::kEndAddress, block_);
    link.AddLog(r ? QStringLiteral("OK: Prog") : QStringLiteral("NG: Prog"), Show::InDebug);
    return r;
}

int BootClient::verifyUserArea(const FirmwareImage& image, WriteVia via) {
    forgetFailedBlock();
    int r = 1;
    const uint32_t blocks = blockCount(UserAreaStart, UserAreaEnd, via);
    showProgress(link.Host, 0, 1, 0);
    uint32_t address = UserAreaStart;
    for (uint32_t i = 0; i < blocks; ++i) {
        if (link.Host) link.Host->setBlockAddress(Hex8(address));
        if (readImageBlock(block_, image, address)) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                int length = 0;
                r = ReadMemory(0x01, address, via, length, boot::kBlockSize);
                if (r) {
                    // The announced size is not compared: the SUM and the
                    // comparison decide. A short reply cannot match.
                    r = length >= 6 + boot::kBlockSize &&
                                std::memcmp(block_, reply_ + 5, boot::kBlockSize) == 0
                            ? 1
                            : 0;
                    if (r) break;
                } else {
                    link.AddLog(QStringLiteral("Read 失敗"), Show::InDebug);
                }
            }
        }
        if (!r) {
            failedBlock_ = address;
            break;
        }
        address += boot::kBlockSize;
        showProgress(link.Host, i + 1, blocks, boot::kBlockSize);
    }
    link.AddLog(r ? QStringLiteral("OK: Verify") : QStringLiteral("NG: Verify"), Show::InDebug);
    return r;
}

int BootClient::verifyImageCrc(const FirmwareImage& image) {
    moduleCrc_.reset();
    link.RxFlush();
    const uint8_t command = boot::kLoaderCrc;
    link.SendBytes(&command, 1, Unread::Discard);
    if (!WaitRxCount(1000, 3)) return 0;
    if (link.RxReadByte() != boot::kLoaderCrc) return 0;
    const uint8_t high = link.RxReadByte();
    const uint8_t low = link.RxReadByte();
    const uint16_t crc = static_cast<uint16_t>(high * 256 + low);
    moduleCrc_ = crc;
    link.AddLog(QStringLiteral("CRC Data: 0x") + Hex4(crc), Show::InDebug);
    return crc == ImageCrc(image) ? 1 : 0;
}

void BootClient::SendRestart() {
    link.RxFlush();
    const uint8_t command = boot::kRestart;
    link.SendBytes(&command, 1, Unread::Discard);
    WaitAck(boot::kRestart, 1000);
}

}  // namespace qm9
