; The Windows installer of Shelvix, made by tools/windows/make_installer.sh
; with makensis (Debian's nsis package). It installs the files of the
; release zip's folder under Program Files, a Start-menu entry for the
; window when the release holds shelvix_gui.exe, and, unless the user
; unticks it, the folder on the user's PATH, so that shelvix.exe runs from
; any console. Its uninstaller removes exactly those files, folders, entries
; and registry values, and nothing else.
;
; Defines given by make_installer.sh:
;   VERSION    the project's version, such as 0.1.0
;   OUTFILE    the installer to write
;   FILES      a file of File lines for the release's files (installing)
;   UNFILES    a file of Delete and RMDir lines for the same (uninstalling)
;   WITH_GUI   set when the release holds shelvix_gui.exe

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include WinMessages.nsh

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Shelvix"
!define MENU_ENTRY "$SMPROGRAMS\Shelvix for MSX.lnk"

Name "Shelvix ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Shelvix"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Shelvix"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Shelvix ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "The Shelvix developers"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var element   ; PathElements: the element in hand
Var rest      ; PathElements: what is left to split
Var kept      ; the PATH rebuilt without this folder

; Splits $rest at its first ";" into $element and the rest.
!macro NextElement
  StrCpy $element ""
  ${Do}
    ${If} $rest == ""
      ${Break}
    ${EndIf}
    StrCpy $R9 $rest 1
    StrCpy $rest $rest "" 1
    ${If} $R9 == ";"
      ${Break}
    ${EndIf}
    StrCpy $element "$element$R9"
  ${Loop}
!macroend

; $R0: the user's PATH without any element that names $INSTDIR (with or
; without a trailing backslash; Windows compares names without case, and so
; does StrCmp). $R1: 1 when one was there.
!macro PathWithoutInstdir
  StrCpy $kept ""
  StrCpy $R1 0
  ReadRegStr $rest HKCU "Environment" "Path"
  ${Do}
    ${If} $rest == ""
      ${Break}
    ${EndIf}
    !insertmacro NextElement
    ${If} $element == "$INSTDIR"
    ${OrIf} $element == "$INSTDIR\"
      StrCpy $R1 1
    ${ElseIf} $element != ""
      ${If} $kept == ""
        StrCpy $kept $element
      ${Else}
        StrCpy $kept "$kept;$element"
      ${EndIf}
    ${EndIf}
  ${Loop}
  StrCpy $R0 $kept
!macroend

; NSIS holds at most NSIS_MAX_STRLEN characters (1024) in a variable: a
; longer PATH would come back cut short and be written back so. A PATH
; that would not fit whole is left alone, with a word to the user.
!define PATH_LIMIT 1023

Function AddToPath
  ReadRegStr $R2 HKCU "Environment" "Path"
  StrLen $R3 $R2
  StrLen $R4 $INSTDIR
  IntOp $R3 $R3 + $R4
  IntOp $R3 $R3 + 1
  ${If} $R3 >= ${PATH_LIMIT}
    Goto path_too_long
  ${EndIf}
  !insertmacro PathWithoutInstdir
  ${If} $R1 == 1
    DetailPrint "$INSTDIR is on the PATH already"
    Return
  ${EndIf}
  ${If} $R2 == ""
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$R2;$INSTDIR"
  ${EndIf}
  ; The uninstaller takes it off again only when this installer put it on.
  WriteRegDWORD HKLM "${UNINST_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  DetailPrint "Added $INSTDIR to the PATH"
  Return
path_too_long:
  MessageBox MB_OK|MB_ICONINFORMATION "Your PATH is too long for the installer to change it safely. Add $INSTDIR to it yourself to run shelvix.exe from any console." /SD IDOK
FunctionEnd

Function un.RemoveFromPath
  ReadRegStr $R2 HKCU "Environment" "Path"
  StrLen $R3 $R2
  ${If} $R3 >= ${PATH_LIMIT}
    Goto path_too_long
  ${EndIf}
  !insertmacro PathWithoutInstdir
  ${If} $R1 == 0
    Return
  ${EndIf}
  ${If} $R0 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$R0"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  DetailPrint "Took $INSTDIR off the PATH"
  Return
path_too_long:
  MessageBox MB_OK|MB_ICONINFORMATION "Your PATH is too long for the uninstaller to change it safely. Take $INSTDIR off it yourself." /SD IDOK
FunctionEnd

Function .onInit
  SetRegView 64
  SetShellVarContext all
  ; An earlier installation is taken away first, by its own uninstaller,
  ; so that this one's uninstaller finds exactly the files it installed.
  ReadRegStr $R0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\uninstall.exe"
    ExecWait '"$R0\uninstall.exe" /S _?=$R0'
    Delete "$R0\uninstall.exe"
    RMDir "$R0"
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Shelvix (required)" SecMain
  SectionIn RO
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef WITH_GUI
  CreateShortcut "${MENU_ENTRY}" "$INSTDIR\shelvix_gui.exe" "" "$INSTDIR\shelvix_gui.exe" 0 SW_SHOWNORMAL "" "Give MSX cartridge ROM images their catalogue names"
!endif
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Shelvix ${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "The Shelvix developers"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Add shelvix.exe to your PATH" SecPath
  Call AddToPath
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The programs, the README and the licences of what they contain."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Puts the folder on your PATH, so that shelvix.exe runs from any console."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ReadRegDWORD $R0 HKLM "${UNINST_KEY}" "AddedToPath"
  ${If} $R0 == 1
    Call un.RemoveFromPath
  ${EndIf}
!ifdef WITH_GUI
  Delete "${MENU_ENTRY}"
!endif
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a file the user put there stays, and so does its folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
