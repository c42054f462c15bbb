// The firmware update: program mode, boot session, ID check, erase, write,
// verify, restart and version read-back, shown in the progress dialog, the
// stage title and the log, and announced with "OK"/"NG", colour and sound.

#include <exception>

#include <QElapsedTimer>
#include <QRegularExpression>

#include "app/Update.h"

#include "app/EepromBackup.h"
#include "app/EepromKeeping.h"
#include "boot/ServiceTexts.h"
#include "settings/Target.h"
#include "platform/TextColumns.h"

namespace qm9 {

namespace {
// "<stage>: OK" with the colon in the twelfth column.
QString stageLine(const QString& stage, int ok) {
    const int pad = 11 - TextColumns(stage);
    return stage + QString(pad > 0 ? pad : 0, QLatin1Char(' ')) + (ok ? QStringLiteral(": OK") : QStringLiteral(": NG"));
}

// The keys file in a message ("-" when none was read).
QString KeysFileText(const QString& path) { return path.isEmpty() ? QStringLiteral("-") : path; }

const QString kResultOk = QStringLiteral("アップデートが正常に終了しました。");
const QString kResultNg = QStringLiteral("アップデートに失敗しました。");
const QString kAdviceConnection = QStringLiteral("R/Wの接続、設定を確認してください。");
const QString kAdvicePower = QStringLiteral("ソフトを終了し、R/Wの電源を入れ直してください。");
const QString kAdviceAgain = QStringLiteral("再度ソフトを起動し、もう一度書き込みを行ってください。");
const QString kAdviceRewrite =
    QStringLiteral("再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。");
}  // namespace

QString KeysMismatchText(const QString& names, const QString& keysPath) {
    return QStringLiteral("鍵ファイルの %1 がこの R/W と一致しません (%2)。正しい鍵ファイルを指定してください")
        .arg(names, KeysFileText(keysPath));
}

QString KeysMissingLine() {
    return QStringLiteral("鍵ファイルが読み込まれていないため、アップデートを開始できません。");
}

QString ImageProblemFor(const ModuleSession& session, const FirmwareImage& image, const UpdateOptions& options) {
    return image.identity().problemFor(session.boot.UserAreaStart, session.boot.UserAreaEnd,
                                       options.throughLoader != 0, options.withoutLoader);
}

void Note(ModuleLink& link, AppView& events, const QString& text) {
    if (!events.note(text)) link.AddLog(text, Show::Always);
}

QString UserAreaMismatchText(const ModuleSession& c, uint32_t moduleStart, uint32_t moduleEnd) {
    auto area = [](uint32_t start, uint32_t end) {
        return QStringLiteral("%1-%2 (%3)")
            .arg(Hex8(start), Hex8(end), RomSizeText(static_cast<uint64_t>(end - start) + 1));
    };
    return QStringLiteral("R/W のユーザ領域は %1 ですが、選択中のユーザ領域は %2 です。何も消去していません。"
                          "ROM サイズの設定を R/W に合わせてください")
        .arg(area(moduleStart, moduleEnd), area(c.boot.UserAreaStart, c.boot.UserAreaEnd));
}

QString StepName(UpdateStep step) {
    switch (step) {
    case UpdateStep::None: return QStringLiteral("the module search");
    case UpdateStep::Port: return QStringLiteral("the port opening");
    case UpdateStep::ProgramMode: return QStringLiteral("program mode");
    case UpdateStep::BootSetup: return QStringLiteral("the boot set-up (書込設定)");
    case UpdateStep::IdCheck: return QStringLiteral("the ID check (ID照合)");
    case UpdateStep::Erase: return QStringLiteral("the erase (イレース)");
    case UpdateStep::Write: return QStringLiteral("the write (ライト)");
    case UpdateStep::Verify: return QStringLiteral("the verify (ベリファイ)");
    case UpdateStep::Restart: return QStringLiteral("the restart and version read-back");
    case UpdateStep::FactoryData: return QStringLiteral("the EEPROM initialisation");
    case UpdateStep::Done: return QStringLiteral("the closing steps");
    }
    return QString();
}

QString FailureStageName(int stage) {
    switch (stage) {
    case 1: return QStringLiteral("ID check");
    case 2: return QStringLiteral("erase");
    case 3: return QStringLiteral("write");
    case 4: return QStringLiteral("verify");
    default: return QStringLiteral("none");
    }
}

QString VersionNumber(const QString& text) {
    // A number right after "V" or "Ver" (not part of a longer word) is the
    // version; otherwise the last dotted number of the text. Digits in a model
    // prefix ("QM9-V2.00") are never taken for it.
    static const QRegularExpression marked(
        QStringLiteral("(?<![A-Za-z])(?:Ver|V)\\.?\\s*(\\d+(?:\\.\\d+)*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dotted(QStringLiteral("(?<![\\d.])\\d+(?:\\.\\d+)+"));
    QRegularExpressionMatchIterator it = marked.globalMatch(text);
    QString found;
    while (it.hasNext())
        found = it.next().captured(1);
    if (!found.isEmpty())
        return found;
    it = dotted.globalMatch(text);
    while (it.hasNext())
        found = it.next().captured();
    return found;
}

bool SameVersion(const QString& a, const QString& b) {
    const QString number = VersionNumber(a);
    return !number.isEmpty() && number == VersionNumber(b);
}

ModuleCondition ConditionAfterStop(UpdateStep step) {
    switch (step) {
    case UpdateStep::None:
    case UpdateStep::Port: return ModuleCondition::Untouched;
    case UpdateStep::ProgramMode:
    case UpdateStep::BootSetup:
    case UpdateStep::IdCheck: return ModuleCondition::InProgramMode;
    case UpdateStep::Erase:
    case UpdateStep::Write:
    case UpdateStep::Verify: return ModuleCondition::NoFirmware;
    case UpdateStep::Restart:
    case UpdateStep::FactoryData:
    case UpdateStep::Done: return ModuleCondition::FirmwareWritten;
    }
    return ModuleCondition::NoFirmware;
}

namespace {

// One run of the update: the steps in the order they run, each a member
// that returns whether the update goes on, and the verdict.
class UpdateRun {
public:
    UpdateRun(ModuleSession& c, const FirmwareImage& image, const UpdatePlan& plan, AppView& events,
              UpdateResult& result)
        : c_(c), image_(image), plan_(plan), result_(result), view_(events), options_(plan.options) {}

    // The steps; a step that does not apply to the chosen way of writing is
    // passed over.
    struct Step {
        bool (UpdateRun::*applies)() const;
        bool (UpdateRun::*run)();
    };
    static const Step kSteps[];

    // Before anything is shown: an image, one that can be written, keys.
    bool preconditions();
    // The progress dialog as the update starts.
    void open();
    // Runs the steps until one fails; an exception that leaves a step ends
    // the run as a failure with no stage recorded.
    bool runSteps();
    // The verdict: log lines, dialog, sound, advice; the result.
    void announce(bool success);

    QString exceptionText;

private:
    bool always() const { return true; }
    bool viaLoader() const { return options_.writeVia() == WriteVia::Loader; }

    bool openPort();
    bool programMode();
    bool bootSetup();
    bool idCheck();
    bool erase();
    bool write();
    bool verify();
    bool restartAndReadVersion();

    void enterStep(UpdateStep step) {
        step_ = step;
        view_.stage(step);
    }
    void log(const QString& text) { c_.link.AddLog(text, Show::Always); }
    void note(const QString& text) { Note(c_.link, view_, text); }
    // Shows the running stage in the dialog, the title and the address text.
    void enterStage(const QString& label, const QString& title) {
        dialog_->setHeadline(label);
        view_.setTitle(title);
        if (address_) address_->setText(QString());
    }
    // Ends the run before the erase: nothing a second try could change.
    bool refuse(Refusal why, const QString& text, const QString& cause) {
        result_.refusal = why;
        result_.cause = cause;
        result_.refusalText = text;  // the advice of the closing steps and the message
        return false;
    }
    // A failed step: why, with the boot program's error code when it gave one.
    void failed(const QString& what, uint8_t errorCode = 0) {
        if (!result_.cause.isEmpty()) return;
        result_.cause = what;
        if (errorCode != 0) {
            result_.errorCode = errorCode;
            result_.cause += QStringLiteral(": error %1 (%2)").arg(Hex2(errorCode), BootErrorText(errorCode));
        }
    }
    // A refused block of the erase or the write, or the step's failure
    // before any block.
    // A module that answered with an error code refused; one that sent
    // nothing more stopped answering (pulled, unplugged, gone silent).
    void blockFailed(const BootResult& boot) {
        const QString step = StepName(step_);
        result_.blockAddress = boot.blockAddress;
        if (boot.blockAddress) {
            const QString at = QStringLiteral(" at ") + Hex8(*boot.blockAddress);
            if (boot.blockError != 0)
                failed(step + QStringLiteral(" was refused") + at, boot.blockError);
            else if (!boot.answered)
                failed(QStringLiteral("the module stopped answering during ") + step + at);
            else
                failed(step + QStringLiteral(" failed") + at);
        } else {
            stepFailed(boot);
        }
    }
    // A step's failure without a block: its error code, or the silence.
    void stepFailed(const BootResult& boot, const QString& what = QString()) {
        const QString step = what.isEmpty() ? StepName(step_) : what;
        if (boot.errorCode == 0 && !boot.answered)
            failed(QStringLiteral("the module stopped answering during ") + step);
        else
            failed(step + QStringLiteral(" failed"), boot.errorCode);
    }
    // Opens the port at `bps`; logs and notes the failure.
    bool reopen(int bps, const QString& failure) {
        c_.link.Line->setBaudRate(bps);
        const bool open = c_.link.OpenPort(port()) != 0;
        c_.link.RxFlush();
        if (!open) {
            log(QStringLiteral("NG: Port Open"));
            failed(failure + c_.link.Line->portName());
        }
        return open;
    }
    const QString& port() const { return c_.settings().port; }

    ModuleSession& c_;
    const FirmwareImage& image_;
    const UpdatePlan& plan_;
    UpdateResult& result_;
    AppView& view_;
    const UpdateOptions& options_;
    std::unique_ptr<ProgressDialog> dialog_;
    AddressText* address_ = nullptr;
    UpdateStep step_ = UpdateStep::None;
};

const UpdateRun::Step UpdateRun::kSteps[] = {
    {&UpdateRun::always, &UpdateRun::openPort},
    {&UpdateRun::viaLoader, &UpdateRun::programMode},
    {&UpdateRun::always, &UpdateRun::bootSetup},
    {&UpdateRun::always, &UpdateRun::idCheck},
    {&UpdateRun::always, &UpdateRun::erase},
    {&UpdateRun::always, &UpdateRun::write},
    {&UpdateRun::always, &UpdateRun::verify},
    {&UpdateRun::viaLoader, &UpdateRun::restartAndReadVersion},
};

bool UpdateRun::preconditions() {
    // An image that would not land where it belongs (nothing in it, laid out
    // for another ROM size, larger than the user area) is never written.
    if (const QString problem = ImageProblemFor(c_, image_, options_); !problem.isEmpty()) {
        RefuseImage(c_.link, view_, problem);
        result_.cause = problem;
        return false;
    }
    // Without the deployment keys the module cannot be put into program mode
    // nor its flash unlocked: stop before touching the port.
    if (!plan_.keysError.isEmpty() || !c_.keys().loaded) {
        const QString line = KeysMissingLine();
        log(line);
        view_.showMessage(plan_.keysError.isEmpty() ? line : line + QStringLiteral("\n") + plan_.keysError);
        result_.cause = plan_.keysError.isEmpty() ? line : plan_.keysError;
        return false;
    }
    return true;
}

void UpdateRun::open() {
    log(QString());
    view_.setMainEnabled(false);
    dialog_ = view_.createProgressDialog();
    dialog_->setOkEnabled(false);
    dialog_->setHeadline(QString());
    dialog_->setSubline(QString());
    dialog_->setEnabled(false);
    dialog_->setHeadlineSize(18);
    dialog_->showModeless();
    dialog_->bringToFront();
    dialog_->setSubline(QStringLiteral("書き込み中は、電源を切らないでください"));
    dialog_->setHeadline(QStringLiteral("書き込み開始..."));
    address_ = view_.addressText();
}

bool UpdateRun::runSteps() {
    bool success = true;
    try {
        for (const Step& step : kSteps) {
            if (!(this->*step.applies)()) continue;
            success = (this->*step.run)();
            if (!success) break;
        }
    } catch (const std::exception& e) {
        success = false;
        result_.failureStage = 0;
        exceptionText = QString::fromLocal8Bit(e.what());
        if (exceptionText.isEmpty()) exceptionText = QStringLiteral("例外が発生しました");
        result_.cause = QStringLiteral("an error in ") + StepName(step_) + QStringLiteral(": ") + exceptionText;
    } catch (...) {
        success = false;
        result_.failureStage = 0;
        exceptionText = QStringLiteral("例外が発生しました");
        result_.cause = QStringLiteral("an error in ") + StepName(step_);
    }
    // A stop asked for ends the step at hand: that, not its time-out, is why.
    if (!success && c_.link.Interrupted()) result_.cause = QStringLiteral("stopped in ") + StepName(step_);
    return success;
}

bool UpdateRun::openPort() {
    enterStep(UpdateStep::Port);
    view_.setTitle(QString());
    return reopen(c_.settings().moduleSpeed, QStringLiteral("the port could not be opened: "));
}

bool UpdateRun::programMode() {
    view_.setTitle(QString());
    // Nothing is sent once a stop was asked for.
    const bool sending = !c_.link.Interrupted();
    const ModuleResult programMode = c_.module.EnterProgramMode();
    if (sending) enterStep(UpdateStep::ProgramMode);
    if (programMode.refused) {
        // The firmware said no: it still runs, nothing was erased.
        return refuse(Refusal::ProgramModeCode, KeysMismatchText(QStringLiteral("ProgramModeCode"), plan_.keysPath),
                      QStringLiteral("the module refused the ProgramModeCode of the keys file ") +
                          KeysFileText(plan_.keysPath));
    }
    c_.link.Delay(options_.restartWaitMs);
    c_.link.RxFlush();
    return true;
}

bool UpdateRun::bootSetup() {
    enterStep(UpdateStep::BootSetup);
    if (!reopen(19200, QStringLiteral("the port could not be opened again at 19200 bps: "))) return false;
    c_.link.Delay(200);
    enterStage(QStringLiteral("書込設定中..."), QString());
    c_.link.RxFlush();
    const BootResult setup = c_.boot.SetupBootSession();
    bool success = setup.ok;
    // The chosen user area must be the module's own: a smaller one would
    // leave old firmware below it, a larger one would be refused block by
    // block after the erase. Every user area ends at the top of the address
    // space (a loader may report its area without its own 16 KB): the start
    // decides. A module that does not answer is checked by the verification
    // instead.
    if (success) {
        const auto area = c_.boot.ModuleUserArea();
        if (area && area->first != c_.boot.UserAreaStart)
            success = refuse(Refusal::UserArea, UserAreaMismatchText(c_, area->first, c_.boot.UserAreaEnd),
                             QStringLiteral("the module's user area starts at %1, the chosen one at %2")
                                 .arg(Hex8(area->first), Hex8(c_.boot.UserAreaStart)));
    }
    log(stageLine(QStringLiteral("書込設定"), success));
    if (!success)
        stepFailed(setup, viaLoader() ? QStringLiteral("the boot set-up (書込設定) with the module's loader")
                               : QStringLiteral("the boot set-up (書込設定) with the boot program"));
    return success;
}

bool UpdateRun::idCheck() {
    enterStep(UpdateStep::IdCheck);
    enterStage(QStringLiteral("ID照合中..."), QStringLiteral("ID照合"));
    const BootResult check = c_.boot.CheckIdCode(options_.writeVia());
    const bool success = check.ok;
    if (!success) result_.failureStage = 1;
    log(stageLine(QStringLiteral("ID照合"), success));
    if (!success && check.idCodeRefused)
        refuse(Refusal::IdCode, KeysMismatchText(QStringLiteral("FirstIdCode / SecondIdCode"), plan_.keysPath),
               QStringLiteral("the module refused both ID codes of the keys file ") + KeysFileText(plan_.keysPath));
    if (!success) stepFailed(check);
    return success;
}

bool UpdateRun::erase() {
    enterStep(UpdateStep::Erase);
    enterStage(QStringLiteral("イレース中..."), QStringLiteral("イレース"));
    // What is about to replace the module's firmware.
    note(image_.identity().toLogLine());
    const BootResult erased = c_.boot.EraseUserArea(options_.writeVia());
    const bool success = erased.ok;
    if (!success) {
        result_.failureStage = 2;
        blockFailed(erased);
    }
    log(stageLine(QStringLiteral("イレース"), success));
    return success;
}

bool UpdateRun::write() {
    enterStep(UpdateStep::Write);
    enterStage(QStringLiteral("ライト中..."), QStringLiteral("ライト"));
    const BootResult written = c_.boot.ProgramUserArea(image_, address_, options_.writeVia());
    const bool success = written.ok;
    if (!success) {
        result_.failureStage = 3;
        blockFailed(written);
    }
    log(stageLine(QStringLiteral("ライト"), success));
    return success;
}

bool UpdateRun::verify() {
    enterStep(UpdateStep::Verify);
    enterStage(QStringLiteral("ベリファイ中..."), QStringLiteral("ベリファイ"));
    // Through the loader the module reports the CRC of what it holds; the
    // boot program's flash is read back.
    const BootResult verified = viaLoader() ? c_.boot.VerifyImageCrc(image_)
                                            : c_.boot.VerifyUserArea(image_, address_, WriteVia::BootProgram);
    const bool success = verified.ok;
    if (viaLoader()) {
        // The evidence of the verdict either way: the record keeps it.
        result_.imageCrc = image_.identity().crc;
        result_.moduleCrc = verified.moduleCrc;
    }
    if (success) {
        log(stageLine(QStringLiteral("ベリファイ"), success));
        return true;
    }
    result_.failureStage = 4;
    const QString step = StepName(step_);
    if (viaLoader()) {
        failed(verified.moduleCrc ? step + QStringLiteral(" found the loader's CRC %1, the image's %2")
                                               .arg(Hex4(*verified.moduleCrc), Hex4(*result_.imageCrc))
                                 : QStringLiteral("the module stopped answering during ") + step +
                                       QStringLiteral(": the loader did not report its CRC"));
    } else {
        result_.blockAddress = verified.blockAddress;
        failed(verified.blockAddress ? step + QStringLiteral(" read back other bytes at ") + Hex8(*verified.blockAddress)
                                     : step + QStringLiteral(" failed"));
    }
    return false;
}

bool UpdateRun::restartAndReadVersion() {
    enterStep(UpdateStep::Restart);
    c_.boot.SendRestart();
    c_.link.Delay(options_.restartWaitMs);
    c_.link.Line->setBaudRate(c_.settings().moduleSpeed);
    c_.link.OpenPort(port());
    c_.link.RxFlush();
    bool success = false;
    // One reply lost or spoilt on the line is asked for again, as during
    // the search.
    if (c_.module.ReadRomVersion(false).ok || c_.module.ReadRomVersion(false).ok) {
        success = true;
        // The version the operator expects decides before the verdict is
        // announced.
        result_.versionAfter = c_.module.Version().trimmed();
        if (!options_.expectVersion.isEmpty() && !SameVersion(result_.versionAfter, options_.expectVersion)) {
            result_.unexpectedVersion = result_.versionAfter.isEmpty() ? QStringLiteral("-") : result_.versionAfter;
            success = false;
        }
        // An unexpected firmware gets no EEPROM initialisation.
        if (options_.initialiseEeprom && success) {
            enterStep(UpdateStep::FactoryData);
            // The restore runs to its end even when a stop is asked for:
            // half-written module settings are worse.
            ModuleLink::InterruptGuard whole(c_.link);
            const KeptSettings kept =
                InitialiseKeepingSettings(c_, view_, options_.initialiseScanMode ? 1 : 0);
            success = kept.ok;
            result_.unrestoredBackup = kept.unrestoredBackup;
            log(success ? QStringLiteral("FLASH DATA : OK") : QStringLiteral("FLASH DATA : NG"));
            if (!success)
                failed(kept.unrestoredBackup.isEmpty()
                           ? QStringLiteral("the EEPROM initialisation (--init) failed")
                           : QStringLiteral("the EEPROM initialisation (--init) failed; the module's settings are "
                                            "kept in ") + kept.unrestoredBackup);
            log(QString());
        }
        log(QStringLiteral("ROM Verision : ") + c_.module.Version());
        if (!result_.unexpectedVersion.isEmpty()) {
            failed(QStringLiteral("the module reports %1 after the update, not the expected %2")
                       .arg(result_.unexpectedVersion, options_.expectVersion));
            log(QStringLiteral("NG : ROM Version %1 (期待したバージョン: %2)")
                    .arg(result_.unexpectedVersion, options_.expectVersion));
        }
    } else {
        log(QStringLiteral("NG : Get ROM Version"));
        failed(QStringLiteral("the module did not answer the version inquiry after its restart"));
    }
    c_.link.ClosePort();
    return success;
}

void UpdateRun::announce(bool success) {
    if (success) {
        enterStep(UpdateStep::Done);
        result_.cause.clear();
    } else if (result_.cause.isEmpty()) {
        result_.cause = QStringLiteral("the update failed in ") + StepName(step_);
    }
    result_.ok = success;
    result_.step = step_;
    view_.setTitle(QString());
    dialog_->setHeadlineSize(72);
    if (success) {
        log(kResultOk);
        log(QString());
        dialog_->setSubline(QStringLiteral("アップデートが正常に終了しました"));
        dialog_->setHeadline(QStringLiteral("OK"));
        dialog_->setHeadlineColour(ProgressDialog::Colour::Blue);
        view_.playSound(true);
        if (c_.module.InRewriteMode()) view_.setUpdateCommandsEnabled(false);
    } else {
        log(kResultNg);
        log(QString());
        dialog_->setSubline(QStringLiteral("アップデートに失敗しました"));
        dialog_->setHeadline(QStringLiteral("NG"));
        dialog_->setHeadlineColour(ProgressDialog::Colour::Red);
        view_.playSound(false);
        view_.setUpdateCommandsEnabled(false);
        view_.setMainEnabled(true);
        if (result_.refusal != Refusal::None) {
            // Trying again with the same keys or settings repeats the
            // refusal (wrong ID codes may even lock the microcontroller):
            // the advice is what to change, never to write again as is.
            log(result_.refusalText);
            log(kAdvicePower);
        } else {
            if (result_.failureStage == 0) log(kAdviceConnection);
            log(kAdvicePower);
            log(result_.failureStage == 3 ? kAdviceRewrite : kAdviceAgain);
        }
        if (!result_.unrestoredBackup.isEmpty())
            note(QStringLiteral("R/Wの電源を入れ直してから、次のコマンドでEEPROMの設定を復元してください: ") +
                 EepromRestoreCommand(QStringLiteral("qm9cli"), result_.unrestoredBackup, c_.link.Line->portName()));
    }
    dialog_->bringToFront();
    dialog_->setEnabled(true);
    dialog_->setOkEnabled(true);
    // The verdict stays in view until the operator has seen it.
    dialog_->waitForAcknowledgement();
    dialog_->closeDialog();
    dialog_.reset();
    view_.setTitle(QString());
    view_.setGauge(0);
    view_.setMainEnabled(true);
}

}  // namespace

void RefuseImage(ModuleLink& link, AppView& events, const QString& reason) {
    link.AddLog(QStringLiteral("NG: ROM Data: ") + reason, Show::Always);
    events.showMessage(reason);
}

UpdateResult UpdateFoundModule(ModuleSession& session, const FirmwareImage& image, const UpdatePlan& plan,
                               AppView& events) {
    return session.Ready() ? Update(session, image, plan, events) : NoModuleToUpdate(session);
}

UpdateResult NoModuleToUpdate(ModuleSession& session) {
    session.module.ShowLastError();
    UpdateResult notFound;
    notFound.cause = session.Error();
    return notFound;
}

UpdateResult Update(ModuleSession& session, const FirmwareImage& image, const UpdatePlan& plan, AppView& events) {
    UpdateResult result;
    QElapsedTimer clock;
    clock.start();
    UpdateRun run(session, image, plan, events, result);
    if (!run.preconditions()) return result;
    run.open();
    const bool success = run.runSteps();
    run.announce(success);
    result.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    events.verdict(result);

    if (result.refusal != Refusal::None) events.showMessage(result.refusalText);
    // What the platform's handler would have reported.
    if (!run.exceptionText.isEmpty()) {
        session.link.AddLog(QStringLiteral("例外: ") + run.exceptionText, Show::Always);
        events.showError(run.exceptionText);
    }
    return result;
}

}  // namespace qm9
