// Fuzz target: the board's reply stream, bytes arriving in pieces of any size between polls,
// receive events, read failures and sample ticks in any order.
//
// Checks after every step what the window relies on: the polled channel is a channel, the
// request sent names it, every reply taken shows in its readout and in the accumulators, and
// the sample tick keeps the sweep column on the plot.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "acquisition/board_link.h"
#include "acquisition/sample_tick.h"
#include "plot/raster_canvas.h"
#include "recording/data_file.h"
#include "support/fakes.h"

namespace {

using namespace morvane;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The readouts, counting the replies shown since the last sample tick.
class CountingReadouts : public Readouts {
  public:
    const AcquisitionState* state = nullptr;
    const NumberTexts* texts = nullptr;
    int shownSinceTick = 0;

    void SetReadout(int channel, const std::string& text) override {
        if (channel != state->PolledChannel)
            Fail("a reply shown for another channel");
        if (text != texts->Volts(state->Volts[static_cast<std::size_t>(channel)])) {
            Fail("the readout is not the reply's voltage");
        }
        ++shownSinceTick;
    }
};

enum class Step { Poll, Arrive, Receive, ReadFailure, Tick, Count };

struct Bench {
    AcquisitionState state;
    ReplyAssembler assembler;
    testing::ScriptedPort port;
    testing::RecordingMessageBox box;
    testing::FixedClock clock;
    NumberTexts texts;
    RasterCanvas canvas;
    CountingReadouts readouts;
    DataRecorder recorder{state, clock, texts};

    Bench() {
        FillInitialHistory(state);
        readouts.state = &state;
        readouts.texts = &texts;
    }

    void Poll() {
        const std::size_t sent = port.written.size();
        PollBoard(state, assembler, port);
        if (state.PolledChannel < 0 || state.PolledChannel >= ChannelCount) {
            Fail("the polled channel is not a channel");
        }
        if (port.written.size() != sent + 1 || port.written.back() != state.PolledChannel) {
            Fail("the request sent does not name the polled channel");
        }
    }

    // The port raises a receive event only when bytes are waiting.
    bool EventDue() const { return !port.incoming.empty(); }

    void Receive() {
        if (!EventDue())
            return;
        const int waiting = static_cast<int>(port.incoming.size());
        ReceiveReply(state, assembler, port, waiting, readouts, box, texts);
        const int accumulated =
            std::accumulate(state.SampleCount.begin(), state.SampleCount.end(), 0);
        if (accumulated != readouts.shownSinceTick) {
            Fail("the accumulators do not hold the replies shown");
        }
    }

    void ReceiveWithReadFailure() {
        if (!EventDue())
            return;
        const std::size_t shown = box.shown.size();
        port.readError = "ReadFile function failed (win error code: 5)";
        Receive();
        port.readError.reset();
        if (box.shown.size() != shown + 1 || box.shown.back().caption != "Erreur 04") {
            Fail("a failed read was not told");
        }
    }

    void Tick() {
        SampleTick(state, canvas, recorder);
        if (state.SweepX < 1 || state.SweepX > SweepColumns)
            Fail("the sweep left the plot");
        readouts.shownSinceTick = 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Bench bench;
    while (input.remaining_bytes() > 0) {
        switch (static_cast<Step>(input.ConsumeIntegralInRange<int>(0, int(Step::Count) - 1))) {
            case Step::Poll:
                bench.Poll();
                break;
            case Step::Arrive: {
                const auto bytes = input.ConsumeBytes<std::uint8_t>(
                    input.ConsumeIntegralInRange<std::size_t>(1, 8));
                bench.port.incoming.insert(bench.port.incoming.end(), bytes.begin(), bytes.end());
                break;
            }
            case Step::Receive:
                bench.Receive();
                break;
            case Step::ReadFailure:
                bench.ReceiveWithReadFailure();
                break;
            case Step::Tick:
                bench.Tick();
                break;
            case Step::Count:
                break;
        }
    }
    return 0;
}
