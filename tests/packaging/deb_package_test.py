#!/usr/bin/python3
"""The Debian package: cpack builds it into a scratch folder; it holds exactly
the installed files (the program, its copy hook library where the program
looks for it, the desktop entry, icons, AppStream metadata, manual page and
documents), its control fields come from dpkg-shlibdeps, its binaries are
stripped and run, and lintian, appstreamcli and desktop-file-validate accept
it. Each checker is skipped with a message when it is not installed; the
whole test is skipped (77) without dpkg-deb.

Usage: deb_package_test.py --cpack PATH --config CPackConfig.cmake --version X.Y.Z
"""

import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SKIP = 77
DESKTOP_ID = "org.tarnwick.tarnwick"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
EXPECTED_FILES = {
    "usr/bin/tarn",
    "usr/lib/tarnwick/libtarnext.so",
    "usr/share/man/man1/tarn.1.gz",
    "usr/share/applications/%s.desktop" % DESKTOP_ID,
    "usr/share/metainfo/%s.metainfo.xml" % DESKTOP_ID,
    "usr/share/icons/hicolor/scalable/apps/tarnwick.svg",
    "usr/share/doc/tarnwick/copyright",
    "usr/share/doc/tarnwick/changelog.gz",
    "usr/share/doc/tarnwick/readme.txt",
} | {"usr/share/icons/hicolor/%dx%d/apps/tarnwick.png" % (s, s) for s in ICON_SIZES}
# The copy hook's entry points, looked up with dlsym by the program.
HOOK_SYMBOLS = ("DllGetClassObject", "DllCanUnloadNow")


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, **options)


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition


def package_files(deb):
    """The regular files of the package, as relative paths."""
    listing = run(["dpkg-deb", "--contents", deb], check=True).stdout
    files = set()
    for line in listing.splitlines():
        fields = line.split(None, 5)
        if len(fields) == 6 and fields[0].startswith("-"):
            files.add(os.path.normpath(fields[5]))
    return files


def elf_sections(path):
    out = run(["readelf", "--section-headers", "--wide", path], check=True).stdout
    return {word for line in out.splitlines() for word in line.replace("]", "] ").split() if word.startswith(".")}


def check_binaries(root, checks):
    tarn = os.path.join(root, "usr/bin/tarn")
    # The program finds its library at <program folder>/../lib/tarnwick/.
    hook = os.path.join(root, "usr/bin/../lib/tarnwick/libtarnext.so")
    checks.expect(os.path.isfile(hook), "the program's library folder has no libtarnext.so: " + hook)
    checks.expect(os.access(tarn, os.X_OK), "usr/bin/tarn is not executable")
    if not shutil.which("readelf"):
        print("SKIPPED: readelf is not installed; the binaries' sections are not checked")
        return
    for path in (tarn, hook):
        if not os.path.isfile(path):
            continue
        sections = elf_sections(path)
        name = os.path.relpath(path, root)
        checks.expect(".debug_info" not in sections and ".symtab" not in sections, name + " is not stripped")
        dynamic = run(["readelf", "--dynamic", "--wide", path], check=True).stdout
        checks.expect("RPATH" not in dynamic and "RUNPATH" not in dynamic,
                      name + " keeps a library search path of the build tree")
    if os.path.isfile(hook):
        symbols = run(["readelf", "--dyn-syms", "--wide", hook], check=True).stdout.split()
        for symbol in HOOK_SYMBOLS:
            checks.expect(symbol in symbols, "libtarnext.so does not export " + symbol)


def check_program_runs(root, version, checks):
    major, minor, build = (int(part) for part in version.split("."))
    done = run([os.path.join(root, "usr/bin/tarn"), "--version"], timeout=60)
    # The About box's form of the version: "%i.%02i" and "%03i".
    expected = "Tarnwick Version %i.%02i (Build %03i)\n" % (major, minor, build)
    checks.expect(done.returncode == 0 and done.stdout == expected,
                  "the packaged tarn --version gave %r (exit %d), expected %r"
                  % (done.stdout, done.returncode, expected))


