#pragma once
// Whether an X display answers, tried the way Qt's xcb platform would open it,
// so that a dead display is found before Qt, which aborts the process on one.

namespace quorvel::platform {

// Connects to the X display `name` (null: the DISPLAY variable's) and closes
// the connection again. False when it cannot be opened.
bool xDisplayOpens(const char* name);

}  // namespace quorvel::platform
