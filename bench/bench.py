#!/usr/bin/env python3
"""Lumidex benchmarks: each figure is a ratio or a share measured side by side in one run.

Run through bench/run, which builds the programs and installs the reference tools. Writes the
table to stdout and to bench/results.md. Nothing here decides whether the tests pass.
"""
import argparse
import datetime
import hashlib
import os
import pty
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PICTURE_BYTES = 320 * 240 * 2
FILE_BYTES = 230454
RATE = 115200


def log(text):
    print(text, file=sys.stderr, flush=True)


def run_timed(cmd, **kwargs):
    start = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
    return time.monotonic() - start


def fresh_dir(base, name):
    path = base / name
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


def pictures_in_recording(recording):
    """The pixel bytes of every picture in a recording, for ffmpeg's raw input."""
    data = recording.read_bytes()
    frames = []
    pos = 0
    while True:
        sync = data.find(b"QORVANT:", pos)
        if sync < 0:
            break
        cr = data.find(b"\r", sync + 8)
        start = cr + 1 + 12
        frames.append(data[start:start + PICTURE_BYTES])
        pos = start + PICTURE_BYTES
    return frames


def file_hashes(folder):
    return sorted(hashlib.sha256(p.read_bytes()).hexdigest() for p in folder.glob("*.BMP"))


def raw_pty():
    master, slave = pty.openpty()
    for fd in (master, slave):
        tty.setraw(fd)
    return master, slave, os.ttyname(slave)


