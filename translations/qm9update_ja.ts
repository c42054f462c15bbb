<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>qm9::gui::AboutDialog</name>
    <message>
        <source>QM9Update   Version </source>
        <translation>QM9Update   Version </translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>ﾊﾞｰｼﾞｮﾝ情報</translation>
    </message>
    <message>
        <source>QM9ファームウェアアップデートツール</source>
        <translation>QM9ファームウェアアップデートツール</translation>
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
        <translation>COMポートの設定</translation>
    </message>
    <message>
        <source>ポートの確認...</source>
        <translation>ポートの確認...</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>設定</translation>
    </message>
</context>
<context>
    <name>qm9::gui::Forms</name>
    <message>
        <source>エラー</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>はい</source>
        <translation>はい</translation>
    </message>
    <message>
        <source>いいえ</source>
        <translation>いいえ</translation>
    </message>
</context>
<context>
    <name>qm9::gui::Language</name>
    <message>
        <source>%1: the program&apos;s settings could not be written</source>
        <translation>%1: プログラムの設定を書き込めませんでした</translation>
    </message>
</context>
<context>
    <name>qm9::gui::Log</name>
    <message>
        <source>書込設定</source>
        <translation>書込設定</translation>
    </message>
    <message>
        <source>ID照合</source>
        <translation>ID照合</translation>
    </message>
    <message>
        <source>イレース</source>
        <translation>イレース</translation>
    </message>
    <message>
        <source>ライト</source>
        <translation>ライト</translation>
    </message>
    <message>
        <source>ベリファイ</source>
        <translation>ベリファイ</translation>
    </message>
    <message>
        <source>書込設定中...</source>
        <translation>書込設定中...</translation>
    </message>
    <message>
        <source>ID照合中...</source>
        <translation>ID照合中...</translation>
    </message>
    <message>
        <source>イレース中...</source>
        <translation>イレース中...</translation>
    </message>
    <message>
        <source>ライト中...</source>
        <translation>ライト中...</translation>
    </message>
    <message>
        <source>ベリファイ中...</source>
        <translation>ベリファイ中...</translation>
    </message>
    <message>
        <source>書き込み開始...</source>
        <translation>書き込み開始...</translation>
    </message>
    <message>
        <source>書き込み中は、電源を切らないでください</source>
        <translation>書き込み中は、電源を切らないでください</translation>
    </message>
    <message>
        <source>アップデートが正常に終了しました</source>
        <translation>アップデートが正常に終了しました</translation>
    </message>
    <message>
        <source>アップデートに失敗しました</source>
        <translation>アップデートに失敗しました</translation>
    </message>
    <message>
        <source>アップデートが正常に終了しました。</source>
        <translation>アップデートが正常に終了しました。</translation>
    </message>
    <message>
        <source>アップデートに失敗しました。</source>
        <translation>アップデートに失敗しました。</translation>
    </message>
    <message>
        <source>R/Wの接続、設定を確認してください。</source>
        <translation>R/Wの接続、設定を確認してください。</translation>
    </message>
    <message>
        <source>ソフトを終了し、R/Wの電源を入れ直してください。</source>
        <translation>ソフトを終了し、R/Wの電源を入れ直してください。</translation>
    </message>
    <message>
        <source>再度ソフトを起動し、もう一度書き込みを行ってください。</source>
        <translation>再度ソフトを起動し、もう一度書き込みを行ってください。</translation>
    </message>
    <message>
        <source>再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。</source>
        <translation>再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。</translation>
    </message>
    <message>
        <source>ＲＯＭデータがありません。読み込んでから再実行してください</source>
        <translation>ＲＯＭデータがありません。読み込んでから再実行してください</translation>
    </message>
    <message>
        <source>しばらくお待ちください</source>
        <translation>しばらくお待ちください</translation>
    </message>
    <message>
        <source>R/Wモジュールが機種名の問い合わせに応答しませんでした。</source>
        <translation>R/Wモジュールが機種名の問い合わせに応答しませんでした。</translation>
    </message>
    <message>
        <source>R/Wモジュールは応答しましたが、バージョンの問い合わせに応答しませんでした。</source>
        <translation>R/Wモジュールは応答しましたが、バージョンの問い合わせに応答しませんでした。</translation>
    </message>
    <message>
        <source>R/Wの接続を確認してください。</source>
        <translation>R/Wの接続を確認してください。</translation>
    </message>
