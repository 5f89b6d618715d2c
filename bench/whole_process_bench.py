#!/usr/bin/env python3
"""Whole-process benchmarks of the launcher in a real X window (Xvfb, 1280 x 800 screen),
each beside a floor measured in the same run.

  startup  time from process start to the first presented frame, for the launcher on a port
           without images and on one with a 1280 x 800 background.png and a logo.png, beside
           the minimal SDL3 program (minimal_present), as a ratio of medians.
  pointer  the pointer moved within one row of the Main Menu at 200 events a second for
           --seconds: the launcher's CPU beside the minimal program presenting at vsync as long.
  log      a build_game.sh printing ten lines a second for --seconds: the same figures.
  burst    a build_game.sh writes a log of 1 GB as fast as it can and ends: the longest gap
           between two presents from the Build-game key press to the first present after the
           child is reaped, and the growth of the launcher's peak memory (VmHWM) over that
           time; beside a quiet build of the same length and the minimal program presenting
           at vsync as long. A loop that draws only when something changed presents at most
           once per poll interval while a build runs, so that interval is then the gap's
           floor, and a quiet build may present nothing at all until its end.

  steady   the launcher while a build runs, over --seconds: a quiet build, and one that logs ten
           lines a second; the frames presented a second and the launcher's CPU (every thread),
           beside the minimal program presenting at vsync as long, and the CPU of the build's
           supervisor. A running build's time is shown to the second, so even the quiet build
           presents once a second; run it with --launcher on an older build to see what that
           tick adds.

Both programs run with present_shim.so preloaded, which records each present and each reaped
child; neither program knows it is measured. Needs Xvfb and xdotool; run from the source tree:

  bench/whole_process_bench.py startup [--build build] [--runs 15]
  bench/whole_process_bench.py burst [--build build] [--megabytes 1000]
  bench/whole_process_bench.py steady [--build build] [--seconds 20]
  bench/whole_process_bench.py pointer|log [--build build] [--seconds 10]
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SCREEN = (1280, 800)
# The launcher's own window on that screen: 0.9 of it fits scale 1.5, not 2.
WINDOW = (960, 600)


def write_png(path, width, height, channels, seed):
    """A noisy gradient, which compresses and decodes like a picture, not like a flat fill."""
    rng = random.Random(seed)
    noise = rng.randbytes(width * channels)
    ramp = bytes((x * 255 // width) for x in range(width) for _ in range(channels))
    rows = []
    for y in range(height):
        shift = (y * channels * 7) % len(noise)
        line = noise[shift:] + noise[:shift]
        rows.append(b"\0" + bytes((a + (b & 63) + y // 4) & 0xFF for a, b in zip(ramp, line)))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    colour_type = {3: 2, 4: 6}[channels]
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


# Every X server of the tests and benchmarks is started by this one helper: Xvfb picks a
# free display itself, so a run never meets a test's server on one display.
WITH_XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools",
                         "with_xvfb")
UNDER_XVFB = "LAUNCHER_BENCH_UNDER_XVFB"


def rerun_under_xvfb():
    """Runs this script again with DISPLAY on a server of its own, which ends with it."""
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")
    os.environ[UNDER_XVFB] = "1"
    os.execv(WITH_XVFB, [WITH_XVFB, "-s", f"{SCREEN[0]}x{SCREEN[1]}x24", "--", sys.executable,
                         os.path.abspath(__file__), *sys.argv[1:]])


class Session:
    def __init__(self, build_dir, launcher):
        # Absolute: the build script runs in the port directory, and the shim's
        # path is handed down to it in LD_PRELOAD.
        self.shim = os.path.abspath(os.path.join(build_dir, "present_shim.so"))
        self.minimal = os.path.abspath(os.path.join(build_dir, "minimal_present"))
        self.launcher = os.path.abspath(launcher or os.path.join(build_dir, "launcher"))
        for path in (self.shim, self.minimal, self.launcher):
            if not os.path.exists(path):
                sys.exit(f"missing {path}: build with -DLAUNCHER_BENCHMARKS=ON")
        self.display = os.environ["DISPLAY"]
        self.tmp = tempfile.mkdtemp(prefix="launcher-bench-")
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, log, exit_after_first):
        env = dict(os.environ, DISPLAY=self.display, SDL_VIDEO_DRIVER="x11",
                   HOME=self.home, LD_PRELOAD=self.shim, BENCH_PRESENT_LOG=log)
        env.pop("BENCH_EXIT_AFTER_FIRST_PRESENT", None)
        env.pop("WAYLAND_DISPLAY", None)
        if exit_after_first:
            env["BENCH_EXIT_AFTER_FIRST_PRESENT"] = "1"
        return env

    def log_path(self):
        path = os.path.join(self.tmp, "presents.log")
        if os.path.exists(path):
            os.remove(path)
        return path


def read_records(path):
    presents, reaps = [], []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split()
                if fields and fields[0] == "present":
                    presents.append(int(fields[1]))
                elif fields and fields[0] == "reap":
                    reaps.append((int(fields[1]), int(fields[2])))
    return presents, reaps


def make_port(session, name, images):
    root = os.path.join(session.tmp, name)
    os.makedirs(os.path.join(root, "private"))
    # A finished build: the launcher opens on the Main Menu and searches no disc.
    with open(os.path.join(root, "private/active-build.json"), "w") as f:
        f.write("{}")
    if images:
        write_png(os.path.join(root, "private/launcher/background.png"), 1280, 800, 3, 1)
        write_png(os.path.join(root, "private/launcher/logo.png"), 452, 208, 4, 2)
    return root


def write_disc_image(session):
    """The image the disc search finds in the home folder: sparse, as it offers images of
    1 GiB and more, and signed as an Xbox image, so the first Build game press builds (an
    image it does not recognise is only warned about)."""
    with open(os.path.join(session.home, "Kestravo Lunafell.iso"), "wb") as f:
        f.truncate(1 << 30)
        f.seek(0x10000)
        f.write(b"MICROSOFT*XBOX*MEDIA")


def first_present_ms(session, argv):
    log = session.log_path()
    env = session.env(log, True)
    start = time.monotonic_ns()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    process.wait(timeout=60)
    presents, _ = read_records(log)
    if not presents:
        sys.exit(f"no frame was presented by {argv}")
    return (presents[0] - start) / 1e6


def startup(session, runs):
    plain = make_port(session, "plain", False)
    pictures = make_port(session, "pictures", True)
    variants = {
        "minimal SDL3 program": [session.minimal, str(WINDOW[0]), str(WINDOW[1])],
        "launcher, no images": [session.launcher, plain],
        "launcher, background + logo": [session.launcher, pictures],
    }
    times = {name: [] for name in variants}
    for name, argv in variants.items():  # one warm-up each: caches, Mesa's shader cache
        first_present_ms(session, argv)
    for run in range(runs):
        names = list(variants)
        names = names[run % len(names):] + names[:run % len(names)]
        for name in names:
            times[name].append(first_present_ms(session, variants[name]))
    floor = statistics.median(times["minimal SDL3 program"])
    print(f"start to first presented frame, {runs} runs each, interleaved; Xvfb "
          f"{SCREEN[0]}x{SCREEN[1]}, window {WINDOW[0]}x{WINDOW[1]}; {session.launcher}")
    print(f"{'':30} {'median':>9} {'min':>9} {'max':>9} {'ratio':>7}")
    for name, values in times.items():
        median = statistics.median(values)
        print(f"{name:30} {median:7.1f}ms {min(values):7.1f}ms {max(values):7.1f}ms "
              f"{median / floor:6.2f}x")
    print("goal: ratio <= 1.10 with and without images")


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def rss_kib(pid):
    """Resident size from the page tables: exact, unlike the kernel's per-CPU counters
    behind VmHWM, which may be off by a couple of MiB on a machine with many CPUs."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                return int(line.split()[1])
    return 0


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.01)
    sys.exit(f"timed out waiting for {what}")


