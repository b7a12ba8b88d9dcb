<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>Announcer</name>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
</context>
<context>
    <name>AutoSaveNamer</name>
    <message>
        <source>(no free name: %1 to %2 are all taken)</source>
        <translation>(no free name: %1 to %2 are all taken)</translation>
    </message>
</context>
<context>
    <name>BitRates</name>
    <message>
        <source>%1 or %2</source>
        <translation>%1 or %2</translation>
    </message>
</context>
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
        <translation>usage: lumidex-capture --port DEVICE [--baud RATE] [--dir FOLDER | --pictures] [--format FORMAT]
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
</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unexpected argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--list-ports takes no other option</source>
        <translation>--list-ports takes no other option</translation>
    </message>
    <message>
        <source>give exactly one of --port or --input</source>
        <translation>give exactly one of --port or --input</translation>
    </message>
    <message>
        <source>give only one of --trace or --json</source>
        <translation>give only one of --trace or --json</translation>
    </message>
    <message>
        <source>give only one of --dir or --pictures</source>
        <translation>give only one of --dir or --pictures</translation>
    </message>
    <message>
        <source>--dir needs a folder</source>
        <translation>--dir needs a folder</translation>
    </message>
    <message>
        <source>unsupported format &apos;%1&apos; (bmp or png)</source>
        <translation>unsupported format &apos;%1&apos; (bmp or png)</translation>
    </message>
    <message>
        <source>--input needs a file</source>
        <translation>--input needs a file</translation>
    </message>
    <message>
        <source>--%1 applies to --port only</source>
        <translation>--%1 applies to --port only</translation>
    </message>
    <message>
        <source>--port needs a device</source>
        <translation>--port needs a device</translation>
    </message>
    <message>
        <source>unsupported bit rate &apos;%1&apos; (%2)</source>
        <translation>unsupported bit rate &apos;%1&apos; (%2)</translation>
    </message>
    <message>
        <source>--count needs a positive number, not &apos;%1&apos;</source>
        <translation>--count needs a positive number, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--reconnect-interval applies to --reconnect only</source>
        <translation>--reconnect-interval applies to --reconnect only</translation>
    </message>
    <message>
        <source>--reconnect-interval needs milliseconds from 10 to 60000, not &apos;%1&apos;</source>
        <translation>--reconnect-interval needs milliseconds from 10 to 60000, not &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--record needs a file</source>
        <translation>--record needs a file</translation>
    </message>
    <message>
        <source>using %1</source>
        <translation>using %1</translation>
    </message>
    <message>
        <source>no USB serial adapter found</source>
        <translation>no USB serial adapter found</translation>
    </message>
    <message>
        <source>serial devices present:</source>
        <translation>serial devices present:</translation>
    </message>
    <message numerus="yes">
        <source>%n USB serial adapters found:</source>
        <translation>
            <numerusform>%n USB serial adapter found:</numerusform>
            <numerusform>%n USB serial adapters found:</numerusform>
        </translation>
    </message>
    <message>
        <source>pick one with --port PATH (lumidex-capture --list-ports lists them)</source>
        <translation>pick one with --port PATH (lumidex-capture --list-ports lists them)</translation>
    </message>
    <message>
        <source>port lost: %1; waiting for it to come back</source>
        <translation>port lost: %1; waiting for it to come back</translation>
    </message>
    <message>
        <source>still waiting: %1</source>
        <translation>still waiting: %1</translation>
    </message>
    <message>
        <source>%1 is back; receiving again</source>
        <translation>%1 is back; receiving again</translation>
    </message>
    <message>
        <source>the recording ends in picture %1, in its greeting</source>
        <translation>the recording ends in picture %1, in its greeting</translation>
    </message>
    <message>
        <source>the recording ends in picture %1, in its header (%2 of 12 bytes)</source>
        <translation>the recording ends in picture %1, in its header (%2 of 12 bytes)</translation>
    </message>
    <message>
        <source>the recording ends in picture %1, at line %2 of %3</source>
        <translation>the recording ends in picture %1, at line %2 of %3</translation>
    </message>
    <message>
        <source>no serial devices found</source>
        <translation>no serial devices found</translation>
    </message>
    <message>
        <source>the recording stops here: %1</source>
        <translation>the recording stops here: %1</translation>
    </message>
    <message>
        <source>the recording is incomplete</source>
        <translation>the recording is incomplete</translation>
    </message>
    <message>
        <source>not enough memory to read %1</source>
        <translation>not enough memory to read %1</translation>
    </message>
    <message numerus="yes">
        <source>%n picture(s) not saved</source>
        <translation>
            <numerusform>%n picture not saved</numerusform>
            <numerusform>%n pictures not saved</numerusform>
        </translation>
    </message>
    <message>
        <source>port lost: %1; picture %2 was unfinished and is not saved</source>
        <translation>port lost: %1; picture %2 was unfinished and is not saved</translation>
    </message>
    <message>
        <source>port lost: %1; picture %2 was unfinished and is not saved; waiting for it to come back</source>
        <translation>port lost: %1; picture %2 was unfinished and is not saved; waiting for it to come back</translation>
    </message>
    <message>
        <source>standard output is closed (%1); the run ends once the pictures received are saved</source>
        <translation>standard output is closed (%1); the run ends once the pictures received are saved</translation>
    </message>
    <message>
        <source>ended: %1 pictures received, %2 saved, %3 not saved</source>
        <translation>ended: %1 pictures received, %2 saved, %3 not saved</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message>
        <source>Picture saved</source>
        <translation>Picture saved</translation>
    </message>
    <message>
        <source>Picture not saved: %1</source>
        <translation>Picture not saved: %1</translation>
    </message>
    <message>
        <source>Capture device lost</source>
        <translation>Capture device lost</translation>
    </message>
    <message>
        <source>no session bus</source>
        <translation>no session bus</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Show in folder</source>
        <translation>Show in folder</translation>
    </message>
    <message>
        <source>lumidex: no desktop notifications: %1</source>
        <translation>lumidex: no desktop notifications: %1</translation>
    </message>
