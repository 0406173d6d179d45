/*
 * Translates the packed box type of the report calls into Ui()'s icon and buttons, and its answer
 * back into the integer codes.
 */
#include "platform/message_box_type.h"

#include "platform/ui_services.h"

int ShowMessageOfType(const std::string& caption, const std::string& text, int boxType) {
  MsgIcon icon = MsgIcon::None;
  // The high nibble picks the icon; an unlisted value shows none.
  switch (boxType & 0xF0) {
  case kBoxIconError: icon = MsgIcon::Error; break;
  case kBoxIconQuestion: icon = MsgIcon::Question; break;
  case kBoxIconWarning: icon = MsgIcon::Warning; break;
  case kBoxIconInformation: icon = MsgIcon::Information; break;
  default: break;
  }
  MsgButtons buttons = MsgButtons::Ok;
  // The low nibble picks the buttons; kBoxOk and unlisted values give OK alone.
  switch (boxType & 0x0F) {
  case kBoxOkCancel: buttons = MsgButtons::OkCancel; break;
  case kBoxYesNoCancel: buttons = MsgButtons::YesNoCancel; break;
  case kBoxYesNo: buttons = MsgButtons::YesNo; break;
  default: break;
  }
  switch (Ui().ShowMessage(caption, text, icon, buttons)) {
  case MsgAnswer::Ok: return 1;
  case MsgAnswer::Cancel: return 2;
  case MsgAnswer::Yes: return 6;
  case MsgAnswer::No: return 7;
  }
  // Any other answer counts as Cancel.
  return 2;
}
