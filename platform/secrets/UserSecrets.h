#pragma once
// The user's own protection for secrets that the station must keep in its
// files (the internet link's password in the configuration dump): a random key
// in a file that only the user may read, and libsodium's secretbox
// (XSalsa20-Poly1305) under it. A protected value is one printable word:
// "ENC1:" and the URL-safe base64 (no padding) of the nonce and the sealed box.
// Another user, another machine or a lost key file cannot open it.
//
// Any thread; each call reads the key file anew.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// Where the user's key lives: "$XDG_CONFIG_HOME/quorvel/config.key" when that
// variable names an absolute folder, else "~/.config/quorvel/config.key".
// Empty when there is no home folder.
std::string userKeyFilePath();

class UserSecrets {
public:
    static constexpr std::string_view kPrefix = "ENC1:";

    explicit UserSecrets(std::string keyFilePath = userKeyFilePath());

    // Whether `word` is in the protected form (it may still fail to open).
    static bool isProtected(std::string_view word) { return word.substr(0, kPrefix.size()) == kPrefix; }

    // The protected form of `clear`. Makes the key on first use (its folder
    // 0700, the file 0600). Nothing when no key can be had; `error` says why.
    std::optional<std::string> protect(std::string_view clear, std::string* error = nullptr) const;

    // The clear text of a protected word. Nothing when it cannot be opened (no
    // key, another key, a damaged word); `error` says why without the word.
    // Never makes a key.
    std::optional<std::string> unprotect(std::string_view word, std::string* error = nullptr) const;

    const std::string& keyFilePath() const { return keyFilePath_; }

private:
    std::string keyFilePath_;
};

}  // namespace quorvel::platform
