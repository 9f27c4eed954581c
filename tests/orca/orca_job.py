#!/usr/bin/env python3
"""A whole calculation job with the real screen reader Orca listening.

Starts a private desktop (Xvfb, openbox, a D-Bus session and the AT-SPI
bus), Orca with speech output off and its debug log on, the substitute
exchange service with an order and the real program against it. Then it
types the job step by step with xdotool, reads after each step what Orca
would have spoken (the log's "SPEECH OUTPUT" lines) and checks it against
the table STEPS. The transcript of the whole job goes to standard output.

Exit status: 0 all expectations met, 1 some missed (or the session failed),
77 Orca or the desktop tools are not installed (scripts/install-deps.sh
installs them).

Expectations the program does not meet yet may be named in KNOWN_FAILING;
they count only with --allow-known-failures (or KX_ORCA_ALLOW_KNOWN_FAILURES=1),
otherwise every expectation must hold.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
TOP = HERE.parent.parent
SKIP = 77


@dataclass
class Said:
    """Something Orca must say during a step: a regular expression matched
    against each spoken line (case ignored). `once` asks for exactly one
    spoken line that matches."""
    name: str
    pattern: str
    once: bool = False


@dataclass
class Step:
    name: str
    does: str                                  # what the user does, for the transcript
    keys: list = field(default_factory=list)   # ("key", "Tab") or ("type", "120")
    expect: list = field(default_factory=list)
    # The keys again until Orca says this (at most `tries` times): a way to a
    # widget that does not depend on where the focus came back to.
    until: str = ""
    tries: int = 6


def key(*names):
    return [("key", n) for n in names]


def typed(text):
    return [("type", text)]


# The job, as a screen-reader user does it with the sample order. The sheet
# opens on the first position's "Zeitansatz" cell; Enter and the arrow keys go
# from one cost column to the next (Löhne, Stoffe, Geräte, Sonstiges), Tab
# leaves the sheet for the buttons above it. In the list editor (F2) Enter
# goes on to the next cell and Tab to its "Übernehmen".
VALUE_120 = r"(?<!: )(?<![\d.,])\b120(,00)?\b(?![.,]\d)"  # the cell's value, not the price that names it

STEPS = [
    Step("start", "Programm startet mit dem Auftrag",
         expect=[Said("sheet", r"Kalkulationsblatt"),
                 Said("cell-with-title", r"Zeitansatz")]),
    Step("tab-ok", "Tab", key("Tab"),
         expect=[Said("button", r"Übernehmen")]),
    Step("tab-print", "Tab", key("Tab"),
         expect=[Said("button", r"Drucken")]),
    Step("tab-auto", "Tab", key("Tab"),
         expect=[Said("button", r"\bAuto\b")]),
    Step("tab-find", "Tab", key("Tab"),
         expect=[Said("button", r"Suchen")]),
    Step("tab-sheet", "Tab zurück ins Blatt", key("Tab"),
         expect=[Said("row", r"Baustelleneinrichtung"),
                 # empty cells are read as such, so values keep their columns
                 Said("empty-cell", r"^leer\.?$")]),
    Step("to-wages", "Pfeil rechts auf Löhne", key("Right"),
         expect=[Said("cell-with-title", r"Löhne"),
                 Said("row-price", r"Preis aus dem Auftrag: 2\.450,00")]),
    Step("type-wages", "120 eintippen, Enter (weiter auf Stoffe)", typed("120") + key("Return"),
         expect=[Said("typed-value", VALUE_120),
                 Said("new-price", r"Preis, kalkuliert: 120,00"),
                 Said("next-cell", r"Stoffe")]),
    Step("editor-open", "F2: Eingabe in Listenform für Stoffe", key("F2"),
         expect=[Said("editor", r"Eingabe in Listenform"),
                 Said("cell-with-title", r"Menge")]),
    Step("editor-lines", "2, Kies, 15 in die Zeile tippen, je mit Enter",
         typed("2") + key("Return") + typed("Kies") + key("Return") + typed("15") + key("Return"),
         expect=[Said("sum", r"30,00")]),
    Step("editor-ok", "Tab auf Übernehmen", key("Tab"),
         expect=[Said("button", r"Übernehmen")]),
    Step("editor-close", "Enter: die Summe geht ins Blatt", key("Return"),
         expect=[Said("complete-value", r"\b30,00\b"),
                 Said("new-price", r"Preis, kalkuliert: 150,00")]),
    Step("earlier-open", "F4: frühere Kalkulationen (das Gedächtnis ist leer)", key("F4"),
         expect=[Said("list", r"Frühere Kalkulationen")]),
    Step("earlier-close", "Escape schließt die Liste", key("Escape"),
         expect=[Said("complete-value", r"\b30,00\b")]),
    Step("to-equipment", "Pfeil rechts auf Geräte", key("Right"),
         expect=[Said("cell-with-title", r"Geräte")]),
    Step("type-faulty", "12x eintippen, Enter (weiter auf Sonstiges)", typed("12x") + key("Return"),
         expect=[Said("next-cell", r"Sonstiges")]),
    Step("faulty-cell", "Pfeil links zurück auf die fehlerhafte Zelle", key("Left"),
         expect=[Said("faulty", r"fehlerhafte Angabe"),
                 Said("value", r"12x")]),
    Step("auto-focus", "Umschalt+Tab bis Auto", key("shift+Tab"), until=r"^Auto\b",
         expect=[Said("button", r"^Auto\b")]),
    Step("auto-question", "Enter auf Auto", key("Return"),
         expect=[Said("question", r"Alle Zeilen auf Grund älterer Kalkulationen ausfüllen", once=True),
                 Said("answer", r"\bJa\b")]),
    Step("auto-alert", "Enter: Ja", key("Return"),
         expect=[Said("alert", r"Insgesamt 0 gefunden", once=True)]),
    Step("alert-close", "Escape schließt die Meldung", key("Escape"),
         expect=[Said("back", r"Kalkulationsblatt|\bAuto\b")]),
    Step("search-open", "F3: Suchen, putz tippen", key("F3") + typed("putz"),
         expect=[Said("field", r"Suchbegriff")]),
    Step("search-close", "Escape: zurück ins Blatt, auf die gefundene Zeile", key("Escape"),
         expect=[Said("found-row", r"Zeile \d+ von 20")]),
    Step("print-focus", "Umschalt+Tab bis Drucken", key("shift+Tab"), until=r"^Drucken\b",
         expect=[Said("button", r"^Drucken\b")]),
    Step("print-open", "Enter: das Ausgabefenster öffnet sich", key("Return"),
         expect=[Said("text", r"Ausdruck"),
                 Said("way-out", r"Tab führt zu Drucken")]),
    Step("print-tab", "Tab auf Drucken im Ausgabefenster", key("Tab"),
         expect=[Said("button", r"^Drucken\b"),
                 Said("key", r"Alt\+D")]),
    Step("print-close", "Escape schließt das Ausgabefenster", key("Escape"),
         expect=[Said("back", r"^Drucken\b|Kalkulationsblatt")]),
    Step("handback-focus", "Umschalt+Tab bis Übernehmen", key("shift+Tab"), until=r"^Übernehmen\b",
         expect=[Said("button", r"^Übernehmen\b")]),
    Step("handback-question", "Enter auf Übernehmen", key("Return"),
         expect=[Said("question", r"Änderungen nach Tarvex schreiben", once=True),
                 Said("answer", r"\bJa\b")]),
    Step("answer-no", "Pfeil rechts: Nein", key("Right"),
         expect=[Said("answer", r"\bNein\b")]),
    Step("answer-yes", "Pfeil links: Ja", key("Left"),
         expect=[Said("answer", r"\bJa\b")]),
    Step("handback", "Enter: Ja, die Preise gehen an Tarvex, das Fenster schließt", key("Return")),
]

# The same user with a tender (GAEB X83) instead of the host's order: the
# tender's notes are read when it opens, one position is calculated, and
# "Übernehmen" writes the bid and says where.
TENDER_STEPS = [
    Step("start", "Programm startet mit der Ausschreibung; ihre Hinweise werden gemeldet",
         expect=[Said("notes", r"Hinweise zur Ausschreibung", once=True)]),
    Step("notes-close", "Escape schließt die Hinweise", key("Escape"),
         expect=[Said("sheet", r"Kalkulationsblatt"),
                 Said("cell-with-title", r"Zeitansatz")]),
    Step("to-wages", "Pfeil rechts auf Löhne", key("Right"),
         expect=[Said("cell-with-title", r"Löhne"),
                 Said("row", r"Baugrube ausheben")]),
    Step("type-wages", "10,50 eintippen, Enter (weiter auf Stoffe)", typed("10,50") + key("Return"),
         expect=[Said("new-price", r"Preis, kalkuliert: 10,50"),
                 Said("next-cell", r"Stoffe")]),
    Step("handback-focus", "Umschalt+Tab bis Übernehmen", key("shift+Tab"), until=r"^Übernehmen\b",
         expect=[Said("button", r"^Übernehmen\b")]),
    Step("handback-question", "Enter auf Übernehmen", key("Return"),
         expect=[Said("question", r"Angebot schreiben", once=True),
                 Said("where", r"LV\.X84"),
                 Said("answer", r"\bJa\b")]),
    Step("handback", "Enter: Ja, das Angebot wird geschrieben", key("Return"),
         expect=[Said("alert", r"Das Angebot ist gespeichert", once=True),
                 Said("what", r"1 von 7 Positionen mit Preis")]),
    Step("alert-close", "Escape schließt die Meldung, das Fenster schließt", key("Escape")),
]

# Expectations the program does not meet yet, as "step/name". Counted as
# passed only with --allow-known-failures; remove each as soon as it holds.
KNOWN_FAILING = []


class SessionError(Exception):
    pass


def missing_tools():
    tools = ["Xvfb", "openbox", "xdotool", "dbus-daemon", "orca"]
    missing = [t for t in tools if not shutil.which(t)]
    if not bus_launcher():
        missing.append("at-spi-bus-launcher")
    return missing


def bus_launcher():
    found = shutil.which("at-spi-bus-launcher")
    if found:
        return found
    for folder in ("/usr/libexec", "/usr/lib/at-spi2-core", "/usr/lib/at-spi2"):
        candidate = Path(folder) / "at-spi-bus-launcher"
        if candidate.is_file():
            return str(candidate)
    return None


def orca_python():
    """The interpreter Orca is installed for: its launcher's own #! line, as
    a python3 earlier in PATH may lack Orca's modules."""
    orca = shutil.which("orca")
    with open(orca, encoding="utf-8", errors="replace") as f:
        first = f.readline().strip()
    if first.startswith("#!"):
        return first[2:].split()
    return ["python3"]


