/*
 * Works out the station's descriptor room and splits it. Three quarters are turned into an SMTP
 * session count. The chat and ADMIN quarter is enforced in descriptors through `chat_`, with each
 * session's cost.
 */
#include "servers/DescriptorRoom.h"

#include "platform/Descriptors.h"

namespace quorvel::servers {

void DescriptorRoom::setStart(int descriptorLimit, int openAtStart)
{
    descriptorLimit_ = descriptorLimit;
    openAtStart_ = openAtStart;
}

long DescriptorRoom::room() const
{
    // A limit of 0 from setStart() reads the process's limit afresh at each call.
    const long limit = descriptorLimit_ > 0 ? descriptorLimit_.load() : platform::descriptorLimit();
    const long room = limit - kFreeDescriptors - openAtStart_.load();
    return room <= 0 ? 0 : room;
}

int DescriptorRoom::smtpSessionLimit() const
{
    // A room of 1000 gives 750 / 2 = 375 sessions.
    return int(room() * 3 / 4 / kDescriptorsPerSmtpSession);
}

int DescriptorRoom::chatDescriptorLimit(bool admin) const
{
    const long all = room();
    // The quarter is taken as the remainder, so rounding favours it: a room of 1001 gives 251, and
    // 251 - 16 = 235 for chat. In a small room the chat limit goes below zero, and every chat
    // admission is StationFull.
    const long quarter = all - all * 3 / 4;
    return int(admin ? quarter : quarter - kAdminOwnSessions * kDescriptorsPerChatSession);
}

ConnectionLimit::Admission DescriptorRoom::admitChat(const std::string& address, bool admin)
{
    // A network limit of 0 leaves chat uncapped per /24.
    return chat_.admit(address, chatDescriptorLimit(admin), 0, kDescriptorsPerChatSession);
}

void DescriptorRoom::releaseChat(const std::string& address)
{
    chat_.release(address, kDescriptorsPerChatSession);
}

bool DescriptorRoom::takeWaiting()
{
    return chat_.take(kDescriptorsOfAWaitingLogin, chatDescriptorLimit(true));
}

void DescriptorRoom::giveBackWaiting()
{
    chat_.give(kDescriptorsOfAWaitingLogin);
}

}  // namespace quorvel::servers
