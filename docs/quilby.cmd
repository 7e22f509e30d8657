@echo off
cd /d C:\games\quilby
quilby.exe %1
