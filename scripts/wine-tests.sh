#!/usr/bin/env bash
# Builds Morvane for Windows (MinGW-w64) and tests it under Wine:
#  - the test programs of the core, and the window tests (offscreen) when the static Qt for
#    Windows is there (scripts/windows-qt);
#  - the Windows serial driver against the simulated chip: morvane-chipsim on a
#    pseudo-terminal, linked into Wine as COM5;
#  - morvane-cli.exe end to end (simulated chip, and morvane-chipsim through COM5), also from a
#    folder and with files whose names are not ASCII;
#  - morvane.exe under Xvfb with AUTO pressed, its screenshot and status text checked;
#  - the portable zip, whose window keeps its settings beside itself;
#  - the installer, silently: the installed programs, the file types it registers (another
#    program's default kept), the program folder in the user's PATH, the installed window's
#    settings in %APPDATA%\Morvane and none beside it; and after the uninstaller none of that.
#   scripts/wine-tests.sh [native build folder [cross build folder]]
# The native build folder (default: build) provides morvane-chipsim; MORVANE_CHIPSIM may name the
# program instead. The cross build goes into build-mingw unless named (or MORVANE_MINGW_BUILD).
# The static Qt is built here only when it is missing and the machine has 8 cores or more (it
# takes about an hour on two); otherwise the window's steps are skipped with one line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$root/build}
cross=${2:-${MORVANE_MINGW_BUILD:-$root/build-mingw}}
native=$(realpath -m "$native")
cross=$(realpath -m "$cross")
com=5
start=$(date +%s)
# Wine turns arguments and file names into Windows texts by the locale: UTF-8, whatever CI has.
export LC_ALL=C.UTF-8

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || command -v x86_64-w64-mingw32-g++ \
  >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null && command -v wineserver >/dev/null || missing+=(wine wine64)
[[ -f /usr/src/googletest/CMakeLists.txt ]] || missing+=(googletest)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Für die Windows-Tests fehlen Pakete: apt-get install ${missing[*]}" >&2
  exit 1
fi

qt=""
if qt=$("$root/scripts/windows-qt" --check); then
  :
elif [[ $(nproc) -ge 8 ]]; then
  qt=$("$root/scripts/windows-qt" | tail -n 1)
else
  echo "Fenster unter Wine übersprungen: kein Qt für Windows im Cache und nur $(nproc) Kerne" \
    "(scripts/windows-qt baut es einmal, etwa eine Stunde auf zwei Kernen)"
fi

logs=$cross/wine-logs
rm -rf "$logs"
mkdir -p "$logs"
failed=()

echo "== Windows-Build (MinGW-w64) in $cross"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DMORVANE_BUILD_GUI=OFF)
if [[ -n $qt ]]; then
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake"
             -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
             -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
             -DMORVANE_BUILD_GUI=ON)
