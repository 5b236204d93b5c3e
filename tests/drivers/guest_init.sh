#!/bin/sh
# The guest's first process (busybox sh): the kernel's own trees mounted, the USB serial drivers
# loaded, then the case that the host put at /case.sh run, its lines on the console for the host
# to read, and the machine powered off.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /tmp /home/user
mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /tmp
export HOME=/home/user XDG_STATE_HOME=/home/user/state LANG=C.UTF-8 TERM=dumb
# The locks of the serial devices (UUCP), as a Debian system keeps them.
mkdir -p /run/lock /var
ln -s /run/lock /var/lock

# The modules in the order of their dependencies; busybox's insmod takes them by path.
for module in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
  insmod "/modules/$module.ko" || echo "@@ insmod $module failed"
done

# Marks for the host: each line starts "@@ ".
say() { echo "@@ $*"; }
# The host's word comes on the third UART, kept open so that nothing sent to it is lost.
stty -F /dev/ttyS2 -echo
exec 3</dev/ttyS2
# Says that the guest waits before `name`, and waits until the host has made ready for it.
wait_host() {
  say "wait $1"
  read -r word <&3
}
# Seconds since boot, to the hundredth.
uptime_now() { cut -d' ' -f1 /proc/uptime; }
# Waits until `path` exists (1) or is gone (0), at most `seconds`.
wait_for() {
  want=$1 path=$2 seconds=$3
  i=0
  while [ "$i" -lt $((seconds * 10)) ]; do
    if [ -e "$path" ]; then [ "$want" = 1 ] && return 0; else [ "$want" = 0 ] && return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
# Runs verup-cli with the given arguments, its dialogue log kept in /tmp/NAME.log. The exit code
# is said as soon as it ends, with the run's name; then its words and the log's notes (not the
# bytes: printing on the console is slow), and a last mark.
run_cli() {
  name=$1
  shift
  say "begin $name $(uptime_now)"
  verup-cli --log "/tmp/$name.log" "$@" </dev/null >/tmp/out 2>&1
  rc=$?
  say "end $name rc=$rc $(uptime_now)"
  sed "s/^/|$name| /" /tmp/out
  grep -F ' # ' "/tmp/$name.log" | sed "s/^/|$name.log| /"
  say "printed $name"
}

say "booted $(uptime_now)"
. /case.sh
say "over"
poweroff -f
