<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>qm9::gui::AboutDialog</name>
    <message>
        <source>QM9Update   Version </source>
        <translation>QM9Update   Version </translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>Version information</translation>
    </message>
    <message>
        <source>QM9ファームウェアアップデートツール</source>
        <translation>QM9 firmware update tool</translation>
    </message>
    <message>
        <source>Copyright (C) QM9 Update. All rights reserved.</source>
        <translation>Copyright (C) QM9 Update. All rights reserved.</translation>
    </message>
</context>
<context>
    <name>qm9::gui::ChangePortDialog</name>
    <message>
        <source>COMポートの設定</source>
        <translation>COM port settings</translation>
    </message>
    <message>
        <source>ポートの確認...</source>
        <translation>Check the ports...</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>qm9::gui::Forms</name>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>はい</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>いいえ</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>qm9::gui::Language</name>
    <message>
        <source>%1: the program&apos;s settings could not be written</source>
        <translation>%1: the program&apos;s settings could not be written</translation>
    </message>
</context>
<context>
    <name>qm9::gui::Log</name>
    <message>
        <source>書込設定</source>
        <translation>Boot set-up</translation>
    </message>
    <message>
        <source>ID照合</source>
        <translation>ID check</translation>
    </message>
    <message>
        <source>イレース</source>
        <translation>Erase</translation>
    </message>
    <message>
        <source>ライト</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>ベリファイ</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>書込設定中...</source>
        <translation>Setting up the boot...</translation>
    </message>
    <message>
        <source>ID照合中...</source>
        <translation>Checking the ID...</translation>
    </message>
    <message>
        <source>イレース中...</source>
        <translation>Erasing...</translation>
    </message>
    <message>
        <source>ライト中...</source>
        <translation>Writing...</translation>
    </message>
    <message>
        <source>ベリファイ中...</source>
        <translation>Verifying...</translation>
    </message>
    <message>
        <source>書き込み開始...</source>
        <translation>Starting the write...</translation>
    </message>
    <message>
        <source>書き込み中は、電源を切らないでください</source>
        <translation>Do not switch the power off while writing</translation>
    </message>
    <message>
        <source>アップデートが正常に終了しました</source>
        <translation>The update ended normally</translation>
    </message>
    <message>
        <source>アップデートに失敗しました</source>
        <translation>The update failed</translation>
    </message>
    <message>
        <source>アップデートが正常に終了しました。</source>
        <translation>The update ended normally.</translation>
    </message>
    <message>
        <source>アップデートに失敗しました。</source>
        <translation>The update failed.</translation>
    </message>
    <message>
        <source>R/Wの接続、設定を確認してください。</source>
        <translation>Check the R/W&apos;s connection and settings.</translation>
    </message>
    <message>
        <source>ソフトを終了し、R/Wの電源を入れ直してください。</source>
        <translation>Close the program and switch the R/W off and on again.</translation>
    </message>
    <message>
        <source>再度ソフトを起動し、もう一度書き込みを行ってください。</source>
        <translation>Start the program again and write once more.</translation>
    </message>
    <message>
        <source>再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。</source>
        <translation>Start the program again, tick [Write again] and write once more.</translation>
    </message>
    <message>
        <source>ＲＯＭデータがありません。読み込んでから再実行してください</source>
        <translation>There is no ROM data: load it, then try again</translation>
    </message>
    <message>
        <source>しばらくお待ちください</source>
        <translation>Please wait</translation>
    </message>
    <message>
        <source>R/Wモジュールが機種名の問い合わせに応答しませんでした。</source>
        <translation>The R/W module did not answer the model query.</translation>
    </message>
    <message>
        <source>R/Wモジュールは応答しましたが、バージョンの問い合わせに応答しませんでした。</source>
        <translation>The R/W module answered, but not the version query.</translation>
    </message>
    <message>
        <source>R/Wの接続を確認してください。</source>
        <translation>Check the R/W&apos;s connection.</translation>
    </message>
