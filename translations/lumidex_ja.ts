<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="ja">
<context>
    <name>Capture</name>
    <message>
        <source>picture %1: line %2 of %3</source>
        <translation>画像 %1: %3 行中 %2 行目</translation>
    </message>
    <message>
        <source>picture %1: waiting for the device</source>
        <translation>画像 %1: 装置を待っています</translation>
    </message>
    <message>
        <source>, %1 bytes/s</source>
        <translation>、%1 バイト/秒</translation>
    </message>
    <message>
        <source>picture %1 not saved: %2</source>
        <translation>画像 %1 は保存されませんでした: %2</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>標準入力</translation>
    </message>
    <message>
        <source>%1: is a folder</source>
        <translation>%1: フォルダーです</translation>
    </message>
    <message>
        <source>the current folder</source>
        <translation>カレントフォルダー</translation>
    </message>
    <message>
        <source>%1: no such folder</source>
        <translation>%1: フォルダーがありません</translation>
    </message>
    <message>
        <source>%1: not a folder</source>
        <translation>%1: フォルダーではありません</translation>
    </message>
    <message>
        <source>%1: cannot write there (%2)</source>
        <translation>%1: 書き込めません (%2)</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>%1 を開けません: %2</translation>
    </message>
    <message>
        <source>cannot write the recording %1</source>
        <translation>記録を書き込めません: %1</translation>
    </message>
    <message>
        <source>port lost: %1</source>
        <translation>ポート切断: %1</translation>
    </message>
    <message>
        <source>the recording is incomplete: %1</source>
        <translation>記録が不完全です: %1</translation>
    </message>
    <message>
        <source>cannot read %1</source>
        <translation>読み込めません: %1</translation>
    </message>
    <message>
        <source>cannot install the signal handlers</source>
        <translation>シグナルハンドラーを設定できません</translation>
    </message>
    <message>
        <source>not enough memory for the picture store</source>
        <translation>画像用のメモリが足りません</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>%1: no such device. Is the capture device plugged in?</source>
        <translation>%1: デバイスがありません。キャプチャ装置は接続されていますか?</translation>
    </message>
    <message>
        <source>%1: permission denied. Your user must belong to the group &quot;%2&quot; that owns the device (sudo usermod -aG %2 $USER, then log in again).</source>
        <translation>%1: アクセスが拒否されました。デバイスを所有するグループ &quot;%2&quot; にユーザーを加えてください (sudo usermod -aG %2 $USER の後、ログインし直します)。</translation>
    </message>
    <message>
        <source>%1 is in use by another program.</source>
        <translation>%1 は他のプログラムが使用中です。</translation>
    </message>
</context>
<context>
    <name>SerialLink</name>
    <message>
        <source>No serial device is assigned to the port name &quot;%1&quot;.</source>
        <translation>ポート名 &quot;%1&quot; にシリアルデバイスが割り当てられていません。</translation>
    </message>
    <message>
        <source>%1 does not accept the line settings (%2 bit/s, 8N1, RTS/CTS): %3</source>
        <translation>%1 は回線設定 (%2 bit/s、8N1、RTS/CTS) を受け付けません: %3</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>%1 に書き込めません</translation>
    </message>
</context>
<context>
    <name>StatusTexts</name>
    <message>
        <source>-受信待ち-</source>
        <translation>-受信待ち-</translation>
    </message>
    <message>
        <source>受信待ち</source>
        <translation>受信待ち</translation>
    </message>
    <message>
        <source>-受信中-</source>
        <translation>-受信中-</translation>
    </message>
    <message>
        <source>-受信完了-</source>
        <translation>-受信完了-</translation>
    </message>
    <message>
        <source>受信完了</source>
        <translation>受信完了</translation>
    </message>
    <message>
        <source>受信中止</source>
        <translation>受信中止</translation>
    </message>
    <message>
        <source>bitmap file header error</source>
        <translation>ビットマップファイルヘッダーの書き込みエラー</translation>
    </message>
    <message>
        <source>bitmap info header error</source>
        <translation>ビットマップ情報ヘッダーの書き込みエラー</translation>
    </message>
    <message>
        <source>色数が足りない為、強制終了します。</source>
        <translation>色数が足りない為、強制終了します。</translation>
    </message>
    <message>
        <source>メモリ不足の為、強制終了します。</source>
        <translation>メモリ不足の為、強制終了します。</translation>
    </message>
    <message>
        <source>pallete create failer !!</source>
        <translation>パレットを作成できません。</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>End</source>
        <translation>終了</translation>
    </message>
    <message>
        <source>保存先</source>
        <translation>保存先</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>自動保存</source>
        <translation>自動保存</translation>
    </message>
    <message>
        <source>ポート切断: </source>
        <translation>ポート切断: </translation>
    </message>
    <message>
        <source>port open failed</source>
        <translation>ポートを開けませんでした</translation>
    </message>
    <message>
        <source>拡張子は .BMP にしてください。</source>
        <translation>拡張子は .BMP にしてください。</translation>
    </message>
    <message>
        <source>memalloc failed</source>
        <translation>メモリを確保できませんでした</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; は正しい整数値ではありません</translation>
    </message>
    <message>
        <source>Bitmap Files (*.BMP)</source>
        <translation>ビットマップファイル (*.BMP)</translation>
    </message>
    <message>
        <source>All Files (*.*)</source>
        <translation>すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>stalled at line %1 of %2</source>
        <translation>%2 行中 %1 行目で停止</translation>
    </message>
    <message>
        <source>CTS raised</source>
        <translation>CTS オン</translation>
    </message>
    <message>
        <source>CTS low — does the cable carry the flow-control wires?</source>
        <translation>CTS オフ — ケーブルにフロー制御の線がありますか?</translation>
    </message>
    <message>
        <source>%1 bytes/s
%2</source>
        <translation>%1 バイト/秒
%2</translation>
    </message>
</context>
<context>
    <name>TSettingDlg</name>
    <message>
        <source>環境設定</source>
        <translation>環境設定</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ</source>
        <translation>ｷｬﾝｾﾙ</translation>
    </message>
    <message>
        <source>画像格納場所の指定</source>
        <translation>画像格納場所の指定</translation>
    </message>
</context>
</TS>
