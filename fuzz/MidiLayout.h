// How the MIDI fuzzer reads its input, shared with the seed writer so that the seeds say what they mean.
//
//   byte 0           switches: Run, MIDI clock input, Follow DAW, Gate decay, a mono output bus, grains from 1 to 8
//   then per block   block size (2 bytes, little-endian, 0 to 4095 samples), number of events (1 byte), and per
//                    event: sample position (2 bytes, little-endian, signed: before the block, in it or past its
//                    end), length (1 byte) and that many raw bytes, passed to the MIDI buffer as a host would
//                    (truncated, system-exclusive or meaningless alike).
// The input ends wherever it ends; a block or event cut short is played with what there is.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::fuzz
{
enum Switch : uint8_t
{
    runOn = 1,
    midiClockOn = 2,
    followDawOn = 4,
    decayOn = 8,
    monoOutput = 16
};

constexpr int grainsShift = 5; // bits 5 to 7: grains - 1

constexpr int maximumBlock = 4096;

/** Builds an input in the layout above. */
struct MidiInputWriter
{
    explicit MidiInputWriter (uint8_t switches) { bytes.push_back (switches); }

    MidiInputWriter& block (int samples, int events)
    {
        bytes.push_back ((uint8_t) (samples & 0xff));
        bytes.push_back ((uint8_t) (samples >> 8));
        bytes.push_back ((uint8_t) events);
        return *this;
    }

    MidiInputWriter& event (int position, std::vector<uint8_t> message)
    {
        bytes.push_back ((uint8_t) (position & 0xff));
        bytes.push_back ((uint8_t) ((position >> 8) & 0xff));
        bytes.push_back ((uint8_t) message.size());
        bytes.insert (bytes.end(), message.begin(), message.end());
        return *this;
    }

    std::vector<uint8_t> bytes;
};
} // namespace vesk::fuzz