</context>
<context>
    <name>qm9::gui::OpenPortDialog</name>
    <message>
        <source>シリアルポートのオープン</source>
        <translation>Open a serial port</translation>
    </message>
    <message>
        <source>シリアルポートのオープン［再書込みモード］</source>
        <translation>Open a serial port [rewrite mode]</translation>
    </message>
    <message>
        <source>ダイアログ</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>COMポート</source>
        <translation>COM port</translation>
    </message>
    <message>
        <source>ポートの確認...</source>
        <translation>Check the ports...</translation>
    </message>
    <message>
        <source>再書込み設定...</source>
        <translation>Rewrite settings...</translation>
    </message>
    <message>
        <source>書込スピード</source>
        <translation>Write speed</translation>
    </message>
    <message>
        <source>Auto Check</source>
        <translation>Auto Check</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>キャンセル: プログラムを終了します</source>
        <translation>Cancel ends the program</translation>
    </message>
    <message>
        <source>キャンセル: ポートはそのままです</source>
        <translation>Cancel leaves the port as it is</translation>
    </message>
</context>
<context>
    <name>qm9::gui::PortDialogs</name>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>シリアルポートは次のデバイスとして現れます。
</source>
        <translation>Serial ports appear as these devices.
</translation>
    </message>
    <message>
        <source>  /dev/cu.usbserial-*, /dev/cu.usbmodem*  USB シリアル変換器
</source>
        <translation>  /dev/cu.usbserial-*, /dev/cu.usbmodem*  USB serial adapters
</translation>
    </message>
    <message>
        <source>  /dev/ttyUSB0, /dev/ttyUSB1, …  USB シリアル変換器
  /dev/ttyACM0, …  USB CDC 機器
  /dev/ttyS0, …  本体のシリアルポート

ポートを開くには、ユーザーが dialout グループに属している必要があります
（例: sudo usermod -aG dialout ユーザー名 の後、ログインし直す）。
</source>
        <translation>  /dev/ttyUSB0, /dev/ttyUSB1, …  USB serial adapters
  /dev/ttyACM0, …  USB CDC devices
  /dev/ttyS0, …  the computer&apos;s own serial ports

To open a port, the user must be in the dialout group
(e.g. sudo usermod -aG dialout USER, then log in again).
</translation>
    </message>
    <message>
        <source>
見つかったポート:
</source>
        <translation>
Ports found:
</translation>
    </message>
    <message>
        <source>  なし
</source>
        <translation>  none
</translation>
    </message>
    <message>
        <source>ポートの確認</source>
        <translation>Check the ports</translation>
    </message>
</context>
<context>
    <name>qm9::gui::RewriteModeDialog</name>
    <message>
        <source>書き込みエラー時の設定</source>
        <translation>Settings for a write error</translation>
    </message>
    <message>
        <source>再書き込みを行う</source>
        <translation>Write again</translation>
    </message>
    <message>
        <source>書き込みに失敗した場合</source>
        <translation>When the write failed</translation>
    </message>
    <message>
        <source>&#x3000;・上のチェックボックスにチェックをいれる</source>
        <translation>  - tick the check box above</translation>
    </message>
    <message>
        <source>&#x3000;・R/Wの電源を入れ直す</source>
        <translation>  - switch the R/W off and on again</translation>
    </message>
    <message>
        <source>&#x3000;・再度書き込みを行う</source>
        <translation>  - write again</translation>
    </message>
    <message>
        <source>ベリファイに失敗した場合</source>
        <translation>When the verification failed</translation>
    </message>
    <message>
        <source>&#x3000;・上のチェックボックスにチェックをいれない</source>
        <translation>  - leave the check box above unticked</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>qm9::gui::SearchWaitDialog</name>
    <message>
        <source>変換実行中</source>
        <translation>Working</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancel</translation>
    </message>
