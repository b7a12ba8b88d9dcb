#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lumidex benchmarks: each figure is a ratio or a share measured side by side in one run,
the median of several runs, printed with its goal and the reference it is a ratio of.

Run through bench/run, which builds the programs and installs the reference tools. Writes the
table to stdout and to bench/results.md. Nothing here decides whether the tests pass.
"""
import argparse
import datetime
import hashlib
import os
import pty
import queue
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


def run_measured(cmd, stdin=None):
    """Wall time and peak resident memory (KiB) of one run of `cmd`. GNU time reports the peak:
    a child of this script would count the script's own memory, copied at the fork, as its own."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.monotonic()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + [str(c) for c in cmd], stdin=stdin,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        elapsed = time.monotonic() - start
        return elapsed, int(report.read().split()[-1])


def replay_measured(bin_dir, recording, out, from_pipe):
    """Replays `recording` into `out`, from the file itself or through a pipe fed by cat."""
    cmd = [bin_dir / "lumidex-capture", "--input", "-" if from_pipe else recording, "--dir", out]
    if not from_pipe:
        return run_measured(cmd)
    feeder = subprocess.Popen(["cat", recording], stdout=subprocess.PIPE)
    try:
        return run_measured(cmd, stdin=feeder.stdout)
    finally:
        feeder.stdout.close()
        feeder.wait()


def median(values):
    return statistics.median(values)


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