</context>
<context>
    <name>DialogCaption</name>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>Lumidex</name>
    <message>
        <source>Receives screen pictures from a capture device over a serial line, shows them as they arrive
and saves them as bitmap files. The window takes no other command line.</source>
        <translation>Receives screen pictures from a capture device over a serial line, shows them as they arrive
and saves them as bitmap files. The window takes no other command line.</translation>
    </message>
    <message>
        <source>cannot catch termination signals; settings are saved only when the window closes</source>
        <translation>cannot catch termination signals; settings are saved only when the window closes</translation>
    </message>
    <message>
        <source>the session bus does not answer; going on without it (no desktop notifications)</source>
        <translation>the session bus does not answer; going on without it (no desktop notifications)</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unexpected argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs a value</source>
        <translation>option &apos;%1&apos; needs a value</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unknown option &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>NoPictureWatch</name>
    <message>
        <source>no picture in %1 bytes: the device sends at %2 bit/s, and %3 bit/s is set here; choose %2</source>
        <translation>no picture in %1 bytes: the device sends at %2 bit/s, and %3 bit/s is set here; choose %2</translation>
    </message>
    <message>
        <source>no picture in %1 bytes: the bit rate set on the device is likely not the %2 bit/s set here, or the cable is wrong or loose</source>
        <translation>no picture in %1 bytes: the bit rate set on the device is likely not the %2 bit/s set here, or the cable is wrong or loose</translation>
    </message>
</context>
<context>
    <name>PictureActions</name>
    <message>
        <source>Open containing &amp;folder</source>
        <translation>Open containing &amp;folder</translation>
    </message>
    <message>
        <source>&amp;Open picture</source>
        <translation>&amp;Open picture</translation>
    </message>
    <message>
        <source>Copy file &amp;path</source>
        <translation>Copy file &amp;path</translation>
    </message>
    <message>
        <source>&amp;Copy picture</source>
        <translation>&amp;Copy picture</translation>
    </message>
    <message>
        <source>&amp;Recent pictures</source>
        <translation>&amp;Recent pictures</translation>
    </message>
</context>
<context>
    <name>PortComboBox</name>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>%1
present</source>
        <translation>%1
present</translation>
    </message>
    <message>
        <source>%1
present: %2</source>
        <translation>%1
