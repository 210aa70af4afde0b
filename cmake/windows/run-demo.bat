@echo off
rem Starts the stand-in simulator's demo in a console of its own, then the
rem panel in this one. The stand-in ends by itself once the panel it
rem attached to has quit (--exit-with-panel).
cd /d "%~dp0"
start "qz3-standin demo" qz3-standin.exe --demo --exit-with-panel
vedrik.exe
