; The Windows installer: lanfile.exe and lanfile-cli.exe, a Start-menu shortcut, and an
; uninstaller listed among the installed programs. Without administrator rights it installs
; for the current user into the user's programs folder; with them, for all users into the
; programs folder, and then lets TCP 5002 in through Windows Firewall for the two programs in
; the private profile (without that rule no file ever arrives), removed again on uninstall.
; /S installs and uninstalls silently; /CURRENTUSER installs for the current user even with
; administrator rights.
;
;   makensis -DVERSION=1.0.0 -DPROGRAMS=<folder of the two .exe> -DICON=<lanfile.ico>
;            -DLICENSE_FILE=<LICENSE> -DOUTDIR=<folder> lanfile-setup.nsi
Target amd64-unicode
Unicode true
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel highest

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!ifndef VERSION | PROGRAMS | ICON | OUTDIR
!error "makensis needs -DVERSION, -DPROGRAMS, -DICON and -DOUTDIR"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\lanfile"
!define FIREWALL_RULE "lanfile: incoming files (TCP 5002)"

Name "lanfile ${VERSION}"
OutFile "${OUTDIR}\lanfile-${VERSION}-setup-x86_64.exe"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "lanfile"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "lanfile ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "lanfile"

Var AllUsers

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; All users with administrator rights (unless /CURRENTUSER), else the current user.
!macro ChooseUsers un
Function ${un}ChooseUsers
    StrCpy $AllUsers 0
    UserInfo::GetAccountType
    Pop $0
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/CURRENTUSER" $2
    ${If} $0 == "Admin"
    ${AndIf} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
    SetRegView 64
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd
!macroend
!insertmacro ChooseUsers ""
!insertmacro ChooseUsers "un."

Function .onInit
    Call ChooseUsers
    ${If} $AllUsers == 1
        StrCpy $INSTDIR "$PROGRAMFILES64\lanfile"
    ${Else}
        ; The user's own programs folder (FOLDERID_UserProgramFiles).
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\lanfile"
    ${EndIf}
FunctionEnd

Section "lanfile"
    SetOutPath "$INSTDIR"
    File "${PROGRAMS}\lanfile.exe"
    File "${PROGRAMS}\lanfile-cli.exe"
!ifdef LICENSE_FILE
    File /oname=LICENSE.txt "${LICENSE_FILE}"
!endif
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\lanfile.lnk" "$INSTDIR\lanfile.exe" "" "$INSTDIR\lanfile.exe" 0

    ${If} $AllUsers == 1
        StrCpy $0 HKLM
        WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
        WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "lanfile"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lanfile.exe"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "lanfile"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
        ; Receiving needs TCP 5002 let in; a firewall that is off or absent refuses the
        ; rule, which is no failure of the install.
        nsExec::Exec 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=TCP localport=5002 profile=private program="$INSTDIR\lanfile.exe" enable=yes'
        Pop $1
        nsExec::Exec 'netsh advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=TCP localport=5002 profile=private program="$INSTDIR\lanfile-cli.exe" enable=yes'
        Pop $1
    ${Else}
        WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
        WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "lanfile"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lanfile.exe"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "lanfile"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${EndIf}
    ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
    IntFmt $2 "0x%08X" $2
    ${If} $AllUsers == 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $2
    ${Else}
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $2
    ${EndIf}
SectionEnd

Function un.onInit
    Call un.ChooseUsers
    ; An install for all users is the one whose key names this folder.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        StrCpy $AllUsers 1
        SetShellVarContext all
    ${Else}
        StrCpy $AllUsers 0
        SetShellVarContext current
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ; The rule, the key and the shortcut first: the folder going last tells that all went.
    ${If} $AllUsers == 1
        nsExec::Exec 'netsh advfirewall firewall delete rule name="${FIREWALL_RULE}"'
        Pop $1
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${Else}
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
    Delete "$SMPROGRAMS\lanfile.lnk"
    Delete "$INSTDIR\lanfile.exe"
    Delete "$INSTDIR\lanfile-cli.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd
