// Erasing the user area, programming and verifying a firmware image in it,
// and the loader's own CRC and restart commands. In loader mode the top 16 KB of the
// user area hold the module's loader: they are neither erased nor written.

#include <algorithm>
#include <cstring>

#include "boot/BootPackets.h"
#include "settings/Target.h"
#include "boot/ServiceTexts.h"
#include "image/FirmwareImage.h"
#include "link/Controller.h"

namespace qm9 {

namespace {
constexpr uint32_t kEraseBlockSize = 2048;
static_assert(kImageBlockSize == boot::kBlockSize);

// CGauge1, and the byte count for front ends that draw a progress line.
void showProgress(ControllerHost* host, int64_t done, int64_t total, int64_t unitBytes) {
    if (!host) return;
    host->setGauge(ProgressPercent(done, total));
    if (host) host->progressBytes(done * unitBytes, total * unitBytes);
}

// The evidence of a refused block: its address and the error code it got.
void noteFailedBlock(TFlashWrRXCont& c, uint32_t address) {
    c.FailedBlockAddress = address;
    c.FailedBlockError = c.LastBootError;
}
void forgetFailedBlock(TFlashWrRXCont& c) {
    c.FailedBlockAddress.reset();
    c.FailedBlockError = 0;
}

// Number of 256-byte blocks that erase/program/verify walk through.
uint32_t blockCount(uint32_t start, uint32_t end, int loaderMode) {
    const uint64_t total = static_cast<uint64_t>(end - start) + 1;
    const uint64_t bytes = loaderMode ? (total > kLoaderAreaSize ? total - kLoaderAreaSize : 0) : total;
    return static_cast<uint32_t>(bytes / boot::kBlockSize);
}
}  // namespace

int TFlashWrRXCont::SelectUserAreaProgramming() { return SendOneByteCommand(boot::kSelectUserArea, boot::kAck); }
int TFlashWrRXCont::SelectErasure() { return SendOneByteCommand(boot::kSelectErasure, boot::kAck); }
int TFlashWrRXCont::BlankCheckUserArea() { return SendOneByteCommand(boot::kBlankCheckUserArea, boot::kAck); }

int TFlashWrRXCont::ProgramBlock(uint32_t address, const uint8_t* data) {
    RxFlush();
    const BootPacket p = ProgramPacket(address, data);
    SendBytes(p.data(), p.size, 1);
    return WaitAck(boot::kAck, 1000);
}

int TFlashWrRXCont::EraseBlockAtAddress(uint32_t address) {
    RxFlush();
    const BootPacket p = EraseAtAddressPacket(address);
    SendBytes(p.data(), p.size, 1);
    return WaitAck(boot::kAck, 1000);
}

int TFlashWrRXCont::EraseBlockByNumber(uint8_t number) {
    RxFlush();
    const BootPacket p = EraseByNumberPacket(number);
    SendBytes(p.data(), p.size, 1);
    return WaitAck(boot::kAck, 1000);
}

int TFlashWrRXCont::ReadMemory(uint8_t area, uint32_t address, int viaLoader, int& length, uint32_t size) {
    RxFlush();
    const BootPacket p = ReadMemoryPacket(area, address, size, viaLoader != 0);
    SendBytes(p.data(), p.size, 1);
    return ReceiveDataReply(boot::kReadMemory, 3000, length);
}

int TFlashWrRXCont::EraseUserArea(int loaderMode) {
    forgetFailedBlock(*this);
    showProgress(Host, 0, 1, 0);
    if (BlankCheckUserArea()) {
        AddLog(QStringLiteral("User ROM : BLANK"), 0);
        return 1;
    }
    AddLog(QStringLiteral("User ROM : NO BLANK"), 0);
    if (!SelectErasure()) {
        AddLog(QStringLiteral("NG: 消去選択"), 0);
        return 0;
    }
    int r = 1;
    if (BootTargetFor(Settings.fCPUType).erase == EraseMethod::ByAddress) {
        // 2 KB blocks by address, from the top down.
        uint32_t count = (UserAreaEnd - UserAreaStart) / kEraseBlockSize + 1;
        uint32_t address = 0xFFFFF800;
        if (loaderMode) {
            count = count > kLoaderAreaSize / kEraseBlockSize ? count - kLoaderAreaSize / kEraseBlockSize : 0;
            address = kLoaderAreaStart - kEraseBlockSize;
        }
        for (uint32_t i = 0; i < count; ++i) {
            r = EraseBlockAtAddress(address);
            if (!r) {
                noteFailedBlock(*this, address);
                AddLog(QString::number(i) + QStringLiteral("Erase 失敗 : 0x") + Hex8(i), 0);
                break;
            }
            address -= kEraseBlockSize;
            showProgress(Host, i + 1, count, kEraseBlockSize);
        }
        EraseBlockAtAddress(UserAreaEnd);
    } else {
        // Block numbers from the top: every block of the chosen user area,
        // but for the loader's own (blocks 0 to 3) in loader mode.
        const int first = loaderMode ? static_cast<int>(EraseBlocksFrom(Settings.fCPUType, kLoaderAreaStart)) : 0;
        const int last = static_cast<int>(EraseBlocksFrom(Settings.fCPUType, UserAreaStart)) - 1;
        for (int b = first; b <= last; ++b) {
            r = EraseBlockByNumber(static_cast<uint8_t>(b));
            if (!r) {
                noteFailedBlock(*this, EraseBlockAddress(Settings.fCPUType, static_cast<uint32_t>(b)));
                AddLog(QString::number(b) + QStringLiteral("Erase 失敗"), 0);
                break;
            }
            AddLog(QString::number(b) + QStringLiteral("Erase 成功"), 0);
            showProgress(Host, b - first + 1, last + 1 - first, 0);
        }
        EraseBlockByNumber(boot::kEndBlockNumber);
    }
    // The boot program erases the whole user area: it must now be blank from
    // end to end, or old bytes would stay beside the new image where the
    // read-back does not look (blocks of 0xFF are not read back).
    if (r && !loaderMode && !BlankCheckUserArea()) {
        AddLog(QStringLiteral("User ROM : NO BLANK"), 0);
        r = 0;
    }
    AddLog(r ? QStringLiteral("OK: 消去") : QStringLiteral("NG: 消去"), 0);
    return r;
}

// The image's block at `address` into BlockBuffer; true when it holds data.
static bool readImageBlock(TFlashWrRXCont& c, const FirmwareImage& image, uint32_t address) {
    const ImageBlockBytes block = ImageBlock(image, address);
    std::copy(block.begin(), block.end(), c.BlockBuffer);
    return BlockHasData(block);
}

int TFlashWrRXCont::ProgramUserArea(const FirmwareImage& image, AddressText* addressText, int loaderMode) {
    forgetFailedBlock(*this);
    showProgress(Host, 0, 1, 0);
    if (!SelectUserAreaProgramming()) {
        AddLog(QStringLiteral("NG: ユーザ領域書き込み選択"), 0);
        return 0;
    }
    const uint32_t blocks = blockCount(UserAreaStart, UserAreaEnd, loaderMode);
    uint32_t address = UserAreaStart;
    int r = 1;
    for (uint32_t i = 0; i < blocks; ++i) {
        if (addressText) addressText->setText(Hex8(address));
        if (readImageBlock(*this, image, address)) {
            r = ProgramBlock(address, BlockBuffer);
            if (!r) {
                noteFailedBlock(*this, address);
                AddLog(QStringLiteral("Write 失敗"), 0);
                break;
            }
        }
        address += boot::kBlockSize;
        showProgress(Host, i + 1, blocks, boot::kBlockSize);
    }
    if (r) ProgramBlock(boot::kEndAddress, BlockBuffer);
    AddLog(r ? QStringLiteral("OK: Prog") : QStringLiteral("NG: Prog"), 0);
    return r;
}

int TFlashWrRXCont::VerifyUserArea(const FirmwareImage& image, AddressText* addressText, int loaderMode) {
    forgetFailedBlock(*this);
    int r = 1;
    const uint32_t blocks = blockCount(UserAreaStart, UserAreaEnd, loaderMode);
    showProgress(Host, 0, 1, 0);
    uint32_t address = UserAreaStart;
    for (uint32_t i = 0; i < blocks; ++i) {
        if (addressText) addressText->setText(Hex8(address));
        if (readImageBlock(*this, image, address)) {
            for (int attempt = 0; attempt < 3; ++attempt) {
                int length = 0;
                r = ReadMemory(0x01, address, loaderMode, length, boot::kBlockSize);
                if (r) {
                    // The announced size is not compared: the SUM and the
                    // comparison decide. A short reply cannot match.
                    r = length >= 6 + boot::kBlockSize &&
                                std::memcmp(BlockBuffer, ReplyBuffer + 5, boot::kBlockSize) == 0
                            ? 1
                            : 0;
                    if (r) break;
                } else {
                    AddLog(QStringLiteral("Read 失敗"), 0);
                }
            }
        }
        if (!r) {
            FailedBlockAddress = address;
            break;
        }
        address += boot::kBlockSize;
        showProgress(Host, i + 1, blocks, boot::kBlockSize);
    }
    AddLog(r ? QStringLiteral("OK: Verify") : QStringLiteral("NG: Verify"), 0);
    return r;
}

int TFlashWrRXCont::VerifyImageCrc(const FirmwareImage& image) {
    ModuleCrc.reset();
    RxFlush();
    const uint8_t command = boot::kLoaderCrc;
    SendBytes(&command, 1, 1);
    if (!WaitRxCount(1000, 3)) return 0;
    if (RxReadByte() != boot::kLoaderCrc) return 0;
    const uint8_t high = RxReadByte();
    const uint8_t low = RxReadByte();
    const uint16_t crc = static_cast<uint16_t>(high * 256 + low);
    ModuleCrc = crc;
    AddLog(QStringLiteral("CRC Data: 0x") + Hex4(crc), 0);
    return crc == ImageCrc(image) ? 1 : 0;
}

void TFlashWrRXCont::SendRestart() {
    RxFlush();
    const uint8_t command = boot::kRestart;
    SendBytes(&command, 1, 1);
    WaitAck(boot::kRestart, 1000);
}

}  // namespace qm9
