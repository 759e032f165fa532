// Reading a standard MIDI file for a render, and generating a clock.
//
// The framework's MidiFile reads the file. Before it does, one pass walks the file's tracks event by event, for
// two reasons. The reader takes the length byte of an escaped 0xF7 packet (the way a standard MIDI file stores a
// real-time byte such as a clock pulse) for a delta time: every escaped pulse would land a tick late and push
// everything after it later still. And it stops silently at a track that is cut short. The pass turns every
// escaped packet into the bytes it escapes, and refuses a file whose tracks do not hold together, naming the
// fault.
#include "MidiInput.h"

#include <algorithm>
#include <cmath>

namespace vesk::render
{
namespace
{
// A MIDI file of a whole album is a few megabytes; anything far larger is not one to follow.
constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

/** Bytes of one track or header, read forward; every read says whether the bytes were there. */
class Bytes
{
public:
    Bytes (const juce::uint8* start, size_t size) noexcept : data (start), end (start + size) {}

    bool atEnd() const noexcept { return data >= end; }
    size_t remaining() const noexcept { return (size_t) (end - data); }
    const juce::uint8* position() const noexcept { return data; }

    bool skip (size_t count) noexcept
    {
        if (remaining() < count)
            return false;
        data += count;
        return true;
    }

    bool byte (juce::uint8& value) noexcept
    {
        if (atEnd())
            return false;
        value = *data++;
        return true;
    }

    bool bigEndian (int size, juce::uint32& value) noexcept
    {
        value = 0;
        for (int i = 0; i < size; ++i)
        {
            juce::uint8 b = 0;
            if (! byte (b))
                return false;
            value = (value << 8) | b;
        }
        return true;
    }