</context>
<context>
    <name>qm9::gui::SlotTile</name>
    <message>
        <source>port missing</source>
        <translation>port missing</translation>
    </message>
    <message>
        <source>port in use by another program</source>
        <translation>port in use by another program</translation>
    </message>
    <message>
        <source>waiting for a module</source>
        <translation>waiting for a module</translation>
    </message>
    <message>
        <source>updating</source>
        <translation>updating</translation>
    </message>
    <message>
        <source>verdict</source>
        <translation>verdict</translation>
    </message>
    <message>
        <source>take the module out</source>
        <translation>take the module out</translation>
    </message>
    <message>
        <source>Power-cycled: rewrite in place</source>
        <translation>Power-cycled: rewrite in place</translation>
    </message>
    <message>
        <source>The module was left without firmware. Switch its power off and on, leave it in its socket, then press this to write it again.</source>
        <translation>The module was left without firmware. Switch its power off and on, leave it in its socket, then press this to write it again.</translation>
    </message>
    <message>
        <source>unit ID (scan)</source>
        <translation>unit ID (scan)</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>The cause, the recovery command and the slot&apos;s log</source>
        <translation>The cause, the recovery command and the slot&apos;s log</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>SKIPPED</source>
        <translation>SKIPPED</translation>
    </message>
    <message>
        <source>stopping: takes no module</source>
        <translation>stopping: takes no module</translation>
    </message>
    <message>
        <source>unit ID: %1</source>
        <translation>unit ID: %1</translation>
    </message>
    <message>
        <source>next unit ID: %1</source>
        <translation>next unit ID: %1</translation>
    </message>
    <message>
        <source>stopped: Start watches this slot</source>
        <translation>stopped: Start watches this slot</translation>
    </message>
    <message>
        <source>Start updates the module in this slot</source>
        <translation>Start updates the module in this slot</translation>
    </message>
    <message>
        <source>Take the module out and put in the next one.</source>
        <translation>Take the module out and put in the next one.</translation>
    </message>
    <message>
        <source>Take the module out.</source>
        <translation>Take the module out.</translation>
    </message>
    <message>
        <source>Already up to date: take the module out.</source>
        <translation>Already up to date: take the module out.</translation>
    </message>
    <message>
        <source>Take the module out and put it in again.</source>
        <translation>Take the module out and put it in again.</translation>
    </message>
    <message>
        <source>No module answered: seat the module, then press Start.</source>
        <translation>No module answered: seat the module, then press Start.</translation>
    </message>
    <message>
        <source>Take the module out, put it in again, then press Start.</source>
        <translation>Take the module out, put it in again, then press Start.</translation>
    </message>
    <message>
        <source>Put the module aside and call the technician.</source>
        <translation>Put the module aside and call the technician.</translation>
    </message>
    <message>
        <source>Slot %1: details</source>
        <translation>Slot %1: details</translation>
    </message>
    <message>
        <source>Port: %1</source>
        <translation>Port: %1</translation>
    </message>
    <message>
        <source>Copy to the clipboard</source>
        <translation>Copy to the clipboard</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Re-seat the module, then press “Power-cycled: rewrite in place”.</source>
        <translation>Re-seat the module, then press “Power-cycled: rewrite in place”.</translation>
    </message>
</context>
<context>
    <name>qm9::gui::StationConfig</name>
    <message>
        <source>the expected version needs a version number, e.g. 1.09 or &quot;Ver 1.09&quot;: %1</source>
        <translation>the expected version needs a version number, e.g. 1.09 or &quot;Ver 1.09&quot;: %1</translation>
    </message>
    <message>
        <source>the station has no slot: add a slot and its port in the settings</source>
        <translation>the station has no slot: add a slot and its port in the settings</translation>
    </message>
    <message>
        <source>a slot has no name</source>
        <translation>a slot has no name</translation>
    </message>
    <message>
        <source>slot %1 has no port</source>
        <translation>slot %1 has no port</translation>
    </message>
    <message>
        <source>slots %1 (%2) and %3 (%4) are one device (%5): give each slot its own port</source>
        <translation>slots %1 (%2) and %3 (%4) are one device (%5): give each slot its own port</translation>
    </message>
    <message>
        <source>two slots are named %1</source>
        <translation>two slots are named %1</translation>
    </message>
    <message>
        <source>%1: the station&apos;s settings could not be written</source>
        <translation>%1: the station&apos;s settings could not be written</translation>
    </message>
