#pragma once
// What a session gives along with its characters on the way to the air (the
// road is the air's, air/AirRoad): the line that carries the column from one
// character to the next, and the session's own client, which sees them go
// out.

#include <functional>

namespace quorvel {

// What a line keeps from one character to the next: its column, and what the
// station holds while the line goes out (the Morse timer), which end()
// releases (the destructor too).
class AirLine {
public:
    AirLine() = default;
    AirLine(const AirLine&) = delete;
    AirLine& operator=(const AirLine&) = delete;
    ~AirLine() { end(); }

    void end()
    {
        if (auto release = std::move(release_)) {
            release_ = nullptr;
            release();
        }
    }
    bool holds() const { return static_cast<bool>(release_); }
    void hold(std::function<void()> release) { release_ = std::move(release); }

    int column = 0;

private:
    std::function<void()> release_;
};

// A session's own client alongside the air.
class AirClient {
public:
    virtual ~AirClient() = default;
    // Runs the chat macro of `c` (its text goes to the client); returns what
    // the client gets in place of `c`.
    virtual int chatMacro(char c) = 0;
    // One byte to the client.
    virtual void sendByte(int c) = 0;
};

}  // namespace quorvel