    /** A variable-length quantity: at most four bytes of seven bits each. */
    bool variableLength (juce::uint32& value) noexcept
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            juce::uint8 b = 0;
            if (! byte (b))
                return false;
            value = (value << 7) | (b & 0x7fu);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }

private:
    const juce::uint8* data;
    const juce::uint8* end;
};

void writeVariableLength (juce::MemoryOutputStream& out, juce::uint32 value)
{
    juce::uint8 bytes[5];
    int count = 0;
    do
    {
        bytes[count++] = (juce::uint8) (value & 0x7fu);
        value >>= 7;
    } while (value != 0);

    while (--count >= 0)
        out.writeByte ((char) (bytes[count] | (count > 0 ? 0x80 : 0)));
}

/** Data bytes after a status byte other than 0xF0, 0xF7 and 0xFF. */
int dataBytesAfter (juce::uint8 status) noexcept
{
    switch (status & 0xf0)
    {
        case 0xc0:
        case 0xd0:
            return 1;
        case 0xf0:
            return status == 0xf2 ? 2 : (status == 0xf1 || status == 0xf3 ? 1 : 0);
        default:
            return 2;
    }
}

bool isRealTime (juce::uint8 byte) noexcept { return byte >= 0xf8 && byte != 0xff; }

/** Copies one track's events to `out` as the framework's reader understands them: an escaped packet of
    real-time bytes becomes those bytes, an escaped system-common message becomes that message, and any
    other escaped packet or unclosed system-exclusive message (the pieces of a split one, which the instrument
    has no use for) becomes a sequencer-specific meta event, so that its time is kept but nothing is
    delivered. Everything after the End of Track event is dropped. Returns what is wrong with the track, empty
    when nothing is. */
juce::String copyTrack (Bytes track, juce::MemoryOutputStream& out)
{
    juce::uint8 runningStatus = 0;

    while (! track.atEnd())
    {
        const auto* eventStart = track.position();
        juce::uint32 delta = 0;
        juce::uint8 status = 0;
        if (! track.variableLength (delta) || ! track.byte (status))
            return "is cut off inside an event";

        if (status < 0x80)
        {
            if (runningStatus == 0)
                return "has a data byte where an event should begin";
            if (! track.skip ((size_t) dataBytesAfter (runningStatus) - 1))
                return "is cut off inside an event";
            out.write (eventStart, (size_t) (track.position() - eventStart));
            continue;
        }

        if (status == 0xff || status == 0xf0 || status == 0xf7)
        {
            juce::uint8 type = 0;
            juce::uint32 length = 0;
            if ((status == 0xff && ! track.byte (type)) || ! track.variableLength (length))
                return "is cut off inside an event";

            const auto* payload = track.position();
            if (! track.skip (length))
                return "is cut off inside an event";

            // The framework's reader finds the end of a system-exclusive message by its closing 0xF7, not by
            // the length before it; one that does not close (the first piece of a split message) would swallow
            // the events after it.
            const bool wholeSysex = status == 0xf0 && length > 0 && payload[length - 1] == 0xf7
                                    && std::all_of (payload, payload + length - 1, [] (auto b) { return b < 0x80; });

            if (status == 0xff || wholeSysex)
            {
                out.write (eventStart, (size_t) (track.position() - eventStart));
                if (status == 0xff && type == 0x2f)
                    return {}; // End of Track
                continue;
            }

            writeVariableLength (out, delta);
            if (status == 0xf7 && length > 0 && std::all_of (payload, payload + length, isRealTime))
            {
                // One event per byte, all at the packet's time.
                for (juce::uint32 i = 0; i < length; ++i)
                {
                    if (i > 0)
                        out.writeByte (0);
                    out.writeByte ((char) payload[i]);
                }
            }
            else if (status == 0xf7 && length > 0 && payload[0] > 0xf0 && payload[0] < 0xf7
                     && (juce::uint32) dataBytesAfter (payload[0]) + 1 == length)
            {
                out.write (payload, length);
            }
            else
            {
                out.writeByte ((char) 0xff);
                out.writeByte (0x7f);
                writeVariableLength (out, length);
                out.write (payload, length);
            }
            continue;
        }

        // A channel message sets the running status; other system messages, stored raw by some writers,
        // leave it alone, as the framework's reader does.
        if (status < 0xf0)
            runningStatus = status;
        if (! track.skip ((size_t) dataBytesAfter (status)))
            return "is cut off inside an event";
        out.write (eventStart, (size_t) (track.position() - eventStart));
    }

    return "ends before its End of Track event";
}

/** Checks the file and writes it as the framework's reader understands it (see copyTrack): the header with
    its standard length, then the tracks; other chunks, which the standard says to skip, are left out.
    Returns what is wrong with the file, empty when nothing is. */
juce::String prepare (const juce::MemoryBlock& file, juce::MemoryOutputStream& out)
{
    const auto* start = static_cast<const juce::uint8*> (file.getData());
    Bytes bytes (start, file.getSize());

    // A RIFF MIDI file (.rmi) wraps a standard one; its header follows a few words into the file.
    if (file.getSize() >= 4 && std::memcmp (start, "RIFF", 4) == 0)
        for (size_t offset = 4; offset + 4 <= std::min<size_t> (file.getSize(), 40); offset += 4)
            if (std::memcmp (start + offset, "MThd", 4) == 0)
            {
                bytes = Bytes (start + offset, file.getSize() - offset);
                break;
            }

    juce::uint32 id = 0, headerLength = 0, format = 0, tracks = 0, division = 0;
    if (! bytes.bigEndian (4, id) || id != (juce::uint32) juce::ByteOrder::bigEndianInt ("MThd"))
        return "not a standard MIDI file (it does not begin with \"MThd\")";
    if (! bytes.bigEndian (4, headerLength) || headerLength < 6 || ! bytes.bigEndian (2, format)
        || ! bytes.bigEndian (2, tracks) || ! bytes.bigEndian (2, division) || ! bytes.skip (headerLength - 6))
        return "truncated MIDI file (its header is cut off)";
    if (format == 2)
        return "MIDI file of format 2 (independent patterns, no common timeline); export format 0 or 1";
    if (format > 2)
        return "not a standard MIDI file (format " + juce::String (format) + ")";
    if (format == 0 && tracks != 1)
        return "damaged MIDI file (format 0 with " + juce::String (tracks) + " tracks)";
    if ((division & 0x7fffu) == 0 || ((division & 0x8000u) != 0 && (division & 0xffu) == 0))
        return "damaged MIDI file (no time division)";

    out.write ("MThd", 4);
    out.writeIntBigEndian (6);
    out.writeShortBigEndian ((short) format);
    out.writeShortBigEndian ((short) tracks);
    out.writeShortBigEndian ((short) division);

    for (juce::uint32 track = 1; track <= tracks;)
    {
        juce::uint32 length = 0;
        if (! bytes.bigEndian (4, id) || ! bytes.bigEndian (4, length))
            return "truncated MIDI file (the header announces " + juce::String (tracks)
                   + " tracks, the file ends after " + juce::String (track - 1) + ")";

        const auto* chunk = bytes.position();
        if (! bytes.skip (length))
            return "truncated MIDI file (track " + juce::String (track) + " is cut off: " + juce::String (length)
                   + " bytes announced, " + juce::String (bytes.remaining()) + " present)";

        if (id != (juce::uint32) juce::ByteOrder::bigEndianInt ("MTrk"))
            continue;

        juce::MemoryOutputStream events;
        if (auto fault = copyTrack (Bytes (chunk, length), events); fault.isNotEmpty())
            return (fault.startsWith ("has") ? "damaged" : "truncated") + juce::String (" MIDI file (track ")
                   + juce::String (track) + " " + fault + ")";

        out.write ("MTrk", 4);
        out.writeIntBigEndian ((int) events.getDataSize());
        out.write (events.getData(), events.getDataSize());
        ++track;
    }

    return {};
}

juce::int64 sampleAt (double seconds, double sampleRate) noexcept
{
    return (juce::int64) std::llround (seconds * sampleRate);
}
} // namespace

