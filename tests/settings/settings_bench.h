// A main-window stand-in for the settings: controls, timers, a message box that looks on.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/acquisition_state.h"
#include "acquisition/board_link.h"
#include "plot/plot.h"
#include "plot/raster_canvas.h"
#include "settings/operator_settings.h"

namespace morvane::testing_settings {

inline std::size_t Index(SettingsEdit e) {
    return static_cast<std::size_t>(e);
}
inline std::size_t Index(TimeUnit u) {
    return static_cast<std::size_t>(u);
}

// The controls as the window would hold them, and a log of the calls whose order matters.
class FakeView final : public SettingsView {
  public:
    std::array<std::string, 5> edits{"5,000", "0,000", "480,00", "5,000", "0,000"};
    std::array<bool, 4> units{true, false, false, false};
    std::string scaleCaption = "Echelle Canal 0";
    std::string samplingPeriodText = "1,000 s";
    std::array<std::string, 9> voltageLabels{};
    std::array<std::string, 12> timeLabels{};
    std::string unitWord = "secondes";
    int tickInterval = 1000;
    std::vector<std::string> log;

    void Type(SettingsEdit e, const std::string& text) { edits[Index(e)] = text; }
    // The operator clicks one button of the exclusive group.
    void Choose(TimeUnit u) { SetUnitChecked(u, true); }

    std::string EditText(SettingsEdit e) override { return edits[Index(e)]; }
    void SetEditText(SettingsEdit e, const std::string& text) override { edits[Index(e)] = text; }
    bool UnitChecked(TimeUnit u) override { return units[Index(u)]; }
    void SetUnitChecked(TimeUnit u, bool checked) override {
        if (checked)
            units.fill(false);
        units[Index(u)] = checked;
    }
    void SetScaleGroupCaption(const std::string& caption) override { scaleCaption = caption; }
    void SetSamplingPeriodText(const std::string& text) override { samplingPeriodText = text; }
    void SetVoltageLabels(const std::array<std::string, 9>& texts) override {
        voltageLabels = texts;
        log.push_back("voltage labels");
    }
    void SetTimeLabels(const std::array<std::string, 12>& texts, const std::string& unit) override {
        timeLabels = texts;
        unitWord = unit;
        log.push_back("time labels");
    }
    void SetTickInterval(int milliseconds) override {
        tickInterval = milliseconds;
        log.push_back("interval");
    }
    void PlotChanged() override { log.push_back("plot"); }
};

// What was on screen and in the state when a box came up.
struct BoxShown {
    std::string text;
    std::string caption;
    std::array<std::string, 5> edits;
    std::array<bool, 4> units;
    double vmax = 0, vmin = 0;  // of the selected channel
    double vrefPlus = 0, vrefMinus = 0;
    double sweepDuration = 0;
    std::array<bool, 4> unitFlags{};
};

class WatchingBox final : public MessageBox {
  public:
    WatchingBox(FakeView& view, const AcquisitionState& state) : view_(view), state_(state) {}

    std::vector<BoxShown> shown;
    // Runs while the box is "open", as an event the window would still dispatch.
    std::function<void()> whileOpen;

    void Show(const std::string& text, const std::string& caption) override {
        const auto s = static_cast<std::size_t>(state_.SelectedChannel);
        shown.push_back(
            {text,
             caption,
             view_.edits,
             view_.units,
             state_.Vmax[s],
             state_.Vmin[s],
             state_.VrefPlus,
             state_.VrefMinus,
             state_.SweepDuration,
             {state_.UnitSeconds, state_.UnitMinutes, state_.UnitHours, state_.UnitDays}});
        view_.log.push_back("box");
        if (whileOpen)
            whileOpen();
    }