def check_documents(root, version, checks):
    with gzip.open(os.path.join(root, "usr/share/man/man1/tarn.1.gz"), "rt") as page:
        checks.expect(page.readline().startswith(".TH TARN 1 "), "the manual page does not begin with its .TH line")
    with gzip.open(os.path.join(root, "usr/share/doc/tarnwick/changelog.gz"), "rt") as changelog:
        first = changelog.readline()
    checks.expect(first.startswith("tarnwick (%s) " % version),
                  "the changelog's latest entry is not version %s: %r" % (version, first))
    metainfo = ElementTree.parse(os.path.join(root, "usr/share/metainfo/%s.metainfo.xml" % DESKTOP_ID)).getroot()
    checks.expect(metainfo.findtext("id") == DESKTOP_ID, "the metainfo's id is not " + DESKTOP_ID)
    checks.expect(metainfo.findtext("launchable") == DESKTOP_ID + ".desktop",
                  "the metainfo does not launch " + DESKTOP_ID + ".desktop")
    release = metainfo.find("releases/release")
    checks.expect(release is not None and release.get("version") == version,
                  "the metainfo's latest release is not version " + version)
    with open(os.path.join(root, "usr/share/applications/%s.desktop" % DESKTOP_ID), encoding="utf-8") as entry:
        keys = dict(line.rstrip("\n").split("=", 1) for line in entry if "=" in line)
    checks.expect(keys.get("Exec") == "tarn %u", "the desktop entry does not run 'tarn %u'")
    checks.expect(keys.get("Icon") == "tarnwick", "the desktop entry does not name the icon tarnwick")
    mime = set(filter(None, keys.get("MimeType", "").split(";")))
    checks.expect(mime == {"x-scheme-handler/ftp", "x-scheme-handler/ftps", "x-scheme-handler/ftpes",
                           "x-scheme-handler/sftp"},
                  "the desktop entry handles %s, not the ftp, ftps and ftpes links" % sorted(mime))


def validate(tool_arguments, name, checks):
    """Runs a checker that fails with a non-zero exit; skipped when missing."""
    if not shutil.which(tool_arguments[0]):
        print("SKIPPED: %s is not installed; %s is not checked by it" % (tool_arguments[0], name))
        return
    done = run(tool_arguments)
    output = (done.stdout + done.stderr).strip()
    print("%s on %s (exit %d):%s" % (tool_arguments[0], name, done.returncode, "\n" + output if output else " clean"))
    checks.expect(done.returncode == 0, "%s rejects %s" % (tool_arguments[0], name))
    checks.expect(not any(line.startswith("E: ") or "error:" in line for line in output.splitlines()),
                  "%s reports errors in %s" % (tool_arguments[0], name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    if not shutil.which("dpkg-deb") or not shutil.which("dpkg"):
        print("SKIPPED: dpkg-deb is not installed; no Debian package is built")
        return SKIP

    checks = Checks()
    arch = run(["dpkg", "--print-architecture"], check=True).stdout.strip()
    with tempfile.TemporaryDirectory(prefix="tarn-deb-") as scratch:
        made = run([options.cpack, "-G", "DEB", "--config", options.config, "-B", os.path.join(scratch, "out")])
        deb = os.path.join(scratch, "out", "tarnwick_%s_%s.deb" % (options.version, arch))
        if made.returncode != 0 or not os.path.isfile(deb):
            print(made.stdout + made.stderr)
            print("FAILED: cpack made no %s" % os.path.basename(deb))
            return 1

        files = package_files(deb)
        for path in sorted(EXPECTED_FILES - files):
            checks.failures.append("the package lacks " + path)
        for path in sorted(files - EXPECTED_FILES):
            checks.failures.append("the package holds a file nothing installs on purpose: " + path)

        def field(name):
            return run(["dpkg-deb", "--field", deb, name], check=True).stdout.strip()
        checks.expect(field("Package") == "tarnwick", "the package is not named tarnwick")
        checks.expect(field("Version") == options.version, "the package's version is not " + options.version)
        checks.expect(field("Section") == "net", "the package's section is not net")
        checks.expect("@" in field("Maintainer"), "the package names no maintainer address")
        depends = field("Depends")
        # dpkg-shlibdeps' work: the libraries the program links, with versions.
        for library in ("libc6 (>=", "libqt6widgets6 (>=", "libssl3 (>="):
            checks.expect(library in depends, "Depends lacks %s: %s" % (library, depends))

        root = os.path.join(scratch, "root")
        run(["dpkg-deb", "--extract", deb, root], check=True)
        if not checks.failures:
            check_binaries(root, checks)
            check_program_runs(root, options.version, checks)
            check_documents(root, options.version, checks)

        validate(["lintian", "--fail-on", "error", deb], os.path.basename(deb), checks)
        validate(["appstreamcli", "validate", "--no-net",
                  os.path.join(root, "usr/share/metainfo/%s.metainfo.xml" % DESKTOP_ID)], "the metainfo", checks)
        validate(["desktop-file-validate", os.path.join(root, "usr/share/applications/%s.desktop" % DESKTOP_ID)],
                 "the desktop entry", checks)

    for failure in checks.failures:
        print("FAILED: " + failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
