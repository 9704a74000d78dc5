#pragma once
// A folder made read-only for the calling thread, also when the tests run as
// root: its mode loses the write bits, and the thread drops the capability that
// lets root write anywhere (capabilities are per thread), for the scope's
// lifetime.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace quorvel::testing {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path))
    {
        ::chmod(path_.c_str(), 0555);
        if (::syscall(SYS_capget, &header_, data_) == 0 && (data_[0].effective & kOverride)) {
            data_[0].effective &= ~kOverride;
            dropped_ = ::syscall(SYS_capset, &header_, data_) == 0;
        }
    }
    ~ReadOnlyFolder()
    {
        if (dropped_) {
            data_[0].effective |= kOverride;
            ::syscall(SYS_capset, &header_, data_);
        }
        ::chmod(path_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when the folder can still be written (nothing could take the right away).
    bool effective() const { return ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0; }

private:
    static constexpr unsigned kOverride = 1u << CAP_DAC_OVERRIDE;
    std::string path_;
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data_[2]{};
    bool dropped_ = false;
};

}  // namespace quorvel::testing