</context>
<context>
    <name>qm9::gui::OpenPortDialog</name>
    <message>
        <source>シリアルポートのオープン</source>
        <translation>シリアルポートのオープン</translation>
    </message>
    <message>
        <source>シリアルポートのオープン［再書込みモード］</source>
        <translation>シリアルポートのオープン［再書込みモード］</translation>
    </message>
    <message>
        <source>ダイアログ</source>
        <translation>ダイアログ</translation>
    </message>
    <message>
        <source>COMポート</source>
        <translation>COMポート</translation>
    </message>
    <message>
        <source>ポートの確認...</source>
        <translation>ポートの確認...</translation>
    </message>
    <message>
        <source>再書込み設定...</source>
        <translation>再書込み設定...</translation>
    </message>
    <message>
        <source>書込スピード</source>
        <translation>書込スピード</translation>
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
        <translation>キャンセル: プログラムを終了します</translation>
    </message>
    <message>
        <source>キャンセル: ポートはそのままです</source>
        <translation>キャンセル: ポートはそのままです</translation>
    </message>
</context>
<context>
    <name>qm9::gui::PortDialogs</name>
    <message>
        <source>キャンセル</source>
        <translation>キャンセル</translation>
    </message>
    <message>
        <source>シリアルポートは次のデバイスとして現れます。
</source>
        <translation>シリアルポートは次のデバイスとして現れます。
</translation>
    </message>
    <message>
        <source>  /dev/cu.usbserial-*, /dev/cu.usbmodem*  USB シリアル変換器
</source>
        <translation>  /dev/cu.usbserial-*, /dev/cu.usbmodem*  USB シリアル変換器
</translation>
    </message>
    <message>
        <source>  /dev/ttyUSB0, /dev/ttyUSB1, …  USB シリアル変換器
  /dev/ttyACM0, …  USB CDC 機器
  /dev/ttyS0, …  本体のシリアルポート

ポートを開くには、ユーザーが dialout グループに属している必要があります
（例: sudo usermod -aG dialout ユーザー名 の後、ログインし直す）。
</source>
        <translation>  /dev/ttyUSB0, /dev/ttyUSB1, …  USB シリアル変換器
  /dev/ttyACM0, …  USB CDC 機器
  /dev/ttyS0, …  本体のシリアルポート

ポートを開くには、ユーザーが dialout グループに属している必要があります
（例: sudo usermod -aG dialout ユーザー名 の後、ログインし直す）。
</translation>
    </message>
    <message>
        <source>
見つかったポート:
</source>
        <translation>
見つかったポート:
</translation>
    </message>
    <message>
        <source>  なし
</source>
        <translation>  なし
</translation>
    </message>
    <message>
        <source>ポートの確認</source>
        <translation>ポートの確認</translation>
    </message>
</context>
<context>
    <name>qm9::gui::RewriteModeDialog</name>
    <message>
        <source>書き込みエラー時の設定</source>
        <translation>書き込みエラー時の設定</translation>
    </message>
    <message>
        <source>再書き込みを行う</source>
        <translation>再書き込みを行う</translation>
    </message>
    <message>
        <source>書き込みに失敗した場合</source>
        <translation>書き込みに失敗した場合</translation>
    </message>
    <message>
        <source>&#x3000;・上のチェックボックスにチェックをいれる</source>
        <translation>&#x3000;・上のチェックボックスにチェックをいれる</translation>
    </message>
    <message>
        <source>&#x3000;・R/Wの電源を入れ直す</source>
        <translation>&#x3000;・R/Wの電源を入れ直す</translation>
    </message>
    <message>
        <source>&#x3000;・再度書き込みを行う</source>
        <translation>&#x3000;・再度書き込みを行う</translation>
    </message>
    <message>
        <source>ベリファイに失敗した場合</source>
        <translation>ベリファイに失敗した場合</translation>
    </message>
    <message>
        <source>&#x3000;・上のチェックボックスにチェックをいれない</source>
        <translation>&#x3000;・上のチェックボックスにチェックをいれない</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>設定</translation>
    </message>
