#pragma once
// The ADMIN password. An ADMIN user keys the transmitter character by
// character, so the ADMIN session asks for a password after the user name. The
// station keeps only its Argon2id hash (libsodium's crypto_pwhash_str), in a
// file of its own, "QuorvelAdmin.hash" in the working folder, mode 0600; the
// password itself is never stored or logged. Without a usable hash the ADMIN
// port serves loopback peers only.

#include <string>
#include <string_view>

namespace quorvel::servers {

inline constexpr const char* kAdminHashFile = "QuorvelAdmin.hash";

// How much work a hash costs: libsodium's interactive limits for the station,
// its minimum limits where speed matters more than strength (tests).
enum class HashCost { Interactive, Minimum };

class AdminPassword {
public:
    enum class State {
        NotSet,   // no hash file
        Set,      // a usable hash
        Invalid,  // a file that holds no usable hash (or cannot be read)
    };

    AdminPassword() = default;

    // Reads the hash from `path`. `problem` (optional) says why a file that is
    // there is Invalid, without its contents.
    static AdminPassword load(const std::string& path, std::string* problem = nullptr);
    // A password set from a hash string directly (tests).
    static AdminPassword fromHash(std::string hash);

    State state() const { return state_; }
    bool isSet() const { return state_ == State::Set; }

    // Whether `password` matches; false when no password is set. Each check
    // costs much memory and time: AdminGuessLimit rations them.
    bool verify(std::string_view password) const;

private:
    State state_ = State::NotSet;
    std::string hash_;
};

// Whether a peer address, as the listener writes it ("%03d.%03d.%03d.%03d"
// or plain dotted form), lies in the loopback network 127.0.0.0/8.
bool isLoopbackAddress(std::string_view peerAddress);

// The hash of `password`; empty (with `error`) when libsodium fails.
std::string hashAdminPassword(std::string_view password, HashCost cost, std::string* error = nullptr);

// Writes the hash of `password` as the file `path`, whole, mode 0600.
bool writeAdminPasswordHash(const std::string& path, std::string_view password, HashCost cost,
                            std::string* error = nullptr);

}  // namespace quorvel::servers
