// The firmware update: program mode, boot session, ID check, erase, write,
// verify, restart and version read-back, shown in the progress dialog, the
// stage title and the log, and announced with "OK"/"NG", colour and sound.

#include <exception>

#include <QElapsedTimer>

#include "app/AppCore.h"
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

QString AppCore::KeysMismatchText(const QString& names) const {
    return QStringLiteral("鍵ファイルの %1 がこの R/W と一致しません (%2)。正しい鍵ファイルを指定してください")
        .arg(names, KeysFileText(KeysPath));
}

QString AppCore::UserAreaMismatchText(uint32_t moduleStart, uint32_t moduleEnd) const {
    const ModuleConnection& c = *Connection;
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

UpdateResult AppCore::RunFirmwareUpdate() {
    LastUpdateSucceeded = false;
    CurrentStep = UpdateStep::None;
    FailureStage = 0;
    RefusalText.clear();
    UnexpectedVersion.clear();
    UnrestoredEepromBackup.clear();
    int success = 1;
    ModuleConnection& c = *Connection;
    UpdateResult result;
    QElapsedTimer clock;
    clock.start();
    // The result of a run that ends here, before anything was sent.
    auto endBefore = [&](const QString& cause) {
        result.cause = cause;
        LastResult = result;
        return result;
    };

    // 1: precondition.
    if (!LoadedImage) {
        AddLogLine(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), Show::Always);
        return endBefore(QStringLiteral("no firmware image is loaded"));
    }
    // An image that would not land where it belongs (nothing in it, laid out
    // for another ROM size, larger than the user area) is never written.
    if (const QString problem = ImageProblem(); !problem.isEmpty()) {
        RefuseImage(problem);
        return endBefore(problem);
    }
    // Without the deployment keys the module cannot be put into program mode
    // nor its flash unlocked: stop before touching the port.
    if (!KeysReady()) {
        const QString line = KeysMissingLine();
        AddLogLine(line, Show::Always);
        View->showMessage(KeysError.isEmpty() ? line : line + QStringLiteral("\n") + KeysError);
        return endBefore(KeysError.isEmpty() ? line : KeysError);
    }

    // 2: opening.
    AddLogLine(QString(), Show::Always);
    View->setMainEnabled(false);
    std::unique_ptr<ProgressDialog> dialog = View->createProgressDialog();
    dialog->setOkEnabled(false);
    dialog->setLabel1(QString());
    dialog->setLabel2(QString());
    dialog->setEnabled(false);
    dialog->setLabel1FontSize(18);
    dialog->showModeless();
    dialog->bringToFront();
    View->pump();
    dialog->setLabel2(QStringLiteral("書き込み中は、電源を切らないでください"));
    dialog->setLabel1(QStringLiteral("書き込み開始..."));
    View->pump();

    AddressText* address = View->addressText();
    const uint8_t port = static_cast<uint8_t>(Settings.Port);
    // Shows the running stage in the dialog, the title and the address text.
    auto enterStage = [&](const QString& label, const QString& title) {
        dialog->setLabel1(label);
        View->setTitle(title);
        if (address) address->setText(QString());
        View->pump();
    };

    // Steps 3 to 9. An exception that leaves a step ends the run as a failure
    // with no stage recorded; the closing steps run either way.
    QString exceptionText;
    // Ends the run before the erase: nothing a second try could change.
    auto refuse = [&](Refusal why, const QString& text, const QString& cause) {
        result.refusal = why;
        result.cause = cause;
        RefusalText = text;  // the advice of the closing steps and the message
        return 0;
    };
    auto enterStep = [&](UpdateStep step) {
        CurrentStep = step;
        View->stage(step);
    };
    // A failed step: why, with the boot program's error code when it gave one.
    auto failed = [&](const QString& what, uint8_t errorCode = 0) {
        if (!result.cause.isEmpty()) return;
        result.cause = what;
        if (errorCode != 0) {
            result.errorCode = errorCode;
            result.cause += QStringLiteral(": error %1 (%2)").arg(Hex2(errorCode), BootErrorText(errorCode));
        }
    };
    // A refused block of the erase or the write, or the step's failure
    // before any block.
    auto blockFailed = [&] {
        const QString step = StepName(CurrentStep);
        result.blockAddress = c.boot.FailedBlockAddress;
        if (c.boot.FailedBlockAddress)
            failed(step + QStringLiteral(" was refused at ") + Hex8(*c.boot.FailedBlockAddress), c.boot.FailedBlockError);
        else
            failed(step + QStringLiteral(" failed"), c.boot.LastBootError);
    };
    try {
        // 3: port and program mode.
        enterStep(UpdateStep::Port);
        View->setTitle(QString());
        c.link.Line->setBaudRate(Settings.BaudRate);
        success = c.link.OpenPort(port);
        c.link.RxFlush();
        if (!success) {
            AddLogLine(QStringLiteral("NG: Port Open"), Show::Always);
            failed(QStringLiteral("the port could not be opened: ") + c.link.Line->portName());
        } else if (Options.writeVia() == WriteVia::Loader) {
            View->setTitle(QString());
            // Nothing is sent once a stop was asked for.
            const bool sending = !c.link.Interrupted();
            c.module.EnterProgramMode();
            if (sending) enterStep(UpdateStep::ProgramMode);
            if (c.module.ProgramModeRefused) {
                // The firmware said no: it still runs, nothing was erased.
                success = refuse(Refusal::ProgramModeCode, KeysMismatchText(QStringLiteral("ProgramModeCode")),
                                 QStringLiteral("the module refused the ProgramModeCode of the keys file ") + KeysFileText(KeysPath));
            } else {
                c.link.Delay(Options.ResWaitTime);
                c.link.RxFlush();
            }
        }

        // 4: boot session.
        if (success) {
            enterStep(UpdateStep::BootSetup);
            c.link.Line->setBaudRate(19200);
            success = c.link.OpenPort(port);
            c.link.RxFlush();
            if (!success) {
                AddLogLine(QStringLiteral("NG: Port Open"), Show::Always);
                failed(QStringLiteral("the port could not be opened again at 19200 bps: ") + c.link.Line->portName());
            } else {
                c.link.Delay(200);
                enterStage(QStringLiteral("書込設定中..."), QString());
                c.link.RxFlush();
                success = c.boot.SetupBootSession();
                // The chosen user area must be the module's own: a smaller
                // one would leave old firmware below it, a larger one
                // would be refused block by block after the erase. Every
                // user area ends at the top of the address space (a loader
                // may report its area without its own 16 KB): the start
                // decides. A module that does not answer is checked by the
                // verification instead.
                if (success) {
                    const auto area = c.boot.ModuleUserArea();
                    if (area && area->first != c.boot.UserAreaStart)
                        success = refuse(Refusal::UserArea, UserAreaMismatchText(area->first, c.boot.UserAreaEnd),
                                         QStringLiteral("the module's user area starts at %1, the chosen one at %2")
                                             .arg(Hex8(area->first), Hex8(c.boot.UserAreaStart)));
                }
                AddLogLine(stageLine(QStringLiteral("書込設定"), success), Show::Always);
                if (!success)
                    failed(Options.fCpuProg ? QStringLiteral("the boot set-up (書込設定) with the module's loader failed")
                                            : QStringLiteral("the boot set-up (書込設定) with the boot program failed"),
                           c.boot.LastBootError);
            }
        }

        // 5: ID code check.
        if (success) {
            enterStep(UpdateStep::IdCheck);
            enterStage(QStringLiteral("ID照合中..."), QStringLiteral("ID照合"));
            success = c.boot.CheckIdCode(Options.writeVia());
            if (!success) FailureStage = 1;
            AddLogLine(stageLine(QStringLiteral("ID照合"), success), Show::Always);
            if (!success && c.boot.IdCodeRefused)
                refuse(Refusal::IdCode, KeysMismatchText(QStringLiteral("FirstIdCode / SecondIdCode")),
                       QStringLiteral("the module refused both ID codes of the keys file ") + KeysFileText(KeysPath));
            if (!success) failed(StepName(CurrentStep) + QStringLiteral(" failed"), c.boot.LastBootError);
        }

        // 6: erase.
        if (success) {
            enterStep(UpdateStep::Erase);
            enterStage(QStringLiteral("イレース中..."), QStringLiteral("イレース"));
            // What is about to replace the module's firmware.
            AddNoteLine(LoadedImage->identity().toLogLine());
            success = c.boot.EraseUserArea(Options.writeVia());
            if (!success) {
                FailureStage = 2;
                blockFailed();
            }
            AddLogLine(stageLine(QStringLiteral("イレース"), success), Show::Always);
        }

        // 7: write.
        if (success) {
            enterStep(UpdateStep::Write);
            enterStage(QStringLiteral("ライト中..."), QStringLiteral("ライト"));
            success = c.boot.ProgramUserArea(*LoadedImage, address, Options.writeVia());
            if (!success) {
                FailureStage = 3;
                blockFailed();
            }
            AddLogLine(stageLine(QStringLiteral("ライト"), success), Show::Always);
        }

        // 8: verify.
        if (success) {
            enterStep(UpdateStep::Verify);
            enterStage(QStringLiteral("ベリファイ中..."), QStringLiteral("ベリファイ"));
            success = Options.fCpuProg ? c.boot.VerifyImageCrc(*LoadedImage) : c.boot.VerifyUserArea(*LoadedImage, address, WriteVia::BootProgram);
            if (success) {
                AddLogLine(stageLine(QStringLiteral("ベリファイ"), success), Show::Always);
            } else {
                FailureStage = 4;
                const QString step = StepName(CurrentStep);
                if (Options.writeVia() == WriteVia::Loader) {
                    result.imageCrc = LoadedImage->identity().crc;
                    result.moduleCrc = c.boot.ModuleCrc;
                    failed(c.boot.ModuleCrc ? step + QStringLiteral(" found the loader's CRC %1, the image's %2")
                                                    .arg(Hex4(*c.boot.ModuleCrc), Hex4(*result.imageCrc))
                                       : step + QStringLiteral(": the loader did not report its CRC"));
                } else {
                    result.blockAddress = c.boot.FailedBlockAddress;
                    failed(c.boot.FailedBlockAddress ? step + QStringLiteral(" read back other bytes at ") + Hex8(*c.boot.FailedBlockAddress)
                                                : step + QStringLiteral(" failed"));
                }
            }
        }

        // 9: restart and version read-back (loader path).
        if (success && Options.fCpuProg) {
            enterStep(UpdateStep::Restart);
            c.boot.SendRestart();
            c.link.Delay(Options.ResWaitTime);
            c.link.Line->setBaudRate(Settings.BaudRate);
            c.link.OpenPort(port);
            c.link.RxFlush();
            if (c.module.ReadRomVersion(0)) {
                success = 1;
                // The version the operator expects decides before the
                // verdict is announced.
                result.versionAfter = ModuleClient::TextOf(c.module.RomVersion, 9).trimmed();
                if (!Options.expectVersion.isEmpty() && result.versionAfter != Options.expectVersion) {
                    UnexpectedVersion = result.versionAfter.isEmpty() ? QStringLiteral("-") : result.versionAfter;
                    success = 0;
                }
                // An unexpected firmware gets no EEPROM initialisation.
                if (Options.fInit && success) {
                    enterStep(UpdateStep::FactoryData);
                    // The restore runs to its end even when a stop is asked
                    // for: half-written module settings are worse.
                    ModuleLink::InterruptGuard whole((c).link);
                    success = RestoreFactoryData();
                    AddLogLine(success ? QStringLiteral("FLASH DATA : OK") : QStringLiteral("FLASH DATA : NG"), Show::Always);
                    if (!success)
                        failed(UnrestoredEepromBackup.isEmpty()
                                   ? QStringLiteral("the EEPROM initialisation (--init) failed")
                                   : QStringLiteral("the EEPROM initialisation (--init) failed; the module's settings are "
                                                    "kept in ") + UnrestoredEepromBackup);
                    AddLogLine(QString(), Show::Always);
                }
                AddLogLine(QStringLiteral("ROM Verision : ") + ModuleClient::TextOf(c.module.RomVersion, 9), Show::Always);
                if (!UnexpectedVersion.isEmpty()) {
                    failed(QStringLiteral("the module reports %1 after the update, not the expected %2")
                               .arg(UnexpectedVersion, Options.expectVersion));
                    AddLogLine(QStringLiteral("NG : ROM Version %1 (期待したバージョン: %2)")
                                   .arg(UnexpectedVersion, Options.expectVersion),
                               Show::Always);
                }
            } else {
                success = 0;
                AddLogLine(QStringLiteral("NG : Get ROM Version"), Show::Always);
                failed(QStringLiteral("the module did not answer the version inquiry after its restart"));
            }
            c.link.ClosePort();
        }
    } catch (const std::exception& e) {
        success = 0;
        FailureStage = 0;
        exceptionText = QString::fromLocal8Bit(e.what());
        if (exceptionText.isEmpty()) exceptionText = QStringLiteral("例外が発生しました");
        result.cause = QStringLiteral("an error in ") + StepName(CurrentStep) + QStringLiteral(": ") + exceptionText;
    } catch (...) {
        success = 0;
        FailureStage = 0;
        exceptionText = QStringLiteral("例外が発生しました");
        result.cause = QStringLiteral("an error in ") + StepName(CurrentStep);
    }
    // A stop asked for ends the step at hand: that, not its time-out, is why.
    if (!success && c.link.Interrupted()) result.cause = QStringLiteral("stopped in ") + StepName(CurrentStep);

    // 10: closing steps.
    if (success) {
        enterStep(UpdateStep::Done);
        result.cause.clear();
    } else if (result.cause.isEmpty()) {
        result.cause = QStringLiteral("the update failed in ") + StepName(CurrentStep);
    }
    result.ok = success != 0;
    result.step = CurrentStep;
    result.failureStage = FailureStage;
    View->setTitle(QString());
    dialog->setLabel1FontSize(72);
    if (success) {
        AddLogLine(kResultOk, Show::Always);
        AddLogLine(QString(), Show::Always);
        dialog->setLabel2(QStringLiteral("アップデートが正常に終了しました"));
        dialog->setLabel1(QStringLiteral("OK"));
        dialog->setLabel1Colour(ProgressDialog::Colour::Blue);
        View->playSound(true);
        if (c.module.RewriteMode) View->setUpdateCommandsEnabled(false);
    } else {
        AddLogLine(kResultNg, Show::Always);
        AddLogLine(QString(), Show::Always);
        dialog->setLabel2(QStringLiteral("アップデートに失敗しました"));
        dialog->setLabel1(QStringLiteral("NG"));
        dialog->setLabel1Colour(ProgressDialog::Colour::Red);
        View->playSound(false);
        View->setUpdateCommandsEnabled(false);
        View->setMainEnabled(true);
        if (result.refusal != Refusal::None) {
            // Trying again with the same keys or settings repeats the
            // refusal (wrong ID codes may even lock the microcontroller):
            // the advice is what to change, never to write again as is.
            AddLogLine(RefusalText, Show::Always);
            AddLogLine(kAdvicePower, Show::Always);
        } else {
            if (FailureStage == 0) AddLogLine(kAdviceConnection, Show::Always);
            AddLogLine(kAdvicePower, Show::Always);
            AddLogLine(FailureStage == 3 ? kAdviceRewrite : kAdviceAgain, Show::Always);
        }
        if (!UnrestoredEepromBackup.isEmpty())
            AddNoteLine(QStringLiteral("R/Wの電源を入れ直してから、次のコマンドでEEPROMの設定を復元してください: ") +
                        EepromRestoreCommand(QStringLiteral("qm9cli"), UnrestoredEepromBackup, c.link.Line->portName()));
    }
    dialog->bringToFront();
    View->pump();
    dialog->setEnabled(true);
    dialog->setOkEnabled(true);
    // The verdict stays in view until the operator has seen it.
    dialog->waitForAcknowledgement();
    dialog->closeDialog();
    dialog.reset();
    View->setTitle(QString());
    View->setGauge(0);
    View->setMainEnabled(true);
    LastUpdateSucceeded = success != 0;
    result.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    LastResult = result;
    View->verdict(result);

    if (result.refusal != Refusal::None) View->showMessage(RefusalText);
    // What the platform's handler would have reported.
    if (!exceptionText.isEmpty()) {
        AddLogLine(QStringLiteral("例外: ") + exceptionText, Show::Always);
        View->showError(exceptionText);
    }
    return result;
}

}  // namespace qm9
