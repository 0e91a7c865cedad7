#!/usr/bin/env bash
# The Debian package end to end, as a lab machine gets it: build it, check it with lintian, install
# it for real (apt-get resolves its dependencies), then as a fresh non-root user start the launcher
# under a private X server and drive the real window with xdotool: a first start makes the sources
# in the user's folder without any message box, a Play of one band writes its cache file there,
# closing saves the settings file there, tess-cli serves the same cache, and nothing is written
# under /usr. Removing the package leaves the user's folder alone. The user, the X server and the
# package are removed again whatever happens.
#
# Needs root (it installs a package and creates a user); skips with a message otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
say() { echo "package test: $*"; }
fail() { echo "package test: FAILED: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  say "SKIPPED: it installs the package and creates a user, which needs root"
  exit 0
fi
# A run killed before its cleanup (SIGKILL, a machine stopped mid-test) leaves its package and its
# user behind. Its claim file names them, so the next run takes back what that run made, and only
# that: a package installed by anyone else is still refused.
claim=/var/tmp/tessivandrel-package-test.claim
if [ -f "$claim" ] && [ ! -L "$claim" ]; then
  read -r claim_pid claim_user < "$claim" || true
  if [ -n "${claim_pid:-}" ] && ! kill -0 "$claim_pid" 2>/dev/null; then
    case "${claim_user:-}" in
      tesspkg[0-9]*)
        id "$claim_user" >/dev/null 2>&1 && { pkill -KILL -u "$claim_user" 2>/dev/null; userdel -r "$claim_user" 2>/dev/null; }
        ;;
    esac
    dpkg-query -W tessivandrel >/dev/null 2>&1 && dpkg --purge tessivandrel >/dev/null 2>&1
    rm -f "$claim"
    say "took back the package and user of an earlier run that ended without its cleanup"
  fi
fi
if dpkg-query -W -f='${Status}' tessivandrel 2>/dev/null | grep -q "ok installed"; then
  fail "tessivandrel is installed on this machine already; remove it first (apt-get remove tessivandrel)"
fi

deb=$(scripts/package | tail -n 1)
deb=$(readlink -f "$deb")
say "built $deb"

# lintian: any error fails; warnings are listed (the README names the ones we keep).
lintian_status=0
lintian_out=$(lintian --fail-on error --display-level ">=warning" "$deb" 2>&1) || lintian_status=$?
lintian_out=$(echo "$lintian_out" | grep -v "running with root privileges" || true)
if [ "$lintian_status" -ne 0 ]; then
  echo "$lintian_out" >&2
  fail "lintian reports errors"
fi
say "lintian: no errors${lintian_out:+; it says:}"
[ -z "$lintian_out" ] || echo "$lintian_out" | sed 's/^/    /'

user="tesspkg$$"
home="/home/$user"
xvfb_pid=""
app_pid=""
cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  id "$user" >/dev/null 2>&1 && { pkill -KILL -u "$user" 2>/dev/null; userdel -r "$user" 2>/dev/null; }
  # Purged, not just removed: dpkg forgets it entirely.
  dpkg-query -W tessivandrel >/dev/null 2>&1 && dpkg --purge tessivandrel >/dev/null 2>&1
  rm -f "$stamp" "$claim"
}
stamp=$(mktemp)
trap cleanup EXIT

echo "$$ $user" > "$claim"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null || fail "apt-get install $deb"
say "installed"
useradd -m -s /bin/sh "$user"

# Xvfb of our own on the first free display number.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

# Everything the user runs gets a clean login-like environment; SDL plays into nothing.
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 DISPLAY="$DISPLAY" SDL_AUDIODRIVER=dummy "$@"
}
folder="$home/.local/share/tessivandrel"

as_user test ! -w /usr/lib/tessivandrel || fail "/usr/lib/tessivandrel is writable by $user"
# Root may write there, yet the install is shared: root's files go to root's own folder too.
roothome=$(mktemp -d)
[ "$(HOME="$roothome" XDG_DATA_HOME= tess-noise --show-folder)" = "$roothome/.local/share/tessivandrel/" ] ||
  fail "root's program folder is not root's own data folder"
rm -rf "$roothome"
for tool in tessivandrel tess-noise tess-cli tess-analyze tess-measure; do
  v=$(as_user "$tool" --version) || fail "$tool --version"
  [ "$v" = "$tool $(dpkg-query -W -f='${Version}' tessivandrel)" ] || fail "$tool --version says \"$v\""
  as_user "$tool" --help >/dev/null || fail "$tool --help"
  [ -f "/usr/share/man/man1/$tool.1.gz" ] || fail "no manual page for $tool"
done
[ -f /usr/lib/tessivandrel/locale/en/LC_MESSAGES/tessivandrel.mo ] || fail "no English catalogue"
# The measurement window starts alone from a menu entry of its own.
grep -qx "Exec=/usr/bin/tess-measure" /usr/share/applications/tess-measure.desktop ||
  fail "no desktop entry that starts /usr/bin/tess-measure"
[ "$(as_user /usr/lib/tessivandrel/Tessivandrel --version)" = "Tessivandrel $(dpkg-query -W -f='${Version}' tessivandrel)" ] ||
  fail "Tessivandrel --version"
touch "$stamp"

