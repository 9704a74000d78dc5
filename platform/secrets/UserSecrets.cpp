/*
 * Seals and opens short secrets with a random per-user key kept in a file. protect() loads the
 * key, creating it if needed, then seals the clear text with secretbox under a fresh random nonce
 * and returns the prefix followed by the URL-safe base64 of nonce and box. unprotect() checks the
 * prefix, decodes the word, loads the key without ever creating it, and opens the box. The key
 * lives only in a Key, which wipes its bytes when it goes out of scope. Creating a key makes
 * missing folders, writes the file without replacing an existing one, then reads the file back, so
 * two runs racing to create it end up using the same key.
 */
#include "platform/secrets/UserSecrets.h"

#include "platform/files/WholeFile.h"

#include <sodium.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvel::platform {

namespace {

// The same alphabet is used to encode and to decode, so only words made by protect() decode.
// Without padding, the word has no '=' characters.
constexpr int kBase64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// The key, wiped when it goes out of scope.
struct Key {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
    // Wipes the key on every return path, including early failures after the key was partly
    // filled.
    ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

void setError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

bool sodiumReady(std::string* error)
{
    if (sodium_init() >= 0)  // 1 when it already was
        return true;
    setError(error, "the cryptography library cannot start");
    return false;
}

// HOME counts only when it is absolute. Otherwise the passwd entry is read with the reentrant call
// into a 16 KiB buffer. Empty when neither gives an absolute path, which makes userKeyFilePath()
// empty and loadKey() fail.
std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    struct passwd entry{};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// For example, "/a/b/c" gives "/a/b". Both "/a" (slash at position 0) and "name" (no slash) give
// "/".
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Makes `folder` and the folders above it that are missing, each 0700.
bool makeFolders(const std::string& folder, std::string* error)
{
    struct stat info{};
    // An existing folder ends the recursion, and its mode is left as it is. Only folders created
    // here get 0700.
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        setError(error, folder + " is not a folder");
        return false;
    }
    if (folder != "/" && !makeFolders(folderOf(folder), error))
        return false;
    // EEXIST is accepted because another process may have created the folder between the stat()
    // and the mkdir().
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        setError(error, "cannot create " + folder + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

enum class KeyRead { Read, Missing, Failed };

// Missing is kept apart from Failed because only a missing file lets loadKey() create a key. A
// file of any other length than the key is treated as damaged, never padded or cut. The temporary
// copy is wiped on both paths.
KeyRead readKey(const std::string& path, Key& key, std::string* error)
{
    std::string bytes;
    bool missing = false;
    if (!readFileWhole(path, bytes, &missing)) {
        if (missing)
            return KeyRead::Missing;
        setError(error, "cannot read the key file " + path + ": " + std::strerror(errno));
        return KeyRead::Failed;
    }
    if (bytes.size() != key.bytes.size()) {
        sodium_memzero(bytes.data(), bytes.size());
        setError(error, "the key file " + path + " is damaged");
        return KeyRead::Failed;
    }
    std::memcpy(key.bytes.data(), bytes.data(), key.bytes.size());
    sodium_memzero(bytes.data(), bytes.size());
    return KeyRead::Read;
}

// The key, made when it does not exist yet and `create` is set.
bool loadKey(const std::string& path, bool create, Key& key, std::string* error)
{
    // An empty path comes from userKeyFilePath() when no home folder is found.
    if (path.empty()) {
        setError(error, "there is no home folder for the key file");
        return false;
    }
    const KeyRead read = readKey(path, key, error);
    if (read == KeyRead::Read)
        return true;
    if (read == KeyRead::Failed)
        return false;
    if (!create) {
        setError(error, "there is no key file " + path);
        return false;
    }
    if (!makeFolders(folderOf(path), error))
        return false;
    Key fresh;
    randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
    // Never replaces a key that another run made meanwhile: that one is read.
    std::string writeError;
    const WholeFileResult written =
        writeFileWhole(path, std::string_view(reinterpret_cast<const char*>(fresh.bytes.data()), fresh.bytes.size()),
                       {WholeFileMode::KeepExisting, 0600}, &writeError);
    if (written != WholeFileResult::Written && written != WholeFileResult::Exists) {
        setError(error, "cannot write the key file " + path + ": " + writeError);
        return false;
    }
    // Reads the file back rather than using `fresh`, so the key used is whichever one ended up on
    // disk.
    return readKey(path, key, error) == KeyRead::Read;
}

}  // namespace

// Trailing slashes are trimmed, so "/x/cfg//" becomes "/x/cfg/quorvel/config.key". A relative
// XDG_CONFIG_HOME is ignored in favour of the home folder.
std::string userKeyFilePath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const std::string home = homeFolder();
        if (home.empty())
            return {};
        folder = home + "/.config";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/quorvel/config.key";
}

UserSecrets::UserSecrets(std::string keyFilePath) : keyFilePath_(std::move(keyFilePath)) {}

std::optional<std::string> UserSecrets::protect(std::string_view clear, std::string* error) const
{
    if (!sodiumReady(error))
        return std::nullopt;
    Key key;
    if (!loadKey(keyFilePath_, true, key, error))
        return std::nullopt;
    // Layout is nonce, then MAC, then ciphertext. A 5-byte clear text gives 24 + 16 + 5 = 45
    // bytes, which is 60 base64 characters, or 65 with the prefix.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    const char* message = clear.empty() ? "" : clear.data();  // never null
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message),
                          clear.size(), nonce, key.bytes.data());
    std::string word(sodium_base64_encoded_len(sealed.size(), kBase64Variant), '\0');
    sodium_bin2base64(word.data(), word.size(), sealed.data(), sealed.size(), kBase64Variant);
    // The encoded length counts a terminating NUL, and the encoder writes one, so the string is
    // cut back to the text before it.
    word.resize(std::strlen(word.c_str()));
    return std::string(kPrefix) + word;
}

std::optional<std::string> UserSecrets::unprotect(std::string_view word, std::string* error) const
{
    if (!isProtected(word)) {
        setError(error, "the value is not in the protected form");
        return std::nullopt;
    }
    if (!sodiumReady(error))
        return std::nullopt;
    const std::string_view text = word.substr(kPrefix.size());
    // The word is rejected before any decoding, so a bare prefix never reaches the key file.
    if (text.empty()) {
        setError(error, "the protected value is damaged");
        return std::nullopt;
    }
    // Decoded bytes never outnumber the base64 characters, so a buffer the size of the text is
    // always large enough.
    std::vector<unsigned char> sealed(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // With no characters to ignore, decoding must consume the whole text, so stray trailing
    // characters count as damage. The minimum of nonce plus MAC (40 bytes) keeps the length
    // arithmetic below from going below zero; an empty clear text is exactly 40 bytes.
    if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &length, &end,
                          kBase64Variant) != 0 ||
        end != text.data() + text.size() ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        setError(error, "the protected value is damaged");
        return std::nullopt;
    }
    Key key;
    // The key is loaded only once the word parses, so a damaged word is reported as such even when
    // no key file exists.
    if (!loadKey(keyFilePath_, false, key, error))
        return std::nullopt;
    const unsigned char* nonce = sealed.data();
    const std::size_t boxLength = length - crypto_secretbox_NONCEBYTES;
    std::string clear(boxLength - crypto_secretbox_MACBYTES, '\0');
    // A failed MAC check also catches a box altered after sealing; both cases are reported with
    // the same text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   boxLength, nonce, key.bytes.data()) != 0) {
        setError(error, "the value was protected with another key");
        return std::nullopt;
    }
    return clear;
}

}  // namespace quorvel::platform