def context_switches(pid):
    """Voluntary and involuntary context switches of each thread of a running process, by thread."""
    counts = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            status = (task / "status").read_text()
            name = (task / "comm").read_text().strip()
        except OSError:
            continue
        counts[f"{name}/{task.name}"] = sum(int(n) for n in re.findall(r"^(?:non)?voluntary_ctxt_switches:\s+(\d+)",
                                                                        status, re.M))
    return counts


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

    def ffmpeg(out, threads=None):
        limit = ["-threads", str(threads)] if threads else []
        return run_timed(["ffmpeg", "-loglevel", "error"] + limit + ["-f", "rawvideo", "-pix_fmt", "rgb565le",
                          "-s", "320x240", "-i", raw, "-pix_fmt", "bgr24", "-c:v", "bmp"] + limit
                         + [out / "%03d.bmp"])

    # One untimed run of each first: the first start of a program reads it from the disk.
    ffmpeg(fresh_dir(work, "bulk-ffmpeg"))
    run_timed([bin_dir / "lumidex-capture", "--input", recording, "--dir", fresh_dir(work, "bulk-lumidex")])
    times = {"lumidex": [], "ffmpeg": [], "ffmpeg1": [], "floor": []}
    for _ in range(repeats):
        out = fresh_dir(work, "bulk-lumidex")
        times["lumidex"].append(run_timed([bin_dir / "lumidex-capture", "--input", recording, "--dir", out]))
        assert len(list(out.glob("*.BMP"))) == 500
        times["ffmpeg"].append(ffmpeg(fresh_dir(work, "bulk-ffmpeg")))
        times["ffmpeg1"].append(ffmpeg(fresh_dir(work, "bulk-ffmpeg"), threads=1))
        out = fresh_dir(work, "bulk-floor")
        times["floor"].append(run_timed([bin_dir / "bench_floor_write", out, "500"]))
    med = {k: statistics.median(v) for k, v in times.items()}

    # Pinned to one core and to two, Lumidex and the floor in turn: on one core the receiving,
    # the converting and the writing share it, as they do on a small board. The last cores,
    # which take fewer interrupts than the first.
    cores = sorted(os.sched_getaffinity(0))[::-1]
    pinned = {}
    for label, count in (("one core", 1), ("two cores", 2)):
        if len(cores) < count:
            continue
        taskset = ["taskset", "-c", ",".join(str(c) for c in cores[:count])]
        runs = {"lumidex": [], "floor": []}
        for _ in range(max(repeats, 21)):
            out = fresh_dir(work, "bulk-lumidex")
            runs["lumidex"].append(run_timed(taskset + [bin_dir / "lumidex-capture", "--input", recording, "--dir",
                                                        out]))
            out = fresh_dir(work, "bulk-floor")
            runs["floor"].append(run_timed(taskset + [bin_dir / "bench_floor_write", out, "500"]))
        pinned[label] = (statistics.median(runs["lumidex"]), statistics.median(runs["floor"]))

    syscalls = ""
    if shutil.which("strace"):
        parts = []
        for name, cmd in (("Lumidex", [bin_dir / "lumidex-capture", "--input", recording, "--dir"]),
                          ("floor", [bin_dir / "bench_floor_write"])):
            out = fresh_dir(work, "bulk-strace")
            summary = work / "strace.txt"
            args = cmd + [out] + (["500"] if name == "floor" else [])
            subprocess.run(["strace", "-f", "-c", "-o", summary] + args, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            parts.append(f"{name}:\n" + "\n".join(summary.read_text().splitlines()[:12]))
        syscalls = "\n\n".join(parts)
    pinned_rows = [
        (f"Bulk: 500 pictures, Lumidex / write-only floor (wall, {label})", mine / floor, "<= 1.5",
         mine / floor <= 1.5, f"the same floor, both pinned with taskset to the same {label}",
         f"Lumidex {mine:.3f} s, floor {floor:.3f} s")
        for label, (mine, floor) in pinned.items()]
    return pinned_rows + [
        ("Bulk: 500 pictures, Lumidex / ffmpeg (wall)", med["lumidex"] / med["ffmpeg"], "<= 0.35",
         med["lumidex"] / med["ffmpeg"] <= 0.35, "ffmpeg converting the same pixels to BMP files",
         f"Lumidex {med['lumidex']:.3f} s, ffmpeg {med['ffmpeg']:.3f} s"),
        ("Bulk: 500 pictures, Lumidex / ffmpeg -threads 1 (wall)", med["lumidex"] / med["ffmpeg1"], "<= 0.35",
         med["lumidex"] / med["ffmpeg1"] <= 0.35, "ffmpeg with one thread converting the same pixels to BMP files",
         f"Lumidex {med['lumidex']:.3f} s, ffmpeg -threads 1 {med['ffmpeg1']:.3f} s"),
        ("Bulk: 500 pictures, Lumidex / write-only floor (wall)", med["lumidex"] / med["floor"], "<= 1.5",
         med["lumidex"] / med["floor"] <= 1.5, "a C program that only writes 500 files of 230454 bytes",
         f"floor {med['floor']:.3f} s"),
    ], syscalls


def bench_memory(bin_dir, work, repeats):
    """Peak memory of replaying a long recording against a short one, from a file and from a
    pipe, and time per picture and memory at 50, 500 and 5000 pictures."""
    sim = bin_dir / "lumidex-sim"
    recordings = {}
    for count in (10, 50, 500, 2000, 5000):
        recordings[count] = work / f"memory-{count}.rec"
        subprocess.run([sim, "--output", recordings[count], "--count", str(count)], check=True,
                       stderr=subprocess.DEVNULL)
    rows = []
    for from_pipe in (False, True):
        source = "a pipe (--input -)" if from_pipe else "a file"
        peaks = {10: [], 2000: []}
        for _ in range(repeats):
            for count in peaks:
                out = fresh_dir(work, "memory-out")
                peaks[count].append(replay_measured(bin_dir, recordings[count], out, from_pipe)[1])
                assert len(list(out.glob("*.BMP"))) == count
        short, long = median(peaks[10]), median(peaks[2000])
        rows.append((f"Memory: replaying 2000 pictures from {source}, peak RSS / replaying 10", long / short,
                     "<= 1.3", long / short <= 1.3, "the same replay of 10 pictures",
                     f"2000 pictures {long / 1024:.1f} MiB, 10 pictures {short / 1024:.1f} MiB"))

    scaling = {}
    for count in (50, 500, 5000):
        times, peaks = [], []
        for _ in range(repeats):
            out = fresh_dir(work, "memory-out")
            elapsed, peak = replay_measured(bin_dir, recordings[count], out, False)
            times.append(elapsed / count)
            peaks.append(peak)
        shutil.rmtree(work / "memory-out", ignore_errors=True)
        scaling[count] = (median(times), median(peaks))
    base_time, base_peak = scaling[50]
    for count, (per_picture, peak) in scaling.items():
        time_ratio, peak_ratio = per_picture / base_time, peak / base_peak
        rows.append((f"Scaling: {count} pictures replayed, time per picture / 50 pictures", time_ratio,
                     "<= 1.3", time_ratio <= 1.3, "the same replay of 50 pictures",
                     f"{per_picture * 1000:.3f} ms per picture (50: {base_time * 1000:.3f} ms)"))
        rows.append((f"Scaling: {count} pictures replayed, peak RSS / 50 pictures", peak_ratio,
                     "<= 1.3", peak_ratio <= 1.3, "the same replay of 50 pictures",
                     f"{peak / 1024:.1f} MiB (50: {base_peak / 1024:.1f} MiB)"))
    for recording in recordings.values():
        recording.unlink()
    return rows


def bench_pty(bin_dir, work, repeats):
    count = 200
    sim = bin_dir / "lumidex-sim"
    recording = work / "pty.rec"
    subprocess.run([sim, "--output", recording, "--count", str(count)], check=True, stderr=subprocess.DEVNULL)
    reference = fresh_dir(work, "pty-reference")
    subprocess.run([bin_dir / "lumidex-capture", "--input", recording, "--dir", reference], check=True,
                   stdout=subprocess.DEVNULL)
    reference_hashes = file_hashes(reference)
    picture_bytes = count * (12 + PICTURE_BYTES)
    size = recording.stat().st_size

    # Waits that time something block in waitpid: a wait with a time-out polls, in steps of up
    # to 50 ms, which would swamp runs of a few hundred milliseconds.
    def lumidex_once():
        # Lumidex over a pseudo-terminal, the simulator unpaced.
        out = fresh_dir(work, "pty-lumidex")
        simproc = subprocess.Popen([sim, "--pty", "--full-speed", "--count", str(count)], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        device = simproc.stdout.readline().strip()
        # Timed from the first header on: the simulator's first greeting goes out before the
        # program opens (and empties) the port, and is sent again only after its time-out.
        capture = subprocess.Popen([bin_dir / "lumidex-capture", "--port", device, "--baud", "115200",
                                    "--count", str(count), "--dir", out], stdout=subprocess.PIPE, text=True)
        start = None
        for line in capture.stdout:
            if start is None and line.startswith("153612 = "):
                start = time.monotonic()
        capture.wait()
        elapsed = time.monotonic() - start
        simproc.wait(timeout=30)
        return picture_bytes / elapsed, file_hashes(out) == reference_hashes

    def cat_once():
        # The same bytes through a pseudo-terminal by cat, read on the far side by head.
        master, slave, _ = raw_pty()
        start = time.monotonic()
        reader = subprocess.Popen(["head", "-c", str(size)], stdin=slave, stdout=subprocess.DEVNULL)
        writer = subprocess.Popen(["cat", recording], stdout=master)
        reader.wait()
        elapsed = time.monotonic() - start
        writer.wait(timeout=30)
        os.close(master)
        os.close(slave)
        return size / elapsed

    def fed_once():
        # The receiver alone: the same recording written into the line by cat, with no
        # simulator waiting for each reply and making each picture.
        master, slave, device = raw_pty()
        out = fresh_dir(work, "pty-cat-fed")
        receiver = subprocess.Popen([bin_dir / "lumidex-capture", "--port", device, "--baud", "115200",
                                     "--count", str(count), "--dir", out], stdout=subprocess.DEVNULL)
        time.sleep(0.5)  # the port is opened and emptied before the bytes come
        start = time.monotonic()
        writer = subprocess.Popen(["cat", recording], stdout=master)
        receiver.wait()
        elapsed = time.monotonic() - start
        writer.wait(timeout=30)
        os.close(master)
        os.close(slave)
        return size / elapsed, file_hashes(out) == reference_hashes

    lumidex, cat, fed = [], [], []
    exact = fed_exact = True
    # Runs of a few hundred milliseconds vary with the machine's load: more of them.
    for _ in range(max(5, repeats)):
        rate, same = lumidex_once()
        lumidex.append(rate)
        exact = exact and same
        cat.append(cat_once())
        rate, same = fed_once()
        fed.append(rate)
        fed_exact = fed_exact and same
    lumidex_rate, cat_rate, fed_rate = median(lumidex), median(cat), median(fed)
    share = lumidex_rate / cat_rate
    return [(f"Pty: {count} pictures, Lumidex rate / cat rate", share, ">= 0.8 and byte-exact",
             share >= 0.8 and exact, "cat copying the same bytes through a pseudo-terminal to head",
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
         "the moment the device sent the last byte", f"transfer {transfer:.2f} s"),
        ("Live 115200: capture CPU / transfer time", cpu_share, "< 2%", cpu_share < 0.02,
         "the transfer's wall time", f"CPU {cpu * 1000:.0f} ms, start-up included"),
    ]


class VirtualDisplay:
    """Xvfb on a display number it picks itself, so that runs side by side never share one."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class MapWatch:
    """Watches the virtual display's root window: the moment each top-level window is mapped."""

    def __init__(self, env):
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.maps = queue.Queue()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        time.sleep(0.5)  # xev has selected the events before the first program starts

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("MapNotify"):
                self.maps.put(time.monotonic())

    def next_map(self, timeout=20):
        return self.maps.get(timeout=timeout)

    def close(self):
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


def start_to_map(cmd, env, watch):
    """Seconds from starting `cmd` to its window being mapped, and its peak memory then (KiB)."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        mapped = watch.next_map()
        time.sleep(0.5)  # the first frame is drawn
        return mapped - start, peak_rss_kib(proc.pid)
    finally:
        proc.terminate()
        proc.wait(timeout=20)


def bench_window(bin_dir, work, repeats):
    sim = PacedSimulator(bin_dir / "lumidex-sim")
    config = fresh_dir(work, "xdg")
    (config / "lumidex").mkdir()
    out = fresh_dir(work, "window-pictures")
    (config / "lumidex" / "LUMIDEX.INI").write_text(
        f"[File]\nSaveDir={out}/\n[Serial]\nPortIdx=0\nBaudRateIdx=0\n[Flags]\nAutoSave=1\n"
        f"[Ports]\nCOM1={sim.device}\n")
    floor_cmd = [bin_dir / "bench_floor_qt"]
    rows = []
    with VirtualDisplay() as display:
        env = dict(os.environ, DISPLAY=display.display, XDG_CONFIG_HOME=str(config), QT_QPA_PLATFORM="xcb")
        env.pop("XAUTHORITY", None)

        # Start-up, the two side by side in turn.
        watch = MapWatch(env)
        starts = {"lumidex": [], "floor": []}
        start_peaks = {"lumidex": [], "floor": []}
        try:
            # One start of each first, untimed: the first program on a fresh display fills caches.
            for cmd in ([bin_dir / "lumidex"], floor_cmd):
                start_to_map(cmd, env, watch)
            for _ in range(max(7, 2 * repeats + 1)):
                for name, cmd in (("lumidex", [bin_dir / "lumidex"]), ("floor", floor_cmd)):
                    seconds, peak = start_to_map(cmd, env, watch)
                    starts[name].append(seconds)
                    start_peaks[name].append(peak)
        finally:
            watch.close()
        lumidex_start, floor_start = median(starts["lumidex"]), median(starts["floor"])
        rows.append(("Window: start to window mapped / minimal window", lumidex_start / floor_start, "<= 1.15",
                     lumidex_start / floor_start <= 1.15,
                     "a minimal Qt Widgets window with one line of the same Japanese text in the same font",
                     f"Lumidex {lumidex_start * 1000:.1f} ms, minimal window {floor_start * 1000:.1f} ms"))
        floor_rss = median(start_peaks["floor"])

        window_proc = subprocess.Popen([bin_dir / "lumidex"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        try:
            window = find_window(env, "Lumidex2")
            time.sleep(1.0)
            before, t0 = cpu_seconds(window_proc.pid), time.monotonic()
            time.sleep(10)
            idle_share = (cpu_seconds(window_proc.pid) - before) / (time.monotonic() - t0)
            rows.append(("Window idle 10 s: CPU / wall", idle_share, "< 0.1%", idle_share < 0.001,
                         "wall time", f"CPU {(idle_share * 10) * 1000:.1f} ms over 10 s"))

            before, t0 = cpu_seconds(window_proc.pid), time.monotonic()
            subprocess.run(["xdotool", "mousemove", "--window", window, "404", "32", "click", "1"], env=env,
                           check=True)
            sim.wait_sent()
            deadline = time.monotonic() + 10
            while not list(out.glob("*.BMP")) and time.monotonic() < deadline:
                time.sleep(0.01)
            share = (cpu_seconds(window_proc.pid) - before) / (time.monotonic() - t0)
            rows.append(("Window receiving at 115200: CPU / wall", share, "< 2%", share < 0.02, "wall time",
                         f"from Start to the file saved; picture saved: {bool(list(out.glob('*.BMP')))}"))
            lumidex_rss = peak_rss_kib(window_proc.pid)
            # Wake-ups once the picture is in: every thread's context switches over the next 30 s.
            before = context_switches(window_proc.pid)
            time.sleep(30)
            after = context_switches(window_proc.pid)
            woken = sum(after.values()) - sum(before.get(t, 0) for t in after)
            busiest = sorted(((after[t] - before.get(t, 0), t) for t in after), reverse=True)[:3]
            rows.append(("Window after a picture: context switches in the next 30 s", woken, "0", woken == 0,
                         "none: nothing left to do",
                         ", ".join(f"{name} {n}" for n, name in busiest if n) or "no thread woke"))
        finally:
            window_proc.terminate()
            window_proc.wait(timeout=20)
            sim.stop()

    ratio = lumidex_rss / floor_rss
    rows.append(("Window: peak RSS after receiving a picture / minimal window", ratio, "<= 1.15", ratio <= 1.15,
                 "the same minimal window with Japanese text",
                 f"Lumidex {lumidex_rss / 1024:.1f} MiB, minimal window {floor_rss / 1024:.1f} MiB; at start "
                 f"Lumidex {median(start_peaks['lumidex']) / 1024:.1f} MiB"))
    return rows


def save_dialog_once(bin_dir, work, files):
    """The save-file dialog opened in a folder of `files` files that another program keeps changing:
    (before MiB, after MiB, CPU in 3 s, CPU from 1 s to 3 s, ms until it shows, longest stall ms)."""
    busy = fresh_dir(work, "busy-folder")
    for i in range(files):
        (busy / f"f{i}").write_bytes(b"")
    stop = threading.Event()

    def churn():
        while not stop.is_set():
            for i in range(100):
                (busy / f"c{i}").write_bytes(b"")
            for i in range(100):
                (busy / f"c{i}").unlink()

    churner = threading.Thread(target=churn, daemon=True)
    churner.start()
    try:
        with VirtualDisplay() as display:
            env = dict(os.environ, DISPLAY=display.display, QT_QPA_PLATFORM="xcb")
            env.pop("XAUTHORITY", None)
            out = subprocess.run([bin_dir / "bench_savedialog"], env=env, cwd=busy, capture_output=True, text=True,
                                 timeout=120, check=True).stdout.split()
    finally:
        stop.set()
        churner.join()
        shutil.rmtree(busy, ignore_errors=True)
    return tuple(float(x) for x in out[-6:])


def bench_savedialog(bin_dir, work, repeats):
    """The save-file dialog in a folder of 20 000 files that another program keeps changing, against the
    same dialog in a folder of 200."""
    runs = {200: [], 20000: []}
    for _ in range(repeats):
        for files in runs:
            runs[files].append(save_dialog_once(bin_dir, work, files))
    big = [median([run[k] for run in runs[20000]]) for k in range(6)]
    small = [median([run[k] for run in runs[200]]) for k in range(6)]
    growth = big[1] - big[0]
    open_ratio = big[4] / max(small[4], 1)
    return [("Save dialog, 20 000 files being changed: resident growth (MiB)", growth, "<= 20", growth <= 20,
             "resident memory before it opened", f"{big[0]:.1f} MiB before, {big[1]:.1f} MiB 3 s after"),
            ("Save dialog, 20 000 files being changed: time to show / 200 files", open_ratio, "<= 1.5",
             open_ratio <= 1.5, "the same dialog in a folder of 200 files",
             f"{big[4]:.0f} ms (200 files: {small[4]:.0f} ms); longest stall of the window {big[5]:.0f} ms"),
            ("Save dialog, 20 000 files being changed: CPU from 1 s to 3 s (s)", big[3], "< 0.05 (idle)",
             big[3] < 0.05, "none: idle", f"{big[2]:.2f} s of CPU in its first 3 s")]


def bench_folderdialog(bin_dir, work, repeats):
    """The save-folder dialog opened from the window on a folder of 100 000 sub-folders, against an empty
    folder."""
    count = 100000
    big = fresh_dir(work, "many-folders")
    for i in range(count):
        (big / f"d{i:06d}").mkdir()
    empty = fresh_dir(work, "no-folders")
    runs = {0: [], count: []}
    with VirtualDisplay() as display:
        env = dict(os.environ, DISPLAY=display.display, QT_QPA_PLATFORM="xcb")
        env.pop("XAUTHORITY", None)
        for _ in range(repeats):
            for n, folder in ((0, empty), (count, big)):
                out = subprocess.run([bin_dir / "bench_folderdialog", folder, str(n)], env=env, capture_output=True,
                                     text=True, timeout=300, check=True).stdout.split()
                runs[n].append([float(x) for x in out[-6:]])
    shutil.rmtree(big, ignore_errors=True)
    many = [median([run[k] for run in runs[count]]) for k in range(6)]
    none = [median([run[k] for run in runs[0]]) for k in range(6)]
    growth = many[1] - many[0]
    return [("Save-folder dialog, 100 000 sub-folders: longest hold of the window (ms)", many[3], "<= 50",
             many[3] <= 50, "none: from the click until the list holds every sub-folder",
             f"shown after {many[4]:.0f} ms, every sub-folder listed after {many[5]:.0f} ms "
             f"(empty folder: longest hold {none[3]:.0f} ms)"),
            ("Save-folder dialog, 100 000 sub-folders: resident growth (MiB)", growth, "<= 15", growth <= 15,
             "resident memory before it opened", f"{many[0]:.1f} MiB before, {many[1]:.1f} MiB 1 s after the "
             f"list was full (empty folder: {none[1] - none[0]:.1f} MiB)"),
            ("Save-folder dialog, 100 000 sub-folders: main-thread CPU / empty folder", many[2] / max(none[2], 1e-3),
             "<= 10", many[2] / max(none[2], 1e-3) <= 10, "the same dialog opened on an empty folder",
             f"{many[2] * 1000:.0f} ms, empty folder {none[2] * 1000:.0f} ms")]


def conditions(work):
    """Where the figures were taken: the cores this script may use and the file system of its folders."""
    try:
        fs = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", str(work)], capture_output=True, text=True,
                            check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        fs = "unknown"
    cores = len(os.sched_getaffinity(0))
    return cores, fs


def on_one_core(rows_of):
    """Runs a benchmark with this script and every program it starts held to one core (children inherit
    the affinity), and names its rows so."""
    allowed = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(allowed)})
    try:
        rows = rows_of()
    finally:
        os.sched_setaffinity(0, allowed)
    return [(f"{row[0]} [one core]",) + tuple(row[1:]) for row in rows]


def format_value(name, value):
    if isinstance(value, int):
        return str(value)
    if "CPU" in name and "ms" not in name and "(s)" not in name and "/ empty" not in name:
        return f"{value * 100:.3f}%"
    return f"{value:.3f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=str(ROOT / "build-bench" / "bin"))
    parser.add_argument("--repeats", type=int, default=3)
    benchmarks = ["bulk", "bulk1", "memory", "pty", "live", "window", "savedialog", "folderdialog"]
    parser.add_argument("--only", choices=benchmarks, action="append")
    parser.add_argument("--results", default=str(ROOT / "bench" / "results.md"),
                        help="where the table goes; - for standard output only")
    args = parser.parse_args()
    bin_dir = Path(args.bin)
    work = Path(tempfile.mkdtemp(prefix="lumidex-bench-"))
    chosen = args.only or benchmarks
    cores, file_system = conditions(work)
    rows, syscalls = [], ""
    try:
        if "bulk" in chosen:
            log("bulk conversion ...")
            bulk_rows, syscalls = bench_bulk(bin_dir, work, args.repeats)
            rows += bulk_rows
        if "bulk1" in chosen:
            log("bulk conversion on one core ...")
            rows += on_one_core(lambda: bench_bulk(bin_dir, work, args.repeats)[0])
        if "memory" in chosen:
            log("memory and scaling of replays (up to 5000 pictures) ...")
            rows += bench_memory(bin_dir, work, args.repeats)
        if "pty" in chosen:
            log("pseudo-terminal throughput ...")
            rows += bench_pty(bin_dir, work, args.repeats)
        if "live" in chosen:
            log("live reception at 115200 bit/s (about 14 s) ...")
            rows += bench_live(bin_dir, work)
        if "window" in chosen:
            log("the window: start-up, idle and receiving (about 40 s) ...")
            rows += bench_window(bin_dir, work, args.repeats)
        if "savedialog" in chosen:
            log("the save dialog in a busy folder (about a minute) ...")
            rows += bench_savedialog(bin_dir, work, args.repeats)
        if "folderdialog" in chosen:
            log("the save-folder dialog on 100 000 sub-folders (about a minute) ...")
            rows += bench_folderdialog(bin_dir, work, args.repeats)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    lines = [f"# Lumidex benchmarks", "",
             f"Run {datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')} by `bench/run` on "
             f"{cores} of {os.cpu_count()} cores ({os.uname().machine}, Linux {os.uname().release}); files on "
             f"{file_system} (the temporary folder); each figure the median of {args.repeats} or more runs, "
             f"side by side with its reference. Rows marked [one core] ran with every program held to one core.",
             "",
             "| Figure | Measured | Goal | Met | Reference | Detail |", "|---|---|---|---|---|---|"]
    for name, value, goal, met, reference, detail in rows:
        lines.append(f"| {name} | {format_value(name, value)} | {goal} | {'yes' if met else 'NO'} | {reference} "
                     f"| {detail} |")
    if syscalls:
        lines += ["", "System calls of the bulk conversion (strace -c):", "", "```", syscalls, "```"]
    text = "\n".join(lines) + "\n"
    print(text)
    if args.results != "-":
        Path(args.results).write_text(text)


if __name__ == "__main__":
    main()
