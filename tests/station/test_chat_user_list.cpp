#include "station/ChatUserList.h"

#include <gtest/gtest.h>

using quorvel::ChatUserList;
using quorvel::ChatUserRow;

TEST(ChatUserList, RowsStayInLoginOrderAndKillReachesOnlyItsSession)
{
    ChatUserList list;
    int changes = 0;
    list.setChangeHook([&] { ++changes; });
    int killedA = 0, killedB = 0;
    const auto a = list.add({"ALICE", "12/14 09:05:07", "7", "127.000.000.001"}, [&] { ++killedA; });
    const auto b = list.add({"BOB", "12/14 09:06:00", "8", "010.001.002.003"}, [&] { ++killedB; });
    ASSERT_EQ(list.rows().size(), 2u);
    EXPECT_EQ(list.rows()[0].user, "ALICE");
    EXPECT_EQ(list.rows()[1].id, b);

    EXPECT_TRUE(list.kill(a));
    EXPECT_EQ(killedA, 1);
    EXPECT_EQ(killedB, 0);
    // The session ends later and finds its row gone; a second kill does nothing.
    EXPECT_FALSE(list.remove(a));
    EXPECT_FALSE(list.kill(a));
    EXPECT_EQ(killedA, 1);
    // A new row never takes an old row's id, whatever its PID text.
    const auto c = list.add({"CAROL", "12/14 09:07:00", "7", "127.000.000.001"});
    EXPECT_NE(c, a);
    EXPECT_TRUE(list.remove(b));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.rows()[0].user, "CAROL");
    EXPECT_EQ(changes, 5);
}
