@ECHO OFF
REM Starts SPINOUT for node %1 with the archive's three logoff screens.
REM Unpack the archive into C:\DOORS\SPIN\ (or change the paths here);
REM the screens are beside the programs, so that is the text folder.
REM SYSTEM names the BBS folder, which holds CONFIG.1 for node 1:
SET SYSTEM=C:\BBS\
C:\DOORS\SPIN\SPINOUT %1 C:\DOORS\SPIN\ 3
REM With a drop file instead, named as a fourth argument, for example:
REM C:\DOORS\SPIN\SPINOUT %1 C:\DOORS\SPIN\ 3 C:\BBS\NODE%1\DOOR.SYS
REM SPINHELL and SPINGATE take the same arguments (WEL and LIN screens).