# Visible top-level windows on our display (only the program's).
windows() { xdotool search --onlyvisible --name '.*' 2>/dev/null | while read -r w; do
  [ "$(xdotool getwindowname "$w" 2>/dev/null)" != "" ] && echo "$w"; done; }
shown() { [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
wait_for() { # seconds, command...
  local t=$(( $1 * 10 )); shift
  for _ in $(seq "$t"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# Clicks a control given in dialog units (x y w h) of a window whose client area is cx x cy units.
click_unit() { # window cx cy x y w h
  local geo w h
  geo=$(xdotool getwindowgeometry --shell "$1")
  eval "$geo"
  local px=$(( X + (2 * $4 + $6) * WIDTH / (2 * $2) )) py=$(( Y + (2 * $5 + $7) * HEIGHT / (2 * $3) ))
  xdotool mousemove --sync "$px" "$py" click 1
}

start_log="$home/start.log"
start_err="$home/start.err"
as_user sh -c "tessivandrel >'$start_log' 2>'$start_err'" &
app_pid=$!
wait_for 240 shown '^Tessivandrel$' || fail "no window; the launcher said: $(cat "$start_log" "$start_err")"
sleep 2
main=$(xdotool search --onlyvisible --name '^Tessivandrel$' | head -n 1)
count=$(windows | wc -l)
[ "$count" -eq 1 ] || fail "$count windows after the start (a message box?): $(for w in $(windows); do xdotool getwindowname "$w"; done | tr '\n' ' ')"
grep -q "first start: making default source noises" "$start_log" || fail "launcher said: $(cat "$start_log" "$start_err")"
[ "$(grep -c . "$start_log")" -eq 1 ] || fail "the launcher's progress is not one line: $(cat "$start_log")"
for f in Pink.wav White.wav Other.wav; do
  [ -f "$folder/$f" ] || fail "no $f in $folder"
  [ "$(stat -c %U "$folder/$f")" = "$user" ] || fail "$folder/$f does not belong to $user"
done
say "first start: one window, sources made in $folder"

# The 1 kHz band, then Play: the band-filter job runs and the play dialog opens.
click_unit "$main" 271 159 75 38 32 14
click_unit "$main" 271 159 179 129 86 24
wait_for 120 test -f "$folder/Data/Pink_Band5.wav" || fail "no cache file $folder/Data/Pink_Band5.wav"
wait_for 30 shown '^再生中$' || fail "no play dialog"
play=$(xdotool search --onlyvisible --name '^再生中$' | head -n 1)
count=$(windows | wc -l)
[ "$count" -eq 2 ] || fail "$count windows while playing (a message box?)"
say "Play of the 1 kHz band wrote $folder/Data/Pink_Band5.wav"
click_unit "$play" 123 46 7 7 109 32
wait_for 10 eval "! shown '^再生中\$'" || fail "the play dialog stays"

# Closing as a window manager does: WM_DELETE_WINDOW to the main window.
python3 - "$main" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Ev(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_char * 192)]
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("cannot open the display")
w = int(sys.argv[1])
e = Ev(type=33, send_event=1, display=d, window=w, format=32)
e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
if not x.XSendEvent(d, w, 0, 0, ctypes.byref(e)):
    sys.exit("XSendEvent failed")
x.XFlush(d)
x.XCloseDisplay(d)
PY
wait_for 15 sh -c "! kill -0 $app_pid 2>/dev/null" || fail "the window did not close"
wait "$app_pid" || fail "the launcher ended with $?"
app_pid=""
[ "$(stat -c %s "$folder/Tessivandrel.dat")" -eq 96 ] || fail "no 96-byte settings file in $folder"
say "closing saved $folder/Tessivandrel.dat (96 bytes)"

# The command line serves the window's file from the same cache.
cache_before=$(md5sum < "$folder/Data/Pink_Band5.wav")
cli_out=$(as_user tess-cli generate --band 1k 2>&1) || fail "tess-cli generate: $cli_out"
echo "$cli_out" | grep -q "from the cache" || fail "tess-cli did not use the cache: $cli_out"
echo "$cli_out" | grep -qx "$folder/Data/Pink_Band5.wav" || fail "tess-cli names another file: $cli_out"
[ "$(md5sum < "$folder/Data/Pink_Band5.wav")" = "$cache_before" ] || fail "tess-cli changed the cache file"
say "tess-cli generate served $folder/Data/Pink_Band5.wav from the cache"

# Nothing the user ran wrote under /usr.
written=$(find /usr -xdev -newer "$stamp" -user "$user" 2>/dev/null | head -n 5)
[ -z "$written" ] || fail "$user wrote under /usr: $written"
[ -z "$(find /usr/lib/tessivandrel -newer "$stamp" 2>/dev/null)" ] || fail "the program folder under /usr changed"

listing=$(cd "$folder" && find . | sort | md5sum)
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tessivandrel >/dev/null || fail "apt-get remove"
[ ! -e /usr/bin/tessivandrel ] || fail "/usr/bin/tessivandrel is still there after removal"
[ "$(cd "$folder" && find . | sort | md5sum)" = "$listing" ] || fail "removing the package changed $folder"
[ "$(md5sum < "$folder/Data/Pink_Band5.wav")" = "$cache_before" ] || fail "removing the package changed the cache"
say "removed; $folder is untouched"
say "passed"