</context>
<context>
    <name>qm9::gui::StationSettingsDlg</name>
    <message>
        <source>Station settings</source>
        <translation>Station settings</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>Station name</translation>
    </message>
    <message>
        <source>Automatic mode: update each module put into a slot</source>
        <translation>Automatic mode: update each module put into a slot</translation>
    </message>
    <message>
        <source>e.g. Ver 1.09; a module that reports it is skipped</source>
        <translation>e.g. Ver 1.09; a module that reports it is skipped</translation>
    </message>
    <message>
        <source>Expected version</source>
        <translation>Expected version</translation>
    </message>
    <message>
        <source>Slot</source>
        <translation>Slot</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Double-click a port to pick one of the ports present, or type its name.</source>
        <translation>Double-click a port to pick one of the ports present, or type its name.</translation>
    </message>
    <message>
        <source>Slots</source>
        <translation>Slots</translation>
    </message>
    <message>
        <source>Add slot</source>
        <translation>Add slot</translation>
    </message>
    <message>
        <source>Remove slot</source>
        <translation>Remove slot</translation>
    </message>
    <message>
        <source>one a line: a file, sqlite:PATH or postgresql://HOST/DB</source>
        <translation>one a line: a file, sqlite:PATH or postgresql://HOST/DB</translation>
    </message>
    <message>
        <source>Records</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>As the system (%1)</source>
        <translation>As the system (%1)</translation>
    </message>
    <message>
        <source>Language (at the next start)</source>
        <translation>Language (at the next start)</translation>
    </message>
