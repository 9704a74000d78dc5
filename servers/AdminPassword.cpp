#include "servers/AdminPassword.h"

#include "platform/files/WholeFile.h"

#include <sodium.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <mutex>

namespace quorvel::servers {

namespace {

bool sodiumReady(std::string* error)
{
    if (sodium_init() >= 0)
        return true;
    if (error)
        *error = "libsodium cannot start";
    return false;
}

// A hash string as crypto_pwhash_str writes it, without its line end.
bool looksLikeArgon2idHash(std::string_view text)
{
    return text.size() < crypto_pwhash_STRBYTES && text.starts_with(crypto_pwhash_argon2id_STRPREFIX);
}

std::mutex& verifyMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

AdminPassword AdminPassword::load(const std::string& path, std::string* problem)
{
    AdminPassword password;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // No file at all is the ordinary case; a file that is there but cannot
        // be read is not.
        if (::access(path.c_str(), F_OK) != 0)
            return password;
        password.state_ = State::Invalid;
        if (problem)
            *problem = "cannot be read";
        return password;
    }
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    if (!looksLikeArgon2idHash(line)) {
        password.state_ = State::Invalid;
        if (problem)
            *problem = "holds no Argon2id password hash";
        return password;
    }
    return fromHash(std::move(line));
}

AdminPassword AdminPassword::fromHash(std::string hash)
{
    AdminPassword password;
    password.state_ = looksLikeArgon2idHash(hash) ? State::Set : State::Invalid;
    password.hash_ = std::move(hash);
    return password;
}

bool AdminPassword::verify(std::string_view password) const
{
    if (!isSet() || !sodiumReady(nullptr))
        return false;
    std::lock_guard lock(verifyMutex());
    return crypto_pwhash_str_verify(hash_.c_str(), password.data(), password.size()) == 0;
}

bool isLoopbackAddress(std::string_view peerAddress)
{
    const std::size_t dot = peerAddress.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    int first = -1;
    const auto [end, ec] = std::from_chars(peerAddress.data(), peerAddress.data() + dot, first);
    return ec == std::errc() && end == peerAddress.data() + dot && first == 127;
}

std::string hashAdminPassword(std::string_view password, HashCost cost, std::string* error)
{
    if (!sodiumReady(error))
        return {};
    const bool minimum = cost == HashCost::Minimum;
    const unsigned long long ops = minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const std::size_t mem = minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        if (error)
            *error = "not enough memory to hash the password";
        return {};
    }
    return out;
}

bool writeAdminPasswordHash(const std::string& path, std::string_view password, HashCost cost, std::string* error)
{
    const std::string hash = hashAdminPassword(password, cost, error);
    if (hash.empty())
        return false;
    platform::WholeFileOptions options;
    options.permissions = 0600;
    return platform::writeFileWhole(path, hash + "\n", options, error) == platform::WholeFileResult::Written;
}

}  // namespace quorvel::servers
