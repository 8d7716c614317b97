#!/usr/bin/python3
# Start-up time, memory and idle wake-ups of the program at its login window, side by side with
# a bare Qt Widgets window (barewindow) started the same way: both under one Xvfb server, with a
# fresh home directory. Start-up: launch to the first expose of the window (warm: the median of
# five starts after one unmeasured start). Memory: RSS and its split (/proc/PID/smaps_rollup)
# two seconds after the window is up, and the program's largest mappings. Idle: wake-ups (context
# switches) and CPU over IDLE_SECONDS (default 10) at the login window.
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
bindir = os.path.join(os.path.dirname(here), "bin")
program = os.path.join(bindir, "Ortelia-500")
bare = os.path.join(here, "barewindow")
idle_seconds = float(os.environ.get("IDLE_SECONDS", "10"))


def start_xvfb():
    if not shutil.which("Xvfb"):
        return None, None
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        display += chunk
    os.close(r)
    return xvfb, ":" + display.decode().strip()


def environment(display, home):
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    if display:
        env["DISPLAY"] = display
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["XDG_DATA_HOME"] = os.path.join(home, ".local/share")
    env["XDG_RUNTIME_DIR"] = home
    env["QT_LOGGING_RULES"] = "ortelia.shell.debug=true"
    return env


def launch(path, env, cwd):
    """Starts path; returns (process, ms to the first expose) or (process, None)."""
    t0 = time.monotonic()
    p = subprocess.Popen([path], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    deadline = t0 + 30
    for raw in p.stderr:
        if b"window exposed" in raw:
            return p, (time.monotonic() - t0) * 1000
        if time.monotonic() > deadline:
            break
    return p, None


def stop(p):
    p.terminate()
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def status(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return out


def rollup(pid):
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                out[parts[0][:-1]] = int(parts[1])
    return out


def biggest_mappings(pid, count=8):
    sizes = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if not parts[0].endswith(":"):
                name = parts[5] if len(parts) > 5 else "[anonymous]"
            elif parts[0] == "Rss:":
                sizes[name] = sizes.get(name, 0) + int(parts[1])
    return sorted(sizes.items(), key=lambda kv: -kv[1])[:count]


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def measure(path, env, cwd):
    p, _ = launch(path, env, cwd)  # the first start warms the caches
    stop(p)
    times = []
    for _ in range(5):
        p, ms = launch(path, env, cwd)
        if ms is not None:
            times.append(ms)
        stop(p)
    p, _ = launch(path, env, cwd)
    # Drain the log so that the program never blocks on a full pipe.
    import threading
    threading.Thread(target=lambda: p.stderr.read(), daemon=True).start()
    time.sleep(2)
    pid = p.pid
    rss = int(status(pid)["VmRSS"].split()[0])
    roll = rollup(pid)
    top = biggest_mappings(pid)
    threads = int(status(pid)["Threads"])
    s0 = status(pid)
    c0 = cpu_ticks(pid)
    t0 = time.monotonic()
    time.sleep(idle_seconds)
    s1 = status(pid)
    c1 = cpu_ticks(pid)
    elapsed = time.monotonic() - t0
    stop(p)
    switches = (int(s1["voluntary_ctxt_switches"]) - int(s0["voluntary_ctxt_switches"])
                + int(s1["nonvoluntary_ctxt_switches"]) - int(s0["nonvoluntary_ctxt_switches"]))
    hz = os.sysconf("SC_CLK_TCK")
    return {
        "startup_ms": statistics.median(times) if times else float("nan"),
        "rss_kb": rss,
        "anon_kb": roll.get("Anonymous", 0),
        "file_kb": roll.get("Rss", 0) - roll.get("Anonymous", 0),
        "threads": threads,
        "top": top,
        "wakeups_per_s": switches / elapsed,
        "cpu_percent": 100.0 * (c1 - c0) / hz / elapsed,
    }


def main():
    for path in (program, bare):
        if not os.access(path, os.X_OK):
            print(f"bench_footprint: {path} is not built")
            return 1
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="ortelia-footprint-")
    try:
        env = environment(display, home)
        print(f"platform: {'Xvfb ' + display if display else 'offscreen'}")
        ours = measure(program, env, home)
        base = measure(bare, dict(env, QT_LOGGING_RULES=""), home)
        # The program does without the X11 GL integration; the bare window as it would then be.
        lean = measure(bare, dict(env, QT_LOGGING_RULES="", QT_XCB_GL_INTEGRATION="none"), home)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)

    def ratio(a, b):
        return a / b if b else float("nan")

    print(f"startup_ms {ours['startup_ms']:.0f} bare_window_ms {base['startup_ms']:.0f} "
          f"ratio {ratio(ours['startup_ms'], base['startup_ms']):.2f}")
    print(f"login_window_rss_mb {ours['rss_kb'] / 1024:.1f} bare_window_mb "
          f"{base['rss_kb'] / 1024:.1f} ratio {ratio(ours['rss_kb'], base['rss_kb']):.2f} "
          f"(difference {(ours['rss_kb'] - base['rss_kb']) / 1024:.1f} MB)")
    print(f"  anonymous {ours['anon_kb'] / 1024:.1f} MB (bare {base['anon_kb'] / 1024:.1f}), "
          f"file-backed {ours['file_kb'] / 1024:.1f} MB (bare {base['file_kb'] / 1024:.1f}), "
          f"threads {ours['threads']} (bare {base['threads']})")
    print(f"  beside a bare window without the GL integration either: startup "
          f"{ours['startup_ms']:.0f} / {lean['startup_ms']:.0f} ms (ratio "
          f"{ratio(ours['startup_ms'], lean['startup_ms']):.2f}), RSS {ours['rss_kb'] / 1024:.1f} / "
          f"{lean['rss_kb'] / 1024:.1f} MB (ratio {ratio(ours['rss_kb'], lean['rss_kb']):.2f}, "
          f"difference {(ours['rss_kb'] - lean['rss_kb']) / 1024:.1f} MB)")
    print("  largest mappings of the program (RSS):")
    for name, kb in ours["top"]:
        print(f"    {kb / 1024:7.1f} MB  {name}")
    print(f"login_window_wakeups_per_s {ours['wakeups_per_s']:.1f} bare_window "
          f"{base['wakeups_per_s']:.1f} ratio {ratio(ours['wakeups_per_s'], base['wakeups_per_s']):.2f}")
    print(f"login_window_cpu_percent {ours['cpu_percent']:.2f} bare_window "
          f"{base['cpu_percent']:.2f} (over {idle_seconds:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
