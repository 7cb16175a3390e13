#!/usr/bin/env python3
"""Runs one Linux program for a Windows test program under Wine.

    wine_child.py <folder> <stdout|-> <stderr|-> <program> [<arg>...]

Wine starts a Linux program with init as its parent and gives the Windows
side neither its process handle nor its standard output. This wrapper runs
the program with its output in the files named ("-": standard output
discarded, standard error Wine's own), and talks with the test program
through <folder>:

  lifeline  the test program holds an exclusive lock on it; this wrapper
            waits for a shared one. When it comes (the test program released
            it, or ended and the system released it), the program gets the
            signal the file "stop" names (TERM: SIGTERM, then SIGKILL if it
            still runs a minute later; KILL: SIGKILL). Without "stop" the
            test program is gone: SIGKILL, and the folder is removed (nobody
            is left to read it).
  pid       the program's process id, once it runs
  error     why it could not start
  status    its wait status once it ended (Linux's encoding)

Every file is written beside its name and renamed into place.
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import threading


def put(folder, name, text):
    tmp = os.path.join(folder, "." + name + ".tmp")
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, os.path.join(folder, name))


def output(path, fallback):
    return fallback if path == "-" else open(path, "wb")


def main():
    folder, out, err, program = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    lifeline = open(os.path.join(folder, "lifeline"), "rb")
    try:
        child = subprocess.Popen(program, stdin=subprocess.DEVNULL,
                                 stdout=output(out, subprocess.DEVNULL), stderr=output(err, None))
    except OSError as e:
        put(folder, "error", str(e))
        return
    put(folder, "pid", str(child.pid))
    orphaned = threading.Event()

    def watch():
        fcntl.lockf(lifeline, fcntl.LOCK_SH)
        try:
            with open(os.path.join(folder, "stop")) as f:
                asked = f.read().strip()
        except OSError:
            asked = None
        if asked == "TERM":
            child.send_signal(signal.SIGTERM)
            try:
                child.wait(60)
            except subprocess.TimeoutExpired:
                child.kill()
        elif asked is not None:
            child.kill()
        else:
            orphaned.set()
            child.kill()

    threading.Thread(target=watch, daemon=True).start()
    code = child.wait()
    if orphaned.is_set():
        shutil.rmtree(folder, ignore_errors=True)
        return
    put(folder, "status", str(code << 8 if code >= 0 else -code))


if __name__ == "__main__":
    main()