present: %2</translation>
    </message>
    <message>
        <source>%1
there, but the system found no UART behind it</source>
        <translation>%1
there, but the system found no UART behind it</translation>
    </message>
    <message>
        <source>%1
there, but not listed as a serial device</source>
        <translation>%1
there, but not listed as a serial device</translation>
    </message>
    <message>
        <source>%1
not present</source>
        <translation>%1
not present</translation>
    </message>
    <message>
        <source>%1 (no UART)</source>
        <translation>%1 (no UART)</translation>
    </message>
    <message>
        <source>%1 (not present)</source>
        <translation>%1 (not present)</translation>
    </message>
    <message>
        <source>No serial device found</source>
        <translation>No serial device found</translation>
    </message>
    <message>
        <source>Other device…</source>
        <translation>Other device…</translation>
    </message>
    <message>
        <source>Other device</source>
        <translation>Other device</translation>
    </message>
    <message>
        <source>The device %1 stands for: a serial port, a pseudo-terminal (/dev/pts/…), a Bluetooth link (/dev/rfcomm0) or a link to one:</source>
        <translation>The device %1 stands for: a serial port, a pseudo-terminal (/dev/pts/…), a Bluetooth link (/dev/rfcomm0) or a link to one:</translation>
    </message>
    <message>
        <source>%1 is not a character device, so it cannot be a serial port.</source>
        <translation>%1 is not a character device, so it cannot be a serial port.</translation>
    </message>
    <message>
        <source>%1: no such device.</source>
        <translation>%1: no such device.</translation>
    </message>
    <message>
        <source>device used: %1</source>
        <translation>device used: %1</translation>
    </message>
    <message>
        <source>no UART at %1; try %2</source>
        <translation>no UART at %1; try %2</translation>
    </message>
    <message>
        <source>Serial devices present:</source>
        <translation>Serial devices present:</translation>
    </message>
    <message>
        <source>The device name “%1” holds a line break, so Lumidex could not remember it. Give a name without one (a link to the device, say).</source>
        <translation>The device name “%1” holds a line break, so Lumidex could not remember it. Give a name without one (a link to the device, say).</translation>
    </message>
    <message>
        <source>Assign device</source>
        <translation>Assign device</translation>
    </message>
    <message>
        <source>To use another device, choose &quot;Assign device&quot; in the port list&apos;s menu (Menu key or Shift+F10 on the list): %1 then stands for the device you pick.</source>
        <translation>To use another device, choose &quot;Assign device&quot; in the port list&apos;s menu (Menu key or Shift+F10 on the list): %1 then stands for the device you pick.</translation>
    </message>
    <message numerus="yes">
        <source>%n USB adapters: choose one with Assign device (Menu key)</source>
        <translation>
            <numerusform>%n USB adapter: choose it with Assign device (Menu key)</numerusform>
            <numerusform>%n USB adapters: choose one with Assign device (Menu key)</numerusform>
        </translation>
    </message>
    <message>
        <source>no USB adapter found: is the cable charge-only? Or use Assign device (Menu key)</source>
        <translation>no USB adapter found: is the cable charge-only? Or use Assign device (Menu key)</translation>
    </message>
    <message>
        <source>No serial device is present.</source>
        <translation>No serial device is present.</translation>
    </message>
