#pragma once
// A message box's buttons and icon as one integer, as the views' report
// calls pass it (buttons | icon), and its answer as an integer (1 OK,
// 2 Cancel, 6 Yes, 7 No).
#include <string>

enum ReportBoxType : int {
  kBoxOk = 0,
  kBoxOkCancel = 1,
  kBoxYesNoCancel = 3,
  kBoxYesNo = 4,
  kBoxIconError = 0x10,
  kBoxIconQuestion = 0x20,
  kBoxIconWarning = 0x30,
  kBoxIconInformation = 0x40,
};

// Shows the box through Ui() and returns the answer's integer.
int ShowMessageOfType(const std::string& caption, const std::string& text, int boxType);