</context>
<context>
    <name>qm9::gui::SearchWaitDialog</name>
    <message>
        <source>変換実行中</source>
        <translation>変換実行中</translation>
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
        <translation>ポートがありません</translation>
    </message>
    <message>
        <source>port in use by another program</source>
        <translation>ポートは他のプログラムが使用中です</translation>
    </message>
    <message>
        <source>waiting for a module</source>
        <translation>モジュール待ち</translation>
    </message>
    <message>
        <source>updating</source>
        <translation>書き換え中</translation>
    </message>
    <message>
        <source>verdict</source>
        <translation>判定</translation>
    </message>
    <message>
        <source>take the module out</source>
        <translation>モジュールを取り外してください</translation>
    </message>
    <message>
        <source>Power-cycled: rewrite in place</source>
        <translation>電源を入れ直したら再書き込み</translation>
    </message>
    <message>
        <source>The module was left without firmware. Switch its power off and on, leave it in its socket, then press this to write it again.</source>
        <translation>モジュールはファームウェアのない状態です。電源を切って入れ直し、ソケットに挿したままこのボタンを押すと、もう一度書き込みます。</translation>
    </message>
    <message>
        <source>unit ID (scan)</source>
        <translation>ユニットID（スキャン）</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>詳細</translation>
    </message>
    <message>
        <source>The cause, the recovery command and the slot&apos;s log</source>
        <translation>原因、復旧コマンド、スロットのログ</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>SKIPPED</source>
        <translation>スキップ</translation>
    </message>
    <message>
        <source>stopping: takes no module</source>
        <translation>停止中: モジュールを受け付けません</translation>
    </message>
    <message>
        <source>unit ID: %1</source>
        <translation>ID: %1</translation>
    </message>
    <message>
        <source>next unit ID: %1</source>
        <translation>次のID: %1</translation>
    </message>
    <message>
        <source>stopped: Start watches this slot</source>
        <translation>停止中: 開始でこのスロットを監視します</translation>
    </message>
    <message>
        <source>Start updates the module in this slot</source>
        <translation>開始でこのスロットのモジュールを書き換えます</translation>
    </message>
    <message>
        <source>Take the module out and put in the next one.</source>
        <translation>モジュールを取り外し、次のモジュールを挿してください。</translation>
    </message>
    <message>
        <source>Take the module out.</source>
        <translation>モジュールを取り外してください。</translation>
    </message>
    <message>
        <source>Already up to date: take the module out.</source>
        <translation>書き換え済みです。モジュールを取り外してください。</translation>
    </message>
    <message>
        <source>Take the module out and put it in again.</source>
        <translation>モジュールを取り外して、もう一度挿してください。</translation>
    </message>
    <message>
        <source>No module answered: seat the module, then press Start.</source>
        <translation>モジュールが応答しません。モジュールを挿し直してから開始を押してください。</translation>
    </message>
    <message>
        <source>Take the module out, put it in again, then press Start.</source>
        <translation>モジュールを取り外して挿し直し、開始を押してください。</translation>
    </message>
    <message>
        <source>Put the module aside and call the technician.</source>
        <translation>モジュールを別に置き、技術者を呼んでください。</translation>
    </message>
    <message>
        <source>Slot %1: details</source>
        <translation>スロット %1: 詳細</translation>
    </message>
    <message>
        <source>Port: %1</source>
        <translation>ポート: %1</translation>
    </message>
    <message>
        <source>Copy to the clipboard</source>
        <translation>クリップボードにコピー</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Re-seat the module, then press “Power-cycled: rewrite in place”.</source>
        <translation>モジュールを挿し直してから「電源を入れ直したら再書き込み」を押してください。</translation>
    </message>
