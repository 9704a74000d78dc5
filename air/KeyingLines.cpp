#include "air/KeyingLines.h"

#include "resources/ResourceIds.h"
#include "station/Vocabulary.h"

namespace quorvel {

KeyingLines::KeyingLines(const CarrierContext& context, SerialCarrier& line)
    : context_(context), line_(line), keyedLine_(int(ids::ID_RS232CONTROL_DISABLED))
{
    keyer_.keyLock().setReleaseNotifier([this] { context_.pump.notify(); });
}

std::optional<CarrierGap> KeyingLines::gap() const
{
    // A configured port that is missing says so first.
    if (const auto missing = line_.gap(); missing && missing->failsTheSend)
        return missing;
    const int txLine = context_.st.TxLine;
    if (line_.portOpen() && (keysRts(txLine) || keysDtr(txLine)))
        return std::nullopt;
    return CarrierGap{"CW without a keying line", true};
}

void KeyingLines::setLine(bool rts, bool on)
{
    platform::SerialLine& line = port();
    if (!line.isOpen())
        return;
    // Once the station closes, lines only go down.
    if (on && context_.closing())
        return;
    if (rts)
        line.setRts(on);
    else
        line.setDtr(on);
}

void KeyingLines::key(int txLine, bool on)
{
    if (keysRts(txLine))
        setLine(/*rts=*/true, on);
    else if (keysDtr(txLine))
        setLine(/*rts=*/false, on);
}

void KeyingLines::keyOn()
{
    keyedLine_ = context_.st.TxLine.load();
    key(keyedLine_, true);
}

void KeyingLines::keyOff()
{
    key(keyedLine_, false);
}

void KeyingLines::raiseIfOn()
{
    if (context_.st.transmitOn == 1)
        key(keyedLine_.load(), true);
}

void KeyingLines::dropAll()
{
    platform::SerialLine& line = port();
    if (line.isOpen()) {
        line.setRts(false);
        line.setDtr(false);
    }
}

void KeyingLines::release()
{
    dropAll();
    if (port().isOpen())
        port().setBreak(false);
}

void KeyingLines::setBreak(bool on)
{
    port().setBreak(on);
}

void KeyingLines::setDovetronTeletype(bool teletype)
{
    dovetronTeletype_ = teletype;
    setLine(/*rts=*/false, teletype);
}

void KeyingLines::afterOpen()
{
    // The open left both lines low: a transmitter that is on stays keyed, and a
    // Dovetron on the teletype source keeps its DTR.
    if (dovetronTeletype_)
        port().setDtr(true);
    raiseIfOn();
}

}  // namespace quorvel
