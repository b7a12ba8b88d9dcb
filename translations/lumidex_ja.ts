<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="ja">
<context>
    <name>Announcer</name>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
</context>
<context>
    <name>AutoSaveNamer</name>
    <message>
        <source>(no free name: %1 to %2 are all taken)</source>
        <translation>(空いている名前がありません: %1 から %2 まですべて使用済み)</translation>
    </message>
</context>
<context>
    <name>BitRates</name>
    <message>
        <source>%1 or %2</source>
        <translation>%1 または %2</translation>
    </message>
</context>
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
    <message>
        <source>usage: lumidex-capture --port DEVICE [--baud RATE] [--dir FOLDER | --pictures] [--format FORMAT]
                       [--count N] [--record FILE] [--reconnect [--reconnect-interval MS]]
                       [--trace | --json]
       lumidex-capture --input FILE [--dir FOLDER | --pictures] [--format FORMAT] [--trace | --json]
       lumidex-capture --list-ports

Receives pictures from the capture device and saves each one as a 24-bit BMP file
(or a PNG file of the same pixels) under its automatic name. A save never replaces
a file: a name that is taken gets the next free NAME_2, NAME_3, ...

  --port DEVICE   serial device path, COM1 to COM8, or auto for the one USB serial adapter
  --baud RATE     %1 (default: 57600)
  --dir FOLDER    where pictures are saved (default: the current folder)
  --pictures      save into your pictures folder, made when it is missing
  --format FORMAT bmp (default) or png; the name gets .BMP or .PNG
  --count N       end after N completed pictures (default: run until interrupted)
  --record FILE   write every byte read from the port to FILE
  --reconnect     when the device is unplugged, wait for it to come back and go on
  --reconnect-interval MS
                  look for the unplugged device every MS milliseconds, 10 to 60000
                  (default: 1000)
  --input FILE    replay a recording instead of reading a port (- for standard input)
  --trace         print what the receiver saw and did, one event a line, and a summary
  --json          print the run&apos;s events for scripts, one JSON object a line
  --list-ports    list the serial devices present, one a line, and end
  -h, --help      show this text
  --version       show the version
</source>
        <translation>使い方: lumidex-capture --port DEVICE [--baud RATE] [--dir FOLDER | --pictures] [--format FORMAT]
                        [--count N] [--record FILE] [--reconnect [--reconnect-interval MS]]
                        [--trace | --json]
        lumidex-capture --input FILE [--dir FOLDER | --pictures] [--format FORMAT] [--trace | --json]
        lumidex-capture --list-ports

キャプチャ装置から画像を受信し、1 枚ごとに自動の名前を付けて 24 ビット BMP ファイル
(または同じ画素の PNG ファイル) として保存します。既存のファイルを置き換えることは
ありません。名前が使われていれば、空いている次の NAME_2、NAME_3、... を使います。

  --port DEVICE   シリアルデバイスのパス、COM1〜COM8、または USB シリアルアダプターが
                  1 台だけのときは auto
  --baud RATE     %1 (既定: 57600)
  --dir FOLDER    画像を保存するフォルダー (既定: カレントフォルダー)
  --pictures      ピクチャフォルダーに保存します (なければ作ります)
  --format FORMAT bmp (既定) または png。名前は .BMP または .PNG で終わります
  --count N       N 枚の画像を受信したら終了 (既定: 中断されるまで続けます)
  --record FILE   ポートから読んだすべてのバイトを FILE に書き込みます
  --reconnect     デバイスが抜かれたら、戻るのを待って受信を続けます
  --reconnect-interval MS
                  抜かれたデバイスを MS ミリ秒ごとに探します (10〜60000、既定: 1000)
  --input FILE    ポートの代わりに記録を再生します (- で標準入力)
  --trace         受信部が受け取ったものと行ったことを 1 行に 1 件ずつ表示し、
                  最後に集計を表示します
  --json          実行中の出来事をスクリプト向けに 1 行 1 件の JSON で表示します
  --list-ports    接続されているシリアルデバイスを 1 行に 1 台ずつ表示して終了
  -h, --help      この説明を表示します
  --version       バージョンを表示します
