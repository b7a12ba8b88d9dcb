<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>Capture</name>
    <message>
        <source>picture %1: line %2 of %3</source>
        <translation>picture %1: line %2 of %3</translation>
    </message>
    <message>
        <source>picture %1: waiting for the device</source>
        <translation>picture %1: waiting for the device</translation>
    </message>
    <message>
        <source>, %1 bytes/s</source>
        <translation>, %1 bytes/s</translation>
    </message>
    <message>
        <source>picture %1 not saved: %2</source>
        <translation>picture %1 not saved: %2</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>standard input</translation>
    </message>
    <message>
        <source>%1: is a folder</source>
        <translation>%1: is a folder</translation>
    </message>
    <message>
        <source>the current folder</source>
        <translation>the current folder</translation>
    </message>
    <message>
        <source>%1: no such folder</source>
        <translation>%1: no such folder</translation>
    </message>
    <message>
        <source>%1: not a folder</source>
        <translation>%1: not a folder</translation>
    </message>
    <message>
        <source>%1: cannot write there (%2)</source>
        <translation>%1: cannot write there (%2)</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>cannot open %1: %2</translation>
    </message>
    <message>
        <source>cannot write the recording %1</source>
        <translation>cannot write the recording %1</translation>
    </message>
    <message>
        <source>port lost: %1</source>
        <translation>port lost: %1</translation>
    </message>
    <message>
        <source>the recording is incomplete: %1</source>
        <translation>the recording is incomplete: %1</translation>
    </message>
    <message>
        <source>cannot read %1</source>
        <translation>cannot read %1</translation>
    </message>
    <message>
        <source>cannot install the signal handlers</source>
        <translation>cannot install the signal handlers</translation>
    </message>
    <message>
        <source>not enough memory for the picture store</source>
        <translation>not enough memory for the picture store</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>%1: no such device. Is the capture device plugged in?</source>
        <translation>%1: no such device. Is the capture device plugged in?</translation>
    </message>
    <message>
        <source>%1: permission denied. Your user must belong to the group &quot;%2&quot; that owns the device (sudo usermod -aG %2 $USER, then log in again).</source>
        <translation>%1: permission denied. Your user must belong to the group &quot;%2&quot; that owns the device (sudo usermod -aG %2 $USER, then log in again).</translation>
    </message>
    <message>
        <source>%1 is in use by another program.</source>
        <translation>%1 is in use by another program.</translation>
    </message>
</context>
<context>
    <name>SerialLink</name>
    <message>
        <source>No serial device is assigned to the port name &quot;%1&quot;.</source>
        <translation>No serial device is assigned to the port name &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>%1 does not accept the line settings (%2 bit/s, 8N1, RTS/CTS): %3</source>
        <translation>%1 does not accept the line settings (%2 bit/s, 8N1, RTS/CTS): %3</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>Unable to write to %1</translation>
    </message>
</context>
<context>
    <name>StatusTexts</name>
    <message>
        <source>-受信待ち-</source>
        <translation>-waiting-</translation>
    </message>
    <message>
        <source>受信待ち</source>
        <translation>waiting for reception</translation>
    </message>
    <message>
        <source>-受信中-</source>
        <translation>-receiving-</translation>
    </message>
    <message>
        <source>-受信完了-</source>
        <translation>-complete-</translation>
    </message>
    <message>
        <source>受信完了</source>
        <translation>reception complete</translation>
    </message>
    <message>
        <source>受信中止</source>
        <translation>reception stopped</translation>
    </message>
    <message>
        <source>bitmap file header error</source>
        <translation>bitmap file header error</translation>
    </message>
    <message>
        <source>bitmap info header error</source>
        <translation>bitmap info header error</translation>
    </message>
    <message>
        <source>色数が足りない為、強制終了します。</source>
        <translation>Too few display colours; the program ends.</translation>
    </message>
    <message>
        <source>メモリ不足の為、強制終了します。</source>
        <translation>Not enough memory; the program ends.</translation>
    </message>
    <message>
        <source>pallete create failer !!</source>
        <translation>Cannot create the palette.</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>End</source>
        <translation>End</translation>
    </message>
    <message>
        <source>保存先</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>自動保存</source>
        <translation>Autosave</translation>
    </message>
    <message>
        <source>ポート切断: </source>
        <translation>Port lost: </translation>
    </message>
    <message>
        <source>port open failed</source>
        <translation>port open failed</translation>
    </message>
    <message>
        <source>拡張子は .BMP にしてください。</source>
        <translation>Please give the file the extension .BMP.</translation>
    </message>
    <message>
        <source>memalloc failed</source>
        <translation>memalloc failed</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; is not a valid integer value</translation>
    </message>
    <message>
        <source>Bitmap Files (*.BMP)</source>
        <translation>Bitmap Files (*.BMP)</translation>
    </message>
    <message>
        <source>All Files (*.*)</source>
        <translation>All Files (*.*)</translation>
    </message>
    <message>
        <source>stalled at line %1 of %2</source>
        <translation>stalled at line %1 of %2</translation>
    </message>
    <message>
        <source>CTS raised</source>
        <translation>CTS raised</translation>
    </message>
    <message>
        <source>CTS low — does the cable carry the flow-control wires?</source>
        <translation>CTS low — does the cable carry the flow-control wires?</translation>
    </message>
    <message>
        <source>%1 bytes/s
%2</source>
        <translation>%1 bytes/s
%2</translation>
    </message>
</context>
<context>
    <name>TSettingDlg</name>
    <message>
        <source>環境設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>画像格納場所の指定</source>
        <translation>Picture folder</translation>
    </message>
</context>
</TS>