bool isClockMessage (const juce::MidiMessage& message) noexcept
{
    return message.isMidiClock() || message.isControllerOfType (24);
}

juce::String MidiInput::read (const juce::File& file, double sampleRate)
{
    const auto name = file.getFullPathName();
    if (! file.existsAsFile())
        return "MIDI file not found: " + name;
    if (file.getSize() > maxFileBytes)
        return "not a MIDI file to follow (" + juce::String (file.getSize() / (1024 * 1024)) + " MB): " + name;

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return "cannot read the MIDI file " + name;

    juce::MemoryOutputStream prepared;
    if (auto fault = prepare (data, prepared); fault.isNotEmpty())
        return fault + ": " + name;

    juce::MemoryInputStream stream (prepared.getData(), prepared.getDataSize(), false);
    juce::MidiFile midi;
    if (! midi.readFrom (stream, false))
        return "cannot read the MIDI file " + name;

    const bool timedInTicks = midi.getTimeFormat() > 0;
    midi.convertTimestampTicksToSeconds();

    // Tracks are merged by time; messages at the same time keep the file's order, track by track.
    std::vector<TimedMessage> messages;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (! event->message.isMetaEvent() && ! (clockSampleRate > 0.0 && event->message.isMidiClock()))
                messages.push_back ({ 0, event->message });

    std::stable_sort (messages.begin(), messages.end(), [] (const TimedMessage& a, const TimedMessage& b)
                      { return a.message.getTimeStamp() < b.message.getTimeStamp(); });

    for (auto& m : messages)
        m.sample = sampleAt (m.message.getTimeStamp(), sampleRate);

    // A second file would have to be merged; one render follows one file.
    jassert (fromFile.empty());
    fromFile = std::move (messages);
    nextFromFile = 0;

    if (timedInTicks && tempi.empty())
    {
        juce::MidiMessageSequence changes;
        midi.findAllTempoEvents (changes);
        changes.sort();

        tempi.push_back ({});
        for (const auto* change : changes)
        {
            const TempoChange next { change->message.getTimeStamp(),
                                     60.0 / change->message.getTempoSecondsPerQuarterNote() };
            if (! std::isfinite (next.bpm) || next.bpm <= 0.0)
                continue;
            if (tempi.back().seconds == next.seconds)
                tempi.back() = next;
            else
                tempi.push_back (next);
        }
    }

    return {};
}

void MidiInput::addClock (double bpm, double sampleRate)
{
    pulseSeconds = 60.0 / (bpm * 24.0);
    clockSampleRate = sampleRate;
    startSent = false;
    nextPulse = 0;
    tempi.assign (1, { 0.0, bpm });

    fromFile.erase (std::remove_if (fromFile.begin() + (std::ptrdiff_t) nextFromFile, fromFile.end(),
                                    [] (const TimedMessage& m) { return m.message.isMidiClock(); }),
                    fromFile.end());
}

juce::int64 MidiInput::pulseSample (juce::int64 pulse) const noexcept
{
    // Worked out from the pulse's time, as a file's pulses are, so that a file holding this very clock is
    // delivered at the same samples.
    return sampleAt ((double) pulse * pulseSeconds, clockSampleRate);
}

void MidiInput::due (juce::int64 end, std::vector<TimedMessage>& messages)
{
    messages.clear();
    const bool clock = clockSampleRate > 0.0;

    if (clock && ! startSent && end > 0)
    {
        messages.push_back ({ 0, juce::MidiMessage::midiStart() });
        startSent = true;
    }

    for (;;)
    {
        const auto pulse = clock ? pulseSample (nextPulse) : end;
        const bool fileFirst = nextFromFile < fromFile.size() && fromFile[nextFromFile].sample <= pulse
                               && fromFile[nextFromFile].sample < end;

        if (fileFirst)
        {
            messages.push_back (fromFile[nextFromFile++]);
        }
        else if (pulse < end)
        {
            messages.push_back ({ pulse, juce::MidiMessage::midiClock() });
            ++nextPulse;
        }
        else
        {
            break;
        }
    }
}

bool MidiInput::hasClockBefore (juce::int64 end) const
{
    if (clockSampleRate > 0.0)
        return end > 0; // the first pulse is at sample 0

    return std::any_of (fromFile.begin(), fromFile.end(),
                        [end] (const TimedMessage& m) { return m.sample < end && isClockMessage (m.message); });
}
} // namespace vesk::render
