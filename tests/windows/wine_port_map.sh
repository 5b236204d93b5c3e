# Sourced by the Wine tests: maps a Windows COM port of the Wine prefix to a pseudo-terminal, and
# parks it again afterwards. Wine reads the mapping (HKLM\Software\Wine\Ports) when its server
# starts and makes the prefix's dosdevices link from it; a link made by hand, or an unmapped port,
# is set to /dev/ttyS<n-1> at that start, which on many virtual machines is the system console.
# So the mapping is written, the server is let go so that the next start applies it, and the link
# is checked before any program may open the port.

# wine_map_port COMn DEVICE: fails unless COMn now leads to DEVICE.
wine_map_port() {
  local port=$1 device=$2
  local link="${WINEPREFIX:?}/dosdevices/$(echo "$port" | tr 'A-Z' 'a-z')"
  wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$device" /f >/dev/null 2>&1 || return 1
  wineserver -w
  wine cmd /c exit >/dev/null 2>&1 || true  # a new server start applies the mapping
  [ "$(readlink "$link")" = "$device" ] || {
    echo "$port is not mapped to $device: $(readlink "$link")" >&2
    return 1
  }
}

# wine_park_port COMn: COMn leads to /dev/null from the next start on, which no program can use as
# a serial port, rather than to Wine's default device.
wine_park_port() {
  local port=$1
  wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /d /dev/null /f >/dev/null 2>&1 || true
}
