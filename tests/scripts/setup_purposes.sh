#!/usr/bin/env bash
# scripts/setup's purposes: the demo's packages are some of the whole project's, hold what the
# demo runs (a virtual display and its screenshots, the Japanese font, Qt's Japanese dialogs),
# and none of what only the tests, the fuzzers or the package need (an SSH server, a compiler
# for the fuzzers, packaging tools). The build's are some of the whole too. Usage: SOURCE_DIR
set -euo pipefail
setup="${1:?source folder}/scripts/setup"
fail=0
all=$("$setup" --list | sort -u)
demo=$("$setup" demo --list | sort -u)
build=$("$setup" build --list | sort -u)
for purpose in demo build; do
  extra=$(comm -13 <(echo "$all") <(eval echo "\"\$$purpose\""))
  [ -z "$extra" ] || { echo "setup_purposes: $purpose lists what the whole does not: $extra"; fail=1; }
done
for p in openssh-server openssh-client sshfs fuse3 libfuse3-dev clang libclang-rt-14-dev clang-format lld \
  libgtest-dev libgmock-dev googletest libbenchmark-dev python3-pytest xdotool \
  help2man dpkg-dev lintian desktop-file-utils; do
  if grep -qx "$p" <<<"$demo"; then echo "setup_purposes: the demo installs $p"; fail=1; fi
done
for p in cmake ninja-build qt6-base-dev xvfb imagemagick fonts-ipafont-gothic qt6-translations-l10n python3; do
  grep -qx "$p" <<<"$demo" || { echo "setup_purposes: the demo lacks $p"; fail=1; }
done
for args in "demo build" "bogus" "--list extra"; do
  # shellcheck disable=SC2086
  if "$setup" $args --list >/dev/null 2>&1; then echo "setup_purposes: 'setup $args' was not refused"; fail=1; fi
done
[ "$fail" -eq 0 ] && echo "setup_purposes: demo $(wc -l <<<"$demo") and build $(wc -l <<<"$build") of $(wc -l <<<"$all") packages"
exit "$fail"