</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>予期しない引数です: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--list-ports takes no other option</source>
        <translation>--list-ports は他のオプションと一緒には使えません</translation>
    </message>
    <message>
        <source>give exactly one of --port or --input</source>
        <translation>--port と --input のどちらか一方だけを指定してください</translation>
    </message>
    <message>
        <source>give only one of --trace or --json</source>
        <translation>--trace と --json のどちらか一方だけを指定してください</translation>
    </message>
    <message>
        <source>give only one of --dir or --pictures</source>
        <translation>--dir と --pictures のどちらか一方だけを指定してください</translation>
    </message>
    <message>
        <source>--dir needs a folder</source>
        <translation>--dir にはフォルダーを指定してください</translation>
    </message>
    <message>
        <source>unsupported format &apos;%1&apos; (bmp or png)</source>
        <translation>対応していない形式です: &apos;%1&apos; (bmp または png)</translation>
    </message>
    <message>
        <source>--input needs a file</source>
        <translation>--input にはファイルを指定してください</translation>
    </message>
    <message>
        <source>--%1 applies to --port only</source>
        <translation>--%1 は --port と一緒にしか使えません</translation>
    </message>
    <message>
        <source>--port needs a device</source>
        <translation>--port にはデバイスを指定してください</translation>
    </message>
    <message>
        <source>unsupported bit rate &apos;%1&apos; (%2)</source>
        <translation>対応していない通信速度です: &apos;%1&apos; (%2)</translation>
    </message>
    <message>
        <source>--count needs a positive number, not &apos;%1&apos;</source>
        <translation>--count には正の整数を指定してください (&apos;%1&apos; は使えません)</translation>
    </message>
    <message>
        <source>--reconnect-interval applies to --reconnect only</source>
        <translation>--reconnect-interval は --reconnect と一緒に指定してください</translation>
    </message>
    <message>
        <source>--reconnect-interval needs milliseconds from 10 to 60000, not &apos;%1&apos;</source>
        <translation>--reconnect-interval には 10〜60000 のミリ秒数を指定してください (&apos;%1&apos; は使えません)</translation>
    </message>
    <message>
        <source>--record needs a file</source>
        <translation>--record にはファイルを指定してください</translation>
    </message>
    <message>
        <source>using %1</source>
        <translation>%1 を使用します</translation>
    </message>
    <message>
        <source>no USB serial adapter found</source>
        <translation>USB シリアルアダプターが見つかりません</translation>
    </message>
    <message>
        <source>serial devices present:</source>
        <translation>接続されているシリアルデバイス:</translation>
    </message>
    <message numerus="yes">
        <source>%n USB serial adapters found:</source>
        <translation>
            <numerusform>USB シリアルアダプターが %n 台見つかりました:</numerusform>
        </translation>
    </message>
    <message>
        <source>pick one with --port PATH (lumidex-capture --list-ports lists them)</source>
        <translation>--port PATH で 1 台を指定してください (一覧は lumidex-capture --list-ports で表示できます)</translation>
    </message>
    <message>
        <source>port lost: %1; waiting for it to come back</source>
        <translation>ポート切断: %1。再接続を待っています</translation>
    </message>
    <message>
        <source>still waiting: %1</source>
        <translation>まだ待っています: %1</translation>
    </message>
    <message>
        <source>%1 is back; receiving again</source>
        <translation>%1 が再接続されました。受信を再開します</translation>
    </message>
    <message>
        <source>the recording ends in picture %1, in its greeting</source>
        <translation>記録は画像 %1 の開始メッセージの途中で終わっています</translation>
    </message>
    <message>
        <source>the recording ends in picture %1, in its header (%2 of 12 bytes)</source>
        <translation>記録は画像 %1 のヘッダーの途中で終わっています (12 バイト中 %2 バイト)</translation>
    </message>
    <message>
        <source>the recording ends in picture %1, at line %2 of %3</source>
        <translation>記録は画像 %1 の %3 行中 %2 行目で終わっています</translation>
    </message>
    <message>
        <source>no serial devices found</source>
        <translation>シリアルデバイスが見つかりません</translation>
    </message>
    <message>
        <source>the recording stops here: %1</source>
        <translation>記録はここで止まります: %1</translation>
    </message>
    <message>
        <source>the recording is incomplete</source>
        <translation>記録が不完全です</translation>
    </message>
    <message>
        <source>not enough memory to read %1</source>
        <translation>%1 を読むためのメモリが足りません</translation>
    </message>
    <message numerus="yes">
        <source>%n picture(s) not saved</source>
        <translation>
            <numerusform>%n 枚の画像を保存できませんでした</numerusform>
        </translation>
    </message>
    <message>
        <source>port lost: %1; picture %2 was unfinished and is not saved</source>
        <translation>ポート切断: %1。画像 %2 は途中だったため保存されていません</translation>
    </message>
    <message>
        <source>port lost: %1; picture %2 was unfinished and is not saved; waiting for it to come back</source>
        <translation>ポート切断: %1。画像 %2 は途中だったため保存されていません。再接続を待っています</translation>
    </message>
    <message>
        <source>standard output is closed (%1); the run ends once the pictures received are saved</source>
        <translation>標準出力が閉じられました (%1)。受信した画像を保存してから終了します</translation>
    </message>
    <message>
        <source>ended: %1 pictures received, %2 saved, %3 not saved</source>
        <translation>終了: 受信 %1 枚、保存 %2 枚、未保存 %3 枚</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message>
        <source>Picture saved</source>
        <translation>画像を保存しました</translation>
    </message>
    <message>
        <source>Picture not saved: %1</source>
        <translation>画像は保存されませんでした: %1</translation>
    </message>
    <message>
        <source>Capture device lost</source>
        <translation>キャプチャ装置が切断されました</translation>
    </message>
    <message>
        <source>no session bus</source>
        <translation>セッションバスがありません</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>開く</translation>
    </message>
    <message>
        <source>Show in folder</source>
        <translation>フォルダーに表示</translation>
    </message>
    <message>
        <source>lumidex: no desktop notifications: %1</source>
        <translation>lumidex: デスクトップ通知は使えません: %1</translation>
    </message>