</context>
<context>
    <name>PortlessAdapter</name>
    <message>
        <source>%1 (%2) has no port: brltty, the braille display service, took it. Without a braille display, remove it (sudo apt remove brltty), or mask its udev rule (sudo ln -s /dev/null /etc/udev/rules.d/85-brltty.rules); then plug the adapter in again.</source>
        <translation>%1 (%2) has no port: brltty, the braille display service, took it. Without a braille display, remove it (sudo apt remove brltty), or mask its udev rule (sudo ln -s /dev/null /etc/udev/rules.d/85-brltty.rules); then plug the adapter in again.</translation>
    </message>
    <message>
        <source>%1 (%2) has no port: the kernel has no driver for %2.</source>
        <translation>%1 (%2) has no port: the kernel has no driver for %2.</translation>
    </message>
    <message>
        <source>%1 (%2) has no port: the driver %3 holds it.</source>
        <translation>%1 (%2) has no port: the driver %3 holds it.</translation>
    </message>
    <message>
        <source>USB serial adapter</source>
        <translation>USB serial adapter</translation>
    </message>
    <message>
        <source>No USB serial adapter is plugged in. Check that the cable carries data: a charge-only cable shows no adapter. Plug the adapter in, then list the ports again (lumidex-capture --list-ports).</source>
        <translation>No USB serial adapter is plugged in. Check that the cable carries data: a charge-only cable shows no adapter. Plug the adapter in, then list the ports again (lumidex-capture --list-ports).</translation>
    </message>
    <message>
        <source>%1 (%2): no port, brltty took it</source>
        <translation>%1 (%2): no port, brltty took it</translation>
    </message>
    <message>
        <source>%1 (%2): no port, no driver for it</source>
        <translation>%1 (%2): no port, no driver for it</translation>
    </message>
    <message>
        <source>%1 (%2): no port, held by the driver %3</source>
        <translation>%1 (%2): no port, held by the driver %3</translation>
    </message>
</context>
<context>
    <name>ProgressDisplay</name>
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
    <message>
        <source>stalled %1/%2</source>
        <translation>stalled %1/%2</translation>
    </message>
</context>
<context>
    <name>ReconnectWatch</name>
    <message>
        <source>another device holds %1 (%2); waiting for %3</source>
        <translation>another device holds %1 (%2); waiting for %3</translation>
    </message>
</context>
<context>
    <name>SaveFileDialog</name>
    <message>
        <source>Save As</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>Parent folder (Backspace)</source>
        <translation>Parent folder (Backspace)</translation>
    </message>
    <message>
        <source>Parent folder</source>
        <translation>Parent folder</translation>
    </message>
    <message>
        <source>Folders and files</source>
        <translation>Folders and files</translation>
    </message>
    <message>
        <source>Look &amp;in:</source>
        <translation>Look &amp;in:</translation>
    </message>
    <message>
        <source>File &amp;name:</source>
        <translation>File &amp;name:</translation>
    </message>
    <message>
        <source>Files of &amp;type:</source>
        <translation>Files of &amp;type:</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>Create a new folder</source>
        <translation>Create a new folder</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>New folder</translation>
    </message>
    <message>
        <source>Folder name:</source>
        <translation>Folder name:</translation>
    </message>
    <message>
        <source>The folder %1 could not be made: %2</source>
        <translation>The folder %1 could not be made: %2</translation>
    </message>
</context>
<context>
    <name>SaveReport</name>
    <message>
        <source>lumidex: %1 not saved: %2
</source>
        <translation>lumidex: %1 not saved: %2
</translation>
    </message>
    <message>
        <source>the file could not be written</source>
        <translation>the file could not be written</translation>
    </message>
    <message>
        <source>Ctrl+S: save by hand</source>
        <translation>Ctrl+S: save by hand</translation>
    </message>
    <message>
        <source>lumidex: %1 not saved: the program ended while it was being written
</source>
        <translation>lumidex: %1 not saved: the program ended while it was being written
</translation>
    </message>
</context>
<context>
    <name>SerialDevice</name>
    <message>
        <source>serial %1</source>
        <translation>serial %1</translation>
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
    <message>
        <source>%1: permission denied. The device&apos;s permissions keep every ordinary user out, so joining a group does not help. Ask the administrator, or give the device to the group dialout with a udev rule in /etc/udev/rules.d/70-lumidex.rules, such as: %2</source>
        <translation>%1: permission denied. The device&apos;s permissions keep every ordinary user out, so joining a group does not help. Ask the administrator, or give the device to the group dialout with a udev rule in /etc/udev/rules.d/70-lumidex.rules, such as: %2</translation>
    </message>
    <message>
        <source>%1: busy, held by %2. Close that program, or choose another port.</source>
        <translation>%1: busy, held by %2. Close that program, or choose another port.</translation>
    </message>
    <message>
        <source>%1 (pid %2)</source>
        <translation>%1 (pid %2)</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Unable to write to %1</source>
        <translation>Unable to write to %1</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>larger than %1 MiB</source>
        <translation>larger than %1 MiB</translation>
    </message>
    <message>
        <source>marked as UTF-16 but not valid UTF-16</source>
        <translation>marked as UTF-16 but not valid UTF-16</translation>
    </message>
    <message>
        <source>%1: %2; the default settings apply and the file is left alone</source>
        <translation>%1: %2; the default settings apply and the file is left alone</translation>
    </message>
    <message>
        <source>[%1] %2 is no name the file can hold</source>
        <translation>[%1] %2 is no name the file can hold</translation>
    </message>
    <message>
        <source>the value of %1 holds a line break</source>
        <translation>the value of %1 holds a line break</translation>
    </message>
    <message>
        <source>another program kept changing it meanwhile</source>
        <translation>another program kept changing it meanwhile</translation>
    </message>
