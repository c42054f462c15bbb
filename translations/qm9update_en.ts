<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en">
<context>
    <name>qm9::gui::Language</name>
    <message>
        <source>%1: the program's settings could not be written</source>
        <translation>%1: the program's settings could not be written</translation>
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
        <source>The cause, the recovery command and the slot's log</source>
        <translation>The cause, the recovery command and the slot's log</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Acknowledge</translation>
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
        <source>Take the module out, put it back into this slot, then press “Power-cycled: rewrite in place”.</source>
        <translation>Take the module out, put it back into this slot, then press “Power-cycled: rewrite in place”.</translation>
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
</context>
<context>
    <name>qm9::gui::StationConfig</name>
    <message>
        <source>the expected version needs a version number, e.g. 1.09 or "Ver 1.09": %1</source>
        <translation>the expected version needs a version number, e.g. 1.09 or "Ver 1.09": %1</translation>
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
        <source>%1: the station's settings could not be written</source>
        <translation>%1: the station's settings could not be written</translation>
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
        <translation><numerusform>Stopped: Start watches %n slot.</numerusform><numerusform>Stopped: Start watches %n slots.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Stopped: Start updates the modules in %n slot(s).</source>
        <translation><numerusform>Stopped: Start updates the module in %n slot.</numerusform><numerusform>Stopped: Start updates the modules in %n slots.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Stopping: %n slot(s) writing.</source>
        <translation><numerusform>Stopping: %n slot writing.</numerusform><numerusform>Stopping: %n slots writing.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Automatic mode: %n slot(s) watched</source>
        <translation><numerusform>Automatic mode: %n slot watched</numerusform><numerusform>Automatic mode: %n slots watched</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n writing.</source>
        <translation><numerusform>%n writing.</numerusform><numerusform>%n writing.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Updating: %n slot(s) writing.</source>
        <translation><numerusform>Updating: %n slot writing.</numerusform><numerusform>Updating: %n slots writing.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n verdict(s) to read.</source>
        <translation><numerusform>%n verdict to read.</numerusform><numerusform>%n verdicts to read.</numerusform></translation>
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
        <translation>every slot holds a verdict not yet acknowledged: read it and press Acknowledge first</translation>
    </message>
    <message>
        <source>left out of this run until 確認: %1</source>
        <translation>left out of this run until Acknowledge: %1</translation>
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
        <translation><numerusform>stopping: %1 finishes its update first (Stop again to cut it short)</numerusform><numerusform>stopping: %1 finish their updates first (Stop again to cut them short)</numerusform></translation>
    </message>
    <message>
        <source>stopping: each slot ends at its next exchange...</source>
        <translation>stopping: each slot ends at its next exchange...</translation>
    </message>
    <message>
        <source>The counters start at 0: today's records could not be read (%1).</source>
        <translation>The counters start at 0: today's records could not be read (%1).</translation>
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
        <translation><numerusform>slot %1</numerusform><numerusform>slots %1</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Slot(s) %1 writing a module.

Let the running updates finish, then close: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</source>
        <translation><numerusform>Slot %1 is writing a module.

Let the running updates finish, then close: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</numerusform><numerusform>Slots %1 are writing a module.

Let the running updates finish, then close: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Slot(s) %1 writing a module.

Let the running updates finish, then stop: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</source>
        <translation><numerusform>Slot %1 is writing a module.

Let the running updates finish, then stop: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</numerusform><numerusform>Slots %1 are writing a module.

Let the running updates finish, then stop: no slot takes another module. Cutting them short leaves those modules without firmware; each tile then says how to recover.</numerusform></translation>
    </message>
</context>
</TS>