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
#include "settings/Target.h"

namespace qm9 {

namespace {

using Inquiry = int (BootClient::*)(uint8_t*, int&);
using Decoder = QStringList (*)(const uint8_t*, int);

// The address of the lock-bit commands.
constexpr uint32_t kLockBitAddress = 0xFFFEFFFF;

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
    const int ok = (app.session().boot.*inquiry)(reply.data(), length);
    Report(app, ok, text, ok ? decode(reply.data(), length) : QStringList());
}

}  // namespace

// ---- "コマンド" ----------------------------------------------------------------

bool AppCore::DoesNothing(void (AppCore::*handler)()) {
    for (auto idle : {&AppCore::ReadStatus, &AppCore::ShowVersionInfo, &AppCore::EraseAll, &AppCore::ClearStatus,
                      &AppCore::EnterProgramMode, &AppCore::Restart, &AppCore::CalculateCrc})
        if (handler == idle) return true;
    return false;
}

void AppCore::MatchBitRate() {
    ModuleSession& c = *session_;
    c.link.Line->setBaudRate(19200);
    int ok = c.link.OpenPort(settings().port);
    if (ok) {
        c.link.RxFlush();
        ok = c.boot.MatchBitRate();
    }
    Report(*this, ok, QStringLiteral("ビットレート合わせ込み"));
}

void AppCore::CheckIdCode() {
    // The all-0xFF code, which a microcontroller without an ID code accepts.
    std::array<uint8_t, boot::kIdCodeSize> code;
    code.fill(0xFF);
    Report(*this, session_->boot.SendIdCode(code.data()), QStringLiteral("ID コードチェック"));
}

void AppCore::CheckCommands() {
    // Each handler runs to its end whatever the previous ones gave; the run
    // counts as OK only when every one of them did.
    void (AppCore::*const steps[])() = {
        &AppCore::MatchBitRate,       &AppCore::AskSupportedDevices, &AppCore::SelectDevice,
        &AppCore::AskClockModes,     &AppCore::SelectClockMode, &AppCore::AskMultiplicationRatios,
        &AppCore::AskOperatingFrequencies,  &AppCore::SelectNewBitRate, &AppCore::AskUserBootArea,
        &AppCore::AskUserArea,  &AppCore::AskDataAreaAvailability,   &AppCore::AskDataArea,
        &AppCore::AskEraseBlocks, &AppCore::AskProgrammingSize, &AppCore::EnterProgramEraseState,
    };
    bool allOk = true;
    for (auto step : steps) {
        (this->*step)();
        if (LastHandlerResult != HandlerResult::Ok) allOk = false;
    }
    LastHandlerResult = allOk ? HandlerResult::Ok : HandlerResult::Ng;
}

// ---- "コマンド" › "問い合わせコマンド" ------------------------------------------------

void AppCore::AskSupportedDevices() {
    RunInquiry(*this, &BootClient::InquireSupportedDevices, QStringLiteral("サポートデバイス問い合わせ "),
               &SupportedDeviceLines);
}

void AppCore::SelectDevice() {
    // The chosen target's code, as the update sends it; the RX231's for a
    // type without an entry of its own.
    std::array<uint8_t, 4> code{'8', 'a', '0', '2'};
    if (const auto own = DeviceCodeFor(settings().cpuType)) code = *own;
    Report(*this, session_->boot.SelectDevice(code.data()), QStringLiteral("デバイス選択"));
}

void AppCore::AskClockModes() {
    RunInquiry(*this, &BootClient::InquireClockModes, QStringLiteral("クロックモード問い合わせ "), &ClockModeLines);
}

void AppCore::SelectClockMode() {
    Report(*this, session_->boot.SelectClockMode(0), QStringLiteral("クロックモード選択"));
}

void AppCore::AskMultiplicationRatios() {
    RunInquiry(*this, &BootClient::InquireMultiplicationRatios, QStringLiteral("逓倍比問い合わせ"),
               &MultiplicationRatioLines);
}

void AppCore::AskOperatingFrequencies() {
    RunInquiry(*this, &BootClient::InquireOperatingFrequencies, QStringLiteral("動作周波数問い合わせ"),
               &OperatingFrequencyLines);
}

void AppCore::AskUserBootArea() {
    RunInquiry(*this, &BootClient::InquireUserBootArea, QStringLiteral("ユーザブート領域情報問い合わせ"),
               &AreaLines);
}

void AppCore::AskUserArea() {
    RunInquiry(*this, &BootClient::InquireUserArea, QStringLiteral("ユーザ領域情報問い合わせ ユーザ領域の個数"),
               &AreaLines);
}

void AppCore::AskEraseBlocks() {
    RunInquiry(*this, &BootClient::InquireEraseBlocks, QStringLiteral("消去ブロック情報問い合わせ"), &AreaLines);
}

void AppCore::AskProgrammingSize() {
    RunInquiry(*this, &BootClient::InquireProgrammingSize, QStringLiteral("// 書き込みサイズ問い合わせ"),
               &ProgrammingSizeLines);
}