</context>
<context>
    <name>Simulator</name>
    <message>
        <source>--%1 needs a number from %2 to %3, not &apos;%4&apos;</source>
        <translation>--%1 needs a number from %2 to %3, not &apos;%4&apos;</translation>
    </message>
    <message>
        <source>Sends pictures the way the capture device does.</source>
        <translation>Sends pictures the way the capture device does.</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>Show this help.</translation>
    </message>
    <message>
        <source>Serve on a new pseudo-terminal; its path is the first line of output.</source>
        <translation>Serve on a new pseudo-terminal; its path is the first line of output.</translation>
    </message>
    <message>
        <source>Serve on a serial device.</source>
        <translation>Serve on a serial device.</translation>
    </message>
    <message>
        <source>Write the byte stream to FILE (- for standard output).</source>
        <translation>Write the byte stream to FILE (- for standard output).</translation>
    </message>
    <message>
        <source>Bit rate: %1 (default: 57600).</source>
        <translation>Bit rate: %1 (default: 57600).</translation>
    </message>
    <message>
        <source>Number of pictures (default: each IMAGE once with --output, endless otherwise).</source>
        <translation>Number of pictures (default: each IMAGE once with --output, endless otherwise).</translation>
    </message>
    <message>
        <source>Send at the real rate of the line.</source>
        <translation>Send at the real rate of the line.</translation>
    </message>
    <message>
        <source>After the last picture keep the line open until interrupted.</source>
        <translation>After the last picture keep the line open until interrupted.</translation>
    </message>
    <message>
        <source>Fault: N bytes of noise (never a Q) before each sync string.</source>
        <translation>Fault: N bytes of noise (never a Q) before each sync string.</translation>
    </message>
    <message>
        <source>Fault: the greeting line never ends.</source>
        <translation>Fault: the greeting line never ends.</translation>
    </message>
    <message>
        <source>Fault: the header is cut after K bytes (0 to 11).</source>
        <translation>Fault: the header is cut after K bytes (0 to 11).</translation>
    </message>
    <message>
        <source>Fault: lines of N bytes instead of 640; the header announces them.</source>
        <translation>Fault: lines of N bytes instead of 640; the header announces them.</translation>
    </message>
    <message>
        <source>Fault: N lines past the 240th; the header announces them.</source>
        <translation>Fault: N lines past the 240th; the header announces them.</translation>
    </message>
    <message>
        <source>Fault: each picture stops after LINE lines, as if the cable were pulled.</source>
        <translation>Fault: each picture stops after LINE lines, as if the cable were pulled.</translation>
    </message>
    <message>
        <source>Fault: the picture follows the greeting without waiting for the reply.</source>
        <translation>Fault: the picture follows the greeting without waiting for the reply.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Show the version.</translation>
    </message>
    <message>
        <source>Pictures to send, in turn (default: a built-in test picture).</source>
        <translation>Pictures to send, in turn (default: a built-in test picture).</translation>
    </message>
    <message>
        <source>give exactly one of --pty, --port or --output</source>
        <translation>give exactly one of --pty, --port or --output</translation>
    </message>
    <message>
        <source>unsupported bit rate &apos;%1&apos;</source>
        <translation>unsupported bit rate &apos;%1&apos;</translation>
    </message>
    <message>
        <source>bad picture count &apos;%1&apos;</source>
        <translation>bad picture count &apos;%1&apos;</translation>
    </message>
    <message>
        <source>picture %1 sent without waiting for the reply (%2 bytes)</source>
        <translation>picture %1 sent without waiting for the reply (%2 bytes)</translation>
    </message>
    <message>
        <source>picture %1: greeting sent, waiting for the reply</source>
        <translation>picture %1: greeting sent, waiting for the reply</translation>
    </message>
    <message>
        <source>picture %1 sent (%2 bytes)</source>
        <translation>picture %1 sent (%2 bytes)</translation>
    </message>
    <message numerus="yes">
        <source>%n picture(s) written</source>
        <translation>
            <numerusform>%n picture written</numerusform>
            <numerusform>%n pictures written</numerusform>
        </translation>
    </message>
    <message>
        <source>serving at %1 bit/s</source>
        <translation>serving at %1 bit/s</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>stopped</translation>
    </message>
    <message numerus="yes">
        <source>the far end did not take the last %n byte(s)</source>
        <translation>
            <numerusform>the far end did not take the last %n byte</numerusform>
            <numerusform>the far end did not take the last %n bytes</numerusform>
        </translation>
    </message>
    <message>
        <source>cannot read image %1: %2</source>
        <translation>cannot read image %1: %2</translation>
    </message>
    <message>
        <source>cannot create a pseudo-terminal</source>
        <translation>cannot create a pseudo-terminal</translation>
    </message>
    <message>
        <source>cannot read the pseudo-terminal settings</source>
        <translation>cannot read the pseudo-terminal settings</translation>
    </message>
    <message>
        <source>cannot set the pseudo-terminal raw</source>
        <translation>cannot set the pseudo-terminal raw</translation>
    </message>
    <message>
        <source>cannot name the pseudo-terminal</source>
        <translation>cannot name the pseudo-terminal</translation>
    </message>
    <message>
        <source>cannot open %1</source>
        <translation>cannot open %1</translation>
    </message>
    <message>
        <source>%1 is not a serial device</source>
        <translation>%1 is not a serial device</translation>
    </message>
    <message>
        <source>cannot configure %1</source>
        <translation>cannot configure %1</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>cannot write %1</translation>
    </message>
    <message>
        <source>write failed</source>
        <translation>write failed</translation>
    </message>
    <message>
        <source>Fault: the device sends at RATE, another than --baud: the bytes come as a receiver at --baud sees them.</source>
        <translation>Fault: the device sends at RATE, another than --baud: the bytes come as a receiver at --baud sees them.</translation>
    </message>
    <message>
        <source>--sent-at needs a bit rate other than --baud: %1, not &apos;%2&apos;</source>
        <translation>--sent-at needs a bit rate other than --baud: %1, not &apos;%2&apos;</translation>
    </message>
    <message>
        <source>With --pty: send as fast as the pseudo-terminal takes, not at the rate of the line.</source>
        <translation>With --pty: send as fast as the pseudo-terminal takes, not at the rate of the line.</translation>
    </message>
    <message>
        <source>give --pace or --full-speed, not both</source>
        <translation>give --pace or --full-speed, not both</translation>
    </message>
    <message>
        <source>serving at full speed, not at the line&apos;s %1 bit/s</source>
        <translation>serving at full speed, not at the line&apos;s %1 bit/s</translation>
    </message>