</context>
<context>
    <name>qm9::gui::StationWindow</name>
    <message>
        <source>QM9 ステーション - %1</source>
        <translation>QM9 Station - %1</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>expected version %1: a module that reports it is skipped</source>
        <translation>expected version %1: a module that reports it is skipped</translation>
    </message>
    <message numerus="yes">
        <source>Stopped: Start watches %n slot(s).</source>
        <translation>
            <numerusform>Stopped: Start watches %n slot.</numerusform>
            <numerusform>Stopped: Start watches %n slots.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped: Start updates the modules in %n slot(s).</source>
        <translation>
            <numerusform>Stopped: Start updates the module in %n slot.</numerusform>
            <numerusform>Stopped: Start updates the modules in %n slots.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopping: %n slot(s) writing.</source>
        <translation>
            <numerusform>Stopping: %n slot writing.</numerusform>
            <numerusform>Stopping: %n slots writing.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Updating: %n slot(s) writing.</source>
        <translation>
            <numerusform>Updating: %n slot writing.</numerusform>
            <numerusform>Updating: %n slots writing.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n verdict(s) to read.</source>
        <translation>
            <numerusform>%n verdict to read.</numerusform>
            <numerusform>%n verdicts to read.</numerusform>
        </translation>
    </message>
    <message>
        <source>not a unit ID: %1</source>
        <translation>not a unit ID: %1</translation>
    </message>
    <message>
        <source>not a unit ID (%1): scan again</source>
        <translation>not a unit ID (%1): scan again</translation>
    </message>
    <message>
        <source>no firmware image is loaded</source>
        <translation>no firmware image is loaded</translation>
    </message>
    <message>
        <source>every slot holds a verdict not yet acknowledged: read it and press 確認 first</source>
        <translation>every slot holds a verdict not yet acknowledged: read it and press Confirm first</translation>
    </message>
    <message>
        <source>left out of this run until 確認: %1</source>
        <translation>left out of this run until Confirm: %1</translation>
    </message>
    <message>
        <source>the station is running without watching this slot</source>
        <translation>the station is running without watching this slot</translation>
    </message>
    <message>
        <source>rewrite in place of slot %1: %2</source>
        <translation>rewrite in place of slot %1: %2</translation>
    </message>
    <message>
        <source>slot %1: bad port %2</source>
        <translation>slot %1: bad port %2</translation>
    </message>
    <message>
        <source>automatic: put modules in</source>
        <translation>automatic: put modules in</translation>
    </message>
    <message>
        <source>rewriting %1</source>
        <translation>rewriting %1</translation>
    </message>
    <message>
        <source>updating</source>
        <translation>updating</translation>
    </message>
    <message>
        <source>Close the station</source>
        <translation>Close the station</translation>
    </message>
    <message>
        <source>Stop the station</source>
        <translation>Stop the station</translation>
    </message>
    <message>
        <source>Finish, then close</source>
        <translation>Finish, then close</translation>
    </message>
    <message>
        <source>Finish, then stop</source>
        <translation>Finish, then stop</translation>
    </message>
    <message>
        <source>Cut short now</source>
        <translation>Cut short now</translation>
    </message>
    <message>
        <source>Keep running</source>
        <translation>Keep running</translation>
    </message>
    <message>
        <source>stopping...</source>
        <translation>stopping...</translation>
    </message>
    <message numerus="yes">
        <source>stopping: %1 first (Stop again to cut short)</source>
        <translation>
            <numerusform>stopping: %1 finishes its update first (Stop again to cut it short)</numerusform>
            <numerusform>stopping: %1 finish their updates first (Stop again to cut them short)</numerusform>
        </translation>
    </message>
    <message>
        <source>stopping: each slot ends at its next exchange...</source>
        <translation>stopping: each slot ends at its next exchange...</translation>
    </message>
    <message>
        <source>The counters start at 0: today&apos;s records could not be read (%1).</source>
        <translation>The counters start at 0: today&apos;s records could not be read (%1).</translation>
    </message>
    <message>
        <source>OK %1</source>
        <translation>OK %1</translation>
    </message>
    <message>
        <source>NG %1</source>
        <translation>NG %1</translation>
    </message>
    <message>
        <source>first-pass yield %1</source>
        <translation>first-pass yield %1</translation>
    </message>
    <message>
        <source>interrupted %1</source>
        <translation>interrupted %1</translation>
    </message>
    <message>
        <source>not found %1</source>
        <translation>not found %1</translation>
    </message>
    <message numerus="yes">
        <source>slot(s) %1</source>
        <translation>
            <numerusform>slot %1</numerusform>
            <numerusform>slots %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Slot(s) %1 writing a module.

Let the running updates finish, then close: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</source>
        <translation>
            <numerusform>Slot %1 is writing a module.

Let the running updates finish, then close: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</numerusform>
            <numerusform>Slots %1 are writing a module.

Let the running updates finish, then close: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Slot(s) %1 writing a module.

Let the running updates finish, then stop: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</source>
        <translation>
            <numerusform>Slot %1 is writing a module.

Let the running updates finish, then stop: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</numerusform>
            <numerusform>Slots %1 are writing a module.

