#pragma once
// Thread priorities on Linux: the station's "lowest" priority is the nice value
// 19 of the calling thread alone (Linux keeps a nice value per thread), so that
// the chat sessions yield to the window, the listeners and the mail sessions.

namespace quorvel::platform {

// Gives the calling thread the lowest priority; false when the system refuses.
bool lowerCallingThreadPriority();

}  // namespace quorvel::platform