def longest_gap_ms(times):
    return max((b - a for a, b in zip(times, times[1:])), default=0) / 1e6


def build_run(session, name, script_body):
    """Starts the launcher on a port without a build, presses Build game, waits for the
    child's reaping and the next present; returns the figures of that stretch."""
    root = os.path.join(session.tmp, name)
    os.makedirs(os.path.join(root, "private"))
    with open(os.path.join(root, "build_game.sh"), "w") as f:
        f.write('echo $$ > "$(dirname "$0")/private/bench-build.pid"\n' + script_body)
    log = session.log_path()
    process = subprocess.Popen([session.launcher, root], env=session.env(log, False),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^KESLUN$"],
            env=dict(os.environ, DISPLAY=session.display), capture_output=True, text=True,
            timeout=30).stdout.split()[0]
        time.sleep(1.0)  # past start-up and the disc search
        baseline = vm_hwm_kib(process.pid)
        rss = [rss_kib(process.pid)]
        xdo = ["xdotool"]
        xenv = dict(os.environ, DISPLAY=session.display)
        subprocess.run(xdo + ["windowfocus", "--sync", window], env=xenv, check=True)
        # The Build section opens on the disc row; Build game is two rows down.
        subprocess.run(xdo + ["key", "Down", "Down"], env=xenv, check=True)
        time.sleep(0.2)
        pressed = time.monotonic_ns()
        subprocess.run(xdo + ["key", "Return"], env=xenv, check=True)
        pid_file = os.path.join(root, "private/bench-build.pid")
        script = int(wait_for(lambda: os.path.exists(pid_file) and open(pid_file).read().strip(),
                              30, "the build script"))
        # The launcher's own child is the build's supervisor, the script's parent
        # (or the script itself, for a launcher that starts it directly).
        child = parent_of(script)
        if child == process.pid:
            child = script

        def reaped():
            rss.append(rss_kib(process.pid))  # sampled every 10 ms for the peak
            return next((t for p, t in read_records(log)[1] if p == child), None)

        reap = wait_for(reaped, 600, "the build child's end")
        after = wait_for(lambda: next((t for t in read_records(log)[0] if t > reap), None), 10,
                         "a present after the child's end")
        peak = vm_hwm_kib(process.pid)
        rss.append(rss_kib(process.pid))
    finally:
        process.kill()
        process.wait()
    presents = [t for t in read_records(log)[0] if pressed < t <= after]
    return {
        "seconds": (reap - pressed) / 1e9,
        "gap": longest_gap_ms([pressed] + presents),
        "presents": len(presents),
        "growth": peak - baseline,
        "rss": max(rss) - rss[0],
        "log": os.path.getsize(os.path.join(root, "private/launcher-build.log")),
    }