</context>
<context>
    <name>StatusPanel</name>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>saved %1</translation>
    </message>
    <message>
        <source>Line progress</source>
        <translation>Line progress</translation>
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
        <translation>pallete create failer !!</translation>
    </message>
</context>
<context>
    <name>StopSignals</name>
    <message>
        <source>the stop signal was not taken up within %1 s; ending at once</source>
        <translation>the stop signal was not taken up within %1 s; ending at once</translation>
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
        <source>All Files (*)</source>
        <translation>All Files (*)</translation>
    </message>
    <message>
        <source>waiting for it to come back</source>
        <translation>waiting for it to come back</translation>
    </message>
    <message>
        <source>picture not copied; Ctrl+C copies it</source>
        <translation>picture not copied; Ctrl+C copies it</translation>
    </message>
    <message>
        <source>Pictures cannot be saved in the folder %1: its path is %2 bytes long, and with a file name it passes the system&apos;s limit of %3 bytes. Choose a shorter save folder.</source>
        <translation>Pictures cannot be saved in the folder %1: its path is %2 bytes long, and with a file name it passes the system&apos;s limit of %3 bytes. Choose a shorter save folder.</translation>
    </message>
    <message numerus="yes">
        <source>ending: %n picture(s) still being written</source>
        <translation>
            <numerusform>ending: %n picture still being written</numerusform>
            <numerusform>ending: %n pictures still being written</numerusform>
        </translation>
    </message>
    <message>
        <source>Saves the last picture under a name you choose (%1)</source>
        <translation>Saves the last picture under a name you choose (%1)</translation>
    </message>
    <message>
        <source>The picture received last