def cpu_seconds(pid):
    """User plus system time of a running process, from /proc."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def peak_rss_kib(pid):
    match = re.search(r"VmHWM:\s+(\d+) kB", Path(f"/proc/{pid}/status").read_text())
    return int(match.group(1))


def bench_bulk(bin_dir, work, repeats):
    sim = bin_dir / "lumidex-sim"
    images = fresh_dir(work, "images")
    for n, source in enumerate(["testsrc2", "mandelbrot", "smptehdbars", "rgbtestsrc", "life"]):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", f"{source}=size=320x240",
                        "-frames:v", "1", str(images / f"img{n}.png")], check=True)
    recording = work / "bulk.rec"
    subprocess.run([sim, "--output", str(recording), "--count", "500"]
                   + sorted(str(p) for p in images.glob("*.png")), check=True, stderr=subprocess.DEVNULL)
    raw = work / "frames.raw"
    frames = pictures_in_recording(recording)
    assert len(frames) == 500, len(frames)
    raw.write_bytes(b"".join(frames))

    times = {"lumidex": [], "ffmpeg": [], "floor": []}
    for _ in range(repeats):
        out = fresh_dir(work, "bulk-lumidex")
        times["lumidex"].append(run_timed([bin_dir / "lumidex-capture", "--input", recording, "--dir", out]))
        assert len(list(out.glob("*.BMP"))) == 500
        out = fresh_dir(work, "bulk-ffmpeg")
        times["ffmpeg"].append(run_timed(["ffmpeg", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb565le",
                                          "-s", "320x240", "-i", raw, "-pix_fmt", "bgr24", "-c:v", "bmp",
                                          out / "%03d.bmp"]))
        out = fresh_dir(work, "bulk-floor")
        times["floor"].append(run_timed([bin_dir / "bench_floor_write", out, "500"]))
    med = {k: statistics.median(v) for k, v in times.items()}

    syscalls = ""
    if shutil.which("strace"):
        out = fresh_dir(work, "bulk-strace")
        summary = work / "strace.txt"
        subprocess.run(["strace", "-f", "-c", "-o", summary, bin_dir / "lumidex-capture", "--input", recording,
                        "--dir", out], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        syscalls = "\n".join(summary.read_text().splitlines()[:12])
    return [
        ("Bulk: 500 pictures, Lumidex / ffmpeg (wall)", med["lumidex"] / med["ffmpeg"], "<= 0.5",
         med["lumidex"] / med["ffmpeg"] <= 0.5,
         f"Lumidex {med['lumidex']:.3f} s, ffmpeg {med['ffmpeg']:.3f} s"),
        ("Bulk: 500 pictures, Lumidex / floor (wall)", med["lumidex"] / med["floor"], "<= 2",
         med["lumidex"] / med["floor"] <= 2, f"floor {med['floor']:.3f} s"),
    ], syscalls


def bench_pty(bin_dir, work):
    count = 200
    sim = bin_dir / "lumidex-sim"
    recording = work / "pty.rec"
    subprocess.run([sim, "--output", recording, "--count", str(count)], check=True, stderr=subprocess.DEVNULL)
    reference = fresh_dir(work, "pty-reference")
    subprocess.run([bin_dir / "lumidex-capture", "--input", recording, "--dir", reference], check=True,
                   stdout=subprocess.DEVNULL)

    # Lumidex over a pseudo-terminal, the simulator unpaced.
    out = fresh_dir(work, "pty-lumidex")
    simproc = subprocess.Popen([sim, "--pty", "--count", str(count)], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    device = simproc.stdout.readline().strip()
    # Timed from the first header on: the simulator's first greeting goes out before the
    # program opens (and empties) the port, and is sent again only after its time-out.
    capture = subprocess.Popen([bin_dir / "lumidex-capture", "--port", device, "--baud", "115200", "--count",
                                str(count), "--dir", out], stdout=subprocess.PIPE, text=True)
    start = None
    for line in capture.stdout:
        if start is None and line.startswith("153612 = "):
            start = time.monotonic()
    capture.wait(timeout=600)
    lumidex_time = time.monotonic() - start
    simproc.wait(timeout=30)
    exact = file_hashes(out) == file_hashes(reference)
    picture_bytes = count * (12 + PICTURE_BYTES)

    # The same bytes through a pseudo-terminal by cat, read on the far side by head.
    master, slave, _ = raw_pty()
    size = recording.stat().st_size
    start = time.monotonic()
    reader = subprocess.Popen(["head", "-c", str(size)], stdin=slave, stdout=subprocess.DEVNULL)
    writer = subprocess.Popen(["cat", recording], stdout=master)
    reader.wait(timeout=600)
    cat_time = time.monotonic() - start
    writer.wait(timeout=30)
    os.close(master)
    os.close(slave)

    # The receiver alone: the same recording written into the line by cat, with no
    # simulator waiting for each reply and making each picture.
    master, slave, device = raw_pty()
    out = fresh_dir(work, "pty-cat-fed")
    receiver = subprocess.Popen([bin_dir / "lumidex-capture", "--port", device, "--baud", "115200", "--count",
                                 str(count), "--dir", out], stdout=subprocess.DEVNULL)
    time.sleep(0.5)  # the port is opened and emptied before the bytes come
    start = time.monotonic()
    writer = subprocess.Popen(["cat", recording], stdout=master)
    receiver.wait(timeout=600)
    fed_time = time.monotonic() - start
    writer.wait(timeout=30)
    os.close(master)
    os.close(slave)
    fed_exact = file_hashes(out) == file_hashes(reference)

    lumidex_rate = picture_bytes / lumidex_time
    cat_rate = size / cat_time
    fed_rate = size / fed_time
    share = lumidex_rate / cat_rate
    return [("Pty: 200 pictures, Lumidex rate / cat rate", share, ">= 0.5 and byte-exact",
             share >= 0.5 and exact,
             f"Lumidex {lumidex_rate / 1e6:.2f} MB/s, cat {cat_rate / 1e6:.2f} MB/s, "
             f"{'all pictures byte-exact' if exact else 'PICTURES DIFFER'}; fed by cat instead of the "
             f"simulator {fed_rate / 1e6:.2f} MB/s (ratio {fed_rate / cat_rate:.2f}, "
             f"{'byte-exact' if fed_exact else 'PICTURES DIFFER'})")]


class PacedSimulator:
    """lumidex-sim serving one picture at the real rate of 115200 bit/s on a pseudo-terminal; its
    log lines are timestamped as they arrive, so the moment the last byte went out is known."""

    def __init__(self, sim):
        self.proc = subprocess.Popen([sim, "--pty", "--pace", "--baud", str(RATE), "--count", "1", "--hold"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.device = self.proc.stdout.readline().strip()
        self.sent_at = None
        self.thread = threading.Thread(target=self._read_log, daemon=True)
        self.thread.start()

    def _read_log(self):
        for line in self.proc.stderr:
            if re.search(r"picture 1 sent", line):
                self.sent_at = time.monotonic()

    def wait_sent(self, timeout=60):
        deadline = time.monotonic() + timeout
        while self.sent_at is None and time.monotonic() < deadline:
            time.sleep(0.005)
        return self.sent_at

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Device:
    """The device's side of one picture, played from Python over a pseudo-terminal master so
    that the moment of the last byte is known exactly. Paced like lumidex-sim --pace: the
    bytes of every 10 ms go out together."""

    def __init__(self, master, picture_stream):
        self.master = master
        self.stream = picture_stream  # greeting through the last pixel byte

    def serve(self, timeout=60):
        cr = self.stream.index(b"\r") + 1
        greeting, body = self.stream[:cr], self.stream[cr:]
        deadline = time.monotonic() + timeout
        reply = b""
        while b"OK\r" not in reply:
            os.write(self.master, greeting)
            until = time.monotonic() + 1.0
            while time.monotonic() < until and b"OK\r" not in reply:
                ready, _, _ = select.select([self.master], [], [], 0.1)
                if ready:
                    reply += os.read(self.master, 64)
            if time.monotonic() > deadline:
                raise RuntimeError("no reply from the receiver")
        start = time.monotonic()
        chunk = RATE // 10 // 100
        sent = 0
        while sent < len(body):
            delay = start + sent / (RATE / 10) - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            sent += os.write(self.master, body[sent:sent + chunk])
        return start, time.monotonic()


def one_picture_stream(work, sim):
    recording = work / "one.rec"
    subprocess.run([sim, "--output", str(recording), "--count", "1"], check=True, stderr=subprocess.DEVNULL)
    data = recording.read_bytes()
    return data[data.index(b"QORVANT:"):]


def bench_live(bin_dir, work):
    stream = one_picture_stream(work, bin_dir / "lumidex-sim")
    master, slave, device = raw_pty()
    out = fresh_dir(work, "live")
    proc = subprocess.Popen([bin_dir / "lumidex-capture", "--port", device, "--baud", "115200", "--count", "1",
                             "--dir", out], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    start, last_byte = Device(master, stream).serve()
    saved_at = None
    for line in proc.stdout:
        if line.strip().endswith(".BMP"):
            saved_at = time.monotonic()
    _, _, usage = os.wait4(proc.pid, 0)
    os.close(master)
    os.close(slave)
    transfer = last_byte - start
    latency_ms = (saved_at - last_byte) * 1000
    cpu = usage.ru_utime + usage.ru_stime
    cpu_share = cpu / transfer
    return [
        ("Live 115200: last byte sent to file saved (ms)", latency_ms, "< 20", latency_ms < 20,
         f"transfer {transfer:.2f} s"),
        ("Live 115200: receiver CPU / transfer time", cpu_share, "< 2%", cpu_share < 0.02,
         f"CPU {cpu * 1000:.0f} ms, start-up included"),
    ]


class VirtualDisplay:
    def __enter__(self):
        self.display = None
        for number in range(91, 120):
            if not Path(f"/tmp/.X{number}-lock").exists():
                self.display = f":{number}"
                break
        self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if Path(f"/tmp/.X11-unix/X{self.display[1:]}").exists():
                break
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def find_window(env, name, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", name], env=env, capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.2)
    raise RuntimeError(f"no window named {name}")


def bench_window(bin_dir, work):
    sim = PacedSimulator(bin_dir / "lumidex-sim")
    config = fresh_dir(work, "xdg")
    (config / "lumidex").mkdir()
    out = fresh_dir(work, "window-pictures")
    (config / "lumidex" / "LUMIDEX.INI").write_text(
        f"[File]\nSaveDir={out}/\n[Serial]\nPortIdx=0\nBaudRateIdx=0\n[Flags]\nAutoSave=1\n"
        f"[Ports]\nCOM1={sim.device}\n")
    rows = []
    with VirtualDisplay() as display:
        env = dict(os.environ, DISPLAY=display.display, XDG_CONFIG_HOME=str(config), QT_QPA_PLATFORM="xcb")
        env.pop("XAUTHORITY", None)
        window_proc = subprocess.Popen([bin_dir / "lumidex"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        try:
            window = find_window(env, "Lumidex2")
            time.sleep(1.0)
            before, t0 = cpu_seconds(window_proc.pid), time.monotonic()
            time.sleep(10)
            idle_share = (cpu_seconds(window_proc.pid) - before) / (time.monotonic() - t0)
            rows.append(("Window idle 10 s: CPU / wall", idle_share, "< 0.1%", idle_share < 0.001,
                         f"CPU {(idle_share * 10) * 1000:.1f} ms over 10 s"))

            before, t0 = cpu_seconds(window_proc.pid), time.monotonic()
            subprocess.run(["xdotool", "mousemove", "--window", window, "404", "32", "click", "1"], env=env,
                           check=True)
            sim.wait_sent()
            deadline = time.monotonic() + 10
            while not list(out.glob("*.BMP")) and time.monotonic() < deadline:
                time.sleep(0.01)
            share = (cpu_seconds(window_proc.pid) - before) / (time.monotonic() - t0)
            rows.append(("Window receiving at 115200: CPU / wall", share, "< 2%", share < 0.02,
                         f"from Start to the file saved; picture saved: {bool(list(out.glob('*.BMP')))}"))
            lumidex_rss = peak_rss_kib(window_proc.pid)
        finally:
            window_proc.terminate()
            window_proc.wait(timeout=20)
            sim.stop()

        floors = {}
        for variant, arguments in (("plain", []), ("text", ["--text"])):
            floor_proc = subprocess.Popen([bin_dir / "bench_floor_qt"] + arguments, env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                find_window(env, "floor")
                time.sleep(1.0)
                floors[variant] = peak_rss_kib(floor_proc.pid)
            finally:
                floor_proc.terminate()
                floor_proc.wait(timeout=20)
    ratio = lumidex_rss / floors["plain"]
    rows.append(("Memory: peak RSS receiving / minimal Qt window", ratio, "<= 1.3", ratio <= 1.3,
                 f"Lumidex {lumidex_rss / 1024:.1f} MiB, floor {floors['plain'] / 1024:.1f} MiB; "
                 f"a minimal window with one line of Japanese text {floors['text'] / 1024:.1f} MiB "
                 f"(ratio {lumidex_rss / floors['text']:.2f})"))
    return rows


def format_value(name, value):
    if "CPU" in name and "ms" not in name:
        return f"{value * 100:.3f}%"
    return f"{value:.3f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=str(ROOT / "build-bench" / "bin"))
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--only", choices=["bulk", "pty", "live", "window"], action="append")
    args = parser.parse_args()
    bin_dir = Path(args.bin)
    work = Path(tempfile.mkdtemp(prefix="lumidex-bench-"))
    chosen = args.only or ["bulk", "pty", "live", "window"]
    rows, syscalls = [], ""
    try:
        if "bulk" in chosen:
            log("bulk conversion ...")
            bulk_rows, syscalls = bench_bulk(bin_dir, work, args.repeats)
            rows += bulk_rows
        if "pty" in chosen:
            log("pseudo-terminal throughput ...")
            rows += bench_pty(bin_dir, work)
        if "live" in chosen:
            log("live reception at 115200 bit/s (about 14 s) ...")
            rows += bench_live(bin_dir, work)
        if "window" in chosen:
            log("the window, idle and receiving (about 30 s) ...")
            rows += bench_window(bin_dir, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    lines = [f"# Lumidex benchmarks", "",
             f"Run {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on {os.cpu_count()} cores "
             f"({os.uname().machine}).", "",
             "| Figure | Measured | Goal | Met | Detail |", "|---|---|---|---|---|"]
    for name, value, goal, met, detail in rows:
        lines.append(f"| {name} | {format_value(name, value)} | {goal} | {'yes' if met else 'NO'} | {detail} |")
    if syscalls:
        lines += ["", "System calls of the bulk conversion (strace -c):", "", "```", syscalls, "```"]
    text = "\n".join(lines) + "\n"
    print(text)
    (ROOT / "bench" / "results.md").write_text(text)


if __name__ == "__main__":
    main()
