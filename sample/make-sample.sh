#!/bin/sh
# Rebuilds the sample BBS tree: screens, and the node 1 records written with spinrec.
#   sample/make-sample.sh [SPINREC] [DEST]
set -e
here=$(cd "$(dirname "$0")" && pwd)
rec=${1:-$here/../build/bin/spinrec}
dest=${2:-$here}
python3 "$here/make-sample.py" "$dest"
mkdir -p "$dest/BBS/NODE1"
rm -f "$dest/BBS/CONFIG.1" "$dest/BBS/NODE1/NMDOOR.1"
"$rec" set config "$dest/BBS/CONFIG.1" 'DoorFileDir=C:\BBS\NODE1' 'CaptureDir=C:\BBS\NODE1' \
  ComPort=1 ComIrq=0 ComVector= ComBase= StatusFore=15 StatusBack=1 StatusPageFore=14 \
  NoLocalAnsiColor=0 'SysopMacro1=@X0EHello from the sysop!@X07' \
  'SysopMacro11=@X0BPlease hold on a moment.@X07'
"$rec" set door "$dest/BBS/NODE1/NMDOOR.1" 'UserName=ADA CALLER' 'UserInfo=Spin Cycle BBS, node 1' \
  ConfAccess=0-9 PageLength=23 SecurityLevel=20 UploadCount=3 DownloadCount=12 \
  UploadTotal=1536 DownloadTotal=40960 SecondsAllowed=1800 StatusLineOn=1 CaptureOn=0 \
  GraphicsCode=ANS LocalMode=1 BaudRate=38400 FlagS=1
