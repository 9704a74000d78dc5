#pragma once
// A send of the station's own (a queued file, the identification, a test
// text) for the lifetime of one object: `localLock` set and `notSending`
// cleared when it starts; `notSending` set, `localLock` cleared and `ended`
// called when it ends, on every path out of the send, an exception included.
//
// `notSending` is read only on the user-interface thread, which is also the
// thread that runs these sends, so the order of the two stores is seen by no
// one; the lock goes last so that a thread that sees `localLock` clear also
// sees `notSending` set.

#include "station/StationState.h"

#include <utility>

namespace quorvel {

template <class Ended>
class SendUnderWay {
public:
    // `ended` tells whoever waits for the send's end; it must not throw.
    SendUnderWay(StationState& st, Ended ended) : st_(st), ended_(std::move(ended))
    {
        st_.localLock = 1;
        st_.notSending = 0;
    }
    ~SendUnderWay()
    {
        st_.notSending = 1;
        st_.localLock = 0;
        ended_();
    }
    SendUnderWay(const SendUnderWay&) = delete;
    SendUnderWay& operator=(const SendUnderWay&) = delete;

private:
    StationState& st_;
    Ended ended_;
};

}  // namespace quorvel
