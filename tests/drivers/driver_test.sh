#!/usr/bin/env bash
# verup-cli through the kernel's own serial drivers: Debian's kernel under QEMU (TCG, no KVM
# needed) with a busybox initramfs holding this build's verup-cli, a 16550A UART (8250 driver) and
# an FTDI USB converter (ftdi_sio) whose far end is verup-sim on this machine, relayed by socat.
# The converter is pulled out and put back through QEMU's monitor. Each guest boots once and runs
# its cases one after the other; the three guests run side by side.
#
# Usage: tests/drivers/driver_test.sh BUILD_DIR
# Exit 0: every case passed; 1: a case failed; 77: QEMU cannot run here (said why).
#
# What it asserts: exit codes, what the simulator received (its report, the body and the settings
# lines it stored), and what the terminal said. QEMU's UART and FTDI models do not pace bytes at
# the line rate, so no time here says anything of a real line; the limits are generous, except the
# one the unplug case is about (the update ends within 10 s of the converter going).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cache=${VERUP_DRIVERS_CACHE:-/var/tmp/verup-drivers}
work="$build/drivers-test"
unplug_tries=${VERUP_UNPLUG_TRIES:-10}
unplug_limit_s=10

skip() {
  echo "driver test skipped: $*"
  exit 77
}

