#pragma once
// TFlashWrRXCont: the one object that talks to the module. It owns the
// byte link (the serial port unless it is given another), the receive ring,
// its copy of the settings, the texts the module returned and the target
// description. The firmware image it writes is a value it is handed.
//
// One class; its members are defined in the room they belong to:
//   link/    construction, transport, ring, waits, log, module discovery
//   reader/  the module's framed command protocol
//   boot/    RX boot-mode link, session, erase/program/verify, services

#include <array>
#include <optional>
#include <utility>
#include <atomic>
#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

#include "settings/UpdateSettings.h"
#include "platform/FrontEnd.h"
#include "platform/ByteLink.h"
#include "platform/TickTimer.h"
#include "settings/DeploymentKeys.h"
#include "link/ReceiveRing.h"

namespace qm9 {

class FirmwareImage;

// The static text that shows the current block address (may be absent).
class AddressText {
public:
    virtual ~AddressText() = default;
    virtual void setText(const QString& text) = 0;
};

// Byte ranges of a transmission that a dump shows masked ("**").
struct DumpMask {
    int begin = 0;
    int end = 0;  // exclusive; begin == end masks nothing
};

class TFlashWrRXCont : public QObject {
    Q_OBJECT
public:
    static constexpr int kRingSize = ReceiveRing::kSize;
    static constexpr int kBufferSize = 1280;

    // ---- link/Controller.cpp ------------------------------------------------
    // `link` is the line to the module (the controller owns it); none gives
    // a serial port.
    TFlashWrRXCont(ControllerHost* host, LogSink* logMemo, const UpdateSettings& settings,
                   QObject* owner = nullptr, std::unique_ptr<ByteLink> link = nullptr);
    ~TFlashWrRXCont() override;

    int OpenPort(uint8_t portNumber);
    void ClosePort();
    int SendBytes(const uint8_t* buffer, int count, int flushFirst, DumpMask mask = {});
    int RxAvailable() const { return Ring.RxAvailable(); }
    uint8_t RxReadByte() { return Ring.RxReadByte(); }
    void RxFlush() { Ring.RxFlush(); }
    // Ring byte at offset i from the read position, without consuming it.
    uint8_t RxPeek(int i) const { return Ring.RxPeek(i); }
    // Puts received bytes into the ring, counting what does not fit.
    void RxDeliver(const uint8_t* bytes, int count);
    void CommX1RxChar(int count);
    void CommX1Error(const QString& errors);
    // The controller's own stopwatch: every wait of its exchanges starts
    // and reads it (see Stopwatch).
    int TickTimer(int mode, uint32_t milliseconds) { return Watch.TickTimer(mode, milliseconds); }
    Stopwatch Watch;
    void AddLog(const QString& text, int force);

    // The wait loop: pump, wait up to 10 ms for data, test the ring, pump,
    // test the stopwatch. The stopwatch must already run (TickTimer mode 0).
    // Returns true when at least `count` bytes are in the ring, false when
    // `timeoutMs` passed first.
    bool WaitRing(int count, uint32_t timeoutMs);
    void Pump();
    // Sleep `ms` milliseconds while pumping (fixed waits of the sequences).
    void Delay(int ms);

    // Sets CommX1's speed (any positive rate) and parity/flow from Settings.
    void ConfigurePortFromSettings();

    // Stopping at the next exchange boundary. While *Interrupt is non-zero
    // (and no InterruptGuard holds it off) nothing more is sent, every wait
    // ends at once as a time-out and fixed waits are cut short, so the
    // running sequence fails its current step and runs its closing steps.
    // The flag belongs to whoever stops the work (a signal handler, a
    // station); the controller only reads it.
    const std::atomic<int>* Interrupt = nullptr;
    bool Interrupted() const { return Interrupt && InterruptHold == 0 && Interrupt->load() != 0; }
    // Work that must not be cut in the middle (the EEPROM restore: a half
    // written set of module settings is worse than a late stop) holds the
    // interrupt off for its duration.
    class InterruptGuard {
    public:
        explicit InterruptGuard(TFlashWrRXCont& c) : c_(c) { ++c_.InterruptHold; }
        ~InterruptGuard() { --c_.InterruptHold; }
        InterruptGuard(const InterruptGuard&) = delete;
        InterruptGuard& operator=(const InterruptGuard&) = delete;

