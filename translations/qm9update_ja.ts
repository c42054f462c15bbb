<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="ja">
<context>
    <name>qm9::gui::Language</name>
    <message>
        <source>%1: the program's settings could not be written</source>
        <translation>%1: プログラムの設定を書き込めませんでした</translation>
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
        <translation>電源を入れ直した: この場で再書き込み</translation>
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
        <source>The cause, the recovery command and the slot's log</source>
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
        <translation>ユニットID: %1</translation>
    </message>
    <message>
        <source>next unit ID: %1</source>
        <translation>次のユニットID: %1</translation>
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
        <source>Take the module out, put it back into this slot, then press “Power-cycled: rewrite in place”.</source>
        <translation>モジュールを取り外して同じスロットに挿し直し、「電源を入れ直した: この場で再書き込み」を押してください。</translation>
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
</context>
<context>
    <name>qm9::gui::StationConfig</name>
    <message>
        <source>the expected version needs a version number, e.g. 1.09 or "Ver 1.09": %1</source>
        <translation>期待するバージョンにはバージョン番号が必要です（例: 1.09 または "Ver 1.09"）: %1</translation>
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
        <source>%1: the station's settings could not be written</source>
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
        <translation><numerusform>停止中: 開始で %n 個のスロットを監視します。</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Stopped: Start updates the modules in %n slot(s).</source>
        <translation><numerusform>停止中: 開始で %n 個のスロットのモジュールを書き換えます。</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Stopping: %n slot(s) writing.</source>
        <translation><numerusform>停止中: %n 個のスロットが書き込み中です。</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Automatic mode: %n slot(s) watched</source>
        <translation><numerusform>自動モード: %n 個のスロットを監視中</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n writing.</source>
        <translation><numerusform>書き込み中 %n 個。</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Updating: %n slot(s) writing.</source>
        <translation><numerusform>書き換え中: %n 個のスロットが書き込み中です。</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n verdict(s) to read.</source>
        <translation><numerusform>未確認の判定 %n 件。</numerusform></translation>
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
        <translation><numerusform>停止中: %1 の書き換えを待っています（もう一度停止で中断）</numerusform></translation>
    </message>
    <message>
        <source>stopping: each slot ends at its next exchange...</source>
        <translation>停止中: 各スロットは次のやり取りで終わります...</translation>
    </message>
    <message>
        <source>The counters start at 0: today's records could not be read (%1).</source>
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
        <translation><numerusform>スロット %1</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Slot(s) %1 writing a module.

Let the running updates finish, then close: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</source>
        <translation><numerusform>スロット %1 が書き込み中です。

実行中の書き換えを終えてから閉じます。どのスロットも次のモジュールを受け付けません。中断すると、そのモジュールはファームウェアのない状態になります。その場合、各タイルに復旧の方法が表示されます。</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Slot(s) %1 writing a module.

Let the running updates finish, then stop: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</source>
        <translation><numerusform>スロット %1 が書き込み中です。

実行中の書き換えを終えてから停止します。どのスロットも次のモジュールを受け付けません。中断すると、そのモジュールはファームウェアのない状態になります。その場合、各タイルに復旧の方法が表示されます。</numerusform></translation>
    </message>
</context>
</TS>