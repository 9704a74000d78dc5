#pragma once
// Message boxes behind an interface: the window shows real boxes, a station
// without a display writes them to the log and standard error and takes the
// default answer, and tests answer them by script.

#include <functional>
#include <string>

namespace quorvel::platform {

enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

class Asker {
public:
    virtual ~Asker() = default;
    // User-interface thread only. Runs a modal loop while a real box is up.
    virtual BoxAnswer ask(const std::string& text, const std::string& caption, BoxButtons buttons,
                          BoxAnswer defaultAnswer) = 0;
};

// Answers every box at once with its default, after telling `report` about it.
class DefaultAsker final : public Asker {
public:
    explicit DefaultAsker(std::function<void(const std::string&)> report = {})
        : report_(std::move(report)) {}
    BoxAnswer ask(const std::string& text, const std::string& caption, BoxButtons buttons,
                  BoxAnswer defaultAnswer) override;

private:
    std::function<void(const std::string&)> report_;
};

// Starts the desktop's handler for a file (xdg-open) with an argument vector,
// never through a shell, and returns at once (true). Its output is kept, not
// printed: when it cannot be started or fails, `onFailure` gets one line
// saying why, later, on the user-interface thread. User-interface thread only.
bool openWithDesktop(const std::string& path, std::function<void(const std::string& reason)> onFailure = {});

}  // namespace quorvel::platform