fi
# A folder configured with the other tool chain is configured anew.
if [[ -f $cross/CMakeCache.txt ]] &&
   ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=${toolchain[0]#*=}" "$cross/CMakeCache.txt" &&
   ! grep -qxF "CMAKE_TOOLCHAIN_FILE:UNINITIALIZED=${toolchain[0]#*=}" "$cross/CMakeCache.txt"; then
  rm -rf "$cross/CMakeCache.txt" "$cross/CMakeFiles"
fi
rm -rf "$cross/cross-tests"  # rewritten by the configuration: only tests that still exist
cmake -S "$root" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE= "${toolchain[@]}" \
  -DMORVANE_BUILD_BENCH=OFF >"$logs/configure.txt" 2>&1 || {
  cat "$logs/configure.txt"
  exit 1
}
targets=(morvane_cross_tests com_link_check morvane-cli)
[[ -n $qt ]] && targets+=(morvane)
# -k 0: one broken test program must not hide the results of the others.
if ! cmake --build "$cross" -j "$(nproc)" --target "${targets[@]}" -- -k 0 \
  >"$logs/build.txt" 2>&1; then
  grep -E -A3 '^FAILED|error:' "$logs/build.txt" | head -n 60 || true
  failed+=("Build")
fi

export WINEPREFIX=$cross/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko installer dialogs
export GTEST_BRIEF=1

# Wine's output goes to a file: a pipe would stay open as long as Wine's helper processes live.
run_wine() {  # name, program, arguments...
  local name=$1
  shift
  local rc=0
  timeout 300 wine "$@" >"$logs/$name.txt" 2>&1 || rc=$?
  grep -v -e '^it looks like wine32 is missing' -e '^multiarch needs' -e '^execute "dpkg' \
    -e '^apt-get install wine32' -e 'rundll32.exe' -e 'has been updated' \
    -e 'created the configuration directory' -e 'Read access denied for device' "$logs/$name.txt" || true
  return "$rc"
}

# A step that runs a program under Wine and looks for a text in what it printed.
expect_wine() {  # name, expected text, program, arguments...
  local name=$1 expected=$2
  shift 2
  echo "== $name (Wine)"
  if ! run_wine "$name" "$@" >/dev/null; then
    tail -n 5 "$logs/$name.txt"
    failed+=("$name")
  elif ! grep -qF -- "$expected" "$logs/$name.txt"; then
    echo "erwartet: $expected"
    tail -n 5 "$logs/$name.txt"
    failed+=("$name")
  else
    grep -F -- "$expected" "$logs/$name.txt" | tail -n 1
  fi
}

for list in "$cross"/cross-tests/*.txt; do
  [[ -e $list ]] || continue
  name=$(basename "$list" .txt)
  filter=()
  # Wine gives the machine's own serial ports COM numbers (/dev/ttyS0 as COM1), so a scan finds
  # more than the test's ports there.
  [[ $name == morvane_ui_tests ]] && filter=(--gtest_filter=-PortListTest.AScanListsThePortsThatOpen)
  exe=$(head -n 1 "$list")
  echo "== $name (Wine)"
  if [[ ! -f $exe ]]; then
    echo "nicht gebaut"
    failed+=("$name")
  elif ! run_wine "$name" "$exe" "${filter[@]}"; then
    failed+=("$name")
  fi
done

cli=$cross/bin/morvane-cli.exe
work=$cross/wine-work
rm -rf "$work"
mkdir -p "$work"
cp "$root/data/sample.hex" "$work/"
cp "$cross/bin/targets.cfi" "$work/"
cd "$work"

expect_wine cli_sim_auto "verifiziert bis \$000014BF" "$cli" --device sim auto sample.hex
# A GCC build's ELF and S-record files at flash addresses, where the compiler built the sample.
# The file's own bytes are written and compared in every mode, the 16 bytes of 0xFF that end its
# constants too.
for form in elf srec; do
  sample=$cross/tests/firmware/image.$form
  [[ -f $sample ]] || continue
  cp "$sample" "$work/"
  expect_wine "cli_sim_auto_$form" "verifiziert bis \$0000303F" "$cli" --device sim auto \
    "image.$form"
done

# A folder and files named outside ASCII, as for a user "Jürgen" who starts it from Downloads.
umlauts=$work/Prüfstand
mkdir -p "$umlauts"
cp "$cli" "$cross/bin/targets.cfi" "$umlauts/"
cp "$root/data/sample.hex" "$umlauts/Lüfter.hex"
expect_wine cli_umlaut_auto "verifiziert bis \$000014BF" "$umlauts/morvane-cli.exe" \
  --device sim auto "$umlauts/Lüfter.hex"
expect_wine cli_umlaut_read "gelesen bis \$000003FF" "$umlauts/morvane-cli.exe" --device sim read \
  "$umlauts/Auslese-Größe.bin" --until 3FF
if [[ $(stat -c %s "$umlauts/Auslese-Größe.bin" 2>/dev/null || echo 0) -ne 1024 ]]; then
  echo "Auslese-Größe.bin fehlt oder hat nicht 1024 Bytes"
  failed+=("cli_umlaut_read")
fi

echo "== Windows-Treiber gegen morvane-chipsim (COM$com)"
chipsim=${MORVANE_CHIPSIM:-$native/bin/morvane-chipsim}
if [[ -z ${MORVANE_CHIPSIM:-} && ! -x $chipsim ]]; then
  if [[ ! -f $native/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DMORVANE_BUILD_GUI=OFF -DMORVANE_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$native" --target morvane-chipsim >/dev/null
fi
sim_pid=""
start_chipsim() {  # arguments for morvane-chipsim
  stop_chipsim
  local sim_out=$logs/chipsim.out
  # Wine's SetCommState drops the parity on a pty: the chip frames its bytes without one.
  "$chipsim" --no-parity "$@" >"$sim_out" 2>"$logs/chipsim.err" &
  sim_pid=$!
  local pty=""
  for _ in $(seq 100); do
    pty=$(head -n 1 "$sim_out" 2>/dev/null || true)
    [[ -n $pty ]] && break
    sleep 0.05
  done
  if [[ -z $pty ]]; then
    echo "morvane-chipsim nennt kein Gerät"
    cat "$logs/chipsim.err"
    return 1
  fi
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
}
stop_chipsim() {
  if [[ -n $sim_pid ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
  rm -f "$WINEPREFIX/dosdevices/com$com"
}
trap stop_chipsim EXIT

# Each step gets a chip on a fresh pty: once a run has set even parity on a pty, Wine's
# SetCommState refuses the next one's settings (ERROR_INVALID_PARAMETER), which a real port
# does not.
if start_chipsim; then
  run_wine com_link_check "$cross/bin/com_link_check.exe" "$com" || failed+=("com_link_check")
else
  failed+=("com_link_check")
fi
if start_chipsim; then
  expect_wine cli_com_identify "Chip ID" "$cli" --device "COM$com" identify
else
  failed+=("cli_com_identify")
fi
# The same port in the device form of the system; --device once opened COM1 instead.
if start_chipsim; then
  expect_wine cli_com_device_form "Chip ID" "$cli" --device "\\\\.\\COM$com" identify
else
  failed+=("cli_com_device_form")
fi
head -c 65536 /dev/urandom >"$work/random64k.bin"
if start_chipsim --baud 115200; then
  expect_wine cli_com_auto_64k "verifiziert bis \$0000FFFF" "$cli" --device "COM$com" \
    --baud 115200 auto random64k.bin
else
  failed+=("cli_com_auto_64k")
fi
stop_chipsim

# The data of a registry value ("" names the key's default value); fails when there is none.
reg_data() {  # key, value name
  local out=$logs/reg-query.txt
  local args=(/v "$2")
  [[ -z $2 ]] && args=(/ve)
  wine reg query "$1" "${args[@]}" >"$out" 2>&1 || return 1
  tr -d '\r' <"$out" | grep -a -m1 -E '^ {4}.* {4}REG_[A-Z_]+( {4}|$)' |
    sed -E 's/^ {4}.* {4}REG_[A-Z_]+( {4})?//'
}
expect_reg() {  # step, key, value name, expected data
  local got
  if ! got=$(reg_data "$2" "$3"); then
    echo "$2 [$3] fehlt"
    failed+=("$1")
  elif [[ $got != "$4" ]]; then
    echo "$2 [$3] ist \"$got\", erwartet \"$4\""
    failed+=("$1")
  fi
}
# The key's default value as regedit exports it (UTF-16): reg query prints the console's code
# page, which a text outside ASCII does not survive.
expect_reg_default_text() {  # step, key, expected data
  local file=$logs/reg-export.reg
  rm -f "$file"
  if ! wine reg export "$2" "$(winepath -w "$file")" /y >/dev/null 2>&1 ||
     ! iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | grep -qxF "@=\"$3\""; then
    echo "$2 [] ist nicht \"$3\""
    failed+=("$1")
  fi
}
expect_no_reg() {  # step, key, value name
  if got=$(reg_data "$2" "$3"); then
    echo "$2 [$3] ist noch da (\"$got\")"
    failed+=("$1")
  fi
}
# The window in folder dir, closed by its screenshot hook after start, so that it writes its
# settings; under Xvfb with a Wine server of its own (one started without a display would keep
# the window's process from ending).
run_window() {  # step, folder
  # A Windows name: from a folder on drive C: a Unix path would name C:\work\...
  local shot rc=0
  shot=$(winepath -w "$logs/$1.png" 2>/dev/null)
  wineserver -k 2>/dev/null || true
  (cd "$2" && MORVANE_SCREENSHOT="$shot" timeout 120 xvfb-run -a \
    -s "-screen 0 1024x768x24" wine ./morvane.exe >"$logs/$1.txt" 2>&1) || rc=$?
  wineserver -k 2>/dev/null || true
  if [[ $rc -ne 0 || ! -s $logs/$1.png ]]; then
    echo "$1: Exit-Code $rc, kein Bild"
    tail -n 5 "$logs/$1.txt"
    failed+=("$1")
  fi
}

if [[ -n $qt ]]; then
  echo "== morvane.exe unter Xvfb, AUTO gegen den simulierten Chip"
  gui=$work/Fenster-Prüfung
  mkdir -p "$gui"
  cp "$cross/bin/morvane.exe" "$cross/bin/targets.cfi" "$root/data/sample.hex" "$gui/"
  shot=$logs/screenshot-windows.png
  # A Wine server started without a display (by the steps above) would keep the window's
  # process from ending; the window gets a server of its own under Xvfb.
  wineserver -k 2>/dev/null || true
  gui_rc=0
  (cd "$gui" && MORVANE_COM1=sim MORVANE_AUTORUN=AutoButton MORVANE_SCREENSHOT="$shot" \
    timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" wine ./morvane.exe sample.hex \
    >"$logs/gui.txt" 2>&1) || gui_rc=$?
  if [[ $gui_rc -eq 0 && -s $shot ]] && grep -q "verifiziert bis \$000014BF" "$shot.txt" &&
     grep -q "^HEX     sample.hex" "$gui/default.cfp"; then
    cat "$shot.txt"
    if [[ -n ${MORVANE_WINDOWS_SCREENSHOT:-} ]]; then cp "$shot" "$MORVANE_WINDOWS_SCREENSHOT"; fi
  else
    echo "Exit-Code $gui_rc; Bild, Statustext und default.cfp (mit HEX sample.hex) erwartet"
    cat "$shot.txt" 2>/dev/null || tail -n 5 "$logs/gui.txt"
    failed+=("morvane.exe")
  fi
  wineserver -k 2>/dev/null || true

  if command -v makensis >/dev/null; then
    echo "== Installer still unter Wine (/S)"
    dist=$cross/dist
    if MORVANE_WINDOWS_BUILD=$cross-release "$root/scripts/windows-build" "$dist" \
      >"$logs/windows-build.txt" 2>&1; then
      echo "== portables Zip"
      rm -rf "$work/portabel"
      mkdir -p "$work/portabel"
      unzip -q "$dist"/morvane-*-windows-x64.zip -d "$work/portabel"
      portable=$(ls -d "$work"/portabel/Morvane-*)
      for f in morvane.exe morvane-cli.exe targets.cfi sample.hex LIESMICH.txt LIZENZ.txt; do
        [[ -f $portable/$f ]] || { echo "$f fehlt im Zip"; failed+=("zip"); }
      done
      expect_wine zip_cli_auto "verifiziert bis \$000014BF" "$portable/morvane-cli.exe" \
        --device sim auto "$portable/sample.hex"
      echo "== portables Fenster: Einstellungen neben dem Programm"
      run_window zip_window "$portable"
      [[ -f $portable/default.cfp ]] || { echo "default.cfp fehlt neben dem portablen Programm"; failed+=("zip_window"); }

      setup=$(ls "$dist"/morvane-*-setup.exe)
      installed="$WINEPREFIX/drive_c/Program Files/Morvane"
      classes='HKLM\Software\Classes'
      rm -rf "$installed"
      # What the installer meets: another program as the default for .hex, the user's own PATH.
      # Both are as they were after the uninstaller.
      run_wine reg_before reg add "$classes\\.hex" /ve /d Editor.hex /f >/dev/null ||
        failed+=("reg_before")
      run_wine reg_before reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ \
        /d 'C:\Werkzeuge' /f >/dev/null || failed+=("reg_before")
      run_wine installer "$setup" /S || failed+=("installer")
      wineserver -w
      if [[ -f $installed/morvane.exe && -f $installed/morvane-cli.exe &&
            -f $installed/uninstall.exe && -f $installed/installed ]]; then
        expect_wine installed_version "1.04" "$installed/morvane-cli.exe" --version
        expect_wine installed_chips "STM32F10x" "$installed/morvane-cli.exe" chips
        expect_wine installed_sample "verifiziert bis \$000014BF" "$installed/morvane-cli.exe" \
          --device sim auto "$installed/sample.hex"

        echo "== Dateitypen und PATH nach der Installation"
        open_command='"C:\Program Files\Morvane\morvane.exe" "%1"'
        expect_reg types "$classes\\.cfp\\OpenWithProgids" Morvane.Konfiguration ""
        for ext in hex s19 srec; do
          expect_reg types "$classes\\.$ext\\OpenWithProgids" Morvane.Firmware ""
        done
        for ext in cfp hex s19 srec; do
          expect_reg types "$classes\\Applications\\morvane.exe\\SupportedTypes" ".$ext" ""
        done
        expect_reg types "$classes\\.cfp" "" Morvane.Konfiguration
        expect_reg types "$classes\\.hex" "" Editor.hex
        for progid in Morvane.Konfiguration Morvane.Firmware Applications\\morvane.exe; do
          expect_reg types "$classes\\$progid\\shell\\open\\command" "" "$open_command"
          expect_reg_default_text types "$classes\\$progid\\shell\\open" "Öffnen mit Morvane"
        done
        expect_reg path 'HKCU\Environment' Path 'C:\Werkzeuge;C:\Program Files\Morvane'
        # A new process takes the user's PATH from the registry, as after a new login.
        expect_wine path_cli "morvane-cli 1.04" cmd /c morvane-cli --version

        echo "== installiertes Fenster: Einstellungen in %APPDATA%\Morvane"
        run_wine appdata cmd /c echo %APPDATA% >/dev/null || failed+=("appdata")
        appdata=$(winepath -u "$(tr -d '\r' <"$logs/appdata.txt" | tail -n 1)" 2>/dev/null)
        rm -rf "$appdata/Morvane"
        run_window installed_window "$installed"
        [[ -f $appdata/Morvane/default.cfp ]] ||
          { echo "default.cfp fehlt in $appdata/Morvane"; failed+=("installed_window"); }
        [[ ! -e $installed/default.cfp ]] ||
          { echo "default.cfp neben dem installierten Programm"; failed+=("installed_window"); }

        run_wine uninstaller "$installed/uninstall.exe" /S || failed+=("uninstaller")
        wineserver -w
        sleep 1
        echo "== nach der Deinstallation"
        [[ ! -e $installed ]] || { echo "Deinstallation ließ $(ls "$installed")"; failed+=("uninstaller"); }
        expect_no_reg types_removed "$classes\\.cfp\\OpenWithProgids" Morvane.Konfiguration
        expect_no_reg types_removed "$classes\\.cfp" ""
        for ext in hex s19 srec; do
          expect_no_reg types_removed "$classes\\.$ext\\OpenWithProgids" Morvane.Firmware
        done
        expect_reg types_removed "$classes\\.hex" "" Editor.hex
        for progid in Morvane.Konfiguration Morvane.Firmware Applications\\morvane.exe; do
          expect_no_reg types_removed "$classes\\$progid\\shell\\open\\command" ""
        done
        expect_reg path_removed 'HKCU\Environment' Path 'C:\Werkzeuge'
        # The users' settings are theirs and stay.
        [[ -f $appdata/Morvane/default.cfp ]] ||
          { echo "die Einstellungen des Benutzers sind fort"; failed+=("uninstaller"); }
      else
        echo "Installation unvollständig"
        ls -la "$installed" 2>/dev/null || true
        failed+=("installer")
      fi
    else
      tail -n 20 "$logs/windows-build.txt"
      failed+=("windows-build")
    fi
  fi
fi
cd "$root"
wineserver -w

echo "== Windows-Tests nach $(($(date +%s) - start)) s"
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Fehlgeschlagen: ${failed[*]}"
  exit 1
fi
echo "alle bestanden"
