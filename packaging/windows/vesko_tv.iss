; The Windows installer of Vesko TV, for Inno Setup 6.3 or later. packaging/windows/build.sh makes
; it after staging the program; by hand:
;   iscc /DAppVersion=0.1.0 /DStageDir=C:\src\vesko\build\windows\stage packaging\windows\vesko_tv.iss
; StageDir is the folder "cmake --install" filled and windeployqt completed: vesko_tv.exe with the
; DLLs beside it, data\app.dll and data\assets.
;
; The program updates itself by downloading a new installer, starting it with
; /SILENT /SP- /NOCANCEL and ending at once. Such a run asks nothing: it installs over the earlier
; version in its folder and mode, closes a copy still running, and starts the new version when done.

#ifndef AppVersion
  #define AppVersion "0.1.0"
#endif
#ifndef StageDir
  #define StageDir "..\..\build\windows\stage"
#endif

[Setup]
; Fixed for good: updates find the installed copy by it.
AppId={{6F1B7C2E-3D5A-4E8B-9C1F-2A7D4B8E5F60}
AppName=Vesko TV
AppVersion={#AppVersion}
AppVerName=Vesko TV {#AppVersion}
AppPublisher=Vesko
VersionInfoVersion={#AppVersion}
DefaultDirName={autopf}\Vesko TV
DefaultGroupName=Vesko TV
DisableProgramGroupPage=yes
; Per user by default, so that an update needs no administrator; the first run may choose all users.
PrivilegesRequired=lowest
PrivilegesRequiredOverridesAllowed=dialog
ArchitecturesAllowed=x64compatible
ArchitecturesInstallIn64BitMode=x64compatible
; Qt 6 runs on Windows 10 and later.
MinVersion=10.0
OutputBaseFilename=vesko-tv-{#AppVersion}-setup
SetupIconFile=..\..\src\host\vesko_tv.ico
UninstallDisplayIcon={app}\vesko_tv.exe
UninstallDisplayName=Vesko TV
Compression=lzma2
SolidCompression=yes
WizardStyle=modern
CloseApplications=yes
RestartApplications=no

[Languages]
Name: "en"; MessagesFile: "compiler:Default.isl"
Name: "uk"; MessagesFile: "compiler:Languages\Ukrainian.isl"
Name: "ru"; MessagesFile: "compiler:Languages\Russian.isl"

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; GroupDescription: "{cm:AdditionalIcons}"

[Files]
Source: "{#StageDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{autoprograms}\Vesko TV"; Filename: "{app}\vesko_tv.exe"
Name: "{autodesktop}\Vesko TV"; Filename: "{app}\vesko_tv.exe"; Tasks: desktopicon

[Run]
; Offered on the last page of an interactive install.
Filename: "{app}\vesko_tv.exe"; Description: "{cm:LaunchProgram,Vesko TV}"; Flags: nowait postinstall skipifsilent
; A silent run is the program's own update: it comes back up as the user who had it open.
Filename: "{app}\vesko_tv.exe"; Flags: nowait runasoriginaluser; Check: WizardSilent