Let the running updates finish, then stop: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Automatic mode: %n slot(s) watched, %1 writing.</source>
        <translation>
            <numerusform>Automatic mode: %n slot watched, %1 writing.</numerusform>
            <numerusform>Automatic mode: %n slots watched, %1 writing.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n port(s) missing: check the adapters.</source>
        <translation>
            <numerusform>%n port missing: check the adapter.</numerusform>
            <numerusform>%n ports missing: check the adapters.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qm9::gui::UpdateProgressDialog</name>
    <message>
        <source>マイコンへの書き込み</source>
        <translation>Writing the microcontroller</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>qm9::gui::UpdateSettingsDialog</name>
    <message>
        <source>環境設定</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>マイコン</source>
        <translation>Microcontroller</translation>
    </message>
    <message>
        <source>ROMサイズ</source>
        <translation>ROM size</translation>
    </message>
    <message>
        <source>入力周波数</source>
        <translation>Input frequency</translation>
    </message>
    <message>
        <source>逓倍比１</source>
        <translation>Multiplier 1</translation>
    </message>
    <message>
        <source>逓倍比２</source>
        <translation>Multiplier 2</translation>
    </message>
    <message>
        <source>通信スピード</source>
        <translation>Line speed</translation>
    </message>
    <message>
        <source>リセット後の待ち時間</source>
        <translation>Wait after reset</translation>
    </message>
    <message>
        <source>マイコン設定</source>
        <translation>Microcontroller</translation>
    </message>
    <message>
        <source>R/Wスピード</source>
        <translation>R/W speed</translation>
    </message>
    <message>
        <source>デバッグ表示</source>
        <translation>Debug output</translation>
    </message>
    <message>
        <source>デバッグ用表示</source>
        <translation>Show debug information</translation>
    </message>
    <message>
        <source>送信ログの表示</source>
        <translation>Show sent bytes</translation>
    </message>
    <message>
        <source>受信ログの表示</source>
        <translation>Show received bytes</translation>
    </message>
    <message>
        <source>User&#x3000;Bootモード時</source>
        <translation>In User Boot mode</translation>
    </message>
    <message>
        <source>初期化</source>
        <translation>Initialise</translation>
    </message>
    <message>
        <source>初期化（ScanMode&#x3000;J738KT）</source>
        <translation>Initialise (ScanMode J738KT)</translation>
    </message>
    <message>
        <source>プログラム設定</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>qm9::gui::UpdateWindow</name>
    <message>
        <source>QM9 ファームウェアアップデート</source>
        <translation>QM9 Firmware Update</translation>
    </message>
    <message>
        <source>ファームアップデート</source>
        <translation>Firmware update</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>ファイル関連のコマンド</source>
        <translation>Commands about files</translation>
    </message>
    <message>
        <source>ステーション(&amp;S)...</source>
        <translation>&amp;Station...</translation>
    </message>
    <message>
        <source>ステーション|スロットごとにモジュールを同時にアップデートするステーションのウィンドウ</source>
        <translation>Station|The station window: updates a module in each slot at once</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>終了|アプリケーションの終了</source>
        <translation>Exit|Ends the application</translation>
    </message>
    <message>
        <source>コマンド</source>
        <translation>Commands</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>ファーム(&amp;E)</source>
        <translation>Firmwar&amp;e</translation>
    </message>
    <message>
        <source>アップデート</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>ヘルプトピック</source>
        <translation>Help topics</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>バージョン情報|プログラム情報，バージョン番号，著作権の表示</source>
        <translation>About|Program information, version number, copyright</translation>
    </message>
    <message>
        <source>クリア</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>書込</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>R/WのEEPROMを初期化します。R/Wの設定は工場出荷時の値に戻ります。
初期化前の設定はバックアップファイルに保存され、ログにそのファイル名が表示されます。
初期化しますか?</source>
        <translation>The module's EEPROM is initialised: its settings return to the factory values.
The settings before the initialisation are saved to a backup file named in the log.
Initialise?</translation>
    </message>
    <message>
        <source>シリアルポートのオープン(&amp;O)...</source>
        <translation>&amp;Open Serial Port...</translation>
    </message>
    <message>
        <source>シリアルポートのオープン|起動時のポート選択をもう一度開く (再書込み設定もここから)</source>
        <translation>Open Serial Port|Opens the start-up port dialog again (rewrite mode is set there too)</translation>
    </message>
    <message>
        <source>初期化</source>
        <translation>Initialise</translation>
    </message>
</context>
</TS>
