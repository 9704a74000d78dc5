#pragma once
// The Scripted Command executor: runs one command (the text after '$' of a queue
// entry's file field) against a CommandTarget.
//
// User-interface thread only (the target's operations require it). Re-entrant: a
// command may run nested inside a wait of another one.

#include "scheduler/CommandTarget.h"

#include <string_view>

namespace quorvel {

// Upper-cases `text` (ASCII letters), runs the action of the first keyword of
// kCommandKeywords that it begins with (nothing when none matches), and in every case
// finishes with the TU_Setup radio check. Bad numbers are refused with a log line:
// a "PSK=" frequency that is missing, not finite or outside limits::isValidPskFreq
// (above 200 Hz, at most the PSK31 engine's highest centre); a port number that is
// not 1 to 8, not found at start-up or beyond the int range. The port name is always built from the number ("COM03" selects "COM3").
// A text that holds a control character (a byte below 32 or DEL) is refused
// whole, with a log line: "COM1<NUL>" opens nothing.
void ExecuteCommand(std::string_view text, CommandTarget& target);

}  // namespace quorvel
