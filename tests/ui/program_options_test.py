#!/usr/bin/python3
"""The real tarn program with "--help" and "--version": each prints its text
on standard output, nothing on standard error, and exits 0 without a window
or a settings file; the version is the one the About box shows.

Usage: program_options_test.py --tarn PATH TARN_VERSION_MAJOR=M TARN_VERSION_MINOR=N TARN_VERSION_BUILD=B
(the build's definitions of the version, as ui/CMakeLists.txt gives them).
"""

import argparse
import os
import subprocess
import sys
import tempfile

# A hang guard only: a program that started its window instead of printing
# would otherwise never end.
GUARD_SECONDS = 60


def run(tarn, arguments, environment):
    try:
        done = subprocess.run([tarn] + arguments, env=environment, capture_output=True, text=True,
                              timeout=GUARD_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    return done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tarn", required=True)
    parser.add_argument("definitions", nargs="*")
    options = parser.parse_args()
    version = dict(d.split("=", 1) for d in options.definitions)
    major, minor, build = (int(version[k]) for k in ("TARN_VERSION_MAJOR", "TARN_VERSION_MINOR", "TARN_VERSION_BUILD"))
    # VersionLine of the About box: "%i.%02i" and "%03i".
    expected_version = "Tarnwick Version %i.%02i (Build %03i)\n" % (major, minor, build)

    failures = []

    def check(what, condition, detail=""):
        if not condition:
            failures.append("%s %s" % (what, detail))

    with tempfile.TemporaryDirectory() as home:
        environment = dict(os.environ)
        environment.update({"QT_QPA_PLATFORM": "offscreen", "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                            "XDG_RUNTIME_DIR": home, "TMPDIR": home})
        # Without a display at all the two options still answer: they are
        # read before the window system is.
        bare = {k: v for k, v in environment.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        cases = [
            ("--help", ["--help"], environment),
            ("--version", ["--version"], environment),
            ("--help without a display", ["--help"], bare),
            ("--version without a display", ["--version"], bare),
            # Qt's own options first: Qt takes them, the rest is ours.
            ("--version after Qt's options", ["-platform", "offscreen", "--version"], environment),
        ]
        for name, arguments, env in cases:
            done = run(options.tarn, arguments, env)
            if done is None:
                failures.append("%s: the program did not end" % name)
                continue
            check(name, done.returncode == 0, "exit code %r, stderr %r" % (done.returncode, done.stderr))
            check(name, done.stderr == "", "wrote to stderr: %r" % done.stderr)
            if "--help" in arguments:
                out = done.stdout
                check(name, out.startswith("Usage: tarn "), "stdout %r" % out)
                for form in ("ftp://", "//PROFILE[!FOLDER]", "/UNINSTALL", "--help", "--version"):
                    check(name, form in out, "misses %r in %r" % (form, out))
            else:
                check(name, done.stdout == expected_version, "stdout %r, expected %r" % (done.stdout, expected_version))
        check("settings", not os.path.exists(os.path.join(home, "config", "tarnwick")),
              "the options wrote a settings folder")

    if failures:
        for failure in failures:
            print("FAILED:", failure)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