</context>
<context>
    <name>qm9::gui::StationConfig</name>
    <message>
        <source>the expected version needs a version number, e.g. 1.09 or &quot;Ver 1.09&quot;: %1</source>
        <translation>期待するバージョンにはバージョン番号が必要です（例: 1.09 または &quot;Ver 1.09&quot;）: %1</translation>
    </message>
    <message>
        <source>the station has no slot: add a slot and its port in the settings</source>
        <translation>ステーションにスロットがありません。設定でスロットとポートを追加してください</translation>
    </message>
    <message>
        <source>a slot has no name</source>
        <translation>名前のないスロットがあります</translation>
    </message>
    <message>
        <source>slot %1 has no port</source>
        <translation>スロット %1 にポートがありません</translation>
    </message>
    <message>
        <source>slots %1 (%2) and %3 (%4) are one device (%5): give each slot its own port</source>
        <translation>スロット %1 (%2) と %3 (%4) は同じデバイス (%5) です。スロットごとに別のポートを指定してください</translation>
    </message>
    <message>
        <source>two slots are named %1</source>
        <translation>%1 という名前のスロットが二つあります</translation>
    </message>
    <message>
        <source>%1: the station&apos;s settings could not be written</source>
        <translation>%1: ステーションの設定を書き込めませんでした</translation>
    </message>
</context>
<context>
    <name>qm9::gui::StationSettingsDlg</name>
    <message>
        <source>Station settings</source>
        <translation>ステーションの設定</translation>
    </message>
    <message>
        <source>Station name</source>
        <translation>ステーション名</translation>
    </message>
    <message>
        <source>Automatic mode: update each module put into a slot</source>
        <translation>自動モード: スロットに挿したモジュールを順に書き換える</translation>
    </message>
    <message>
        <source>e.g. Ver 1.09; a module that reports it is skipped</source>
        <translation>例: Ver 1.09。このバージョンのモジュールは書き換えません</translation>
    </message>
    <message>
        <source>Expected version</source>
        <translation>期待するバージョン</translation>
    </message>
    <message>
        <source>Slot</source>
        <translation>スロット</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>Double-click a port to pick one of the ports present, or type its name.</source>
        <translation>ポートをダブルクリックして、接続されているポートから選ぶか名前を入力します。</translation>
    </message>
    <message>
        <source>Slots</source>
        <translation>スロット</translation>
    </message>
    <message>
        <source>Add slot</source>
        <translation>スロットを追加</translation>
    </message>
    <message>
        <source>Remove slot</source>
        <translation>スロットを削除</translation>
    </message>
    <message>
        <source>one a line: a file, sqlite:PATH or postgresql://HOST/DB</source>
        <translation>1行に1つ: ファイル、sqlite:パス、postgresql://ホスト/DB</translation>
    </message>
    <message>
        <source>Records</source>
        <translation>記録先</translation>
    </message>
    <message>
        <source>As the system (%1)</source>
        <translation>システムに合わせる（%1）</translation>
    </message>
    <message>
        <source>Language (at the next start)</source>
        <translation>言語（次回の起動から）</translation>
    </message>
