#!/bin/sh
# Without libcurl a plain http call fails with a text saying so, and nothing crashes:
# the web API test program runs with libcurl.so.4 hidden behind an empty file in a
# mount namespace of its own (root only; skipped without one).
#   curl_missing_test.sh COMMAND...   (what runs tst_web_api: its program, and its name
#                                      when it shares a program with other tests)
set -u
lib=$(ldconfig -p | awk '/libcurl\.so\.4 /{print $NF; exit}')
[ -n "$lib" ] || { echo "libcurl.so.4 is not installed"; exit 77; }
unshare -m true 2>/dev/null || { echo "no mount namespace here"; exit 77; }
out=$(unshare -m sh -c 'lib=$1; shift; mount --bind /dev/null "$lib" || exit 77; exec "$@" post_sends_one_ascii_json_object' \
      sh "$(readlink -f "$lib")" "$@" 2>&1)
rc=$?
echo "$out"
[ $rc -ne 77 ] || exit 77
# The call failing fails that test function (1); a signal is a crash.
[ $rc -lt 128 ] || { echo "crashed (exit $rc)"; exit 1; }
case $out in
  *"The HTTP transfer could not be set up: libcurl could not be loaded: "*) exit 0 ;;
esac
echo "no text saying libcurl could not be loaded"
exit 1