  private:
    FakeView& view_;
    const AcquisitionState& state_;
};

// A port holding one complete reply, for the real receive handler.
class OneReplyPort final : public SerialPort {
  public:
    explicit OneReplyPort(std::int32_t count)
        : bytes_{static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 8),
                 static_cast<std::uint8_t>(count)} {}
    bool Connected() const override { return true; }
    PortResult Write(const std::uint8_t*, std::size_t count) override { return {count, {}}; }
    PortResult Read(std::uint8_t* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, bytes_.size());
        std::copy_n(bytes_.begin(), n, buffer);
        return {n, {}};
    }

  private:
    std::array<std::uint8_t, 3> bytes_;
};

class IgnoredReadouts final : public Readouts {
  public:
    void SetReadout(int, const std::string&) override {}
};

// The window at start-up with the port open: initial History, plot cleared with its grid.
struct SettingsBench {
    AcquisitionState state;
    RasterCanvas canvas;
    FakeView view;
    WatchingBox box{view, state};
    NumberTexts numbers;
    OperatorSettings settings{state, canvas, view, box, numbers};

    SettingsBench() {
        FillInitialHistory(state);
        ClearPlot(canvas);
        DrawGrid(canvas);
        ParkPen(canvas);
    }

    // The board's reply to the polled channel, handled as the receive event would.
    void DeliverReply(std::int32_t count) {
        OneReplyPort port(count);
        ReplyAssembler assembler;
        IgnoredReadouts readouts;
        ReceiveReply(state, assembler, port, 3, readouts, box, numbers);
    }

    void ForgetCalls() {
        view.log.clear();
        box.shown.clear();
    }
};

inline std::unique_ptr<SettingsBench> MakeBench() {
    return std::make_unique<SettingsBench>();
}

// No message box when `caption` is null; otherwise exactly one, with this caption and text.
inline void ExpectMessage(const WatchingBox& box, const char* caption, const char* text) {
    if (!caption) {
        EXPECT_TRUE(box.shown.empty());
        return;
    }
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].caption, caption);
    EXPECT_EQ(box.shown[0].text, text);
}

// A validation leaves the tick timer alone unless the sampling period changed, and then tells
// it once: a timer set again moves the instant its ticks fall.
inline void ExpectTickTimerTold(const std::vector<std::string>& log, bool periodChanged) {
    EXPECT_EQ(std::count(log.begin(), log.end(), "interval"), periodChanged ? 1 : 0);
}

// Columns first..last whose point of channel ch (its History value on its scale) shows the
// channel's colour on the raster.
inline int ColumnsShowingTrace(const RasterCanvas& canvas, const AcquisitionState& state, int ch,
                               int first, int last) {
    int showing = 0;
    for (int k = first; k <= last; ++k) {
        const auto row = ToPixelY(
            state, state.History[static_cast<std::size_t>(k)][static_cast<std::size_t>(ch)], ch);
        if (row && *row >= 0 && *row < RasterCanvas::Height &&
            canvas.PixelAt(k, *row) == ChannelColour[static_cast<std::size_t>(ch)])
            ++showing;
    }
    return showing;
}

// Pixels of the given colour in columns first..last.
inline int PixelsOfColour(const RasterCanvas& canvas, Rgb colour, int first, int last) {
    int found = 0;
    for (int x = first; x <= last; ++x) {
        for (int y = 0; y < RasterCanvas::Height; ++y) {
            if (canvas.PixelAt(x, y) == colour)
                ++found;
        }
    }
    return found;
}

// True when the raster is a freshly cleared plot with its grid and nothing else. The pixel
// (480, 320) is left out: no fill and no grid line reaches it.
inline bool ShowsOnlyTheGrid(const RasterCanvas& canvas) {
    auto reference = std::make_unique<RasterCanvas>();
    ClearPlot(*reference);
    DrawGrid(*reference);
    for (int y = 0; y < RasterCanvas::Height; ++y) {
        for (int x = 0; x < RasterCanvas::Width; ++x) {
            if (x == SweepColumns && y == PlotHeight)
                continue;
            if (canvas.PixelAt(x, y) != reference->PixelAt(x, y))
                return false;
        }
    }
    return true;
}

}  // namespace morvane::testing_settings
