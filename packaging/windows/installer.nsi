; Installer of Morvane for 64-bit Windows, built on Debian with makensis:
;   makensis -DVERSION=1.04 -DDIST=<folder with the programs> -DOUTFILE=<setup.exe> installer.nsi
; Installs into Program Files with a start-menu entry and an uninstaller. Program Files cannot be
; written by a normal user, so the installed programs keep their settings in %APPDATA%\Morvane.
; A 64-bit installer for 64-bit programs: it needs no 32-bit layer of the system.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!ifndef VERSION
  !error "VERSION fehlt (-DVERSION=1.04)"
!endif
!ifndef DIST
  !error "DIST fehlt (-DDIST=Ordner mit morvane.exe)"
!endif
!ifndef OUTFILE
  !define OUTFILE "morvane-${VERSION}-setup.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane"

Name "Morvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Morvane"
InstallDirRegKey HKLM "Software\Morvane" "InstallDir"
BrandingText "Morvane ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1031 "ProductName" "Morvane"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileDescription" "Installation von Morvane"
VIAddVersionKey /LANG=1031 "CompanyName" "Morvane"
VIAddVersionKey /LANG=1031 "LegalCopyright" "Copyright (c) 2026 Morvane, MIT-Lizenz"

!define MUI_ICON "${DIST}\morvane.ico"
!define MUI_UNICON "${DIST}\morvane.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\morvane.exe"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${DIST}\LIZENZ.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

Section "Morvane" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${DIST}\morvane.exe"
  File "${DIST}\morvane-cli.exe"
  File "${DIST}\targets.cfi"
  File "${DIST}\sample.hex"
  File "${DIST}\LIESMICH.txt"
  File "${DIST}\LIZENZ.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Morvane"
  CreateShortcut "$SMPROGRAMS\Morvane\Morvane.lnk" "$INSTDIR\morvane.exe"
  CreateShortcut "$SMPROGRAMS\Morvane\Morvane deinstallieren.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\Morvane" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Morvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Morvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\morvane.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The users' settings in %APPDATA%\Morvane stay: they belong to the users, not to the program.
Section "Uninstall"
  Delete "$INSTDIR\morvane.exe"
  Delete "$INSTDIR\morvane-cli.exe"
  Delete "$INSTDIR\targets.cfi"
  Delete "$INSTDIR\sample.hex"
  Delete "$INSTDIR\LIESMICH.txt"
  Delete "$INSTDIR\LIZENZ.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Morvane\Morvane.lnk"
  Delete "$SMPROGRAMS\Morvane\Morvane deinstallieren.lnk"
  RMDir "$SMPROGRAMS\Morvane"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Morvane"
SectionEnd