def burst(session, megabytes):
    write_disc_image(session)
    size = megabytes * 1000 * 1000
    loud = build_run(session, "burst",
                     f"yes 'a line of build output written as fast as the machine can' "
                     f"| head -c {size}\n")
    if loud["log"] != size:
        sys.exit(f"the build wrote {loud['log']} bytes, not {size}")
    quiet = build_run(session, "quiet", f"sleep {loud['seconds']:.3f}\n")
    log = session.log_path()
    seconds = max(1, round(loud["seconds"] + 0.5))
    subprocess.run([session.minimal, str(WINDOW[0]), str(WINDOW[1]), str(seconds)],
                   env=session.env(log, False), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=seconds + 30)
    floor = longest_gap_ms(read_records(log)[0][1:])  # from the first frame on
    print(f"build log burst: {megabytes} MB written; Xvfb {SCREEN[0]}x{SCREEN[1]}, window "
          f"{WINDOW[0]}x{WINDOW[1]}; {session.launcher}")
    print(f"{'':36} {'time':>7} {'presents':>8} {'longest gap':>11} {'VmHWM growth':>12} "
          f"{'peak Rss growth':>15}")
    for name, run in ((f"launcher, {megabytes} MB burst", loud), ("launcher, quiet build as long", quiet)):
        print(f"{name:36} {run['seconds']:6.2f}s {run['presents']:8} {run['gap']:9.1f}ms "
              f"{run['growth']:8} KiB {run['rss']:11} KiB")
    print(f"{'minimal SDL3 program at vsync':36} {seconds:6.2f}s {'':8} {floor:9.1f}ms")
    print(f"longest gap, burst / minimal program: {loud['gap'] / floor:.2f}x; "
          f"goal: no gap over 100 ms")
    print("VmHWM comes from per-CPU counters (a couple of MiB either way); the peak Rss is "
          "sampled every 10 ms from the page tables")