</context>
<context>
    <name>qm9::gui::StationWindow</name>
    <message>
        <source>QM9 ステーション - %1</source>
        <translation>QM9 ステーション - %1</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定...</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>停止中</translation>
    </message>
    <message>
        <source>expected version %1: a module that reports it is skipped</source>
        <translation>期待するバージョン %1: このバージョンのモジュールは書き換えません</translation>
    </message>
    <message numerus="yes">
        <source>Stopped: Start watches %n slot(s).</source>
        <translation>
            <numerusform>停止中: 開始で %n 個のスロットを監視します。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped: Start updates the modules in %n slot(s).</source>
        <translation>
            <numerusform>停止中: 開始で %n 個のスロットのモジュールを書き換えます。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopping: %n slot(s) writing.</source>
        <translation>
            <numerusform>停止中: %n 個のスロットが書き込み中です。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Updating: %n slot(s) writing.</source>
        <translation>
            <numerusform>書き換え中: %n 個のスロットが書き込み中です。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n verdict(s) to read.</source>
        <translation>
            <numerusform>未確認の判定 %n 件。</numerusform>
        </translation>
    </message>
    <message>
        <source>not a unit ID: %1</source>
        <translation>ユニットIDではありません: %1</translation>
    </message>
    <message>
        <source>not a unit ID (%1): scan again</source>
        <translation>ユニットIDではありません（%1）。もう一度スキャンしてください</translation>
    </message>
    <message>
        <source>no firmware image is loaded</source>
        <translation>ファームウェアイメージが読み込まれていません</translation>
    </message>
    <message>
        <source>every slot holds a verdict not yet acknowledged: read it and press 確認 first</source>
        <translation>すべてのスロットに未確認の判定があります。判定を読んで、先に確認を押してください</translation>
    </message>
    <message>
        <source>left out of this run until 確認: %1</source>
        <translation>確認まで今回の実行から外しました: %1</translation>
    </message>
    <message>
        <source>the station is running without watching this slot</source>
        <translation>ステーションはこのスロットを監視せずに実行中です</translation>
    </message>
    <message>
        <source>rewrite in place of slot %1: %2</source>
        <translation>スロット %1 のこの場での再書き込み: %2</translation>
    </message>
    <message>
        <source>slot %1: bad port %2</source>
        <translation>スロット %1: ポート %2 が正しくありません</translation>
    </message>
    <message>
        <source>automatic: put modules in</source>
        <translation>自動: モジュールを挿してください</translation>
    </message>
    <message>
        <source>rewriting %1</source>
        <translation>%1 を再書き込み中</translation>
    </message>
    <message>
        <source>updating</source>
        <translation>書き換え中</translation>
    </message>
    <message>
        <source>Close the station</source>
        <translation>ステーションを閉じる</translation>
    </message>
    <message>
        <source>Stop the station</source>
        <translation>ステーションを停止</translation>
    </message>
    <message>
        <source>Finish, then close</source>
        <translation>終えてから閉じる</translation>
    </message>
    <message>
        <source>Finish, then stop</source>
        <translation>終えてから停止</translation>
    </message>
    <message>
        <source>Cut short now</source>
        <translation>今すぐ中断</translation>
    </message>
    <message>
        <source>Keep running</source>
        <translation>続ける</translation>
    </message>
    <message>
        <source>stopping...</source>
        <translation>停止中...</translation>
    </message>
    <message numerus="yes">
        <source>stopping: %1 first (Stop again to cut short)</source>
        <translation>
            <numerusform>停止中: %1 の書き換えを待っています（もう一度停止で中断）</numerusform>
        </translation>
    </message>
    <message>
        <source>stopping: each slot ends at its next exchange...</source>
        <translation>停止中: 各スロットは次のやり取りで終わります...</translation>
    </message>
    <message>
        <source>The counters start at 0: today&apos;s records could not be read (%1).</source>
        <translation>今日の記録を読めなかったため、カウンタは 0 から始まります（%1）。</translation>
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
        <translation>直行率 %1</translation>
    </message>
    <message>
        <source>interrupted %1</source>
        <translation>中断 %1</translation>
    </message>
    <message>
        <source>not found %1</source>
        <translation>未検出 %1</translation>
    </message>
    <message numerus="yes">
        <source>slot(s) %1</source>
        <translation>
            <numerusform>スロット %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Slot(s) %1 writing a module.

Let the running updates finish, then close: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</source>
        <translation>
            <numerusform>スロット %1 が書き込み中です。

実行中の書き換えを終えてから閉じます。どのスロットも次のモジュールを受け付けません。中断すると、そのモジュールはファームウェアのない状態になります。その場合、各タイルに復旧の方法が表示されます。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Slot(s) %1 writing a module.

Let the running updates finish, then stop: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</source>
        <translation>
            <numerusform>スロット %1 が書き込み中です。

実行中の書き換えを終えてから停止します。どのスロットも次のモジュールを受け付けません。中断すると、そのモジュールはファームウェアのない状態になります。その場合、各タイルに復旧の方法が表示されます。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Automatic mode: %n slot(s) watched, %1 writing.</source>
        <translation>
            <numerusform>自動モード: %n 個のスロットを監視中、書き込み中 %1 個。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n port(s) missing: check the adapters.</source>
        <translation>
            <numerusform>ポートのないスロット %n 個。アダプタを確認してください。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>qm9::gui::UpdateProgressDialog</name>
    <message>
        <source>マイコンへの書き込み</source>
        <translation>マイコンへの書き込み</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>確認</translation>
    </message>
