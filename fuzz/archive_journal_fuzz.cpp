// Fuzz target: the archive's journal written by its own writer with arbitrary messages, some at
// the edge of the largest record, then opened again as after a restart.
//
// Checks that what is written is what is read back, in order and whole: every message the
// writer numbered comes back with its topic and payload, a message it left out (too large for
// a record) has no number, and a reopened journal finds nothing torn or damaged.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/journal.h"

namespace {

using namespace morvane::archive;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The journal's folder, in memory where the system has such a folder (the journal syncs every
// write), removed when the fuzzer ends (a plain array: it outlives the static objects that exit
// destroys).
char folder[] = "/dev/shm/morvane-journal-fuzz-XXXXXX";

const std::string& Folder() {
    static const std::string made = [] {
        if (::mkdtemp(folder) == nullptr) {
            std::snprintf(folder, sizeof folder, "/tmp/morvane-journal-fuzz-XXXXXX");
            ::mkdtemp(folder);
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return std::string(folder);
    }();
    return made;
}

// A payload of the fuzzer's bytes, or one sized around the largest a record takes.
std::string Payload(FuzzedDataProvider& input, std::size_t topicBytes) {
    if (input.ConsumeIntegralInRange<int>(0, 7) != 0)
        return input.ConsumeRandomLengthString(512);
    const long edge = static_cast<long>(kMaxRecordBody) - 10 - static_cast<long>(topicBytes);
    const long bytes = edge + input.ConsumeIntegralInRange<long>(-2, 2);
    return std::string(static_cast<std::size_t>(std::max(0L, bytes)), 'p');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::error_code ignored;
    std::filesystem::remove_all(Folder() + "/j", ignored);
    std::vector<JournalRecord> expected;
    {
        Journal journal;
        if (journal.Open(Folder() + "/j", input.ConsumeIntegralInRange<std::uint64_t>(1, 64) << 20))
            Fail("the journal does not open");
        while (input.remaining_bytes() > 0) {
            std::vector<JournalMessage> burst(input.ConsumeIntegralInRange<std::size_t>(0, 4));
            for (JournalMessage& message : burst) {
                message.topic = input.ConsumeRandomLengthString(80);
                message.payload = Payload(input, message.topic.size());
            }
            std::vector<std::uint64_t> sequences;
            std::string error;
            if (!journal.Append(burst, sequences, error))
                continue;  // full: nothing kept, as the broker is told
            if (sequences.size() != burst.size())
                Fail("a message without its number");
            for (std::size_t i = 0; i < burst.size(); ++i) {
                const bool fits = FitsInRecord(burst[i].topic, burst[i].payload);
                if (fits != (sequences[i] != 0))
                    Fail("a message that fits left out, or one that does not numbered");
                if (fits)
                    expected.push_back({sequences[i], burst[i].topic, burst[i].payload});
            }
        }
    }
    Journal reopened;
    if (reopened.Open(Folder() + "/j"))
        Fail("the journal does not open again");
    if (reopened.TornSegments() != 0 || reopened.SkippedPlaces() != 0)
        Fail("what the writer wrote reads as damaged");
    const std::vector<JournalRecord> read = reopened.ReadAfter(0, expected.size() + 1);
    if (read.size() != expected.size())
        Fail("not every record written reads back");
    for (std::size_t i = 0; i < read.size(); ++i)
        if (read[i].sequence != expected[i].sequence || read[i].topic != expected[i].topic ||
            read[i].payload != expected[i].payload)
            Fail("a record reads back different");
    return 0;
}
