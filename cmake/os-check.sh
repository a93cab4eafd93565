#!/bin/sh
# Checks that the host machine reaches the operating system only through its OS layer:
# no file of platform/host/ outside platform/host/os/, and none of hostprog/, includes a
# system's own header (POSIX's <unistd.h>, <poll.h>, <termios.h>, <sys/...>, <netinet/...>,
# the terminal library's <ncursesw/curses.h>, Windows' <windows.h>, ...) or one of the OS
# layer's implementations (platform/host/os/posix/...). What they may include of the system
# is the C++ standard library (a name without an extension or a folder) but <csignal>, and
# the portable libraries named below. Each file that breaks this is named with the header.
set -e
top=$1
cd "$top"
# Portable libraries the layers above the OS layer use: telnet in the lines.
allowed='libtelnet.h'
status=0
n=0
for f in $(find platform/host hostprog -path platform/host/os -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort); do
  n=$((n + 1))
  for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$f"); do
    case " $allowed " in *" $header "*) continue ;; esac
    case "$header" in
      csignal | */* | *.*) echo "$f includes <$header>: the system is reached through platform/host/os/"; status=1 ;;
    esac
  done
  for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(platform\/host\/os\/[^/"]*\/[^"]*\)".*/\1/p' "$f"); do
    echo "$f includes \"$header\": only the OS layer's interface (platform/host/os/*.h) is for other layers"
    status=1
  done
done
echo "checked the system includes of $n host files"
exit $status
