; The Windows installer of QOR: the agent's service, the updater (and the desktop app when it is
; part of the build) in %ProgramFiles%\QOR, and an uninstaller that takes away what it installed.
; Built by the Windows build (packaging/windows/CMakeLists.txt) with these definitions:
;   QOR_VERSION   the product's version (three numbers)
;   QOR_STAGE     the staged files (stage_setup.py)
;   QOR_LISTS     the file lists stage_setup.py wrote for them
;   QOR_HELPER    qor-setup-helper.exe (data folder and service), run from the temporary folder
;   QOR_OUTFILE   the installer to write
;   QOR_WITH_APP  1 when the desktop app is part of the installation
; "/S" installs and uninstalls silently; the uninstaller's "/PURGE" also deletes the agent's data.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QOR"
!define SERVICE_PROGRAM "$INSTDIR\agent\QOR.Agent.exe"

Name "QOR"
OutFile "${QOR_OUTFILE}"
; Fixed: the agent runs as LocalSystem from here, so the folder must be one only administrators
; may change.
InstallDir "$PROGRAMFILES64\QOR"
ShowInstDetails show
ShowUninstDetails show
BrandingText "QOR ${QOR_VERSION}"

VIProductVersion "${QOR_VERSION}.0"
VIFileVersion "${QOR_VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "QOR"
VIAddVersionKey /LANG=1049 "ProductVersion" "${QOR_VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${QOR_VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "QOR"
VIAddVersionKey /LANG=1049 "LegalCopyright" "QOR"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; Runs the helper with its arguments; stops the installation with `message` when it fails.
!macro RunHelper arguments message
  nsExec::ExecToLog '"$PLUGINSDIR\qor-setup-helper.exe" ${arguments}'
  Pop $0
  ${If} $0 != 0
    DetailPrint "qor-setup-helper: exit code $0"
    MessageBox MB_ICONSTOP "${message}" /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
!macroend

!macro UnpackHelper
  InitPluginsDir
  File "/oname=$PLUGINSDIR\qor-setup-helper.exe" "${QOR_HELPER}"
!macroend

; The desktop app is ended like the updater ends it; it starts again from the Start menu.
!macro EndDesktopApp
!if ${QOR_WITH_APP} == 1
  nsExec::Exec 'taskkill.exe /F /IM qor_client.exe'
  Pop $0
!endif
!macroend

Section "QOR" SecProduct
  SectionIn RO
  !insertmacro UnpackHelper
  ; An earlier installation's agent holds its files open: it stops before they are replaced.
  !insertmacro RunHelper "stop" "Не удалось остановить службу QOR Agent. Подробности — в журнале установки."
  !insertmacro EndDesktopApp

  !include "${QOR_LISTS}/install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "QOR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${QOR_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "QOR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

!if ${QOR_WITH_APP} == 1
  CreateShortCut "$SMPROGRAMS\QOR VPN.lnk" "$INSTDIR\qor_client.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qor_client.exe"
!endif

  ; The data folder made the agent's own, then the service created and started.
  !insertmacro RunHelper 'install "${SERVICE_PROGRAM}"' "Не удалось запустить службу QOR Agent. Подробности — в журнале установки."
SectionEnd

Section "un.QOR" UnSecProduct
  SectionIn RO
  !insertmacro UnpackHelper
  !insertmacro RunHelper "remove" "Не удалось удалить службу QOR Agent. Подробности — в журнале удаления."
  !insertmacro EndDesktopApp

  !include "${QOR_LISTS}/uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
!if ${QOR_WITH_APP} == 1
  Delete "$SMPROGRAMS\QOR VPN.lnk"
!endif
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The agent's data (its settings, logs and downloaded updates) stays unless asked for.
Section /o "un.Журналы и данные агента" UnSecData
  ReadEnvStr $0 PROGRAMDATA
  ${If} $0 == ""
    StrCpy $0 "$APPDATA"
  ${EndIf}
  RMDir /r "$0\QOR"
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "QOR работает только в 64-разрядной Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSecData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
