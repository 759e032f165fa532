// Standard MIDI files made for the render tests, as a sequencer exports them: a tempo track, a clock whose
// real-time bytes are stored as escaped 0xF7 packets, controllers and transport messages at chosen ticks.
// They are written with the framework's MidiFile writer, which stores every message's bytes as given.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vesk::testing
{
/** Ticks per quarter note of every test file: 4 ticks per clock pulse. */
inline constexpr int ticksPerQuarter = 96;

/** A real-time byte (clock, start, continue, stop) as a standard MIDI file stores it: F7 01 byte. */
inline juce::MidiMessage escaped (juce::uint8 byte, double tick)
{
    const juce::uint8 bytes[] = { 0xf7, 0x01, byte };
    return juce::MidiMessage (bytes, 3, tick);
}

inline juce::MidiMessage at (juce::MidiMessage message, double tick)
{
    message.setTimeStamp (tick);
    return message;
}

/** A track of tempo changes: (tick, BPM) pairs. */
inline juce::MidiMessageSequence tempoTrack (const std::vector<std::pair<double, double>>& changes)
{
    juce::MidiMessageSequence track;
    for (const auto& [tick, bpm] : changes)
        track.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60000000.0 / bpm)), tick);
    return track;
}

/** A start at tick 0, then a clock pulse every ticksPerQuarter / 24 ticks for `quarters` quarter notes. */
inline juce::MidiMessageSequence clockTrack (int quarters, bool escapedBytes = true)
{
    juce::MidiMessageSequence track;
    track.addEvent (escapedBytes ? escaped (0xfa, 0.0) : juce::MidiMessage::midiStart());
    for (int pulse = 0; pulse < quarters * 24; ++pulse)
    {
        const double tick = pulse * (ticksPerQuarter / 24);
        track.addEvent (escapedBytes ? escaped (0xf8, tick) : at (juce::MidiMessage::midiClock(), tick));
    }
    return track;
}

/** The bytes of a file holding these tracks, in this order. */
inline juce::MemoryBlock midiFileBytes (const std::vector<juce::MidiMessageSequence>& tracks, int format = 1)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    for (auto track : tracks)
    {
        track.sort();
        file.addTrack (track);
    }

    juce::MemoryOutputStream out;
    file.writeTo (out, format);
    return out.getMemoryBlock();
}

inline juce::File writeMidiFile (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks,
                                 int format = 1)
{
    const auto bytes = midiFileBytes (tracks, format);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace vesk::testing
