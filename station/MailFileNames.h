#pragma once
// The characters of the file names that the mail store makes: a subject's
// printable ASCII with each of these turned into '$' (and a blank into '_'),
// or a date. What the station writes into its lists of mail names is held to
// the same rule.

#include <string_view>

namespace quorvel {

// The characters that never stand in a mail's file name.
inline constexpr std::string_view kUnsafeNameCharacters = "/\\:*?\"<>|[]=!%^&()+}{;~`";

// Whether `c` may stand in a mail's file name: printable ASCII, no blank, none
// of kUnsafeNameCharacters.
constexpr bool IsMailNameCharacter(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && kUnsafeNameCharacters.find(c) == std::string_view::npos;
}

}  // namespace quorvel
