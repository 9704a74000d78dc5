#pragma once
// The one place where the station chooses its serial backend: the window asks
// a SerialLineFactory for its line, and start-up (or a test) decides which
// factory that is.

#include "platform/Clock.h"
#include "platform/serial/SerialLine.h"
#include "platform/serial/SerialRecorder.h"

#include <functional>
#include <memory>

namespace quorvel::platform {

using SerialLineFactory = std::function<std::unique_ptr<SerialLine>()>;

// Lines on the real devices (termios2). `clock` must outlive the lines.
SerialLineFactory realSerialLineFactory(Clock& clock);

// Lines on the recording fake; every line made records into `recorder`.
SerialLineFactory fakeSerialLineFactory(Clock& clock, std::shared_ptr<SerialRecorder> recorder);

}  // namespace quorvel::platform