</context>
<context>
    <name>DialogCaption</name>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>Lumidex</name>
    <message>
        <source>Receives screen pictures from a capture device over a serial line, shows them as they arrive
and saves them as bitmap files. The window takes no other command line.</source>
        <translation>キャプチャ装置から画面の画像をシリアル回線で受け取り、届くそばから表示して
ビットマップファイルに保存します。ウィンドウはこれ以外のコマンドラインを受け付けません。</translation>
    </message>
    <message>
        <source>cannot catch termination signals; settings are saved only when the window closes</source>
        <translation>終了シグナルを捕捉できません。設定はウィンドウを閉じたときにだけ保存されます</translation>
    </message>
    <message>
        <source>the session bus does not answer; going on without it (no desktop notifications)</source>
        <translation>セッションバスが応答しません。バスなしで続けます (デスクトップ通知はありません)</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>予期しない引数です: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs a value</source>
        <translation>オプション &apos;%1&apos; には値が必要です</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>不明なオプションです: &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>NoPictureWatch</name>
    <message>
        <source>no picture in %1 bytes: the device sends at %2 bit/s, and %3 bit/s is set here; choose %2</source>
        <translation>%1 バイト受信しましたが画像が始まりません: デバイスは %2 bit/s で送っていますが、ここでは %3 bit/s に設定されています。%2 を選んでください</translation>
    </message>
    <message>
        <source>no picture in %1 bytes: the bit rate set on the device is likely not the %2 bit/s set here, or the cable is wrong or loose</source>
        <translation>%1 バイト受信しましたが画像が始まりません: デバイスのビットレートがここで設定した %2 bit/s と違うか、ケーブルが違うか緩んでいる可能性があります</translation>
    </message>
