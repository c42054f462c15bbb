// The firmware update: program mode, boot session, ID check, erase, write,
// verify, restart and version read-back, shown in the progress dialog, the
// stage title and the log, and announced with "OK"/"NG", colour and sound.

#include <exception>

#include <QElapsedTimer>
#include <QRegularExpression>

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
    const TFlashWrRXCont& c = *Controller;
    auto area = [](uint32_t start, uint32_t end) {
        return QStringLiteral("%1-%2 (%3)")
            .arg(Hex8(start), Hex8(end), RomSizeText(static_cast<uint64_t>(end - start) + 1));
    };
    return QStringLiteral("R/W のユーザ領域は %1 ですが、選択中のユーザ領域は %2 です。何も消去していません。"
                          "ROM サイズの設定を R/W に合わせてください")
        .arg(area(moduleStart, moduleEnd), area(c.UserAreaStart, c.UserAreaEnd));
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
    static const QRegularExpression number(QStringLiteral("\\d+(?:\\.\\d+)*"));
    return number.match(text).captured();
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
    TFlashWrRXCont& c = *Controller;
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
        AddLogLine(QStringLiteral("ＲＯＭデータがありません。読み込んでから再実行してください"), 1);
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
        AddLogLine(line, 1);
        View->showMessage(KeysError.isEmpty() ? line : line + QStringLiteral("\n") + KeysError);
        return endBefore(KeysError.isEmpty() ? line : KeysError);
    }

    // 2: opening.
    AddLogLine(QString(), 1);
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
        result.blockAddress = c.FailedBlockAddress;
        if (c.FailedBlockAddress)
            failed(step + QStringLiteral(" was refused at ") + Hex8(*c.FailedBlockAddress), c.FailedBlockError);
        else
            failed(step + QStringLiteral(" failed"), c.LastBootError);
    };
    try {
        // 3: port and program mode.
        enterStep(UpdateStep::Port);
        View->setTitle(QString());
        c.CommX1->setBaudRate(Settings.BaudRate);
        success = c.OpenPort(port);
        c.RxFlush();
        if (!success) {
            AddLogLine(QStringLiteral("NG: Port Open"), 1);
            failed(QStringLiteral("the port could not be opened: ") + c.CommX1->portName());
        } else if (Options.fCpuProg) {
            View->setTitle(QString());
            // Nothing is sent once a stop was asked for.
            const bool sending = !c.Interrupted();
            c.EnterProgramMode();
            if (sending) enterStep(UpdateStep::ProgramMode);
            if (c.ProgramModeRefused) {
                // The firmware said no: it still runs, nothing was erased.
                success = refuse(Refusal::ProgramModeCode, KeysMismatchText(QStringLiteral("ProgramModeCode")),
                                 QStringLiteral("the module refused the ProgramModeCode of the keys file ") + KeysFileText(KeysPath));
            } else {
                c.Delay(Options.ResWaitTime);
                c.RxFlush();
            }
        }

        // 4: boot session.
        if (success) {
            enterStep(UpdateStep::BootSetup);
            c.CommX1->setBaudRate(19200);
            success = c.OpenPort(port);
            c.RxFlush();
            if (!success) {
                AddLogLine(QStringLiteral("NG: Port Open"), 1);
                failed(QStringLiteral("the port could not be opened again at 19200 bps: ") + c.CommX1->portName());
            } else {
                c.Delay(200);
                enterStage(QStringLiteral("書込設定中..."), QString());
                c.RxFlush();
                success = c.SetupBootSession();
                // The chosen user area must be the module's own: a smaller
                // one would leave old firmware below it, a larger one
                // would be refused block by block after the erase. Every
                // user area ends at the top of the address space (a loader
                // may report its area without its own 16 KB): the start
                // decides. A module that does not answer is checked by the
                // verification instead.
                if (success) {
                    const auto area = c.ModuleUserArea();
                    if (area && area->first != c.UserAreaStart)
                        success = refuse(Refusal::UserArea, UserAreaMismatchText(area->first, c.UserAreaEnd),
                                         QStringLiteral("the module's user area starts at %1, the chosen one at %2")
                                             .arg(Hex8(area->first), Hex8(c.UserAreaStart)));
                }
                AddLogLine(stageLine(QStringLiteral("書込設定"), success), 1);
                if (!success)
                    failed(Options.fCpuProg ? QStringLiteral("the boot set-up (書込設定) with the module's loader failed")
                                            : QStringLiteral("the boot set-up (書込設定) with the boot program failed"),
                           c.LastBootError);
            }
        }

        // 5: ID code check.
        if (success) {
            enterStep(UpdateStep::IdCheck);
            enterStage(QStringLiteral("ID照合中..."), QStringLiteral("ID照合"));
            success = c.CheckIdCode(Options.fCpuProg);
            if (!success) FailureStage = 1;
            AddLogLine(stageLine(QStringLiteral("ID照合"), success), 1);
            if (!success && c.IdCodeRefused)
                refuse(Refusal::IdCode, KeysMismatchText(QStringLiteral("FirstIdCode / SecondIdCode")),
                       QStringLiteral("the module refused both ID codes of the keys file ") + KeysFileText(KeysPath));
            if (!success) failed(StepName(CurrentStep) + QStringLiteral(" failed"), c.LastBootError);
        }

        // 6: erase.
        if (success) {
            enterStep(UpdateStep::Erase);
            enterStage(QStringLiteral("イレース中..."), QStringLiteral("イレース"));
            // What is about to replace the module's firmware.
            AddNoteLine(LoadedImage->identity().toLogLine());
            success = c.EraseUserArea(Options.fCpuProg);
            if (!success) {
                FailureStage = 2;
                blockFailed();
            }
            AddLogLine(stageLine(QStringLiteral("イレース"), success), 1);
        }

        // 7: write.
        if (success) {
            enterStep(UpdateStep::Write);
            enterStage(QStringLiteral("ライト中..."), QStringLiteral("ライト"));
            success = c.ProgramUserArea(*LoadedImage, address, Options.fCpuProg);
            if (!success) {
                FailureStage = 3;
                blockFailed();
            }
            AddLogLine(stageLine(QStringLiteral("ライト"), success), 1);
        }

        // 8: verify.
        if (success) {
            enterStep(UpdateStep::Verify);
            enterStage(QStringLiteral("ベリファイ中..."), QStringLiteral("ベリファイ"));
            success = Options.fCpuProg ? c.VerifyImageCrc(*LoadedImage) : c.VerifyUserArea(*LoadedImage, address, 0);
            if (Options.fCpuProg) {
                // The evidence of the verdict either way: the record keeps it.
                result.imageCrc = LoadedImage->identity().crc;
                result.moduleCrc = c.ModuleCrc;
            }
            if (success) {
                AddLogLine(stageLine(QStringLiteral("ベリファイ"), success), 1);
            } else {
                FailureStage = 4;
                const QString step = StepName(CurrentStep);
                if (Options.fCpuProg) {
                    failed(c.ModuleCrc ? step + QStringLiteral(" found the loader's CRC %1, the image's %2")
                                                    .arg(Hex4(*c.ModuleCrc), Hex4(*result.imageCrc))
                                       : step + QStringLiteral(": the loader did not report its CRC"));
                } else {
                    result.blockAddress = c.FailedBlockAddress;
                    failed(c.FailedBlockAddress ? step + QStringLiteral(" read back other bytes at ") + Hex8(*c.FailedBlockAddress)
                                                : step + QStringLiteral(" failed"));
                }
            }
        }

        // 9: restart and version read-back (loader path).
        if (success && Options.fCpuProg) {
            enterStep(UpdateStep::Restart);
            c.SendRestart();
            c.Delay(Options.ResWaitTime);
            c.CommX1->setBaudRate(Settings.BaudRate);
            c.OpenPort(port);
            c.RxFlush();
            if (c.ReadRomVersion(0)) {
                success = 1;
                // The version the operator expects decides before the
                // verdict is announced.
                result.versionAfter = TFlashWrRXCont::TextOf(c.RomVersion, 9).trimmed();
                if (!Options.expectVersion.isEmpty() &&
                    VersionNumber(result.versionAfter) != VersionNumber(Options.expectVersion)) {
                    UnexpectedVersion = result.versionAfter.isEmpty() ? QStringLiteral("-") : result.versionAfter;
                    success = 0;
                }
                // An unexpected firmware gets no EEPROM initialisation.
                if (Options.fInit && success) {
                    enterStep(UpdateStep::FactoryData);
                    // The restore runs to its end even when a stop is asked
                    // for: half-written module settings are worse.
                    TFlashWrRXCont::InterruptGuard whole(c);
                    success = RestoreFactoryData();
                    AddLogLine(success ? QStringLiteral("FLASH DATA : OK") : QStringLiteral("FLASH DATA : NG"), 1);
                    if (!success)
                        failed(UnrestoredEepromBackup.isEmpty()
                                   ? QStringLiteral("the EEPROM initialisation (--init) failed")
                                   : QStringLiteral("the EEPROM initialisation (--init) failed; the module's settings are "
                                                    "kept in ") + UnrestoredEepromBackup);
                    AddLogLine(QString(), 1);
                }
                AddLogLine(QStringLiteral("ROM Verision : ") + TFlashWrRXCont::TextOf(c.RomVersion, 9), 1);
                if (!UnexpectedVersion.isEmpty()) {
                    failed(QStringLiteral("the module reports %1 after the update, not the expected %2")
                               .arg(UnexpectedVersion, Options.expectVersion));
                    AddLogLine(QStringLiteral("NG : ROM Version %1 (期待したバージョン: %2)")
                                   .arg(UnexpectedVersion, Options.expectVersion),
                               1);
                }
            } else {
                success = 0;
                AddLogLine(QStringLiteral("NG : Get ROM Version"), 1);
                failed(QStringLiteral("the module did not answer the version inquiry after its restart"));
            }
            c.ClosePort();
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
    if (!success && c.Interrupted()) result.cause = QStringLiteral("stopped in ") + StepName(CurrentStep);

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
        AddLogLine(kResultOk, 1);
        AddLogLine(QString(), 1);
        dialog->setLabel2(QStringLiteral("アップデートが正常に終了しました"));
        dialog->setLabel1(QStringLiteral("OK"));
        dialog->setLabel1Colour(ProgressDialog::Colour::Blue);
        View->playSound(true);
        if (c.RewriteMode) View->setUpdateCommandsEnabled(false);
    } else {
        AddLogLine(kResultNg, 1);
        AddLogLine(QString(), 1);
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
            AddLogLine(RefusalText, 1);
            AddLogLine(kAdvicePower, 1);
        } else {
            if (FailureStage == 0) AddLogLine(kAdviceConnection, 1);
            AddLogLine(kAdvicePower, 1);
            AddLogLine(FailureStage == 3 ? kAdviceRewrite : kAdviceAgain, 1);
        }
        if (!UnrestoredEepromBackup.isEmpty())
            AddNoteLine(QStringLiteral("R/Wの電源を入れ直してから、次のコマンドでEEPROMの設定を復元してください: ") +
                        EepromRestoreCommand(QStringLiteral("qm9cli"), UnrestoredEepromBackup, c.CommX1->portName()));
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
        AddLogLine(QStringLiteral("例外: ") + exceptionText, 1);
        View->showError(exceptionText);
    }
    return result;
}

}  // namespace qm9
