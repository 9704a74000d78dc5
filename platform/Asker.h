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

}  // namespace quorvel::platform