def cpu_seconds(pid):
    """utime + stime of every thread of the process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def during_build(session, name, script_body, seconds):
    """Starts the launcher on a port without a build, presses Build game and, once the build
    runs, counts the presents and the launcher's CPU over `seconds`; the build keeps running."""
    root = os.path.join(session.tmp, name)
    os.makedirs(os.path.join(root, "private"))
    with open(os.path.join(root, "build_game.sh"), "w") as f:
        f.write('echo $$ > "$(dirname "$0")/private/bench-build.pid"\n' + script_body)
    log = session.log_path()
    process = subprocess.Popen([session.launcher, root], env=session.env(log, False),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    child = None
    try:
        xenv = dict(os.environ, DISPLAY=session.display)
        window = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^KESLUN$"], env=xenv,
            capture_output=True, text=True, timeout=30).stdout.split()[0]
        time.sleep(1.0)  # past start-up and the disc search
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=xenv, check=True)
        subprocess.run(["xdotool", "key", "Down", "Down"], env=xenv, check=True)
        time.sleep(0.2)
        subprocess.run(["xdotool", "key", "Return"], env=xenv, check=True)
        pid_file = os.path.join(root, "private/bench-build.pid")
        child = int(wait_for(lambda: os.path.exists(pid_file) and open(pid_file).read().strip(),
                             30, "the build child"))
        # The build's supervisor, the script's parent, is the launcher's too: its CPU is
        # counted apart (none for a launcher that starts the script directly).
        supervisor = parent_of(child)
        measured = [process.pid] + ([supervisor] if supervisor != process.pid else [])
        time.sleep(1.5)  # the frames of the key presses and the build's start are behind
        start, cpu0 = time.monotonic_ns(), [cpu_seconds(pid) for pid in measured]
        time.sleep(seconds)
        end, cpu1 = time.monotonic_ns(), [cpu_seconds(pid) for pid in measured]
        if process.poll() is not None or not os.path.exists(f"/proc/{child}"):
            sys.exit(f"{name}: the build or the launcher ended early")
    finally:
        process.kill()  # it refuses to quit while its build runs
        process.wait()
        if child:
            os.kill(child, signal.SIGKILL)
    wall = (end - start) / 1e9
    presents = [t for t in read_records(log)[0] if start <= t <= end]
    cpu = [100 * (b - a) / wall for a, b in zip(cpu0, cpu1)]
    return {"fps": len(presents) / wall, "cpu": cpu[0], "supervisor": sum(cpu[1:])}


def steady(session, seconds):
    write_disc_image(session)
    runs = {
        "launcher, quiet build": during_build(session, "quiet", "exec sleep 3600\n", seconds),
        "launcher, ten log lines a second": during_build(
            session, "ten", "for i in $(seq 36000); do echo \"step $i\"; sleep 0.1; done\n",
            seconds),
    }
    log = session.log_path()
    minimal = subprocess.Popen([session.minimal, str(WINDOW[0]), str(WINDOW[1]), "3600"],
                               env=session.env(log, False), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.5)
        start, cpu0 = time.monotonic_ns(), cpu_seconds(minimal.pid)
        time.sleep(seconds)
        end, cpu1 = time.monotonic_ns(), cpu_seconds(minimal.pid)
    finally:
        minimal.kill()
        minimal.wait()
    wall = (end - start) / 1e9
    floor = {"fps": len([t for t in read_records(log)[0] if start <= t <= end]) / wall,
             "cpu": 100 * (cpu1 - cpu0) / wall}
    print(f"while a build runs, over {seconds:.0f} s each; Xvfb {SCREEN[0]}x{SCREEN[1]}, window "
          f"{WINDOW[0]}x{WINDOW[1]}; {session.launcher}")
    print(f"{'':36} {'frames/s':>9} {'CPU % of a core':>16} {'CPU ratio':>10} "
          f"{'supervisor CPU %':>17}")
    for name, run in list(runs.items()) + [("minimal SDL3 program at vsync", floor)]:
        supervisor = f"{run['supervisor']:17.2f}" if "supervisor" in run else ""
        print(f"{name:36} {run['fps']:9.2f} {run['cpu']:16.2f} {run['cpu'] / floor['cpu']:9.3f}x "
              f"{supervisor}")


