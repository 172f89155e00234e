@echo off
rem The nightly scheduled task runs tambrix.exe through this file, which keeps the run's
rem error lines in %LOCALAPPDATA%\tambrix\tambrix.err: outside the board's folder, so that
rem a missing folder or drive is reported there too. Each run with something to say adds a
rem line with its date, time and exit status, then its lines; a run that goes well adds
rem nothing. The arguments are tambrix.exe's own, after -q:
rem     tambrix-task.cmd -C "D:\My BBS" /G /T /B /D /P My Board
setlocal
set "errors=%LOCALAPPDATA%\tambrix"
if not exist "%errors%\" mkdir "%errors%"
set "run=%errors%\run-%RANDOM%%RANDOM%.err"
"%~dp0tambrix.exe" -q %* 2>"%run%"
set status=%ERRORLEVEL%
for %%f in ("%run%") do set size=%%~zf
if %status% neq 0 set size=1
if "%size%" neq "0" (
    >>"%errors%\tambrix.err" echo %DATE% %TIME% exit status %status%
    type "%run%" >>"%errors%\tambrix.err"
)
del "%run%" 2>nul
exit /b %status%
