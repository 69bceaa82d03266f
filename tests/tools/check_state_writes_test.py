#!/usr/bin/env python3
"""scripts/check_state_writes on a small tree (tests/data/state_writes): it lists exactly
the lines marked `// planted`, takes a `// cross-write:` comment as the reason, fails
while a write has none or the count passes the ceiling, and passes otherwise; it lists
exactly the calls on another subsystem's widgets marked `// widget call`, and fails once
they pass their own ceiling; the same for the tests' direct handler calls marked
`// handler call`; it counts the closed panel's public methods and fields as its header
says, and fails on a public field or a test reaching inside the panel; it counts the
window's public methods and fails once they pass their ceiling."""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

repo = pathlib.Path(__file__).resolve().parents[2]
tree = repo / "tests" / "data" / "state_writes"
checker = repo / "scripts" / "check_state_writes"


def run(*args, root=tree):
    # The tree's planted handler calls are within their ceiling unless a run says otherwise
    # (the checker's own ceiling is the real tree's).
    if "--handler-ceiling" not in args:
        args = (*args, "--handler-ceiling", str(len(handler_calls)))
    done = subprocess.run([sys.executable, str(checker), "--root", str(root), *args],
                          capture_output=True, text=True)
    return done.returncode, done.stdout


failures = []
planted = set()
widget_calls = set()
handler_calls = set()
for path in sorted(tree.glob("tests/**/*.cpp")):
    for number, line in enumerate(path.read_text().split("\n"), 1):
        if "// handler call" in line:
            handler_calls.add(f"{path.relative_to(tree).as_posix()}:{number}")
for path in sorted(tree.glob("src/*/ui/*.cpp")):
    for number, line in enumerate(path.read_text().split("\n"), 1):
        if "// planted" in line:
            planted.add(f"{path.relative_to(tree).as_posix()}:{number}")
        if "// widget call" in line:
            widget_calls.add(f"{path.relative_to(tree).as_posix()}:{number}")

status, out = run("--ceiling", "100")
listed = {m.group(1) for m in re.finditer(r"^(\S+:\d+): (?!.* widget: |handler call: )", out, re.M)}
handlers_listed = {m.group(1) for m in re.finditer(r"^(\S+:\d+): handler call: ", out, re.M)}
if handlers_listed != handler_calls:
    failures.append(f"handler calls listed {sorted(handlers_listed)}, planted {sorted(handler_calls)}")
calls_listed = {m.group(1) for m in re.finditer(r"^(\S+:\d+): .* widget: ", out, re.M)}
if calls_listed != widget_calls:
    failures.append(f"widget calls listed {sorted(calls_listed)}, planted {sorted(widget_calls)}")
for missed in sorted(planted - listed):
    failures.append(f"planted write not listed: {missed}")
for extra in sorted(listed - planted):
    failures.append(f"listed but no write: {extra}")
explained = [l for l in out.split("\n") if "# this one says why" in l]
if len(explained) != 1:
    failures.append("the write after a `// cross-write:` comment is not taken as explained")
if status != 1:
    failures.append(f"writes without a reason: exit {status}, expected 1")

# With every write explained, only the ceiling decides.
with tempfile.TemporaryDirectory() as scratch:
    copy = pathlib.Path(shutil.copytree(tree, pathlib.Path(scratch) / "tree"))
    for path in copy.glob("src/*/ui/*.cpp"):
        path.write_text(path.read_text().replace("// planted", "// planted cross-write: for the test"))
    status, out = run("--ceiling", str(len(planted)), root=copy)
    if status != 0:
        failures.append(f"all explained, at the ceiling: exit {status}, expected 0\n{out}")
    status, _ = run("--ceiling", str(len(planted) - 1), root=copy)
    if status != 1:
        failures.append(f"all explained, one over the ceiling: exit {status}, expected 1")
    status, _ = run("--ceiling", str(len(planted)), "--widget-ceiling", str(len(widget_calls) - 1), root=copy)
    if status != 1:
        failures.append(f"widget calls one over their ceiling: exit {status}, expected 1")
    status, _ = run("--ceiling", str(len(planted)), "--handler-ceiling", str(len(handler_calls) - 1), root=copy)
    if status != 1:
        failures.append(f"handler calls one over their ceiling: exit {status}, expected 1")

# The closed part's surface: counted as the fixture's header says, and a public field or
# a test reaching inside it fails the check.
status, out = run("--ceiling", "100")
if "GatewayPanel: 3 public methods (ceiling 15), 0 public fields (ceiling 0)" not in out:
    failures.append(f"the panel's public surface is miscounted:\n{out}")
with tempfile.TemporaryDirectory() as scratch:
    copy = pathlib.Path(shutil.copytree(tree, pathlib.Path(scratch) / "tree"))
    for path in copy.glob("src/*/ui/*.cpp"):
        path.write_text(path.read_text().replace("// planted", "// planted cross-write: for the test"))
    header = copy / "src" / "gateway" / "ui" / "gateway_panel.h"
    header.write_text(header.read_text().replace("signals:", "    int exposed = 0;\n\nsignals:"))
    status, out = run("--ceiling", str(len(planted)), root=copy)
    if status != 1 or "1 public fields (ceiling 0)" not in out:
        failures.append(f"a public field passes: exit {status}\n{out}")
    header.write_text(header.read_text().replace("    int exposed = 0;\n", ""))
    (copy / "tests").mkdir(exist_ok=True)
    (copy / "tests" / "tst_reach.cpp").write_text(
        "void f(W* window) { window->gateway_panel->gateway_ui.combo; window->gateway_panel->start(); }\n")
    status, out = run("--ceiling", str(len(planted)), root=copy)
    if status != 1 or "tests/tst_reach.cpp:1: a test reaches inside GatewayPanel" not in out \
            or "1 test references to GatewayPanel's insides" not in out:
        failures.append(f"a test reaching inside the panel passes: exit {status}\n{out}")

# The window's surface: only its public methods count against the ceiling (constructor,
# destructor, signals, protected and private ones aside), and one over it fails.
status, out = run("--ceiling", "100")
if "TarvexWindow: 2 public methods (ceiling 181), 1 protected, 4 public fields (ceiling 45)" not in out:
    failures.append(f"the window's public surface is miscounted:\n{out}")
with tempfile.TemporaryDirectory() as scratch:
    copy = pathlib.Path(shutil.copytree(tree, pathlib.Path(scratch) / "tree"))
    for path in copy.glob("src/*/ui/*.cpp"):
        path.write_text(path.read_text().replace("// planted", "// planted cross-write: for the test"))
    status, _ = run("--ceiling", str(len(planted)), "--window-method-ceiling", "2", root=copy)
    if status != 0:
        failures.append(f"the window at its method ceiling: exit {status}, expected 0")
    status, _ = run("--ceiling", str(len(planted)), "--window-method-ceiling", "1", root=copy)
    if status != 1:
        failures.append(f"the window one method over its ceiling: exit {status}, expected 1")

print("\n".join(failures) if failures
      else f"{len(planted)} planted writes, {len(widget_calls)} widget calls and {len(handler_calls)} handler calls"
           " found, nothing else")
sys.exit(1 if failures else 0)
