/*
 * Loads, checks and writes the Argon2id hash of the ADMIN password with libsodium. load reads only
 * a short prefix of the file, takes its first line with trailing CR and spaces trimmed, and
 * accepts it only when it carries the argon2id prefix and fits crypto_pwhash_STRBYTES. verify and
 * hashAdminPassword start libsodium before each use. writeAdminPasswordHash writes the new hash
 * and a line end as one whole file, mode 0600.
 */
#include "servers/AdminPassword.h"

#include "platform/files/WholeFile.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace quorvel::servers {

namespace {

bool sodiumReady(std::string* error)
{
    // sodium_init returns 0 on first start, 1 when already started and -1 on failure.
    if (sodium_init() >= 0)
        return true;
    if (error)
        *error = "libsodium cannot start";
    return false;
}

// A hash string as crypto_pwhash_str writes it, without its line end.
bool looksLikeArgon2idHash(std::string_view text)
{
    // The comparison is strict because crypto_pwhash_STRBYTES counts the terminating NUL.
    return text.size() < crypto_pwhash_STRBYTES && text.starts_with(crypto_pwhash_argon2id_STRPREFIX);
}

}  // namespace

AdminPassword AdminPassword::load(const std::string& path, std::string* problem)
{
    AdminPassword password;
    const auto invalid = [&](const char* why) {
        password.state_ = State::Invalid;
        if (problem)
            *problem = why;
        return password;
    };
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        // No file at all is the ordinary case; a file that is there but cannot
        // be read is not.
        if (errno == ENOENT)
            return password;
        return invalid("cannot be read");
    }
    // A hash is one short line; whatever follows its line end is not read.
    std::string text(crypto_pwhash_STRBYTES + 2, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return invalid("cannot be read");
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    text.resize(got);
    // A file with no line end is taken whole.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    if (!looksLikeArgon2idHash(line))
        return invalid("holds no Argon2id password hash");
    // fromHash repeats the shape check, so the result is Set.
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
    // Returns 0 only when the password matches the hash.
    return crypto_pwhash_str_verify(hash_.c_str(), password.data(), password.size()) == 0;
}

bool isLoopbackAddress(std::string_view peerAddress)
{
    const std::size_t dot = peerAddress.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    int first = -1;
    const auto [end, ec] = std::from_chars(peerAddress.data(), peerAddress.data() + dot, first);
    // The number must fill the whole field, so "127x.0.0.1" is rejected; from_chars accepts no
    // sign or spaces.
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
    // libsodium writes a NUL-terminated string into out.
    return out;
}

bool writeAdminPasswordHash(const std::string& path, std::string_view password, HashCost cost, std::string* error)
{
    const std::string hash = hashAdminPassword(password, cost, error);
    // An empty hash means hashing failed; `error` has already been filled.
    if (hash.empty())
        return false;
    platform::WholeFileOptions options;
    options.permissions = 0600;
    return platform::writeFileWhole(path, hash + "\n", options, error) == platform::WholeFileResult::Written;
}

}  // namespace quorvel::servers
