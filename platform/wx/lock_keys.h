#pragma once
// The toggle state of the lock keys, as the toolkit last heard it from the
// display server's keyboard events. Reading it asks the server nothing:
// polling the keys through the server cost round trips every time the
// status bar looked, and on a busy machine each waits for the server to get
// a processor. Main thread only.

enum class LockKey { Caps, Num };

bool LockKeyOn(LockKey key);
