#pragma once
// Test helpers: a fixed time zone, and a comma-decimal process locale (de_DE.UTF-8)
// that is generated with localedef into the build folder when the system lacks it.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace quorvel::test {

// Central European time with its summer time, written as a POSIX rule so that no
// time-zone database is needed.
inline void UseBerlinTime()
{
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
}

// Switches the whole process to de_DE.UTF-8 for its lifetime and back to "C" after.
class CommaLocale {
public:
    CommaLocale() { active_ = activate(); }
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }

private:
    static bool isComma() { return std::string(std::localeconv()->decimal_point) == ","; }

    static bool activate()
    {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
            return isComma();
#ifdef QUORVEL_TEST_LOCALE_DIR
        namespace fs = std::filesystem;
        const fs::path dir = QUORVEL_TEST_LOCALE_DIR;
        const fs::path target = dir / "de_DE.UTF-8";
        std::error_code ec;
        if (!fs::exists(target / "LC_NUMERIC", ec)) {
            fs::create_directories(dir, ec);
            // Built beside the target and renamed, so parallel tests never see half of it.
            const fs::path temp = dir / ("de_DE.tmp" + std::to_string(::getpid()));
            const std::string command = "localedef -i de_DE -f UTF-8 '" + temp.string() +
                                        "' >/dev/null 2>&1";
            const int rc = std::system(command.c_str());
            if (fs::exists(temp / "LC_NUMERIC", ec))
                fs::rename(temp, target, ec);
            fs::remove_all(temp, ec);
            (void)rc;
        }
        ::setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
            return isComma();
#endif
        return false;
    }

    bool active_ = false;
};

// Skips the calling test when the comma locale cannot be had.
#define QUORVEL_REQUIRE_COMMA_LOCALE(guard)                                                      \
    do {                                                                                         \
        if (!(guard).active())                                                                   \
            GTEST_SKIP() << "de_DE.UTF-8 is not available and localedef could not generate it"; \
    } while (0)

}  // namespace quorvel::test
