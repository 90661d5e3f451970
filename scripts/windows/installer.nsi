; The Windows installer of kro - driftglow, compiled by scripts/windows/installer.sh
; with makensis from the download's stage folder (the working folder of makensis,
; which runs with -NOCD so that every File path is relative to it). It defines:
;   VERSION   the project's version, as CMake has it (1.0.0)
;   VERSION4  the same with four numbers, as Windows' version resource wants it
;   FILES     the generated list of the stage's files and folders, as the macros
;             DRIFTGLOW_INSTALL_FILES, DRIFTGLOW_DELETE_FILES, DRIFTGLOW_REMOVE_FOLDERS
;   OUTFILE   where to write the installer
;
; Installs for every user of the machine into Program Files, with Start menu
; entries for the program and its manual and an Apps & features entry. The
; uninstaller removes exactly the files the installer wrote (the list comes from
; the stage), never the folder wholesale, so anything a person saved into the
; folder stays, and with it the folder.

; A 64-bit installer for a 64-bit program: Windows itself refuses to start it on a
; 32-bit system, and it needs no 32-bit layer where it runs (Wine here has none).
Target amd64-unicode
ManifestSupportedOS all
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; The stage's files are dated by the last commit already; storing that date keeps
; the installed files dated like the zip's, and the installer the same bytes.
SetDateSave on
CRCCheck on

!ifndef VERSION | VERSION4 | FILES | OUTFILE
  !error "installer.nsi is compiled by scripts/windows/installer.sh, which defines VERSION, VERSION4, FILES and OUTFILE"
!endif

!define PRODUCT "kro - driftglow"
!define PUBLISHER "kro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\driftglow"
!define UNINSTALLER "uninstall.exe"
!define MANUAL_ENTRY "${PRODUCT} manual"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; The folder is named as the Start menu entry and the Apps & features entry are,
; so that what a person finds in Program Files is what they saw there.
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An update goes where the installed version is, unless another folder is chosen.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "${FILES}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "GPL-2.0-or-later as a whole (program code MIT): see NOTICES.txt"

!define MUI_ABORTWARNING
; The licence page shows NOTICES.txt: what the download is under as a whole, and
; every library's own terms with the full texts.
!define MUI_LICENSEPAGE_TEXT_TOP "As a whole GPL-2.0-or-later (its libraries); the program's own code is MIT."
!insertmacro MUI_PAGE_LICENSE "NOTICES.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; $R0: a folder that may hold an installed version, removed by its uninstaller
; run in place (_?=) so that the installer can wait for it.
Function RemoveInstalled
  ${If} ${FileExists} "$R0\${UNINSTALLER}"
    DetailPrint "Removing the version installed in $R0"
    StrCpy $0 ""
    ClearErrors
    ExecWait '"$R0\${UNINSTALLER}" /S _?=$R0' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
      MessageBox MB_ICONSTOP|MB_OK "The version installed in $R0 could not be removed (its uninstaller ended with '$0'). Close ${PRODUCT} if it runs, and try again." /SD IDOK
      Abort "The installed version in $R0 could not be removed"
    ${EndIf}
    Delete "$R0\${UNINSTALLER}"
    RMDir "$R0"
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SEC_PROGRAM
  SectionIn RO
  ; An installed version goes first, by its own uninstaller and its own list, so
  ; that no file the new version no longer has stays behind: the one the registry
  ; names, wherever it is, and one in the chosen folder.
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 != ""
    Call RemoveInstalled
  ${EndIf}
  StrCpy $R0 $INSTDIR
  Call RemoveInstalled

  !insertmacro DRIFTGLOW_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The working folder of the shortcut is $OUTDIR, the install folder.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\driftglow.exe" "" "$INSTDIR\driftglow.exe" 0 SW_SHOWNORMAL "" "${PRODUCT} ${VERSION}"
  ; The manual beside it: the options a console run takes, the exit statuses.
  CreateShortcut "$SMPROGRAMS\${MANUAL_ENTRY}.lnk" "$INSTDIR\MANUAL.txt" "" "" 0 SW_SHOWNORMAL "" "${PRODUCT} ${VERSION}: options, files and exit statuses"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\driftglow.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as makensis counted the files.
  SectionGetSize ${SEC_PROGRAM} $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  ; A running program holds its own file against writing: then nothing is deleted,
  ; so that the running program, and the installation, stay whole.
  ${If} ${FileExists} "$INSTDIR\driftglow.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\driftglow.exe" a
    ${If} ${Errors}
      MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} is running. Close it and uninstall it again." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    FileClose $0
  ${EndIf}
  ClearErrors
  !insertmacro DRIFTGLOW_DELETE_FILES
  ; A file that cannot be deleted is one in use: the program still runs. The
  ; uninstaller, the entries and the key stay then, so that it can run again.
  ${If} ${Errors}
    MessageBox MB_ICONSTOP|MB_OK "Some of the files in $INSTDIR could not be deleted. Close ${PRODUCT} and uninstall it again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; Run in place (_?=) the uninstaller cannot delete itself: whoever ran it does.
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only empty folders go: one with a file a person saved there stays, with it.
  !insertmacro DRIFTGLOW_REMOVE_FOLDERS
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${MANUAL_ENTRY}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