</context>
<context>
    <name>PictureActions</name>
    <message>
        <source>Open containing &amp;folder</source>
        <translation>保存先のフォルダーを開く(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Open picture</source>
        <translation>画像を開く(&amp;O)</translation>
    </message>
    <message>
        <source>Copy file &amp;path</source>
        <translation>ファイルのパスをコピー(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Copy picture</source>
        <translation>画像をコピー(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Recent pictures</source>
        <translation>最近の画像(&amp;R)</translation>
    </message>
</context>
<context>
    <name>PortComboBox</name>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>%1
present</source>
        <translation>%1
接続されています</translation>
    </message>
    <message>
        <source>%1
present: %2</source>
        <translation>%1
接続されています: %2</translation>
    </message>
    <message>
        <source>%1
there, but the system found no UART behind it</source>
        <translation>%1
ありますが、システムはその先に UART を見つけていません</translation>
    </message>
    <message>
        <source>%1
there, but not listed as a serial device</source>
        <translation>%1
ありますが、シリアルデバイスの一覧にはありません</translation>
    </message>
    <message>
        <source>%1
not present</source>
        <translation>%1
接続されていません</translation>
    </message>
    <message>
        <source>%1 (no UART)</source>
        <translation>%1 (UART なし)</translation>
    </message>
    <message>
        <source>%1 (not present)</source>
        <translation>%1 (未接続)</translation>
    </message>
    <message>
        <source>No serial device found</source>
        <translation>シリアルデバイスが見つかりません</translation>
    </message>
    <message>
        <source>Other device…</source>
        <translation>その他のデバイス…</translation>
    </message>
    <message>
        <source>Other device</source>
        <translation>その他のデバイス</translation>
    </message>
    <message>
        <source>The device %1 stands for: a serial port, a pseudo-terminal (/dev/pts/…), a Bluetooth link (/dev/rfcomm0) or a link to one:</source>
        <translation>%1 が指すデバイス (シリアルポート、擬似端末 (/dev/pts/…)、Bluetooth のシリアル接続 (/dev/rfcomm0)、またはそれらへのリンク):</translation>
    </message>
    <message>
        <source>%1 is not a character device, so it cannot be a serial port.</source>
        <translation>%1 はキャラクタデバイスではないため、シリアルポートとして使えません。</translation>
    </message>
    <message>
        <source>%1: no such device.</source>
        <translation>%1: そのようなデバイスはありません。</translation>
    </message>
    <message>
        <source>device used: %1</source>
        <translation>使用デバイス: %1</translation>
    </message>
    <message>
        <source>no UART at %1; try %2</source>
        <translation>%1 に UART がありません。%2 を試してください</translation>
    </message>
    <message>
        <source>Serial devices present:</source>
        <translation>接続されているシリアルデバイス:</translation>
    </message>
    <message>
        <source>The device name “%1” holds a line break, so Lumidex could not remember it. Give a name without one (a link to the device, say).</source>
        <translation>デバイス名「%1」に改行が含まれているため、Lumidex はこれを覚えておけません。改行のない名前 (デバイスへのリンクなど) を指定してください。</translation>
    </message>
    <message>
        <source>Assign device</source>
        <translation>デバイスを割り当て</translation>
    </message>
    <message>
        <source>To use another device, choose &quot;Assign device&quot; in the port list&apos;s menu (Menu key or Shift+F10 on the list): %1 then stands for the device you pick.</source>
        <translation>別のデバイスを使うには、ポートの一覧のメニュー (一覧の上でメニューキーか Shift+F10) から「デバイスを割り当て」を選んでください。%1 が選んだデバイスを指すようになります。</translation>
    </message>
    <message numerus="yes">
        <source>%n USB adapters: choose one with Assign device (Menu key)</source>
        <translation>
            <numerusform>USB アダプタが %n 個あります:「デバイスを割り当て」で選んでください (メニューキー)</numerusform>
        </translation>
    </message>
    <message>
        <source>no USB adapter found: is the cable charge-only? Or use Assign device (Menu key)</source>
        <translation>USB アダプタがありません: ケーブルは充電専用ではありませんか? または「デバイスを割り当て」を使ってください (メニューキー)</translation>
    </message>
    <message>
        <source>No serial device is present.</source>
        <translation>シリアルデバイスがありません。</translation>
    </message>
</context>
<context>
    <name>PortlessAdapter</name>
    <message>
        <source>%1 (%2) has no port: brltty, the braille display service, took it. Without a braille display, remove it (sudo apt remove brltty), or mask its udev rule (sudo ln -s /dev/null /etc/udev/rules.d/85-brltty.rules); then plug the adapter in again.</source>
        <translation>%1 (%2) にポートがありません: 点字ディスプレイのサービス brltty が取りました。点字ディスプレイを使わないなら削除するか (sudo apt remove brltty)、その udev ルールを無効にしてから (sudo ln -s /dev/null /etc/udev/rules.d/85-brltty.rules)、アダプタを差し直してください。</translation>
    </message>
    <message>
        <source>%1 (%2) has no port: the kernel has no driver for %2.</source>
        <translation>%1 (%2) にポートがありません: カーネルに %2 のドライバーがありません。</translation>
    </message>
    <message>
        <source>%1 (%2) has no port: the driver %3 holds it.</source>
        <translation>%1 (%2) にポートがありません: ドライバー %3 が使っています。</translation>
    </message>
    <message>
        <source>USB serial adapter</source>
        <translation>USB シリアルアダプタ</translation>
    </message>
    <message>
        <source>No USB serial adapter is plugged in. Check that the cable carries data: a charge-only cable shows no adapter. Plug the adapter in, then list the ports again (lumidex-capture --list-ports).</source>
        <translation>USB シリアルアダプタが接続されていません。ケーブルがデータを通すか確かめてください。充電専用のケーブルではアダプタが見えません。アダプタを差してから、ポートをもう一度一覧してください (lumidex-capture --list-ports)。</translation>
    </message>
    <message>
        <source>%1 (%2): no port, brltty took it</source>
        <translation>%1 (%2): ポートなし、brltty が取りました</translation>
    </message>
    <message>
        <source>%1 (%2): no port, no driver for it</source>
        <translation>%1 (%2): ポートなし、ドライバーがありません</translation>
    </message>
    <message>
        <source>%1 (%2): no port, held by the driver %3</source>
        <translation>%1 (%2): ポートなし、ドライバー %3 が使っています</translation>
    </message>
</context>
<context>
    <name>ProgressDisplay</name>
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
    <message>
        <source>stalled %1/%2</source>
        <translation>停止 %1/%2</translation>
    </message>
</context>
<context>
    <name>ReconnectWatch</name>
    <message>
        <source>another device holds %1 (%2); waiting for %3</source>
        <translation>%1 は別の装置 (%2) が使っています。%3 を待っています</translation>
    </message>
</context>
<context>
    <name>SaveFileDialog</name>
    <message>
        <source>Save As</source>
        <translation>名前を付けて保存</translation>
    </message>
    <message>
        <source>Parent folder (Backspace)</source>
        <translation>親フォルダー (Backspace)</translation>
    </message>
    <message>
        <source>Parent folder</source>
        <translation>親フォルダー</translation>
    </message>
    <message>
        <source>Folders and files</source>
        <translation>フォルダーとファイル</translation>
    </message>
    <message>
        <source>Look &amp;in:</source>
        <translation>保存する場所(&amp;I):</translation>
    </message>
    <message>
        <source>File &amp;name:</source>
        <translation>ファイル名(&amp;N):</translation>
    </message>
    <message>
        <source>Files of &amp;type:</source>
        <translation>ファイルの種類(&amp;T):</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 は既にあります。
置き換えますか?</translation>
    </message>
    <message>
        <source>Create a new folder</source>
        <translation>新しいフォルダーを作成</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>新しいフォルダー</translation>
    </message>
    <message>
        <source>Folder name:</source>
        <translation>フォルダー名:</translation>
    </message>
    <message>
        <source>The folder %1 could not be made: %2</source>
        <translation>フォルダー %1 を作成できません: %2</translation>
    </message>
</context>
<context>
    <name>SaveReport</name>
    <message>
        <source>lumidex: %1 not saved: %2
</source>
        <translation>lumidex: %1 は保存されませんでした: %2
</translation>
    </message>
    <message>
        <source>the file could not be written</source>
        <translation>ファイルを書き込めませんでした</translation>
    </message>
    <message>
        <source>Ctrl+S: save by hand</source>
        <translation>Ctrl+S: 手動で保存</translation>
    </message>
    <message>
        <source>lumidex: %1 not saved: the program ended while it was being written
</source>
        <translation>lumidex: %1 は保存されませんでした: 書き込み中にプログラムが終了しました
</translation>
    </message>
</context>
<context>
    <name>SerialDevice</name>
    <message>
        <source>serial %1</source>
        <translation>シリアル番号 %1</translation>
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
    <message>
        <source>%1: permission denied. The device&apos;s permissions keep every ordinary user out, so joining a group does not help. Ask the administrator, or give the device to the group dialout with a udev rule in /etc/udev/rules.d/70-lumidex.rules, such as: %2</source>
        <translation>%1: アクセスが拒否されました。このデバイスの権限では一般ユーザーは誰も使えないため、グループに加わっても解決しません。管理者に相談するか、/etc/udev/rules.d/70-lumidex.rules に udev ルールを置いてデバイスをグループ dialout に渡してください。例: %2</translation>
    </message>
    <message>
        <source>%1: busy, held by %2. Close that program, or choose another port.</source>
        <translation>%1: 使用中です (%2 が開いています)。そのプログラムを終了するか、別のポートを選んでください。</translation>
    </message>
    <message>
        <source>%1 (pid %2)</source>
        <translation>%1 (プロセス ID %2)</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>%1 に書き込めません</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>通常のファイルではありません</translation>
    </message>
    <message>
        <source>larger than %1 MiB</source>
        <translation>%1 MiB を超えています</translation>
    </message>
    <message>
        <source>marked as UTF-16 but not valid UTF-16</source>
        <translation>UTF-16 と記されていますが、正しい UTF-16 ではありません</translation>
    </message>
    <message>
        <source>%1: %2; the default settings apply and the file is left alone</source>
        <translation>%1: %2。既定の設定を使い、ファイルには手を加えません</translation>
    </message>
    <message>
        <source>[%1] %2 is no name the file can hold</source>
        <translation>[%1] %2 はファイルに保存できる名前ではありません</translation>
    </message>
    <message>
        <source>the value of %1 holds a line break</source>
        <translation>%1 の値に改行が含まれています</translation>
    </message>
    <message>
        <source>another program kept changing it meanwhile</source>
        <translation>書き込み中に別のプログラムが変更し続けました</translation>
    </message>
</context>
<context>
    <name>Simulator</name>
    <message>
        <source>--%1 needs a number from %2 to %3, not &apos;%4&apos;</source>
        <translation>--%1 には %2 から %3 までの数を指定してください (&apos;%4&apos; は使えません)</translation>
    </message>
    <message>
        <source>Sends pictures the way the capture device does.</source>
        <translation>キャプチャ装置と同じやり方で画像を送信します。</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>このヘルプを表示します。</translation>
    </message>
    <message>
        <source>Serve on a new pseudo-terminal; its path is the first line of output.</source>
        <translation>新しい疑似端末で送信します。そのパスを出力の 1 行目に表示します。</translation>
    </message>
    <message>
        <source>Serve on a serial device.</source>
        <translation>シリアルデバイスで送信します。</translation>
    </message>
    <message>
        <source>Write the byte stream to FILE (- for standard output).</source>
        <translation>バイト列を FILE に書き込みます (- で標準出力)。</translation>
    </message>
    <message>
        <source>Bit rate: %1 (default: 57600).</source>
        <translation>通信速度: %1 (既定: 57600)。</translation>
    </message>
    <message>
        <source>Number of pictures (default: each IMAGE once with --output, endless otherwise).</source>
        <translation>画像の枚数 (既定: --output では各 IMAGE を 1 回ずつ、それ以外では無制限)。</translation>
    </message>
    <message>
        <source>Send at the real rate of the line.</source>
        <translation>回線の実際の速度で送信します。</translation>
    </message>
    <message>
        <source>After the last picture keep the line open until interrupted.</source>
        <translation>最後の画像の後も、中断されるまで回線を開いたままにします。</translation>
    </message>
    <message>
        <source>Fault: N bytes of noise (never a Q) before each sync string.</source>
        <translation>障害: 各同期文字列の前に N バイトのノイズ (Q は含みません) を送ります。</translation>
    </message>
    <message>
        <source>Fault: the greeting line never ends.</source>
        <translation>障害: 開始メッセージの行を終わらせません。</translation>
    </message>
    <message>
        <source>Fault: the header is cut after K bytes (0 to 11).</source>
        <translation>障害: ヘッダーを K バイト (0〜11) で打ち切ります。</translation>
    </message>
    <message>
        <source>Fault: lines of N bytes instead of 640; the header announces them.</source>
        <translation>障害: 640 バイトではなく N バイトの行を送ります。ヘッダーもその長さを示します。</translation>
    </message>
    <message>
        <source>Fault: N lines past the 240th; the header announces them.</source>
        <translation>障害: 240 行目の後にさらに N 行送ります。ヘッダーもその行数を示します。</translation>
    </message>
    <message>
        <source>Fault: each picture stops after LINE lines, as if the cable were pulled.</source>
        <translation>障害: ケーブルを抜いたかのように、各画像を LINE 行で打ち切ります。</translation>
    </message>
    <message>
        <source>Fault: the picture follows the greeting without waiting for the reply.</source>
        <translation>障害: 応答を待たずに、開始メッセージに続けて画像を送ります。</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>バージョンを表示します。</translation>
    </message>
    <message>
        <source>Pictures to send, in turn (default: a built-in test picture).</source>
        <translation>順に送る画像 (既定: 内蔵のテスト画像)。</translation>
    </message>
    <message>
        <source>give exactly one of --pty, --port or --output</source>
        <translation>--pty, --port, --output のうち 1 つだけを指定してください</translation>
    </message>
    <message>
        <source>unsupported bit rate &apos;%1&apos;</source>
        <translation>対応していない通信速度です: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>bad picture count &apos;%1&apos;</source>
        <translation>画像の枚数が正しくありません: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>picture %1 sent without waiting for the reply (%2 bytes)</source>
        <translation>画像 %1 を応答を待たずに送信しました (%2 バイト)</translation>
    </message>
    <message>
        <source>picture %1: greeting sent, waiting for the reply</source>
        <translation>画像 %1: 開始メッセージを送信しました。応答を待っています</translation>
    </message>
    <message>
        <source>picture %1 sent (%2 bytes)</source>
        <translation>画像 %1 を送信しました (%2 バイト)</translation>
    </message>
    <message numerus="yes">
        <source>%n picture(s) written</source>
        <translation>
            <numerusform>%n 枚の画像を書き込みました</numerusform>
        </translation>
    </message>
    <message>
        <source>serving at %1 bit/s</source>
        <translation>%1 bit/s で送信しています</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>停止しました</translation>
    </message>
    <message numerus="yes">
        <source>the far end did not take the last %n byte(s)</source>
        <translation>
            <numerusform>相手側が最後の %n バイトを受け取りませんでした</numerusform>
        </translation>
    </message>
    <message>
        <source>cannot read image %1: %2</source>
        <translation>画像 %1 を読み込めません: %2</translation>
    </message>
    <message>
        <source>cannot create a pseudo-terminal</source>
        <translation>疑似端末を作成できません</translation>
    </message>
    <message>
        <source>cannot read the pseudo-terminal settings</source>
        <translation>疑似端末の設定を読み取れません</translation>
    </message>
    <message>
        <source>cannot set the pseudo-terminal raw</source>
        <translation>疑似端末を raw モードにできません</translation>
    </message>
    <message>
        <source>cannot name the pseudo-terminal</source>
        <translation>疑似端末の名前を取得できません</translation>
    </message>
    <message>
        <source>cannot open %1</source>
        <translation>%1 を開けません</translation>
    </message>
    <message>
        <source>%1 is not a serial device</source>
        <translation>%1 はシリアルデバイスではありません</translation>
    </message>
    <message>
        <source>cannot configure %1</source>
        <translation>%1 を設定できません</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>%1 に書き込めません</translation>
    </message>
    <message>
        <source>write failed</source>
        <translation>書き込みに失敗しました</translation>
    </message>
    <message>
        <source>Fault: the device sends at RATE, another than --baud: the bytes come as a receiver at --baud sees them.</source>
        <translation>障害: デバイスが --baud とは別の RATE で送ります。バイトは --baud の受信側に見えるとおりに届きます。</translation>
    </message>
    <message>
        <source>--sent-at needs a bit rate other than --baud: %1, not &apos;%2&apos;</source>
        <translation>--sent-at には --baud 以外のビットレート (%1) が必要です。&apos;%2&apos; は使えません</translation>
    </message>
    <message>
        <source>With --pty: send as fast as the pseudo-terminal takes, not at the rate of the line.</source>
        <translation>--pty のとき: 回線のレートではなく、疑似端末が受け取れる最大の速さで送ります。</translation>
    </message>
    <message>
        <source>give --pace or --full-speed, not both</source>
        <translation>--pace と --full-speed はどちらか一方だけを指定してください</translation>
    </message>
    <message>
        <source>serving at full speed, not at the line&apos;s %1 bit/s</source>
        <translation>回線の %1 bit/s ではなく最大の速さで送信中</translation>
    </message>
</context>
<context>
    <name>StatusPanel</name>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>保存: %1</translation>
    </message>
    <message>
        <source>Line progress</source>
        <translation>受信行数</translation>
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
        <translation>bitmap file header error</translation>
    </message>
    <message>
        <source>bitmap info header error</source>
        <translation>bitmap info header error</translation>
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
        <translation>pallete create failer !!</translation>
    </message>
</context>
<context>
    <name>StopSignals</name>
    <message>
        <source>the stop signal was not taken up within %1 s; ending at once</source>
        <translation>停止シグナルが %1 秒以内に処理されなかったため、直ちに終了します</translation>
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
        <translation>保存先</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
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
        <translation>port open failed</translation>
    </message>
    <message>
        <source>拡張子は .BMP にしてください。</source>
        <translation>拡張子は .BMP にしてください。</translation>
    </message>
    <message>
        <source>memalloc failed</source>
        <translation>memalloc failed</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; は正しい整数値ではありません</translation>
    </message>
    <message>
        <source>Bitmap Files (*.BMP)</source>
        <translation>Bitmap Files (*.BMP)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>All Files (*)</translation>
    </message>
    <message>
        <source>waiting for it to come back</source>
        <translation>再接続を待っています</translation>
    </message>
    <message>
        <source>picture not copied; Ctrl+C copies it</source>
        <translation>クリップボードに未コピー (Ctrl+C でコピー)</translation>
    </message>
    <message>
        <source>Pictures cannot be saved in the folder %1: its path is %2 bytes long, and with a file name it passes the system&apos;s limit of %3 bytes. Choose a shorter save folder.</source>
        <translation>フォルダー %1 には画像を保存できません: パスが %2 バイトあり、ファイル名を付けるとシステムの上限 %3 バイトを超えます。保存先ボタンで短いフォルダーを選んでください。</translation>
    </message>
    <message numerus="yes">
        <source>ending: %n picture(s) still being written</source>
        <translation>
            <numerusform>終了待ち: %n 枚の画像を書き込み中</numerusform>
        </translation>
    </message>
    <message>
        <source>Saves the last picture under a name you choose (%1)</source>
        <translation>最後の画像に名前を付けて保存します (%1)</translation>
    </message>
    <message>
        <source>The picture received last
%1: copy it to the clipboard
%2: end Lumidex
%3: help</source>
        <translation>最後に受信した画像
%1: クリップボードにコピー
%2: Lumidex を終了
%3: ヘルプ</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>ビットレート</translation>
    </message>
    <message>
        <source>Save folder</source>
        <translation>保存フォルダー</translation>
    </message>
    <message>
        <source>Received picture</source>
        <translation>受信した画像</translation>
    </message>
    <message>
        <source>%1 x %2 pixels, no picture received yet</source>
        <translation>%1 x %2 ピクセル、まだ画像を受信していません</translation>
    </message>
    <message>
        <source>%1 x %2 pixels, %3 of %4 lines received</source>
        <translation>%1 x %2 ピクセル、%4 行中 %3 行を受信</translation>
    </message>
    <message>
        <source>Lumidex %1</source>
        <translation>Lumidex バージョン %1</translation>
    </message>
    <message>
        <source>Keys:</source>
        <translation>キー:</translation>
    </message>
    <message>
        <source>Tab, Shift+Tab: move between the controls; Space: press the button</source>
        <translation>Tab, Shift+Tab: コントロール間の移動、Space: ボタンを押す</translation>
    </message>
    <message>
        <source>%1: save the last picture under a name you choose</source>
        <translation>%1: 最後の画像に名前を付けて保存</translation>
    </message>
    <message>
        <source>%1: copy the last picture to the clipboard</source>
        <translation>%1: 最後の画像をクリップボードにコピー</translation>
    </message>
    <message>
        <source>%1: end Lumidex (the settings are kept)</source>
        <translation>%1: Lumidex を終了 (設定は保存されます)</translation>
    </message>
    <message>
        <source>%1: this help</source>
        <translation>%1: このヘルプ</translation>
    </message>
    <message>
        <source>The manual: man lumidex</source>
        <translation>マニュアル: man lumidex</translation>
    </message>
    <message>
        <source>The README: %1</source>
        <translation>説明書 (README): %1</translation>
    </message>
    <message>
        <source>Lumidex is free software under the MIT licence.</source>
        <translation>Lumidex は MIT ライセンスのフリーソフトウェアです。</translation>
    </message>
    <message>
        <source>Lumidex help</source>
        <translation>Lumidex ヘルプ</translation>
    </message>
    <message>
        <source>Menu key, Shift+F10: the menu of the picture or of the port list</source>
        <translation>メニューキー, Shift+F10: 画像またはポート一覧のメニュー</translation>
    </message>
    <message>
        <source>The name of the folder “%1” holds a line break, so Lumidex could not remember it. Choose another folder, or rename this one.</source>
        <translation>フォルダー名「%1」に改行が含まれているため、Lumidex はこれを覚えておけません。別のフォルダーを選ぶか、このフォルダーの名前を変更してください。</translation>
    </message>
    <message>
        <source>unfinished picture not saved; waiting for the port</source>
        <translation>途中の画像は未保存、再接続待ち</translation>
    </message>
    <message>
        <source>device back: %1</source>
        <translation>デバイス復帰: %1</translation>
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
    <message>
        <source>Where pictures are saved: choose the folder</source>
        <translation>画像の保存場所: フォルダーを選びます</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>フォルダー</translation>
    </message>
    <message>
        <source>Takes the open folder, %1</source>
        <translation>開いているフォルダー %1 を取ります</translation>
    </message>
    <message>
        <source>open folder %1</source>
        <translation>開いているフォルダー %1</translation>
    </message>
</context>
<context>
    <name>Usage</name>
    <message>
        <source>%1: %2; see %1 --help</source>
        <translation>%1: %2。%1 --help を参照してください</translation>
    </message>
</context>
<context>
    <name>Version</name>
    <message>
        <source>Copyright (c) 2026 The Lumidex developers
License: MIT &lt;https://spdx.org/licenses/MIT.html&gt;
This is free software: you may use, change and pass it on. There is NO WARRANTY.
</source>
        <translation>Copyright (c) 2026 The Lumidex developers
ライセンス: MIT &lt;https://spdx.org/licenses/MIT.html&gt;
これはフリーソフトウェアです。使用、変更、再配布は自由です。保証は一切ありません。
</translation>
    </message>
</context>
</TS>
