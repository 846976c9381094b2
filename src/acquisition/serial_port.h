// What the acquisition needs of a serial port: is it open, write bytes, read bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// The outcome of one read or write: the bytes moved, or the port's failure message
// (e.g. "WriteFile function failed (win error code: 5)").
struct PortResult {
    std::size_t count = 0;
    std::optional<std::string> error;
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // True exactly while the port is open.
    virtual bool Connected() const = 0;
    // Sends the bytes, waiting at most the write time-out.
    virtual PortResult Write(const std::uint8_t* data, std::size_t count) = 0;
    // Copies at most `count` bytes already received into `buffer`; returns at once.
    virtual PortResult Read(std::uint8_t* buffer, std::size_t count) = 0;
};

}  // namespace morvane
