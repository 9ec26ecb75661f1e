// Resource numbers of the shell, shared by its resource script and its code.
#pragma once

#define IDS_SCREENSAVER_NAME 1
#define IDI_SHELL 100
#define IDD_SETTINGS 2003
#define IDD_PLAYLIST 162
#define IDR_LANGUAGES 11

// The preview picture.
#define IDR_PREVIEW_PICTURE 150
#ifndef RC_INVOKED
constexpr char kPreviewPictureType[] = "JPEGFILE";
constexpr int kPreviewPicture = IDR_PREVIEW_PICTURE;
#endif

// Controls of the settings dialog.
#define IDC_MODE_LIST 1001
#define IDC_MONITOR_LIST 1002
#define IDC_USE_DESKTOP_RES 1012
#define IDC_BLACK_SCREENS 1013
#define IDC_EXIT_ON_MOUSE 1023
#define IDC_MUSIC_SLIDER 1044
#define IDC_MUSIC_TEXT 1045
#define IDC_SOUNDS_TEXT 1046
#define IDC_SOUNDS_SLIDER 1047
#define IDC_MORE_LINK 1063
#define IDC_LANGUAGE_LIST 1064
#define IDC_ANTIALIASING_TEXT 1065
#define IDC_ANTIALIASING_SLIDER 1066
#define IDC_PLAY_MY_MUSIC 1069
#define IDC_RUN_AT_STARTUP 1072
#define IDC_HIGH_QUALITY 1073
#define IDC_EDIT_PLAYLIST 4
#define IDC_MORE_COMMAND 6 // the link's command; no control of the template sends it

// Controls of the playlist dialog.
#define IDC_PLAYLIST_LIST 1053
#define IDC_PLAYLIST_ADD 1054
#define IDC_PLAYLIST_REMOVE 1055
