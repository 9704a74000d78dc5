#include "station/SendUnderWay.h"

#include <gtest/gtest.h>

#include <stdexcept>

using quorvel::SendUnderWay;
using quorvel::StationState;

namespace {

// The flags while the send runs, and what its end left, on a normal end and
// on an exception out of the send.
struct Seen {
    int lockDuring = -1;
    int notSendingDuring = -1;
    int lockAtEnd = -1;        // as the end callback saw them
    int notSendingAtEnd = -1;
    int ends = 0;
};

void send(StationState& st, Seen& seen, bool fail)
{
    const SendUnderWay under(st, [&] {
        seen.lockAtEnd = st.localLock;
        seen.notSendingAtEnd = st.notSending;
        ++seen.ends;
    });
    seen.lockDuring = st.localLock;
    seen.notSendingDuring = st.notSending;
    if (fail)
        throw std::runtime_error("port gone");
}

}  // namespace

TEST(SendUnderWay, SetWhileTheSendRunsAndClearedOnEveryWayOut)
{
    for (const bool fail : {false, true}) {
        StationState st;
        Seen seen;
        if (fail)
            EXPECT_THROW(send(st, seen, fail), std::runtime_error);
        else
            send(st, seen, fail);
        EXPECT_EQ(seen.lockDuring, 1) << fail;
        EXPECT_EQ(seen.notSendingDuring, 0) << fail;
        // Both flags are back before the waiters are told.
        EXPECT_EQ(seen.lockAtEnd, 0) << fail;
        EXPECT_EQ(seen.notSendingAtEnd, 1) << fail;
        EXPECT_EQ(seen.ends, 1) << fail;
        EXPECT_EQ(st.localLock.load(), 0) << fail;
        EXPECT_EQ(st.notSending.load(), 1) << fail;
    }
}
