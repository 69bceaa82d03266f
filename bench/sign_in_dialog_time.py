#!/usr/bin/env python3
"""Starts the real program offscreen, RUNS times, and prints how long each start took
until the sign-in dialog was first flushed to its window (Qt's own painting log), then
the median. Each run has a settings folder of its own with no remembered session.
  bench/sign_in_dialog_time.py build/src/tarvex [RUNS]
Run it inside the throw-away Secret Service (scripts/test_env.sh: keychain).
"""
import datetime, os, re, statistics, subprocess, sys, tempfile, time

program = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
stamp = re.compile(r'^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d),(\d{3}) ')
figures = []
for _ in range(runs):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'),
                   XDG_DATA_HOME=os.path.join(home, '.local/share'), XDG_CACHE_HOME=os.path.join(home, '.cache'),
                   QT_QPA_PLATFORM='offscreen', QT_LOGGING_RULES='qt.widgets.painting=true')
        started = time.time()
        child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        shown = None
        for line in child.stderr:
            if 'Flushing' in line and 'LoginDialog' in line:
                m = stamp.match(line)
                when = datetime.datetime.strptime(m.group(1), '%Y-%m-%d %H:%M:%S').timestamp() + int(m.group(2)) / 1000
                shown = (when - started) * 1000
                break
        child.kill()
        child.wait()
        if shown is None:
            sys.exit('the sign-in dialog was not shown')
        figures.append(shown)
        print(f'{shown:.0f} ms')
print(f'median {statistics.median(figures):.0f} ms of {runs}')