def launcher_cpu(session, root, seconds, during):
    """CPU seconds of the launcher on ROOT over SECONDS while DURING(window id) runs."""
    process = subprocess.Popen([session.launcher, root], env=session.env(session.log_path(), False),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xenv = dict(os.environ, DISPLAY=session.display)
    try:
        window = subprocess.run(
            ["xdotool", "search", "--sync", "--onlyvisible", "--name", "^KESLUN$"], env=xenv,
            capture_output=True, text=True, timeout=30).stdout.split()[0]
        time.sleep(1.0)  # past start-up
        before, start = cpu_seconds(process.pid), time.monotonic()
        during(window, xenv)
        left = seconds - (time.monotonic() - start)
        if left > 0:
            time.sleep(left)
        return (cpu_seconds(process.pid) - before) / (time.monotonic() - start)
    finally:
        process.kill()
        process.wait()


def minimal_cpu(session, seconds):
    process = subprocess.Popen([session.minimal, str(WINDOW[0]), str(WINDOW[1]), "86400"],
                               env=session.env(session.log_path(), False),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        before, start = cpu_seconds(process.pid), time.monotonic()
        time.sleep(seconds)
        return (cpu_seconds(process.pid) - before) / (time.monotonic() - start)
    finally:
        process.kill()
        process.wait()


def pointer(session, seconds):
    root = make_port(session, "pointer", False)

    def move(window, xenv):
        # Within the Play row (canvas 440..612 x 314..348, 1.5 pixels a unit), 200 a second.
        steps = []
        for i in range(seconds * 200):
            steps += ["mousemove", "--window", window, str(680 + i % 200), "495", "sleep", "0.005"]
        subprocess.run(["xdotool"] + steps, env=xenv, check=True)

    launcher = launcher_cpu(session, root, seconds, move)
    floor = minimal_cpu(session, seconds)
    print(f"pointer within one row, 200 events a second, {seconds} s; {session.launcher}")
    print(f"launcher {launcher * 100:6.2f} % of a core; minimal program at vsync "
          f"{floor * 100:6.2f} %; ratio {launcher / floor:.3f} (goal: <= 0.1)")


def log(session, seconds):
    root = os.path.join(session.tmp, "log")
    os.makedirs(os.path.join(root, "private"))
    write_disc_image(session)
    with open(os.path.join(root, "build_game.sh"), "w") as f:
        f.write(f"for i in $(seq {seconds * 10 + 100}); do echo \"build step $i\"; sleep 0.1; done\n")

    def build(window, xenv):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=xenv, check=True)
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"], env=xenv, check=True)

    launcher = launcher_cpu(session, root, seconds, build)
    floor = minimal_cpu(session, seconds)
    print(f"a build logging ten lines a second, {seconds} s; {session.launcher}")
    print(f"launcher {launcher * 100:6.2f} % of a core; minimal program at vsync "
          f"{floor * 100:6.2f} %; ratio {launcher / floor:.3f} (goal: <= 1)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("which", choices=["startup", "burst", "steady", "pointer", "log"])
    parser.add_argument("--build", default="build", help="build directory (default: build)")
    parser.add_argument("--launcher", help="launcher binary (default: BUILD/launcher)")
    parser.add_argument("--runs", type=int, default=15, help="startup: runs of each program")
    parser.add_argument("--megabytes", type=int, default=1000, help="burst: size of the log")
    parser.add_argument("--seconds", type=int, default=None,
                        help="steady: span of each figure (20); pointer, log: span measured (10)")
    args = parser.parse_args()
    if os.environ.get(UNDER_XVFB) != "1":
        rerun_under_xvfb()
    session = Session(args.build, args.launcher)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        if args.which == "startup":
            startup(session, args.runs)
        elif args.which == "steady":
            steady(session, args.seconds or 20)
        elif args.which == "pointer":
            pointer(session, args.seconds or 10)
        elif args.which == "log":
            log(session, args.seconds or 10)
        else:
            burst(session, args.megabytes)
    finally:
        session.close()


if __name__ == "__main__":
    main()
