; Installer of Morvane for 64-bit Windows, built on Debian with makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.04 -DDIST=<folder with the programs>
;            -DOUTFILE=<setup.exe> installer.nsi
; Installs into Program Files with a start-menu entry and an uninstaller, and leaves the file
; "installed" beside the programs: a program with that mark keeps its settings in
; %APPDATA%\Morvane, never beside itself, also where it may write there (an administrator, Wine).
; Two choices on the components page, both on by default and so in /S: the file types (.cfp,
; .hex, .s19, .srec offer "Öffnen mit Morvane"; an existing default program stays the default)
; and the program folder in the user's PATH for morvane-cli. The uninstaller takes back both.
; A 64-bit installer for 64-bit programs: it needs no 32-bit layer of the system.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "WordFunc.nsh"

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
; File types for all users (HKLM\Software\Classes, which HKEY_CLASSES_ROOT shows): a ProgID per
; kind of file, named in each extension's OpenWithProgids, and the program under Applications,
; so that the Explorer's "Öffnen mit" offers it.
!define CLASSES "Software\Classes"
!define PROGID_CONFIG "Morvane.Konfiguration"
!define PROGID_IMAGE "Morvane.Firmware"
!define APPLICATION_KEY "${CLASSES}\Applications\morvane.exe"
; The installer's strings end at NSIS_MAX_STRLEN: a PATH that long may have been cut on reading
; and is not written back.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 1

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
!insertmacro MUI_PAGE_COMPONENTS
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
  ; The mark of the installed layout; the programs look only for its name. (FileWrite writes the
  ; system's code page: ASCII only.)
  FileOpen $0 "$INSTDIR\installed" w
  FileWrite $0 "Von der Installation angelegt: Morvane speichert die Einstellungen in %APPDATA%\Morvane.$\r$\n"
  FileClose $0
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

!macro ProgId PROGID DESCRIPTION
  WriteRegStr HKLM "${CLASSES}\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\morvane.exe,0"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open" "" "Öffnen mit Morvane"
  WriteRegStr HKLM "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\morvane.exe" "%1"'
!macroend

!macro OpenWith EXTENSION PROGID
  WriteRegStr HKLM "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" "${EXTENSION}" ""
!macroend

Section "Dateitypen .cfp, .hex, .s19, .srec: Öffnen mit Morvane" SecTypes
  !insertmacro ProgId "${PROGID_CONFIG}" "Morvane Konfiguration"
  !insertmacro ProgId "${PROGID_IMAGE}" "Firmware-Image"
  WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "Morvane"
  WriteRegStr HKLM "${APPLICATION_KEY}\shell\open" "" "Öffnen mit Morvane"
  WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\morvane.exe" "%1"'
  !insertmacro OpenWith ".cfp" "${PROGID_CONFIG}"
  !insertmacro OpenWith ".hex" "${PROGID_IMAGE}"
  !insertmacro OpenWith ".s19" "${PROGID_IMAGE}"
  !insertmacro OpenWith ".srec" "${PROGID_IMAGE}"
  ; A configuration opens with Morvane on a double click, unless another program is its default.
  ReadRegStr $0 HKCR ".cfp" ""
  ${If} $0 == ""
    WriteRegStr HKLM "${CLASSES}\.cfp" "" "${PROGID_CONFIG}"
  ${EndIf}
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Programmordner in den PATH des Benutzers (für morvane-cli)" SecPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 $0
  ${If} $1 >= ${PATH_LIMIT}
    DetailPrint "PATH ist zu lang, um ihn hier zu ändern: $INSTDIR bitte von Hand eintragen"
  ${Else}
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      ${WordAdd} $0 ";" "+$INSTDIR" $0
    ${EndIf}
    WriteRegExpandStr HKCU "Environment" "Path" $0
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "Fenster, Kommandozeile, Chip-Katalog und Beispiel-Firmware."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecTypes} "Konfigurationen (.cfp) und Firmware-Images (.hex, .s19, .srec) im Explorer mit Morvane öffnen; ein anderes Standardprogramm bleibt es."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "morvane-cli in jeder Eingabeaufforderung aufrufen können."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; A key that is left without values and subkeys once Morvane's part of it is gone.
!macro un.RemoveIfEmpty KEY
  ClearErrors
  EnumRegValue $1 HKLM "${KEY}" 0
  ${If} ${Errors}
    EnumRegKey $1 HKLM "${KEY}" 0
    ${If} $1 == ""
      DeleteRegKey HKLM "${KEY}"
    ${EndIf}
  ${EndIf}
!macroend

!macro un.OpenWith EXTENSION PROGID
  DeleteRegValue HKLM "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}"
  !insertmacro un.RemoveIfEmpty "${CLASSES}\${EXTENSION}\OpenWithProgids"
  !insertmacro un.RemoveIfEmpty "${CLASSES}\${EXTENSION}"
!macroend

; The users' settings in %APPDATA%\Morvane stay: they belong to the users, not to the program.
Section "Uninstall"
  Delete "$INSTDIR\morvane.exe"
  Delete "$INSTDIR\morvane-cli.exe"
  Delete "$INSTDIR\targets.cfi"
  Delete "$INSTDIR\sample.hex"
  Delete "$INSTDIR\LIESMICH.txt"
  Delete "$INSTDIR\LIZENZ.txt"
  Delete "$INSTDIR\installed"
  ; Written beside the program by versions that had no mark.
  Delete "$INSTDIR\default.cfp"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Morvane\Morvane.lnk"
  Delete "$SMPROGRAMS\Morvane\Morvane deinstallieren.lnk"
  RMDir "$SMPROGRAMS\Morvane"

  ; Only what is Morvane's: another program's default and entries stay.
  ReadRegStr $0 HKLM "${CLASSES}\.cfp" ""
  ${If} $0 == "${PROGID_CONFIG}"
    DeleteRegValue HKLM "${CLASSES}\.cfp" ""
  ${EndIf}
  !insertmacro un.OpenWith ".cfp" "${PROGID_CONFIG}"
  !insertmacro un.OpenWith ".hex" "${PROGID_IMAGE}"
  !insertmacro un.OpenWith ".s19" "${PROGID_IMAGE}"
  !insertmacro un.OpenWith ".srec" "${PROGID_IMAGE}"
  DeleteRegKey HKLM "${CLASSES}\${PROGID_CONFIG}"
  DeleteRegKey HKLM "${CLASSES}\${PROGID_IMAGE}"
  DeleteRegKey HKLM "${APPLICATION_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 $0
  ${If} $1 >= ${PATH_LIMIT}
    DetailPrint "PATH ist zu lang, um ihn hier zu ändern: $INSTDIR bitte von Hand austragen"
  ${ElseIf} $0 != ""
    ${un.WordAdd} $0 ";" "-$INSTDIR" $1
    ${If} $1 != $0
      ${If} $1 == ""
        DeleteRegValue HKCU "Environment" "Path"
      ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" $1
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
  ${EndIf}

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Morvane"
SectionEnd