void AppCore::AskDataAreaAvailability() {
    RunInquiry(*this, &BootClient::InquireDataAreaAvailability, QStringLiteral("データ領域有無問い合わせ"),
               &DataAreaAvailabilityLines);
}

void AppCore::AskDataArea() {
    RunInquiry(*this, &BootClient::InquireDataArea, QStringLiteral("データ領域情報問い合わせ"), &DataAreaLines);
}

void AppCore::SelectNewBitRate() {
    // The boot speed of the settings; the frequency and ratios as the
    // update's session gives them: fixed for a target whose boot program
    // runs on its own oscillator (RX231), the settings' for the others.
    const UpdateSettings& s = settings();
    const bool fixed = BootTargetFor(s.cpuType).fixedRatios;
    const int ok = session_->boot.SelectNewBitRate(BitRateField(s.bootSpeed), fixed ? 0 : FrequencyField(s.inputClockMhz),
                                                   fixed ? 2 : s.clockRatio1, fixed ? 1 : s.clockRatio2);
    Report(*this, ok, QStringLiteral("新ビットレート選択"));
}

void AppCore::EnterProgramEraseState() {
    uint8_t status = 0;
    Report(*this, session_->boot.EnterProgramEraseState(status), QStringLiteral("書き込み消去ステータス遷移"));
}

void AppCore::AskBootProgramStatus() {
    RunInquiry(*this, &BootClient::InquireBootProgramStatus,
               QStringLiteral("ブートプログラムステータス問い合わせ"), &BootStatusLines);
}

// ---- "コマンド" › "プログラム / イレーズホストコマンド" ----------------------------------

void AppCore::SelectUserBootAreaProgramming() {
    Report(*this, session_->boot.SelectUserBootAreaProgramming(), QStringLiteral("ユーザブート領域書き込み選択"));
}

void AppCore::SelectUserAreaProgramming() {
    Report(*this, session_->boot.SelectUserAreaProgramming(), QStringLiteral("ユーザ領域書き込み選択"));
}

void AppCore::WriteOneBlock() {
    // The end address: what goes out is the six-byte end of programming.
    std::array<uint8_t, boot::kBlockSize> block;
    block.fill(0xFF);
    Report(*this, session_->boot.ProgramBlock(boot::kEndAddress, block.data()), QStringLiteral("256バイト書き込み"));
}

void AppCore::SelectErasure() { Report(*this, session_->boot.SelectErasure(), QStringLiteral("消去選択")); }

void AppCore::EraseBlock() {
    // The end of erasure, in the form the target's boot program takes: the
    // end address where blocks are named by address (RX231), block number
    // 0xFF where they are numbered. Either ends the wait for a block.
    BootClient& boot = session_->boot;
    const int ok = BootTargetFor(settings().cpuType).erase == EraseMethod::ByAddress
                       ? boot.EraseBlockAtAddress(kUserAreaEnd)
                       : boot.EraseBlockByNumber(boot::kEndBlockNumber);
    Report(*this, ok, QStringLiteral("ブロック消去"));
}

void AppCore::ReadMemory() {
    // The first block of the chosen user area: inside the area of every
    // target and ROM size, below the loader.
    int length = 0;
    const int ok = session_->boot.ReadMemory(0x01, UserAreaStartFor(settings().romSizeIndex), Options.writeVia(),
                                             length, boot::kBlockSize);
    Report(*this, ok, QStringLiteral("メモリリード"));  // the data read is not shown
}

void AppCore::SumCheckUserBootArea() {
    RunInquiry(*this, &BootClient::SumCheckUserBootArea, QStringLiteral("ユーザブート領域サムチェック"),
               &SumCheckLines);
}

void AppCore::SumCheckUserArea() {
    RunInquiry(*this, &BootClient::SumCheckUserArea, QStringLiteral("ユーザ領域サムチェック"), &SumCheckLines);
}

void AppCore::SumCheckDataArea() {
    RunInquiry(*this, &BootClient::SumCheckDataArea, QStringLiteral("データ領域チェックサム"), &SumCheckLines);
}

void AppCore::BlankCheckUserBootArea() {
    Report(*this, session_->boot.BlankCheckUserBootArea(), QStringLiteral("ユーザブート領域ブランクチェック"));
}

void AppCore::BlankCheckUserArea() {
    Report(*this, session_->boot.BlankCheckUserArea(), QStringLiteral("ユーザ領域ブランクチェック"));
}

void AppCore::ReadLockBit() {
    uint8_t status = 0;
    const int ok = session_->boot.ReadLockBit(kLockBitAddress, status);
    Report(*this, ok, QStringLiteral("リードロックビットステータス"), ok ? LockBitLines(status) : QStringList());
}

void AppCore::ProgramLockBit() {
    Report(*this, session_->boot.ProgramLockBit(kLockBitAddress), QStringLiteral("ロックビットプログラム"));
}

void AppCore::EnableLockBit() { Report(*this, session_->boot.EnableLockBit(), QStringLiteral("ロックビット有効")); }

void AppCore::DisableLockBit() { Report(*this, session_->boot.DisableLockBit(), QStringLiteral("ロックビット無効")); }

}  // namespace qm9
