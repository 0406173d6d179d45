/*
 * Reads Caps or Num Lock from the default display's keymap; false when there is no display or
 * keymap.
 */
#include "platform/wx/lock_keys.h"

#include <gdk/gdk.h>

bool LockKeyOn(LockKey key)
{
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
  if (!keymap)
    return false;
  switch (key) {
  case LockKey::Caps: return gdk_keymap_get_caps_lock_state(keymap);
  case LockKey::Num: return gdk_keymap_get_num_lock_state(keymap);
  }
  return false;
}
