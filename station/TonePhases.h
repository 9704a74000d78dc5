#pragma once
// The phases that run on from one sound worker to the next: the tone keyer's
// (`keyerPhase`) and the sweep generator's (`sweepPhase`), in radians, 0 when
// the station starts. The station owns one and hands it to its sound worker,
// which hands it to every keyer and gain and noise stage it makes, so the tone
// of a new worker after a transmitter-off continues where the last one left
// it and never jumps.
//
// One worker renders at a time and each one has ended before the next starts;
// the values are atomic so that another thread (a test) reads a whole value.

#include <atomic>

namespace quorvel {

struct TonePhases {
    std::atomic<double> keyerPhase{0.0};
    std::atomic<double> sweepPhase{0.0};
};

}  // namespace quorvel