%1: copy it to the clipboard
%2: end Lumidex
%3: help</source>
        <translation>The picture received last
%1: copy it to the clipboard
%2: end Lumidex
%3: help</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>Bit rate</translation>
    </message>
    <message>
        <source>Save folder</source>
        <translation>Save folder</translation>
    </message>
    <message>
        <source>Received picture</source>
        <translation>Received picture</translation>
    </message>
    <message>
        <source>%1 x %2 pixels, no picture received yet</source>
        <translation>%1 x %2 pixels, no picture received yet</translation>
    </message>
    <message>
        <source>%1 x %2 pixels, %3 of %4 lines received</source>
        <translation>%1 x %2 pixels, %3 of %4 lines received</translation>
    </message>
    <message>
        <source>Lumidex %1</source>
        <translation>Lumidex %1</translation>
    </message>
    <message>
        <source>Keys:</source>
        <translation>Keys:</translation>
    </message>
    <message>
        <source>Tab, Shift+Tab: move between the controls; Space: press the button</source>
        <translation>Tab, Shift+Tab: move between the controls; Space: press the button</translation>
    </message>
    <message>
        <source>%1: save the last picture under a name you choose</source>
        <translation>%1: save the last picture under a name you choose</translation>
    </message>
    <message>
        <source>%1: copy the last picture to the clipboard</source>
        <translation>%1: copy the last picture to the clipboard</translation>
    </message>
    <message>
        <source>%1: end Lumidex (the settings are kept)</source>
        <translation>%1: end Lumidex (the settings are kept)</translation>
    </message>
    <message>
        <source>%1: this help</source>
        <translation>%1: this help</translation>
    </message>
    <message>
        <source>The manual: man lumidex</source>
        <translation>The manual: man lumidex</translation>
    </message>
    <message>
        <source>The README: %1</source>
        <translation>The README: %1</translation>
    </message>
    <message>
        <source>Lumidex is free software under the MIT licence.</source>
        <translation>Lumidex is free software under the MIT licence.</translation>
    </message>
    <message>
        <source>Lumidex help</source>
        <translation>Lumidex help</translation>
    </message>
    <message>
        <source>Menu key, Shift+F10: the menu of the picture or of the port list</source>
        <translation>Menu key, Shift+F10: the menu of the picture or of the port list</translation>
    </message>
    <message>
        <source>The name of the folder “%1” holds a line break, so Lumidex could not remember it. Choose another folder, or rename this one.</source>
        <translation>The name of the folder “%1” holds a line break, so Lumidex could not remember it. Choose another folder, or rename this one.</translation>
    </message>
    <message>
        <source>unfinished picture not saved; waiting for the port</source>
        <translation>unfinished picture not saved; waiting for the port</translation>
    </message>
    <message>
        <source>device back: %1</source>
        <translation>device back: %1</translation>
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
    <message>
        <source>Where pictures are saved: choose the folder</source>
        <translation>Where pictures are saved: choose the folder</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>Takes the open folder, %1</source>
        <translation>Takes the open folder, %1</translation>
    </message>
    <message>
        <source>open folder %1</source>
        <translation>open folder %1</translation>
    </message>
</context>
<context>
    <name>Usage</name>
    <message>
        <source>%1: %2; see %1 --help</source>
        <translation>%1: %2; see %1 --help</translation>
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
License: MIT &lt;https://spdx.org/licenses/MIT.html&gt;
This is free software: you may use, change and pass it on. There is NO WARRANTY.
</translation>
    </message>
</context>
</TS>