# A text with line breaks is spoken as one, its lines joined below.
SPEECH = re.compile(r"SPEECH OUTPUT: '(?P<text>.*)'(?: voice=\S+)?\s*(?:\{.*\})?\s*$", re.DOTALL)


class OrcaLog:
    """Reads Orca's debug log as it grows; lines the launcher flushes at
    once, so what is in the file is all Orca has done so far."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pending = ""

    def read_new(self):
        if not self.path.exists():
            return []
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        text = self.pending + data.decode("utf-8", errors="replace")
        lines = text.split("\n")
        self.pending = lines.pop()  # an unfinished last line waits for its end
        return lines

    @staticmethod
    def speech(lines):
        """The spoken texts among log lines; a text with line breaks goes on
        in lines indented past the time stamp."""
        joined = []
        for line in lines:
            if joined and line.startswith(" " * 18):
                joined[-1] += "\n" + line.strip()
            else:
                joined.append(line)
        return [m.group("text") for m in (SPEECH.search(l) for l in joined) if m]


class Desktop:
    def __init__(self, work, program, service, order, verbose, tender=None):
        self.work = work
        self.program = program
        self.service = service
        self.order = order
        self.tender = tender
        self.verbose = verbose
        self.processes = []
        self.env = dict(os.environ)
        self.log = OrcaLog(work / "orca-debug.log")

    # -- processes ------------------------------------------------------
    def spawn(self, name, argv, **kwargs):
        out = open(self.work / f"{name}.out", "wb")
        p = subprocess.Popen(argv, env=self.env, stdout=kwargs.pop("stdout", out), stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, cwd=self.work, **kwargs)
        self.processes.append((name, p))
        return p

    def stop(self):
        for name, p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def wait_for(self, what, check, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if check():
                return
            for name, p in self.processes:
                if p.poll() is not None and name in ("xvfb", "dbus", "orca", "service"):
                    raise SessionError(f"{name} ended early ({p.returncode}); see {self.work / (name + '.out')}")
            time.sleep(0.1)
        raise SessionError(f"timed out waiting for {what}")

    # -- the desktop ------------------------------------------------------
    def start(self):
        runtime = self.work / "runtime"
        home = self.work / "home"
        for d in (runtime, home, home / ".config", home / ".local/share", home / ".cache", self.work / "orca-prefs"):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        # A German desktop of its own: nothing of the caller's session, home or
        # settings reaches Orca or the program.
        for var in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                    "SESSION_MANAGER", "XAUTHORITY"):
            self.env.pop(var, None)
        self.env.update({
            "HOME": str(home), "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(home / ".config"), "XDG_DATA_HOME": str(home / ".local/share"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8", "LANGUAGE": "de",
            "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "0",
        })

        read, write = os.pipe()
        self.spawn("xvfb", ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                   pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        if not display:
            raise SessionError("Xvfb gave no display")
        self.env["DISPLAY"] = ":" + display

        dbus = self.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE)
        address = dbus.stdout.readline().decode().strip()
        if not address:
            raise SessionError("dbus-daemon gave no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        self.spawn("atspi", [bus_launcher(), "--launch-immediately"])
        self.wait_for("the AT-SPI bus", lambda: any((runtime / "at-spi").glob("bus*")), 15)
        self.spawn("openbox", ["openbox", "--sm-disable"])

        # Speech off: Orca logs what it would speak without a speech server.
        self.spawn("orca", orca_python() + [
            str(HERE / "orca_launch.py"), "--debug-file=" + str(self.log.path),
            "--user-prefs=" + str(self.work / "orca-prefs"), "--disable=speech,braille"])
        self.wait_for("Orca", lambda: "Startup complete" in self.log_text(), 30)

        data, received = self.work / "data", self.work / "received"
        data.mkdir()
        received.mkdir()
        self.env.update({"QT_QPA_PLATFORM": "xcb", "QT_ACCESSIBILITY": "1",
                         "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "KX_NO_VIEWER": "1"})
        if self.tender:
            # No host: the program works on its own copy of the tender.
            tender = self.work / "LV.X83"
            shutil.copyfile(self.tender, tender)
            self.spawn("kalkulation", [self.program, "--data", str(data), str(tender)])
            self.wait_for("the program's window with the tender",
                          lambda: self.window_named(re.escape("[LV.X83]")), 30)
            return
        order = self.work / "order.json"
        shutil.copyfile(self.order, order)
        self.spawn("service", [self.service, "--order", str(order), "--data", str(data),
                               "--received", str(received)])
        self.wait_for("the exchange service", lambda: "bereit" in self.read_out("service"), 15)

        self.spawn("kalkulation", [self.program])
        # The order is loaded once its name is the window's title.
        luid = json.loads(order.read_text(encoding="utf-8"))["Order"][0]["LUID"]
        self.wait_for("the program's window with the order",
                      lambda: self.window_named(re.escape(f"[{luid}.json]")), 30)

    def log_text(self):
        try:
            return self.log.path.read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def read_out(self, name):
        try:
            return (self.work / f"{name}.out").read_text(encoding="utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def window_named(self, pattern):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=self.env,
                           capture_output=True, text=True)
        return r.returncode == 0 and r.stdout.strip() != ""

    def wait_until_ended(self, timeout):
        end = time.monotonic() + timeout
        while self.program_running() and time.monotonic() < end:
            time.sleep(0.1)

    def program_running(self):
        return any(name == "kalkulation" and p.poll() is None for name, p in self.processes)

    # -- keys and speech -------------------------------------------------
    def send(self, keys):
        for kind, value in keys:
            if kind == "key":
                argv = ["xdotool", "key", "--clearmodifiers", value]
            else:
                argv = ["xdotool", "type", "--delay", "80", value]
            subprocess.run(argv, env=self.env, check=True)
            # Each key is its own event for Orca and the program, as typed.
            self.settle(quiet=0.25, limit=3)

    def settle(self, quiet=1.0, limit=10.0):
        """Waits until Orca has written nothing for `quiet` seconds, at most
        `limit` seconds; returns the log lines written meanwhile."""
        lines = []
        end = time.monotonic() + limit
        last = time.monotonic()
        while time.monotonic() < end:
            new = self.log.read_new()
            if new:
                lines += new
                last = time.monotonic()
            elif time.monotonic() - last >= quiet:
                break
            time.sleep(0.05)
        self.collected += lines
        return lines

    def run_step(self, step):
        self.collected = []
        until = re.compile(step.until, re.IGNORECASE) if step.until else None
        for _ in range(step.tries if until else 1):
            if step.keys:
                self.send(step.keys)
            self.settle(quiet=1.5 if not step.keys else 1.0)
            if not until or any(until.search(s) for s in OrcaLog.speech(self.collected)):
                break
        return OrcaLog.speech(self.collected)


def check(step, spoken):
    results = []
    for exp in step.expect:
        rx = re.compile(exp.pattern, re.IGNORECASE)
        hits = sum(1 for s in spoken if rx.search(s))
        ok = hits == 1 if exp.once else hits >= 1
        results.append((f"{step.name}/{exp.name}", exp, hits, ok))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True, help="the built kalkulation")
    parser.add_argument("--service", required=True, help="the built kx-exchange-service")
    parser.add_argument("--order", default=str(TOP / "data" / "sample-order.json"))
    parser.add_argument("--tender", help="a GAEB X83: the job on it, without the host")
    parser.add_argument("--keep", action="store_true", help="keep the session folder (logs) afterwards")
    parser.add_argument("--allow-known-failures", action="store_true",
                        default=os.environ.get("KX_ORCA_ALLOW_KNOWN_FAILURES") == "1",
                        help="count the expectations of KNOWN_FAILING as passed")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    missing = missing_tools()
    if missing:
        print("SKIP: not installed: " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        return SKIP

    work = Path(tempfile.mkdtemp(prefix="kx-orca-"))
    desktop = Desktop(work, str(Path(args.program).resolve()), str(Path(args.service).resolve()),
                      Path(args.order).resolve(), args.verbose, Path(args.tender).resolve() if args.tender else None)
    steps = TENDER_STEPS if args.tender else STEPS
    known = set(KNOWN_FAILING)
    passed, failed, known_failed, now_passing = [], [], [], []
    started = time.monotonic()
    try:
        try:
            desktop.start()
        except SessionError as e:
            print(f"FAIL: session: {e}")
            args.keep = True
            return 1
        for number, step in enumerate(steps, 1):
            if not desktop.program_running():
                print(f"\n[{number:02}] {step.name}: the program has ended; the job stops here")
                for exp in step.expect:
                    failed.append(f"{step.name}/{exp.name}")
                continue
            spoken = desktop.run_step(step)
            keys = " ".join(v if k == "key" else f'"{v}"' for k, v in step.keys) or "-"
            if step.until:
                keys += f" (bis /{step.until}/)"
            print(f"\n[{number:02}] {step.name}: {step.does}  (Tasten: {keys})")
            for s in spoken:
                print(f"      » {s}")
            if not spoken:
                print("      » (nichts)")
            for ident, exp, hits, ok in check(step, spoken):
                what = f"/{exp.pattern}/" + (" genau einmal" if exp.once else "")
                if ok:
                    (now_passing if ident in known else passed).append(ident)
                    mark = "ok  " if ident not in known else "ok  (in KNOWN_FAILING: remove it)"
                elif ident in known:
                    known_failed.append(ident)
                    mark = "FAIL (known)"
                else:
                    failed.append(ident)
                    mark = "FAIL"
                print(f"      {mark} {ident}: {what}, {hits}x gesagt")
        # The hand-back reached the host: the service keeps what it received;
        # a tender's bid lies beside it.
        desktop.wait_until_ended(10)
        received = list((work / "received").iterdir()) if not args.tender else \
            [p for p in [work / "LV.X84"] if p.exists()]
        if received:
            passed.append("handback/received")
            print("\n      ok   handback/received: the service received the prices")
        else:
            failed.append("handback/received")
            print("\n      FAIL handback/received: the service received nothing")
    finally:
        desktop.stop()
        if args.keep:
            print(f"\nSession folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    print(f"\nJob finished in {time.monotonic() - started:.0f} s")
    if now_passing:
        print("Now passing, remove from KNOWN_FAILING: " + ", ".join(now_passing))
    if known_failed:
        print(("Known failures, allowed: " if args.allow_known_failures else "Known failures, not allowed: ")
              + ", ".join(known_failed))
    if failed:
        print("Failed: " + ", ".join(failed))
    bad = len(failed) + (0 if args.allow_known_failures else len(known_failed))
    good = len(passed) + len(now_passing) + (len(known_failed) if args.allow_known_failures else 0)
    print(f"orca: {good} passed, {bad} failed")
    return 1 if bad else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
