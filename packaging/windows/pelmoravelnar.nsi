; The Windows installer of the order bridge (makensis, from scripts/windows.sh).
; Defines given on the command line: VERSION, BUNDLE (the folder with the
; program, its DLLs, Qt plug-ins and fonts), OUTFILE.
;
; It puts the program into its own folder under Program Files, adds a Start
; menu entry, starts the bridge with every user's session (the Run key), makes
; the settings folder C:\ProgramData\Pelmora with an example installation file,
; and registers an uninstaller. The settings and the traces (C:\Pelmora) stay
; when the program is removed: they belong to the workstation, not the program.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "x64.nsh"
!include "WinMessages.nsh"

!define PRODUCT "pelmoravelnar"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Pelmora - Velnar (${PRODUCT} ${VERSION})"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Pelmora\${PRODUCT}"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Program"
  SetOutPath "$INSTDIR"
  File /r "${BUNDLE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Pelmora"
  CreateShortcut "$SMPROGRAMS\Pelmora\Pelmora - Velnar.lnk" "$INSTDIR\${PRODUCT}.exe"
  CreateShortcut "$SMPROGRAMS\Pelmora\Uninstall Pelmora - Velnar.lnk" "$INSTDIR\uninstall.exe"

  ; Started with every user's session, like the POS beside it.
  WriteRegStr HKLM "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\${PRODUCT}.exe"'

  ; The installation file's folder ($APPDATA is C:\ProgramData for all
  ; users): administrators and SYSTEM only, and the
  ; account that installs (add the accounts that run the bridge). The bridge
  ; refuses an installation file that every account may read.
  CreateDirectory "$APPDATA\Pelmora"
  SetOutPath "$APPDATA\Pelmora"
  File "/oname=install.conf.example" "${BUNDLE}\install.conf.example"
  ReadEnvStr $0 "USERNAME"
  nsExec::ExecToLog 'icacls "$APPDATA\Pelmora" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F "$0:(OI)(CI)RX"'
  Pop $1
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Pelmora - Velnar"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "pelmoravelnar developers"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT}.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; A running bridge is asked to stop (WM_CLOSE to its window) before its
  ; files go; it takes the same path as at the session's end.
  StrCpy $1 0
  FindWindow $0 "PELMORAVELNAR"
  ${DoWhile} $0 <> 0
    ${If} $1 >= 60
      ${ExitDo}
    ${EndIf}
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 500
    IntOp $1 $1 + 1
    FindWindow $0 "PELMORAVELNAR"
  ${Loop}

  DeleteRegValue HKLM "${RUN_KEY}" "${PRODUCT}"
  Delete "$SMPROGRAMS\Pelmora\Pelmora - Velnar.lnk"
  Delete "$SMPROGRAMS\Pelmora\Uninstall Pelmora - Velnar.lnk"
  RMDir "$SMPROGRAMS\Pelmora"
  Delete "$APPDATA\Pelmora\install.conf.example"
  RMDir /r "$INSTDIR"
  RMDir "$PROGRAMFILES64\Pelmora"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
