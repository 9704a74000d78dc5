#include "air/Carriers.h"

#include "station/Vocabulary.h"

namespace quorvel {

CarrierKind chooseCarrier(int mode, bool soundCardChosen)
{
    if (mode == MODE_PSK31)
        return CarrierKind::Psk;
    if (soundCardChosen)
        return CarrierKind::Tone;
    return CarrierKind::Serial;
}

Carrier& CarrierSet::chosen()
{
    switch (chooseCarrier(context_.st.MODE, isSoundCardChosen(context_.st.soundCardID))) {
    case CarrierKind::Psk:
        return psk;
    case CarrierKind::Tone:
        return tone;
    case CarrierKind::Serial:
        break;
    }
    return serial;
}

std::optional<CarrierGap> CarrierSet::gap()
{
    if (context_.st.MODE == MODE_CW)
        return serial.gap();
    return chosen().gap();
}

std::vector<Carrier*> CarrierSet::stopAll()
{
    std::vector<Carrier*> stopped;
    for (Carrier* carrier : {static_cast<Carrier*>(&psk), static_cast<Carrier*>(&tone), static_cast<Carrier*>(&serial)})
        if (carrier->stop())
            stopped.push_back(carrier);
    return stopped;
}

void CarrierSet::markStart(const std::optional<CarrierGap>& gap)
{
    missingAtStart_ = gap && gap->failsTheSend ? gap->reason : std::string();
    serial.markStart();
    tone.markStart();
    psk.markStart();
}

bool CarrierSet::failedSinceStart()
{
    return !missingAtStart_.empty() || carrierFailedSinceStart() != nullptr;
}

Carrier* CarrierSet::carrierFailedSinceStart()
{
    if (tone.failedSinceStart())
        return &tone;
    if (serial.failedSinceStart())
        return &serial;
    return nullptr;
}

}  // namespace quorvel
