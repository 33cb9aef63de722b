# shellcheck shell=bash
# The fixture tree that every test server serves (FTP and SSH alike), shared
# by tests/support/ftp-servers.sh and tests/support/sshd.sh. Sourced, not run;
# needs /usr/bin/python3 and coreutils.
#
# The tree is deterministic: same bytes, modes and times on every run; every
# time is FIXTURE_TIME:
#   pub/                        folder
#   pub/readme.txt              small text file (4 lines, LF endings)
#   pub/file with spaces.txt    small text file whose name holds spaces
#   pub/data-1m.bin             1 MiB (1048576 bytes) of pseudo-random bytes
#   pub/readme-link.txt         symbolic link -> readme.txt
#   pub/sub-link                symbolic link -> sub
#   pub/sub/                    folder
#   pub/sub/nested.bin          3000 bytes of pseudo-random bytes
#   pub/empty/                  empty folder
#   pub/big-50m.bin             50 MiB (52428800 bytes), only when asked for
#                               (generated once into a cache folder)
# The pseudo-random bytes are SHA-256(seed + counter) blocks.

readonly FIXTURE_TIME='2024-03-05 06:07:08 UTC'

# Writes SIZE pseudo-random bytes made from SEED to FILE.
make_bytes() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'END_OF_MAKE_BYTES'
import hashlib, sys
path, size, seed = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
with open(path, "wb") as f:
    written, counter = 0, 0
    while written < size:
        chunk = bytearray()
        while len(chunk) < 1 << 20 and written + len(chunk) < size:
            chunk += hashlib.sha256(seed + counter.to_bytes(8, "big")).digest()
            counter += 1
        chunk = chunk[: size - written]
        f.write(chunk)
        written += len(chunk)
END_OF_MAKE_BYTES
}

# make_fixture_tree DIR BIG CACHE: makes the tree in DIR (made afresh), with
# pub/big-50m.bin when BIG is 1, kept in the folder CACHE between runs. Every
# entry is root's, folders 755, files 644, all dated FIXTURE_TIME.
make_fixture_tree() {
  local t=$1 big=$2 cache=$3
  rm -rf "$t"
  mkdir -p "$t/pub/sub" "$t/pub/empty"
  printf '%s\n' \
    'Tarnwick test fixture.' \
    'This file is served by every test FTP server.' \
    'Line three.' \
    'The end.' >"$t/pub/readme.txt"
  printf 'A file whose name holds spaces.\n' >"$t/pub/file with spaces.txt"
  make_bytes "$t/pub/data-1m.bin" 1048576 tarnwick-data-1m
  make_bytes "$t/pub/sub/nested.bin" 3000 tarnwick-nested
  ln -s readme.txt "$t/pub/readme-link.txt"
  ln -s sub "$t/pub/sub-link"
  if [[ $big == 1 ]]; then
    if [[ $(stat -c %s "$cache/big-50m.bin" 2>/dev/null) != 52428800 ]]; then
      say "generating the 50 MiB fixture file (once)"
      make_bytes "$cache/big-50m.bin.tmp" 52428800 tarnwick-big-50m
      mv "$cache/big-50m.bin.tmp" "$cache/big-50m.bin"
    fi
    cp "$cache/big-50m.bin" "$t/pub/big-50m.bin"
  fi
  chown -R -h root:root "$t"
  find "$t" -type d -exec chmod 755 {} +
  find "$t" -type f -exec chmod 644 {} +
  find "$t" -exec touch -h -d "$FIXTURE_TIME" {} +
}

# fixture_sums DIR: the SHA-256 of every file under DIR, "SUM  PATH" lines,
# paths relative to DIR, sorted by their bytes.
fixture_sums() {
  (cd "$1" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | xargs -d '\n' sha256sum)
}
