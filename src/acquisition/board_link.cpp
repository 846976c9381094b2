// Poll requests and reply decoding.
#include "acquisition/board_link.h"

#include <algorithm>

namespace morvane {

std::optional<std::int32_t> ReplyAssembler::Take(const std::uint8_t* data, std::size_t size) {
    const std::size_t used = std::min(size, bytes_.size() - have_);
    std::copy_n(data, used, bytes_.begin() + static_cast<std::ptrdiff_t>(have_));
    have_ += used;
    if (have_ < bytes_.size())
        return std::nullopt;
    have_ = 0;
    return (bytes_[0] << 16) | (bytes_[1] << 8) | bytes_[2];
}

namespace {

// Steps 3 to 8 of a reply: the count, its volts, the readout, the accumulators, the mark.
void Accumulate(AcquisitionState& state, std::int32_t count, Readouts& readouts,
                const NumberTexts& texts) {
    const auto p = static_cast<std::size_t>(state.PolledChannel);
    state.RawCount[p] = count;
    state.Volts[p] = CountToVolts(count, state.VrefPlus, state.VrefMinus);
    state.LastVolts = state.Volts[p];
    readouts.SetReadout(state.PolledChannel, texts.Volts(state.Volts[p]));
    state.SampleCount[p] += 1;
    state.SampleSum[p] += state.LastVolts;
    state.DataReceived = true;
}

}  // namespace

std::optional<std::string> PollBoard(AcquisitionState& state, ReplyAssembler& assembler,
                                     SerialPort& port) {
    if (!port.Connected())
        return std::nullopt;
    state.PolledChannel = state.PolledChannel + 1 > 6 ? 0 : state.PolledChannel + 1;
    state.RequestByte = static_cast<std::uint8_t>(state.PolledChannel);
    // Whatever is left of an unfinished reply belongs to the previous request.
    assembler.Discard();
    return port.Write(&state.RequestByte, 1).error;
}

void ReceiveReply(AcquisitionState& state, ReplyAssembler& assembler, SerialPort& port, int waiting,
                  Readouts& readouts, MessageBox& box, const NumberTexts& texts) {
    // Everything waiting leaves the queue; only the first bytes can belong to the reply, so a
    // small buffer serves any event without allocating.
    std::array<std::uint8_t, 64> buffer{};
    std::optional<std::int32_t> count;
    for (auto left = static_cast<std::size_t>(std::max(waiting, 0)); left > 0;) {
        const PortResult read = port.Read(buffer.data(), std::min(left, buffer.size()));
        if (read.error) {
            box.Show("Erreur de réception !", "Erreur 04");
            return;
        }
        if (read.count == 0)
            break;
        if (!count)
            count = assembler.Take(buffer.data(), std::min(read.count, buffer.size()));
        left -= std::min(read.count, left);
    }
    if (count)
        Accumulate(state, *count, readouts, texts);
}

}  // namespace morvane
