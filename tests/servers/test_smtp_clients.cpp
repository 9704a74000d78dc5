// Real mail clients against the station's SMTP server: Python's smtplib and
// swaks, as Debian ships them. Each runs under a time limit.

#include "ServerFixture.h"

#include <cstdio>

namespace quorvel::testing {
namespace {

// Fixture that runs external mail clients, found through QUORVEL_PYTHON3 and QUORVEL_SWAKS,
// against the servers the base fixture starts.
class RealClients : public ServerTest {
protected:
    // Runs `command` through the shell (stderr with stdout) under a 60 s limit;
    // its output, and its exit status in `status`.
    static std::string run(const std::string& command, int& status)
    {
        std::string output;
        // When the limit is hit, the coreutils timeout command exits with 124, so a hung client
        // shows up as a nonzero status rather than a test that never ends.
        FILE* pipe = ::popen(("timeout 60 " + command + " 2>&1").c_str(), "r");
        if (!pipe) {
            // -1 with empty output, so every caller's status check fails.
            status = -1;
            return output;
        }
        char buffer[4096];
        std::size_t n;
        // fread returns 0 only at end of file, which comes once the child has closed its output,
        // normally when it exits.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        // pclose gives the raw wait status, not the exit code; it is 0 only for a normal exit with
        // code 0, the one value the tests accept.
        status = ::pclose(pipe);
        return output;
    }
};

TEST_F(RealClients, SmtplibDeliversTwoMailsInOneSessionAndCopesWithARejectedRecipient)
{
    start();
    const std::string script = (folder_ / "client.py").string();
    // smtplib raises only if every recipient is refused, so the rejected stranger comes back in
    // the returned dict. The second mail has no From header and passes from_addr. smtplib
    // dot-stuffs the ".dot first" line.
    std::ofstream(script) << R"(import smtplib, sys
from email.message import EmailMessage
with smtplib.SMTP("127.0.0.1", int(sys.argv[1]), timeout=30) as s:
    m = EmailMessage()
    m["From"] = "ham@example.org"
    m["To"] = "qelt@station.org"
    m["Subject"] = "Field day"
    m.set_content("Field day on Saturday.\n.dot first\nRSVP\n")
    refused = s.send_message(m, to_addrs=["stranger@example.org", "qelt@station.org"])
    print("refused", sorted(refused))
    m2 = EmailMessage()
    m2["Subject"] = "Second"
    m2.set_content("second mail\n")
    s.send_message(m2, from_addr="ham@example.org", to_addrs=["qelt@station.org"])
    print("sent")
# Leaving the block sends QUIT and raises unless the reply is 221.
print("closed")
)";
    int status = 0;
    const std::string output = run(std::string(QUORVEL_PYTHON3) + " " + script + " " + std::to_string(port()), status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("refused ['stranger@example.org']"), std::string::npos) << output;
    // "closed" prints only if QUIT got its 221.
    EXPECT_NE(output.find("sent\nclosed"), std::string::npos) << output;

    const std::string first = readData("Field_day.txt");
    // The stored copy puts General Delivery in place of the To address and ends the header with
    // "\r\r\n".
    EXPECT_NE(first.find("From: ham@example.org\r\nTo: General Delivery\r\nSubject: Field day\r\n\r\r\n"),
              std::string::npos)
        << first;
    // The stuffed dot is removed again; the last text line is followed by an NNNN line.
    EXPECT_NE(first.find("Field day on Saturday.\r\n.dot first\r\nRSVP\r\r\nNNNN\r\r\n"), std::string::npos)
        << first;
    EXPECT_NE(readData("Second.txt").find("second mail"), std::string::npos);
    EXPECT_EQ(host_.record().handedOver, (std::vector<std::string>{"Field_day.txt", "Second.txt"}));
}

TEST_F(RealClients, SwaksDeliversAMail)
{
    start();
    int status = 0;
    // swaks talks to the second SMTP port; the Python test used the default one.
    const std::string output = run(std::string(QUORVEL_SWAKS) + " --server 127.0.0.1:" + std::to_string(port(Listener::Smtp2)) +
                                       " --from ham@example.org --to qelt@station.org"
                                       " --header 'Subject: swaks test' --body 'CQ CQ DE TEST' --timeout 20",
                                   status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("<-  250 message succesfully stored as \"swaks_test.txt\""), std::string::npos) << output;
    // swaks marks a reply it did not expect with "<**".
    EXPECT_NE(output.find("<-  221 goodby, have a nice day"), std::string::npos) << output;
    EXPECT_EQ(output.find("<**"), std::string::npos) << output;
    EXPECT_NE(readData("swaks_test.txt").find("CQ CQ DE TEST"), std::string::npos);
    EXPECT_EQ(host_.record().handedOver, std::vector<std::string>{"swaks_test.txt"});
}

}  // namespace
}  // namespace quorvel::testing
