// The handlers of the hidden service menu "コマンド": each runs one boot-mode
// operation by hand and logs its outcome. Success writes "OK: " and the
// item's text, then the readable result lines, all shown only with the debug
// display on; failure writes the "NG: " line, which is always shown. The
// handlers do not check the microcontroller's state: sending them in a
// sensible order is the technician's business.

#include <array>

#include "app/AppCore.h"
#include "boot/BootPackets.h"
#include "boot/ServiceTexts.h"

namespace qm9 {

namespace {

using Inquiry = int (BootClient::*)(uint8_t*, int&);
using Decoder = QStringList (*)(const uint8_t*, int);

// The address of the lock-bit commands and of the memory read.
constexpr uint32_t kLockBitAddress = 0xFFFEFFFF;
constexpr uint32_t kMemoryReadAddress = 0xFFFA0000;

void Report(AppCore& app, int ok, const QString& text, const QStringList& lines = {}) {
    if (ok) {
        const Show shown = app.ShowServiceResults ? Show::Always : Show::InDebug;
        app.AddLogLine(QStringLiteral("OK: ") + text, shown);
        for (const QString& line : lines) app.AddLogLine(line, shown);
        app.LastHandlerResult = HandlerResult::Ok;
    } else {
        app.AddLogLine(QStringLiteral("NG: ") + text, Show::Always);
        app.LastHandlerResult = HandlerResult::Ng;
    }
}

void RunInquiry(AppCore& app, Inquiry inquiry, const QString& text, Decoder decode) {
    std::array<uint8_t, kInquiryReplyMax> reply{};
    int length = 0;
    const int ok = (app.Connection->boot.*inquiry)(reply.data(), length);
    Report(app, ok, text, ok ? decode(reply.data(), length) : QStringList());
}

}  // namespace

// ---- "コマンド" ----------------------------------------------------------------

bool AppCore::DoesNothing(void (AppCore::*handler)()) {
    for (auto idle : {&AppCore::MnReadStsClick, &AppCore::MnVer1Click, &AppCore::MnEraseClick, &AppCore::MnClrStsClick,
                      &AppCore::MnSetProgModeClick, &AppCore::MnSetReStartClick, &AppCore::MnCRC1Click})
        if (handler == idle) return true;
    return false;
}

void AppCore::MnBitRateClick() {
    ModuleConnection& c = *Connection;
    c.link.Line->setBaudRate(19200);
    int ok = c.link.OpenPort(Settings.Port);
    if (ok) {
        c.link.RxFlush();
        ok = c.boot.MatchBitRate();
    }
    Report(*this, ok, QStringLiteral("ビットレート合わせ込み"));
}

void AppCore::MnRX210_IDCheckClick() {
    // The all-0xFF code, which a microcontroller without an ID code accepts.
    std::array<uint8_t, boot::kIdCodeSize> code;
    code.fill(0xFF);
    Report(*this, Connection->boot.SendIdCode(code.data()), QStringLiteral("ID コードチェック"));
}

void AppCore::MnCmdCheckClick() {
    // Each handler runs to its end whatever the previous ones gave; the run
    // counts as OK only when every one of them did.
    void (AppCore::*const steps[])() = {
        &AppCore::MnBitRateClick,       &AppCore::MnSupportDeviceClick, &AppCore::MnDeviceSelectClick,
        &AppCore::MnClockInfoClick,     &AppCore::MnSelectClockModeClick, &AppCore::MnTeibaiInfoClick,
        &AppCore::MnGetClockInfoClick,  &AppCore::MnSelectBitRateClick, &AppCore::MnBootAreaInfoClick,
        &AppCore::MnUserAreaInfoClick,  &AppCore::MnDataAreaChkClick,   &AppCore::MnDataAreaInfoClick,
        &AppCore::MnEraseBlockInfoClick, &AppCore::MnWriteSizeinfoClick, &AppCore::MnEraseStatusSetClick,
    };
    bool allOk = true;
    for (auto step : steps) {
        (this->*step)();
        if (LastHandlerResult != HandlerResult::Ok) allOk = false;
    }
    LastHandlerResult = allOk ? HandlerResult::Ok : HandlerResult::Ng;
}

// ---- "コマンド" › "問い合わせコマンド" ------------------------------------------------

void AppCore::MnSupportDeviceClick() {
    RunInquiry(*this, &BootClient::InquireSupportedDevices, QStringLiteral("サポートデバイス問い合わせ "),
               &SupportedDeviceLines);
}

void AppCore::MnDeviceSelectClick() {
    // Always the RX231's code, whatever the settings hold.
    const uint8_t code[4] = {'8', 'a', '0', '2'};
    Report(*this, Connection->boot.SelectDevice(code), QStringLiteral("デバイス選択"));
}

void AppCore::MnClockInfoClick() {
    RunInquiry(*this, &BootClient::InquireClockModes, QStringLiteral("クロックモード問い合わせ "), &ClockModeLines);
}

void AppCore::MnSelectClockModeClick() {
    Report(*this, Connection->boot.SelectClockMode(0), QStringLiteral("クロックモード選択"));
}

void AppCore::MnTeibaiInfoClick() {
    RunInquiry(*this, &BootClient::InquireMultiplicationRatios, QStringLiteral("逓倍比問い合わせ"),
               &MultiplicationRatioLines);
}

void AppCore::MnGetClockInfoClick() {
    RunInquiry(*this, &BootClient::InquireOperatingFrequencies, QStringLiteral("動作周波数問い合わせ"),
               &OperatingFrequencyLines);
}

void AppCore::MnBootAreaInfoClick() {
    RunInquiry(*this, &BootClient::InquireUserBootArea, QStringLiteral("ユーザブート領域情報問い合わせ"),
               &AreaLines);
}

void AppCore::MnUserAreaInfoClick() {
    RunInquiry(*this, &BootClient::InquireUserArea, QStringLiteral("ユーザ領域情報問い合わせ ユーザ領域の個数"),
               &AreaLines);
}

void AppCore::MnEraseBlockInfoClick() {
    RunInquiry(*this, &BootClient::InquireEraseBlocks, QStringLiteral("消去ブロック情報問い合わせ"), &AreaLines);
}

void AppCore::MnWriteSizeinfoClick() {
    RunInquiry(*this, &BootClient::InquireProgrammingSize, QStringLiteral("// 書き込みサイズ問い合わせ"),
               &ProgrammingSizeLines);
}

void AppCore::MnDataAreaChkClick() {
    RunInquiry(*this, &BootClient::InquireDataAreaAvailability, QStringLiteral("データ領域有無問い合わせ"),
               &DataAreaAvailabilityLines);
}

void AppCore::MnDataAreaInfoClick() {
    RunInquiry(*this, &BootClient::InquireDataArea, QStringLiteral("データ領域情報問い合わせ"), &DataAreaLines);
}

void AppCore::MnSelectBitRateClick() {
    // The main window's settings as they stand; no special case for the RX231.
    const int ok = Connection->boot.SelectNewBitRate(BitRateField(Settings.BPSspeed), FrequencyField(Settings.freq),
                                                Settings.teibai1, Settings.teibai2);
    Report(*this, ok, QStringLiteral("新ビットレート選択"));
}

void AppCore::MnEraseStatusSetClick() {
    uint8_t status = 0;
    Report(*this, Connection->boot.EnterProgramEraseState(status), QStringLiteral("書き込み消去ステータス遷移"));
}

void AppCore::MnBootProgInfoClick() {
    RunInquiry(*this, &BootClient::InquireBootProgramStatus,
               QStringLiteral("ブートプログラムステータス問い合わせ"), &BootStatusLines);
}

// ---- "コマンド" › "プログラム / イレーズホストコマンド" ----------------------------------

void AppCore::MnSelUserBootAreaClick() {
    Report(*this, Connection->boot.SelectUserBootAreaProgramming(), QStringLiteral("ユーザブート領域書き込み選択"));
}

void AppCore::MnSelUSerAreaClick() {
    Report(*this, Connection->boot.SelectUserAreaProgramming(), QStringLiteral("ユーザ領域書き込み選択"));
}

void AppCore::MnWrite256BytesClick() {
    // The end address: what goes out is the six-byte end of programming.
    std::array<uint8_t, boot::kBlockSize> block;
    block.fill(0xFF);
    Report(*this, Connection->boot.ProgramBlock(boot::kEndAddress, block.data()), QStringLiteral("256バイト書き込み"));
}

void AppCore::MnSelEraseClick() { Report(*this, Connection->boot.SelectErasure(), QStringLiteral("消去選択")); }

void AppCore::MnBlockEraseClick() {
    // Block number 0xFF: the end of erasure.
    Report(*this, Connection->boot.EraseBlockByNumber(boot::kEndBlockNumber), QStringLiteral("ブロック消去"));
}

void AppCore::MnMemReadClick() {
    int length = 0;
    const int ok = Connection->boot.ReadMemory(0x01, kMemoryReadAddress, Options.writeVia(), length, boot::kBlockSize);
    Report(*this, ok, QStringLiteral("メモリリード"));  // the data read is not shown
}

void AppCore::MnUserBootSumCheckClick() {
    RunInquiry(*this, &BootClient::SumCheckUserBootArea, QStringLiteral("ユーザブート領域サムチェック"),
               &SumCheckLines);
}

void AppCore::MnUserAreaSumCheckClick() {
    RunInquiry(*this, &BootClient::SumCheckUserArea, QStringLiteral("ユーザ領域サムチェック"), &SumCheckLines);
}

void AppCore::MnDataSumCheckClick() {
    RunInquiry(*this, &BootClient::SumCheckDataArea, QStringLiteral("データ領域チェックサム"), &SumCheckLines);
}

void AppCore::MnUserBootBlankCheckClick() {
    Report(*this, Connection->boot.BlankCheckUserBootArea(), QStringLiteral("ユーザブート領域ブランクチェック"));
}

void AppCore::MnUserAreaBlankCheckClick() {
    Report(*this, Connection->boot.BlankCheckUserArea(), QStringLiteral("ユーザ領域ブランクチェック"));
}

void AppCore::MnReadLockBitStatusClick() {
    uint8_t status = 0;
    const int ok = Connection->boot.ReadLockBit(kLockBitAddress, status);
    Report(*this, ok, QStringLiteral("リードロックビットステータス"), ok ? LockBitLines(status) : QStringList());
}

void AppCore::MnProgLockBitClick() {
    Report(*this, Connection->boot.ProgramLockBit(kLockBitAddress), QStringLiteral("ロックビットプログラム"));
}

void AppCore::MnEnLockBitClick() { Report(*this, Connection->boot.EnableLockBit(), QStringLiteral("ロックビット有効")); }

void AppCore::MnDisaLockBitClick() { Report(*this, Connection->boot.DisableLockBit(), QStringLiteral("ロックビット無効")); }

}  // namespace qm9
