// SPDX-License-Identifier: MIT
#include "virtualdisplay.h"

#include "bounds.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QtEndian>

// Runs an X server and the programs on it as child processes, tied together by the display name in
// m_name. start() fills that name from the server's own answer, so it has to succeed before a
// program is started, a window is looked for or input is sent. The waits poll, running xdotool
// anew at each look, and read its trimmed text as the answer. screen() goes past X altogether and
// decodes the file that the server keeps when start() was asked for it.
bool VirtualDisplay::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

bool VirtualDisplay::start(QSize screen, bool keepFrameBuffer)
{
    // -displayfd 1 makes the server write its number to standard output, where the loop below
    // reads it.
    QStringList options{QStringLiteral("-displayfd"),
                        QStringLiteral("1"),
                        QStringLiteral("-screen"),
                        QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                        QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"),
                        QStringLiteral("-noreset")};
    if (keepFrameBuffer) {
        if (!m_frameBuffer.isValid())
            return false;
        options << QStringLiteral("-fbdir") << m_frameBuffer.path();
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        // bounded(700) gives 0 to 699, so the names run from :200 to :899.
        const QString name = QStringLiteral(":%1").arg(200 + QRandomGenerator::global()->bounded(700));
        m_server.start(QStringLiteral("Xvfb"), QStringList{name} + options);
        if (!m_server.waitForStarted(StartBoundMs)) {
            qWarning("Xvfb did not start: %s", qPrintable(m_server.errorString()));
            return false;
        }
        // The server tells its number once it listens, or ends at once when the number is
        // taken (-displayfd turns its lock file off: the socket's bind is what tells). A
        // server that is still starting is waited for, however loaded the machine: ending
        // it and starting another only starts the same slow work again.
        const QDeadlineTimer deadline(StartBoundMs);
        // canReadLine() holds out for the line's end, so a half-written number is not taken. Each
        // wait lasts 1 to 1000 ms, after which the server's state and the deadline are looked at
        // again.
        while (!m_server.canReadLine() && m_server.state() != QProcess::NotRunning && !deadline.hasExpired())
            m_server.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
        if (m_server.canReadLine()) {
            m_name = QLatin1Char(':') + QString::fromLatin1(m_server.readLine().trimmed());
            return true;
        }
        // Read before kill(), after which a server that hung would look like one that ended by
        // itself.
        const bool ended = m_server.state() == QProcess::NotRunning;
        m_server.kill();
        m_server.waitForFinished();
        const QByteArray said = m_server.readAllStandardError();
        // Only a number already taken is worth another attempt; any other failure would come
        // again.
        if (!ended || !said.contains("already running")) {
            qWarning("Xvfb %s did not come up (%s): %s", qPrintable(name), ended ? "it ended" : "no number",
                     said.constData());
            return false;
        }
    }
    return false;
}

bool VirtualDisplay::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return true;
    m_server.terminate();
    return m_server.waitForFinished(ConditionBoundMs);
}

QProcessEnvironment VirtualDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XAUTHORITY"));
    return env;
}

bool VirtualDisplay::startLumidex(QProcess &program, const QByteArray &configHome, QProcessEnvironment env,
                                  const QStringList &wrapper) const
{
    // A caller's own environment is used as it is, so it must already name this display, best by
    // starting from environment().
    if (env.isEmpty())
        env = environment();
    QString escaped;
    // Byte 0xE9 becomes \351. Without the uchar cast a negative char would turn into a huge
    // number, and the fixed three digits keep a digit that follows out of the escape.
    for (const char byte : configHome)
        escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    program.setProcessEnvironment(env);
    // The second "sh" is the script's $0 and the escaped folder its $1; after the shift, "$@" is
    // the wrapper and lumidex. exec puts them in the shell's place, so signals and the exit code
    // are those of the command itself.
    program.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"),
                              QStringLiteral("home=\"$(printf \"$1\")\"; shift; XDG_CONFIG_HOME=\"$home\" exec \"$@\""),
                              QStringLiteral("sh"), escaped}
                      + wrapper + QStringList{builtProgram(u"lumidex")});
    return program.waitForStarted();
}

QString runXdotool(const QString &display, const QStringList &arguments, bool *finished)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    const bool ended = tool.waitForFinished(ConditionBoundMs);
    if (finished)
        *finished = ended;
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString VirtualDisplay::xdotool(const QStringList &arguments) const
{
    return runXdotool(m_name, arguments);
}

QString VirtualDisplay::waitForWindow(const QString &name, int boundMs) const
{
    QString window;
    (void)QTest::qWaitFor(
        [&] {
            // xdotool prints one window a line, so "111\n222" gives "111".
            window =
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name})
                    .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        boundMs);
    return window;
}

QString VirtualDisplay::caption(const QString &window) const
{
    return xdotool({QStringLiteral("getwindowname"), window});
}

bool VirtualDisplay::waitForCaption(const QString &window, const QString &caption, int boundMs) const
{
    return QTest::qWaitFor([&] { return this->caption(window) == caption.trimmed(); }, boundMs);
}

bool VirtualDisplay::waitForFocus(const QString &window, int boundMs) const
{
    // Compared as text, so `window` must be written as xdotool prints it, as waitForWindow()
    // returns it.
    return QTest::qWaitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}) == window; }, boundMs);
}

void VirtualDisplay::click(const QString &window, QPoint at) const
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
             QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

bool VirtualDisplay::close(const QString &window) const
{
    const QString tool = QStringLiteral(LUMIDEX_BIN_DIR "/tests/common/lumidex_test_closewindow");
    if (!QFile::exists(tool))
        return false;
    QProcess closer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    closer.setProcessEnvironment(env);
    closer.start(tool, {window});
    // The exit status and code mean something only once the tool has finished, so that is tested
    // first.
    return closer.waitForFinished(ConditionBoundMs) && closer.exitStatus() == QProcess::NormalExit
        && closer.exitCode() == 0;
}

QImage VirtualDisplay::screen() const
{
    QFile file(m_frameBuffer.filePath(QStringLiteral("Xvfb_screen0")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray dump = file.readAll();
    // The furthest field read, number 19, ends at byte 80.
    if (dump.size() < 100)
        return {};
    const auto field = [&dump](int index) { return qFromBigEndian<quint32>(dump.constData() + 4 * index); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), bitsPerPixel = field(11),
                  bytesPerLine = field(12), colours = field(19);
    // The pixels follow the header and a colour table of 12 bytes an entry: a 160-byte header and
    // 256 colours put them at 3232.
    const qsizetype start = qsizetype(headerSize + 12 * colours);
    // The QImage below reads the dump's memory unchecked, so the size is tested here: 768 lines of
    // 4096 bytes need 3145728 after the start. copy() then gives the image its own pixels, as the
    // dump goes on return.
    if (bitsPerPixel != 32 || dump.size() < start + qsizetype(bytesPerLine * height))
        return {};
    // A little-endian server's pixels are 0xXXRRGGBB words, as QImage's RGB32 on this machine.
    return QImage(reinterpret_cast<const uchar *>(dump.constData() + start), int(width), int(height), int(bytesPerLine),
                  QImage::Format_RGB32)
        .copy();
}