    private:
        TFlashWrRXCont& c_;
    };
    int InterruptHold = 0;

    ByteLink* CommX1 = nullptr;
    ControllerHost* Host = nullptr;

    // ---- link/Discovery.cpp -------------------------------------------------
    int ConnectReader(int bpsMode);
    int CheckReaderFound(int found);
    void ListComPorts(QStringList& list);
    int SearchReader(const QStringList& portList);
    int SearchReaderOnPort(const QString& portName);
    // Rewrite mode: a module left in its loader no longer answers its own
    // protocol, so its port is opened at the module's speed (Settings'
    // BaudRate) without a search. Sets RewriteMode; returns OpenPort's result.
    int OpenForRewrite(int portNumber);
    int ProbeReader();
    int IsSupportedModel(int logIt);
    void ShowLastError();
    // Set by ConnectReader when the operator cancelled the port dialog: the
    // main window is closing and nothing may use the controller any more.
    bool PortDialogCancelled = false;
    // Set by ConnectReader when the dialog was confirmed with no port listed.
    bool PortListEmpty = false;

    // ---- reader/ReaderProtocol.cpp ------------------------------------------
    static uint8_t ReaderChecksum(const uint8_t* frame);
    int SendModeSet();
    int ReadRomVersion(int logIt);
    int ReadModelName(int logIt);
    int EnterProgramMode();
    int ReceiveStatusReply(int minimum);

    // ---- reader/Maintenance.cpp ---------------------------------------------
    int SendTxOnOff(uint8_t value);
    int SendPassThrough(uint8_t command, const uint8_t* payload, int payloadLength, uint8_t* reply,
                        int& replyLength);
    int SendEepromCommand(uint8_t area, uint8_t firstWord, const uint8_t* data, uint8_t count);
    int ReadEeprom(uint8_t area, uint8_t firstWord, uint8_t* destination, uint8_t count);
    int SendEepromInit(int variant);

    // ---- boot/BootLink.cpp --------------------------------------------------
    static uint8_t BootChecksum(const uint8_t* bytes, int count);
    int WaitRxCount(uint32_t timeoutMs, int count);
    int WaitAck(uint8_t expected, uint32_t timeoutMs);
    int ReceiveInquiryReply(uint8_t replyCode, uint32_t timeoutMs, uint8_t* buffer, int& length);
    int ReceiveDataReply(uint8_t replyCode, uint32_t timeoutMs, int& length);
    int SendOneByteCommand(uint8_t command, uint8_t ack);
    int SendInquiry(uint8_t command, uint8_t replyCode, uint8_t* buffer, int& length);
    int MatchBitRate();

    // ---- boot/BootSession.cpp -----------------------------------------------
    void SetTargetDevice(int cpuType, int romSizeIndex);
    int SelectDevice(const uint8_t* code);
    int SelectClockMode(uint8_t mode);
    int SelectNewBitRate(uint16_t rate, uint16_t frequency, uint8_t ratio1, uint8_t ratio2);
    int EnterProgramEraseState(uint8_t& status);
    int SendIdCode(const uint8_t* code);
    int TryIdCode(int useFirst, uint8_t status);
    int TryBothIdCodes(int useFirst, uint8_t status);
    int SetupBootSession();
    int CheckIdCode(int loaderMode);

    // ---- boot/EraseProgramVerify.cpp ----------------------------------------
    int EraseUserArea(int loaderMode);
    // Write `image` into the user area and compare it (by read-back, or with
    // the CRC the module's loader reports); the image is laid out for the
    // controller's user area.
    int ProgramUserArea(const FirmwareImage& image, AddressText* addressText, int loaderMode);
    int VerifyUserArea(const FirmwareImage& image, AddressText* addressText, int loaderMode);
    int VerifyImageCrc(const FirmwareImage& image);
    void SendRestart();
    int ProgramBlock(uint32_t address, const uint8_t* data);
    int EraseBlockAtAddress(uint32_t address);
    int EraseBlockByNumber(uint8_t number);
    int ReadMemory(uint8_t area, uint32_t address, int viaLoader, int& length, uint32_t size);
    int SelectUserAreaProgramming();
    int SelectErasure();
    int BlankCheckUserArea();

