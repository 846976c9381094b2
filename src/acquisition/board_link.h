// The conversation with the board: one request byte per poll, one three-byte count per reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/serial_port.h"
#include "common/number_text.h"
#include "common/outside.h"

namespace morvane {

inline constexpr double CountFullScale = 261888.0;  // 1023 x 256
inline constexpr double CountToUnit = 1.0 / CountFullScale;

// The count N of a reply in volts: ((VREF+ - VREF-) x N) x K + VREF-, in that order.
inline double CountToVolts(std::int32_t count, double vrefPlus, double vrefMinus) {
    return ((vrefPlus - vrefMinus) * count) * CountToUnit + vrefMinus;
}

// The seven readouts EditTension0..6 of the main window.
class Readouts {
  public:
    virtual ~Readouts() = default;
    virtual void SetReadout(int channel, const std::string& text) = 0;
};

// Gathers the bytes of one reply that the driver may deliver over several receive events.
class ReplyAssembler {
  public:
    // A new request makes any fragment of the previous reply stale.
    void Discard() { have_ = 0; }
    // Takes bytes from an event; returns the count once three bytes are in. Bytes of the
    // event beyond the one that completes a reply are dropped.
    std::optional<std::int32_t> Take(const std::uint8_t* data, std::size_t size);

  private:
    std::array<std::uint8_t, 3> bytes_{};
    std::size_t have_ = 0;
};

// Timer2's poll tick: the next channel, sent as one byte while the port is open.
// Returns the port's message when the send fails (the channel has advanced all the same).
std::optional<std::string> PollBoard(AcquisitionState& state, ReplyAssembler& assembler,
                                     SerialPort& port);

// The receive event with `waiting` bytes in the port's queue. A failed read shows
// "Erreur de réception !" ("Erreur 04") and changes nothing.
void ReceiveReply(AcquisitionState& state, ReplyAssembler& assembler, SerialPort& port, int waiting,
                  Readouts& readouts, MessageBox& box, const NumberTexts& texts);

}  // namespace morvane