prepare() {
  [ "$(uname -m)" = x86_64 ] || skip "QEMU's x86-64 guest needs an x86-64 machine here"
  for tool in qemu-system-x86_64 socat busybox apt-get dpkg-deb; do
    command -v "$tool" >/dev/null ||
      skip "$tool is missing (scripts/deps.sh test installs qemu-system-x86, busybox-static, socat)"
  done
  for tool in verup-cli:src/cli verup-sim:sim verup-mkimage:sim; do
    [ -x "$build/${tool#*:}/${tool%%:*}" ] || { echo "no ${tool%%:*} in $build" >&2; exit 1; }
  done
  cli="$build/src/cli/verup-cli"
  sim_tool="$build/sim/verup-sim"
  mkimage="$build/sim/verup-mkimage"

  # ---- Debian's kernel, unpacked once into the cache ----
  kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null |
                   awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  if [ -z "$kernel_package" ]; then
    apt-get update -q >/dev/null || true
    kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null |
                     awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  fi
  [ -n "$kernel_package" ] || skip "Debian's archive does not name a linux-image-amd64 kernel here"
  kernel_root="$cache/$kernel_package"
  if [ ! -e "$kernel_root/.unpacked" ]; then
    mkdir -p "$cache/deb"
    # apt-get download checks the package against the archive's signed index.
    (cd "$cache/deb" && apt-get download -q "$kernel_package" >/dev/null 2>&1) ||
      { echo "cannot download $kernel_package from Debian's archive" >&2; exit 1; }
    rm -rf "$kernel_root"
    mkdir -p "$kernel_root"
    dpkg-deb -x "$cache/deb/${kernel_package}_"*.deb "$kernel_root"
    rm -f "$cache/deb/${kernel_package}_"*.deb
    touch "$kernel_root/.unpacked"
  fi
  vmlinuz=$(ls "$kernel_root"/boot/vmlinuz-*)
  modules=$(ls -d "$kernel_root"/lib/modules/*/kernel/drivers/usb)

  # ---- The initramfs: busybox, this build's verup-cli and its libraries, the USB modules ----
  rm -rf "$work"
  mkdir -p "$work/root/bin" "$work/root/modules" "$work/root/proc" "$work/root/sys" \
           "$work/root/dev" "$work/root/run"
  busybox_path=$(command -v busybox)
  ldd "$busybox_path" >/dev/null 2>&1 && skip "busybox here is not the static one (busybox-static)"
  cp "$busybox_path" "$work/root/bin/busybox"
  for applet in $(busybox --list); do
    [ "$applet" = busybox ] || ln -sf busybox "$work/root/bin/$applet"
  done
  cp "$cli" "$work/root/bin/verup-cli"
  # The libraries and the loader at the paths ldd names.
  for lib in $(ldd "$cli" | grep -o '/[^ ]*'); do
    mkdir -p "$work/root$(dirname "$lib")"
    cp -L "$lib" "$work/root$lib"
  done
  for module in common/usb-common core/usbcore host/xhci-hcd host/xhci-pci serial/usbserial \
                serial/ftdi_sio; do
    cp "$modules/$module.ko" "$work/root/modules/"
  done
  # ---- The images, in the initramfs: a short body for whole updates, a long one to be cut ----
  mkdir -p "$work/root/images/long"
  "$mkimage" --body-size 60000 -o "$work/root/images/KX550V201.BIN" >/dev/null
  "$mkimage" --body-size 1000000 --seed 2 -o "$work/root/images/long/KX550V201.BIN" >/dev/null

  cp "$here/guest_init.sh" "$work/root/init"
  chmod +x "$work/root/init"
  (cd "$work/root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1 >"$work/base.cpio.gz")
}

# ---- One guest: QEMU, its monitor, and for each line a simulator behind socat ----
# guest_start NAME CASE_SCRIPT [QEMU ARGS...]: boots in the background; $work/NAME/ holds its files.
guest_start() {
  local name=$1 case_script=$2
  shift 2
  local dir="$work/$name"
  mkdir -p "$dir/case"
  cp "$case_script" "$dir/case/case.sh"
  (cd "$dir/case" && echo case.sh | busybox cpio -o -H newc 2>/dev/null | gzip -1 >"$dir/case.cpio.gz")
  cat "$work/base.cpio.gz" "$dir/case.cpio.gz" >"$dir/initrd"
  : >"$dir/console.txt"
  qemu-system-x86_64 -nodefaults -no-user-config -display none -no-reboot \
    -machine pc -accel tcg -cpu max -smp 1 -m 256M \
    -kernel "$vmlinuz" -initrd "$dir/initrd" \
    -append "console=ttyS0 quiet panic=-1 no_timer_check 8250.nr_uarts=3" \
    -serial "file:$dir/console.txt" \
    -monitor "unix:$dir/monitor.sock,server=on,wait=off" \
    "$@" >"$dir/qemu.log" 2>&1 &
  echo $! >"$dir/qemu.pid"
}

# monitor NAME COMMAND: one command to the guest's QEMU monitor.
monitor() {
  printf '%s\n' "$2" | socat -t 2 - "UNIX-CONNECT:$work/$1/monitor.sock" >>"$work/$1/monitor.log" 2>&1
}

# line_start NAME LINE [SIM ARGS...]: a simulator and its relay to the socket that QEMU's chardev
# for LINE connects to; the simulator's report, body and lines in $work/NAME/LINE.*.
line_start() {
  local name=$1 line=$2
  shift 2
  local dir="$work/$name"
  mkdir -p "$dir"
  line_stop "$name" "$line"
  rm -f "$dir/$line".{report,body,lines,sim.log,pty}
  "$sim_tool" --verbose --report "$dir/$line.report" --body-out "$dir/$line.body" \
    --lines-out "$dir/$line.lines" "$@" >"$dir/$line.pty" 2>"$dir/$line.sim.log" &
  echo $! >"$dir/$line.sim.pid"
  local i
  for i in $(seq 100); do [ -s "$dir/$line.pty" ] && break; sleep 0.05; done
  local pty
  pty=$(head -n1 "$dir/$line.pty")
  rm -f "$dir/$line.sock"
  socat "UNIX-LISTEN:$dir/$line.sock" "FILE:$pty,rawer" 2>"$dir/$line.socat.log" &
  echo $! >"$dir/$line.socat.pid"
  for i in $(seq 100); do [ -S "$dir/$line.sock" ] && break; sleep 0.05; done
}

line_stop() {
  local dir="$work/$1" pid
  for process in sim socat; do
    if [ -f "$dir/$2.$process.pid" ]; then
      pid=$(cat "$dir/$2.$process.pid")
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      rm -f "$dir/$2.$process.pid"
    fi
  done
}

# line_done NAME LINE RUN: the line's simulator stopped (it writes its report then), and what it
# received kept as RUN.report and RUN.body.
line_done() {
  line_stop "$1" "$2"
  cp "$work/$1/$2.report" "$work/$1/$3.report" 2>/dev/null || : >"$work/$1/$3.report"
  cp "$work/$1/$2.body" "$work/$1/$3.body" 2>/dev/null || : >"$work/$1/$3.body"
}

# wait_text FILE TEXT SECONDS: until FILE holds TEXT (a fixed string).
wait_text() {
  local i
  for i in $(seq $(($3 * 20))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

now_s() { date +%s.%N; }

# go NAME: the host is ready for what the guest waits for.
go() {
  printf 'go\n' | socat -u - "UNIX-CONNECT:$work/$1/control.sock"
}

# ---- Checks, each a line in the guest's results ----
# check NAME WHAT COMMAND...: one result line for the case.
check() {
  local name=$1 what=$2
  shift 2
  if "$@"; then
    echo "ok: $what" >>"$work/$name/results"
  else
    echo "FAILED: $what" >>"$work/$name/results"
  fi
}
# The guest's console without the CR that the terminal puts before each line end.
console() { tr -d '\r' <"$work/$1/console.txt"; }
# The terminal's words and the log of run RUN in guest NAME.
said() { console "$1" | grep -F "|$2| " | cut -c $((${#2} + 4))-; }
logged() { console "$1" | grep -F "|$2.log| " | cut -c $((${#2} + 8))-; }
# Matches read their whole input (no -q): under pipefail an early exit would fail the pipe.
says() { said "$1" "$2" | grep -F -- "$3" >/dev/null; }
console_has() { console "$1" | grep -xF -- "$2" >/dev/null; }
logs_either() { logs "$1" "$2" "$3" || logs "$1" "$2" "$4"; }
logs() { logged "$1" "$2" | grep -F -- "$3" >/dev/null; }
exit_code() { console "$1" | sed -n "s/^@@ end $2 rc=\([0-9]*\) .*/\1/p"; }
reported() { grep -qxF -- "$3" "$work/$1/$2.report"; }
# Every setting that run FROM stored is stored after run RUN.
stored_again() {
  grep '^stored: ' "$work/$1/$3.report" | while read -r stored; do
    grep -qxF -- "$stored" "$work/$1/$2.report" || return 1
  done
}
# The body the simulator received is the image's body (the bytes after its 24-byte header).
body_intact() { cmp -s "$work/$1/$2.body" <(tail -c +25 "$work/root/images/$3"); }

# at_most A B: both are numbers and A <= B.
at_most() { [ -n "$1" ] && [ -n "$2" ] && [ "$1" -le "$2" ]; }

# A whole update that ended well: exit 0, the simulator took the whole body and stored the
# settings that were captured before, and the terminal said so.
check_completed() {
  local name=$1 run=$2 image=$3 size=$4
  check "$name" "$run: exit code 0" [ "$(exit_code "$name" "$run")" = 0 ]
  check "$name" "$run: the body arrived whole" body_intact "$name" "$run" "$image"
  check "$name" "$run: the simulator runs the new firmware" reported "$name" "$run" "firmware: new"
  check "$name" "$run: $size body bytes" reported "$name" "$run" "body-bytes: $size"
  check "$name" "$run: the settings stored again" reported "$name" "$run" "stored-settings: 12"
  check "$name" "$run: the terminal says it is done" says "$name" "$run" "本機のバージョンアップが完了しました。"
}

# ---- The guests ----
write_cases() {
  mkdir -p "$work/cases"
  cat >"$work/cases/uart.sh" <<'CASE'
for speed in 115200 38400; do
  wait_host "uart$speed"
  run_cli "uart$speed" --yes -p /dev/ttyS1 -b "$speed" /images/KX550V201.BIN
done
wait_host check
run_cli check --check -p /dev/ttyS1 /images/KX550V201.BIN
wait_host restore
run_cli restore -p /dev/ttyS1 --restore-settings "$(ls "$XDG_STATE_HOME"/verup/settings-*.txt | head -n1)"
CASE
  cat >"$work/cases/usb.sh" <<'CASE'
wait_for 1 /dev/ttyUSB0 30 || say "no /dev/ttyUSB0"
wait_host list
verup-cli --list-ports | sed 's/^/|list| /'
wait_host usb115200
# No --port: the only USB port is taken.
run_cli usb115200 --yes /images/KX550V201.BIN
wait_host usb38400
run_cli usb38400 --yes -p /dev/ttyUSB0 -b 38400 /images/KX550V201.BIN
CASE
  cat >"$work/cases/unplug.sh" <<CASE
try=1
while [ "\$try" -le $unplug_tries ]; do
  wait_host "unplug\$try"
  wait_for 1 /dev/ttyUSB0 30 || say "no /dev/ttyUSB0"
  rm -rf "\$XDG_STATE_HOME/verup"
  run_cli "unplug\$try" --yes -p /dev/ttyUSB0 /images/long/KX550V201.BIN
  say "copies unplug\$try \$(ls "\$XDG_STATE_HOME"/verup/settings-*.txt 2>/dev/null | wc -l)"
  try=\$((try + 1))
done
for port in same other; do
  wait_host "\$port"
  wait_for 1 /dev/ttyUSB0 30 || say "no /dev/ttyUSB0"
  run_cli "\$port" --yes -p /dev/ttyUSB0 /images/KX550V201.BIN
done
CASE
}

# QEMU's arguments for a guest whose UART and USB converter lead to the sockets NAME/uart.sock
# and NAME/usb.sock; "-" leaves the UART or the converter out.
machine_args() {
  local dir="$work/$1" uart=$2 usb=$3
  if [ "$uart" = - ]; then
    echo "-serial null"
  else
    echo "-chardev socket,id=uart,path=$dir/uart.sock,reconnect=1 -serial chardev:uart"
  fi
  echo "-chardev socket,id=control,path=$dir/control.sock,server=on,wait=off"
  echo "-serial chardev:control -device qemu-xhci,id=xhci"
  if [ "$usb" != - ]; then
    echo "-chardev socket,id=usb,path=$dir/usb.sock,reconnect=1"
    echo "-device usb-serial,id=converter,chardev=usb,bus=xhci.0,port=1,serial=VERUP0001"
  fi
}

# wait_mark NAME MARK SECONDS: until the guest's console has the line "@@ MARK".
wait_mark() {
  wait_text "$work/$1/console.txt" "@@ $2" "$3" || {
    echo "FAILED: no \"$2\" from guest $1 within $3 s" >>"$work/$1/results"
    return 1
  }
}

# Ends a guest's run: its lines stopped, QEMU gone.
guest_end() {
  local dir="$work/$1"
  wait_text "$dir/console.txt" "@@ over" "${2:-60}" ||
    echo "FAILED: guest $1 did not end" >>"$dir/results"
  for line in uart usb; do line_stop "$1" "$line"; done
  local pid
  pid=$(cat "$dir/qemu.pid")
  local i
  for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
}

run_uart_guest() {
  local name=uart
  line_start "$name" uart
  # shellcheck disable=SC2046
  guest_start "$name" "$work/cases/uart.sh" $(machine_args "$name" uart -)
  for speed in 115200 38400; do
    wait_mark "$name" "wait uart$speed" 60 || return
    line_start "$name" uart
    sleep 2  # QEMU reconnects to the new relay within a second
    go "$name"
    wait_mark "$name" "printed uart$speed" 180 || return
    line_done "$name" uart "uart$speed"
    check_completed "$name" "uart$speed" KX550V201.BIN 60000
  done
  wait_mark "$name" "wait check" 60 || return
  line_start "$name" uart
  sleep 2
  go "$name"
  wait_mark "$name" "printed check" 120 || return
  line_done "$name" uart check
  check "$name" "check: exit code 0" [ "$(exit_code "$name" check)" = 0 ]
  # The guest has no catalogs of verup-cli's own texts: they are English there (the session's
  # texts are Japanese in every language).
  check "$name" "check: the image fits" says "$name" check "This firmware file fits the adapter."
  check "$name" "check: the adapter's firmware untouched" reported "$name" check "firmware: old"
  wait_mark "$name" "wait restore" 60 || return
  line_start "$name" uart
  sleep 2
  go "$name"
  wait_mark "$name" "printed restore" 180 || return
  line_done "$name" uart restore
  check "$name" "restore: exit code 0" [ "$(exit_code "$name" restore)" = 0 ]
  check "$name" "restore: the settings kept by the first update stored again" \
    stored_again "$name" restore uart115200
  check "$name" "restore: the terminal says so" says "$name" restore "設定値を本機TAに書き戻しました。"
  guest_end "$name"
}

run_usb_guest() {
  local name=usb
  line_start "$name" usb
  # shellcheck disable=SC2046
  guest_start "$name" "$work/cases/usb.sh" $(machine_args "$name" - usb)
  wait_mark "$name" "wait list" 60 || return
  go "$name"
  wait_mark "$name" "wait usb115200" 60 || return
  check "$name" "list: the 8250 port as its UART" says "$name" list "/dev/ttyS1	-	16550A"
  check "$name" "list: the converter as its product" says "$name" list \
    "/dev/ttyUSB0	-	QEMU USB SERIAL"
  for speed in 115200 38400; do
    [ "$speed" = 115200 ] || wait_mark "$name" "wait usb$speed" 60 || return
    line_start "$name" usb
    sleep 2
    go "$name"
    wait_mark "$name" "printed usb$speed" 180 || return
    line_done "$name" usb "usb$speed"
    check_completed "$name" "usb$speed" KX550V201.BIN 60000
  done
  check "$name" "usb115200: the only USB port taken" says "$name" usb115200 "/dev/ttyUSB0"
  guest_end "$name"
}

# Pulls the converter out in the middle of the body, `unplug_tries` times: each update must end
# within unplug_limit_s, as failed, with the settings copy on disk and the loss said.
run_unplug_guest() {
  local name=unplug dir="$work/unplug"
  line_start "$name" usb
  # shellcheck disable=SC2046
  guest_start "$name" "$work/cases/unplug.sh" $(machine_args "$name" - usb)
  local try delays=(0.3 1.7 0.9 2.5 0.5 1.2 2.0 0.1 1.5 0.7)
  : >"$dir/unplug-times"
  for try in $(seq "$unplug_tries"); do
    local run="unplug$try"
    wait_mark "$name" "wait $run" 90 || return
    if [ "$try" -gt 1 ]; then
      line_start "$name" usb
      sleep 2
      monitor "$name" "device_add usb-serial,id=converter,chardev=usb,bus=xhci.0,port=1,serial=VERUP0001"
    fi
    go "$name"
    wait_text "$dir/usb.sim.log" "load header" 120 ||
      { echo "FAILED: $run: the body never began" >>"$dir/results"; return; }
    sleep "${delays[$(((try - 1) % ${#delays[@]}))]}"
    local pulled ended
    pulled=$(now_s)
    monitor "$name" "device_del converter"
    wait_mark "$name" "end $run " 90 || return
    ended=$(now_s)
    wait_mark "$name" "printed $run" 90 || return
    line_done "$name" usb "$run"
    local took
    took=$(echo "$ended - $pulled" | bc)
    echo "$run $took" >>"$dir/unplug-times"
    check "$name" "$run: ended ${took} s after the converter went (limit ${unplug_limit_s} s)" \
      [ "$(echo "$took < $unplug_limit_s" | bc)" = 1 ]
    check "$name" "$run: exit code 14 (update failed)" [ "$(exit_code "$name" "$run")" = 14 ]
    check "$name" "$run: the terminal says the update failed" says "$name" "$run" \
      "バージョンアップに失敗しました。"
    check "$name" "$run: the terminal says the device went" says "$name" "$run" \
      "通信中にポートの機器がなくなりました"
    # Said by whichever met the loss first: the port's watcher, or the write of the next block.
    check "$name" "$run: the log says the device went" logs_either "$name" "$run" "is gone" \
      "write to /dev/ttyUSB0 refused"
    wait_mark "$name" "copies $run " 30 || return
    check "$name" "$run: the settings copy is on disk" console_has "$name" "@@ copies $run 1"
    # What the terminal counts as sent has reached the simulator.
    local counted received
    counted=$(said "$name" "$run" | sed -n 's/.*  \([0-9]*\) \/ 1000000 bytes.*/\1/p' | tail -n1)
    received=$(sed -n 's/^body-bytes: //p' "$dir/$run.report")
    echo "$run counted ${counted:-?} received ${received:-?}" >>"$dir/unplug-times"
    check "$name" "$run: counted ${counted:-no} body bytes, all received (${received:-none})" \
      at_most "$counted" "$received"
  done

  # Pulled out after LOADCOMP, put back on the same port: the restart wait reopens it.
  # On another port with another serial number: every reopen is refused, and that is said.
  local port
  for port in same other; do
    wait_mark "$name" "wait $port" 90 || return
    line_start "$name" usb
    sleep 2
    monitor "$name" "device_add usb-serial,id=converter,chardev=usb,bus=xhci.0,port=1,serial=VERUP0001"
    go "$name"
    wait_text "$dir/usb.sim.log" "LOADCOMP" 180 ||
      { echo "FAILED: $port: no LOADCOMP" >>"$dir/results"; return; }
    sleep 1
    monitor "$name" "device_del converter"
    sleep 3
    if [ "$port" = same ]; then
      monitor "$name" "device_add usb-serial,id=converter,chardev=usb,bus=xhci.0,port=1,serial=VERUP0001"
    else
      monitor "$name" "device_add usb-serial,id=converter,chardev=usb,bus=xhci.0,port=2,serial=VERUP0002"
    fi
    wait_mark "$name" "printed $port" 180 || return
    line_done "$name" usb "$port"
    if [ "$port" = same ]; then
      check_completed "$name" same KX550V201.BIN 60000
    else
      check "$name" "other: exit code 15 (no restart seen)" [ "$(exit_code "$name" other)" = 15 ]
      check "$name" "other: the terminal says the restart was not seen" says "$name" other \
        "本器の再起動が確認できません"
      check "$name" "other: the terminal says why" says "$name" other \
        "ポートの先が別の機器に替わったため"
      check "$name" "other: the log names the other device" logs "$name" other "serial VERUP0002"
    fi
    monitor "$name" "device_del converter"
  done
  guest_end "$name"
}

# Whatever a guest left running: its simulators, relays and QEMU, by the ids kept for them, and
# only while that id is still one of ours (its command line names this run's folder).
stop_everything() {
  local pid_file pid
  for pid_file in "$work"/*/*.pid; do
    [ -f "$pid_file" ] || continue
    pid=$(cat "$pid_file")
    [ -r "/proc/$pid/cmdline" ] || continue
    { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF "$work/" && kill "$pid" 2>/dev/null
  done
  return 0
}

main() {
  prepare
  trap stop_everything EXIT
  write_cases
  local started
  started=$(now_s)
  run_uart_guest &
  local uart=$!
  run_usb_guest &
  local usb=$!
  run_unplug_guest &
  local unplug=$!
  wait "$uart" "$usb" "$unplug" || true
  stop_everything
  for name in uart usb unplug; do
    echo "== guest $name: booted in $(console "$name" | sed -n 's/^@@ booted //p') s"
    cat "$work/$name/results" 2>/dev/null || echo "FAILED: guest $name has no results"
  done
  [ -f "$work/unplug/unplug-times" ] && sed 's/^/unplug: /' "$work/unplug/unplug-times"
  local passed failed
  passed=$(cat "$work"/*/results 2>/dev/null | grep -c '^ok: ' || true)
  failed=$(cat "$work"/*/results 2>/dev/null | grep -c '^FAILED: ' || true)
  for name in uart usb unplug; do
    [ -s "$work/$name/results" ] || failed=$((failed + 1))
  done
  echo "driver test: $(echo "$(now_s) - $started" | bc | cut -d. -f1) s for the guests"
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main
fi
