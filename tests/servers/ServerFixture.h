#pragma once
// The station's servers on free ports of this machine, serving the recording
// fake station, with a data folder of their own and a virtual clock that
// stands at 2026-07-15 12:00:00 UTC (so date names are known in advance).

#include "platform/Clock.h"
#include "servers/ServerSet.h"
#include "support/FakeSessionHost.h"
#include "support/RawTcpClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::testing {

inline constexpr std::int64_t kServerTestWallMs = 1'784'116'800'000;  // 2026-07-15 12:00:00 UTC
inline const std::string kFirstDateName = "E_20260715_120000.000.txt";
inline const std::string kGreeting = "220 quorvel.test Simple Mail Transfer Service Ready\r\n";

class ServerTest : public ::testing::Test {
protected:
    using Listener = servers::Listener;

    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        folder_ = std::filesystem::temp_directory_path() /
                  ("quorvel-servers-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "data" / "badwords");
        dataFolder_ = (folder_ / "data").string() + "/";
        host_.set([&](auto& s) {
            s.dataFolder = dataFolder_;
            s.recipientAddress = "QELT@";
        });
    }
    void TearDown() override
    {
        servers_.reset();
        std::filesystem::remove_all(folder_);
    }

    // Starts the servers; by default both SMTP ports and no chat ports.
    void start(servers::ServerPorts ports = {1, 1, 0, 0},
               std::chrono::milliseconds receiveTimeout = std::chrono::seconds(20))
    {
        servers::ServerOptions options;
        options.anyFreePort = true;
        options.receiveTimeout = receiveTimeout;
        options.adminHashPath = adminHashPath();
        options.descriptorLimit = descriptorLimit_;
        options.smtpSessionCap = smtpSessionCap_;
        options.smtpStressTimeout = smtpStressTimeout_;
        servers_ = std::make_unique<servers::ServerSet>(host_, clock_, options);
        servers_->setEndHook([this] { ++threadsEnded_; });
        servers_->start(ports);
    }
    // The ADMIN password's hash file: none unless a test writes it.
    std::string adminHashPath() const { return (folder_ / "QuorvelAdmin.hash").string(); }
    int port(Listener listener = Listener::Smtp1) const { return servers_->boundPort(listener); }
    // Listener and session threads that have ended (listeners end only at stop).
    int threadsEnded() const { return threadsEnded_.load(); }

    // A client on `listener` that has read the greeting.
    std::unique_ptr<RawTcpClient> greeted(Listener listener = Listener::Smtp1)
    {
        auto client = std::make_unique<RawTcpClient>(port(listener));
        EXPECT_TRUE(client->connected());
        EXPECT_EQ(client->line(), kGreeting);
        return client;
    }

    // Sends `line` as one segment and returns the one reply it gets.
    static std::string ask(RawTcpClient& client, const std::string& line)
    {
        client.send(line);
        return client.line();
    }

    // One whole mail on a greeted client: RCPT, DATA, the mail, the end
    // marker; the reply after the mail.
    static std::string sendMail(RawTcpClient& client, const std::string& mail)
    {
        EXPECT_EQ(ask(client, "RCPT TO:<qelt@station.org>\r\n"), "250 Recipient OK\r\n");
        EXPECT_EQ(ask(client, "DATA\r\n"), "354 Send Data\r\n");
        return ask(client, mail + "\r\n.\r\n");
    }
    // A mail on a connection of its own, ended with QUIT.
    std::string mailAlone(const std::string& mail)
    {
        auto client = greeted();
        std::string reply = sendMail(*client, mail);
        EXPECT_EQ(ask(*client, "QUIT\r\n"), "221 goodby, have a nice day\r\n");
        return reply;
    }

    std::string readData(const std::string& name) const { return readFile(dataFolder_ + name); }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writeData(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dataFolder_ + name, std::ios::binary) << bytes;
    }
    // The names in `sub` of the data folder, sorted; hidden ones only when asked.
    std::vector<std::string> listing(const std::string& sub = "", bool hidden = false) const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder_ + sub, ec)) {
            const std::string name = entry.path().filename().string();
            if (hidden || name[0] != '.')
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> log() const { return host_.record().log; }
    bool logged(const std::string& line) const
    {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    test::FakeSessionHost host_;
    int descriptorLimit_ = 0;  // the servers' option: 0 is the process's own limit
    int smtpSessionCap_ = 0;   // the servers' option: 0 is the descriptor limit's
    std::chrono::milliseconds smtpStressTimeout_ = servers::SmtpStress::kReceiveTimeout;
    platform::VirtualClock clock_{kServerTestWallMs};
    std::atomic<int> threadsEnded_{0};
    std::unique_ptr<servers::ServerSet> servers_;
    std::filesystem::path folder_;
    std::string dataFolder_;

private:
    static inline int counter_ = 0;
};

}  // namespace quorvel::testing