</context>
<context>
    <name>qm9::gui::UpdateSettingsDialog</name>
    <message>
        <source>環境設定</source>
        <translation>環境設定</translation>
    </message>
    <message>
        <source>マイコン</source>
        <translation>マイコン</translation>
    </message>
    <message>
        <source>ROMサイズ</source>
        <translation>ROMサイズ</translation>
    </message>
    <message>
        <source>入力周波数</source>
        <translation>入力周波数</translation>
    </message>
    <message>
        <source>逓倍比１</source>
        <translation>逓倍比１</translation>
    </message>
    <message>
        <source>逓倍比２</source>
        <translation>逓倍比２</translation>
    </message>
    <message>
        <source>通信スピード</source>
        <translation>通信スピード</translation>
    </message>
    <message>
        <source>リセット後の待ち時間</source>
        <translation>リセット後の待ち時間</translation>
    </message>
    <message>
        <source>マイコン設定</source>
        <translation>マイコン設定</translation>
    </message>
    <message>
        <source>R/Wスピード</source>
        <translation>R/Wスピード</translation>
    </message>
    <message>
        <source>デバッグ表示</source>
        <translation>デバッグ表示</translation>
    </message>
    <message>
        <source>デバッグ用表示</source>
        <translation>デバッグ用表示</translation>
    </message>
    <message>
        <source>送信ログの表示</source>
        <translation>送信ログの表示</translation>
    </message>
    <message>
        <source>受信ログの表示</source>
        <translation>受信ログの表示</translation>
    </message>
    <message>
        <source>User&#x3000;Bootモード時</source>
        <translation>User&#x3000;Bootモード時</translation>
    </message>
    <message>
        <source>初期化</source>
        <translation>初期化</translation>
    </message>
    <message>
        <source>初期化（ScanMode&#x3000;J738KT）</source>
        <translation>初期化（ScanMode&#x3000;J738KT）</translation>
    </message>
    <message>
        <source>プログラム設定</source>
        <translation>プログラム設定</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>qm9::gui::UpdateWindow</name>
    <message>
        <source>QM9 ファームウェアアップデート</source>
        <translation>QM9 ファームウェアアップデート</translation>
    </message>
    <message>
        <source>ファームアップデート</source>
        <translation>ファームアップデート</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>ファイル関連のコマンド</source>
        <translation>ファイル関連のコマンド</translation>
    </message>
    <message>
        <source>ステーション(&amp;S)...</source>
        <translation>ステーション(&amp;S)...</translation>
    </message>
    <message>
        <source>ステーション|スロットごとにモジュールを同時にアップデートするステーションのウィンドウ</source>
        <translation>ステーション|スロットごとにモジュールを同時にアップデートするステーションのウィンドウ</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>終了|アプリケーションの終了</source>
        <translation>終了|アプリケーションの終了</translation>
    </message>
    <message>
        <source>コマンド</source>
        <translation>コマンド</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>ファーム(&amp;E)</source>
        <translation>ファーム(&amp;E)</translation>
    </message>
    <message>
        <source>アップデート</source>
        <translation>アップデート</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>ヘルプトピック</source>
        <translation>ヘルプトピック</translation>
    </message>
    <message>
        <source>バージョン情報(&amp;A)...</source>
        <translation>バージョン情報(&amp;A)...</translation>
    </message>
    <message>
        <source>バージョン情報|プログラム情報，バージョン番号，著作権の表示</source>
        <translation>バージョン情報|プログラム情報，バージョン番号，著作権の表示</translation>
    </message>
    <message>
        <source>クリア</source>
        <translation>クリア</translation>
    </message>
    <message>
        <source>書込</source>
        <translation>書込</translation>
    </message>
    <message>
        <source>R/WのEEPROMを初期化します。R/Wの設定は工場出荷時の値に戻ります。
初期化前の設定はバックアップファイルに保存され、ログにそのファイル名が表示されます。
初期化しますか?</source>
        <translation>R/WのEEPROMを初期化します。R/Wの設定は工場出荷時の値に戻ります。
初期化前の設定はバックアップファイルに保存され、ログにそのファイル名が表示されます。
初期化しますか?</translation>
    </message>
    <message>
        <source>シリアルポートのオープン(&amp;O)...</source>
        <translation>シリアルポートのオープン(&amp;O)...</translation>
    </message>
    <message>
        <source>シリアルポートのオープン|起動時のポート選択をもう一度開く (再書込み設定もここから)</source>
        <translation>シリアルポートのオープン|起動時のポート選択をもう一度開く (再書込み設定もここから)</translation>
    </message>
    <message>
        <source>初期化</source>
        <translation>初期化</translation>
    </message>
</context>
</TS>