    // ---- boot/Inquiries.cpp -------------------------------------------------
    int InquireSupportedDevices(uint8_t* buffer, int& length);
    int InquireClockModes(uint8_t* buffer, int& length);
    int InquireMultiplicationRatios(uint8_t* buffer, int& length);
    int InquireOperatingFrequencies(uint8_t* buffer, int& length);
    int InquireUserBootArea(uint8_t* buffer, int& length);
    int InquireUserArea(uint8_t* buffer, int& length);
    int InquireEraseBlocks(uint8_t* buffer, int& length);
    int InquireProgrammingSize(uint8_t* buffer, int& length);
    int InquireDataAreaAvailability(uint8_t* buffer, int& length);
    int InquireDataArea(uint8_t* buffer, int& length);
    int InquireBootProgramStatus(uint8_t* buffer, int& length);
    // The user area the boot program (or loader) reports: lowest first and
    // highest last address of its areas; nothing when it does not answer.
    std::optional<std::pair<uint32_t, uint32_t>> ModuleUserArea();

    // ---- boot/ProgramEraseCommands.cpp --------------------------------------
    int SumCheckUserBootArea(uint8_t* buffer, int& length);
    int SumCheckUserArea(uint8_t* buffer, int& length);
    int SumCheckDataArea(uint8_t* buffer, int& length);
    int BlankCheckUserBootArea();
    int SelectUserBootAreaProgramming();
    int EnableLockBit();
    int DisableLockBit();
    int ReadLockBit(uint32_t address, uint8_t& status);
    int ReceiveLockBitStatus(uint32_t timeoutMs, uint8_t& status);
    int ProgramLockBit(uint32_t address);

    // ---- fields -------------------------------------------------------------
    LogSink* LogMemo = nullptr;
    std::array<uint8_t, 4> DeviceCode{};
    uint32_t UserAreaStart = 0;
    uint32_t UserAreaEnd = 0;
    uint32_t CrcEndAddress = 0;
    ReceiveRing Ring;
    int LastExchangeOk = 0;
    uint8_t BlockBuffer[kBufferSize]{};
    uint8_t ReplyBuffer[kBufferSize]{};
    int ReaderReady = 0;
    QString LastErrorText;
    UpdateSettings Settings;
    char RomVersion[20]{};
    char ModelName[22]{};
    int RewriteMode = 0;
    // The module refused a deployment key: the program-mode code (an error
    // status to the program-mode command) or the ID codes (error replies
    // to both ID-code checks). Sending the same keys again cannot succeed,
    // and some microcontrollers erase themselves after repeated wrong ID codes.
    bool ProgramModeRefused = false;
    bool IdCodeRefused = false;
    // The error code of the last error reply WaitAck received (0: none).
    uint8_t LastBootError = 0;
    // Evidence of the last erase, write or verify that failed: the block
    // refused or read back different, and the CRC the loader reported.
    std::optional<uint32_t> FailedBlockAddress;
    uint8_t FailedBlockError = 0;  // its error code (0: none came)
    std::optional<uint16_t> ModuleCrc;
    // The module answered the mode setting but not the version inquiry.
    bool VersionUnanswered = false;
    int fDispDebugInfo = 0;
    int fDispTxInfo = 1;
    int fDispRecInfo = 1;

    // Deployment secrets: never logged, dumped, shown or written.
    DeploymentKeys Keys;

    // Bytes dropped because the ring was full (more than 16383 unread).
    quint64 RxOverflowBytes = 0;

    // Text of RomVersion/ModelName up to the first zero byte.
    static QString TextOf(const char* field, int max);

private:
    QString portErrorDetail_;
};

// The dump format: two upper-case hex digits and a space per byte.
QString ByteDump(const uint8_t* bytes, int count, DumpMask mask = {});

// The controller of the calling thread (set while one exists). Each thread
// that talks to a module (a station's lanes) has its own.
extern thread_local TFlashWrRXCont* FlashWrRXCont;

}  // namespace qm9
