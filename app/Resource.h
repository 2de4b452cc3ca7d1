// Command and control ids of the desktop's resources. The framework's own commands keep the
// numbers the Windows framework gave them, so the string table reads the same.
#pragma once

namespace zeprin::internal::id {

// Fixes the numbers by which menu commands, dialogs, status indicators and dialog buttons are
// known. The lookup in stringTable switches on the bare numbers, not on these names, so a value
// changed here must be changed there too, or its text is lost without a compile error.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_PARAM = 130;

// Framework commands start at 57600 (0xE100). The gaps belong to framework commands that have no
// name here, though some, such as 57602, still have a text in stringTable.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_DIRECT = 57608;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;

// The program's own commands run from 32771 to 32782, with 32774 unassigned. A new one needs a
// number of its own in stringTable to get a prompt.
inline constexpr int ID_PARAM_SET = 32771;
inline constexpr int ID_PARAM_INPUT = 32772;
inline constexpr int ID_PARAM_OUTPUT = 32773;
inline constexpr int ID_BITMAP_INPUT = 32775;
inline constexpr int ID_BITMAP_OUTPUT = 32776;
inline constexpr int ID_IMAGE_PROCESS = 32777;
inline constexpr int ID_TEMPLATE_SET = 32778;
inline constexpr int ID_PRECISE_MODE = 32779;
inline constexpr int ID_VIEW_RESULTS = 32780;
inline constexpr int ID_CAMERA_PROCESS = 32781;
inline constexpr int ID_LIVE_MEASURE = 32782;

inline constexpr int ID_INDICATOR_KANA = 59142;
inline constexpr int ID_INDICATOR_CAPS = 59137;
inline constexpr int ID_INDICATOR_NUM = 59138;
inline constexpr int ID_INDICATOR_SCRL = 59139;
inline constexpr int AFX_IDS_IDLEMESSAGE = 57345;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

}  // namespace zeprin::internal::id
