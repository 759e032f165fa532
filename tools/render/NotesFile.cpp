// Writing the played notes as a MIDI file: seconds become ticks through the tempo the render followed.
#include "NotesFile.h"

#include <algorithm>
#include <cmath>

namespace vesk::render
{
namespace
{
// Ticks per quarter note in the written file: at 120 BPM a quarter lasts 0.5 s, so one second is
// 1920 ticks.
constexpr int ticksPerQuarter = 960;

/** Seconds to ticks through a list of tempo changes, the first at 0 s. */
class TickGrid
{
public:
    // Precomputes startTicks[i], the tick at which tempo[i] takes over, by summing each earlier
    // span at its own tempo; e.g. {0 s, 120}, {2 s, 60} gives 0 and 2 × 120 / 60 × 960 = 3840.
    // Holds only a reference to `changes`, so that vector must outlive the grid.
    explicit TickGrid (const std::vector<TempoChange>& changes) : tempo (changes)
    {
        jassert (! tempo.empty() && tempo.front().seconds == 0.0);

        double ticks = 0.0;
        for (size_t i = 0; i < tempo.size(); ++i)
        {
            if (i > 0)
                ticks += ticksBetween (tempo[i - 1], tempo[i].seconds);
            startTicks.push_back (ticks);
        }
    }

    // upper_bound finds the first change after `seconds`; the one before it is the tempo in force
    // there. Tracing the grid above, 3 s gives 3840 + 1 × 60 / 60 × 960 = 4800 ticks, rounded to a
    // whole tick.
    double ticks (double seconds) const
    {
        const auto later = std::upper_bound (tempo.begin(), tempo.end(), seconds,
                                             [] (double s, const TempoChange& c) { return s < c.seconds; });
        // Seconds before the first change fall back to index 0.
        const auto i = (size_t) std::max<std::ptrdiff_t> (0, later - tempo.begin() - 1);
        return std::round (startTicks[i] + ticksBetween (tempo[i], seconds));
    }

private:
    static double ticksBetween (const TempoChange& from, double seconds)
    {
        return (seconds - from.seconds) * from.bpm / 60.0 * ticksPerQuarter;
    }

    const std::vector<TempoChange>& tempo;
    std::vector<double> startTicks;
};
} // namespace

juce::MidiFile notesAsMidi (const std::vector<PlayedNote>& notes, const std::vector<juce::int64>& cuts,
                            const std::vector<TempoChange>& tempo, double sampleRate, juce::int64 length,
                            const juce::String& text)
{
    const TickGrid grid (tempo);
    // Samples become seconds at the render's sample rate, then ticks through the tempo map.
    const auto ticks = [&] (juce::int64 sample) { return grid.ticks ((double) sample / sampleRate); };

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "Vesk"), 0.0);
    if (text.isNotEmpty())
        track.addEvent (juce::MidiMessage::textMetaEvent (1, text), 0.0);
    // Each tempo event is placed at its own tick, in microseconds per quarter note (120 BPM gives
    // 500000).
    for (const auto& change : tempo)
        track.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60000000.0 / change.bpm)),
                        grid.ticks (change.seconds));
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);

    for (size_t k = 0; k < notes.size(); ++k)
    {
        const auto& note = notes[k];
        // A note lasts its gate, but never past the end of the render.
        auto end = std::min (note.start + (juce::int64) std::llround (note.gate * sampleRate), length);

        if (k + 1 < notes.size())
            end = std::min (end, notes[k + 1].start);

        // A stop or a restart at the very sample of an impact comes before it, so it cuts only earlier notes.
        if (const auto cut = std::upper_bound (cuts.begin(), cuts.end(), note.start); cut != cuts.end())
            end = std::min (end, *cut);

        track.addEvent (juce::MidiMessage::noteOn (1, note.midi, (juce::uint8) 100), ticks (note.start));
        // The note-off is never placed before its note-on, so each pair stays in order even when
        // the cuts leave `end` before `note.start`.
        track.addEvent (juce::MidiMessage::noteOff (1, note.midi), std::max (ticks (end), ticks (note.start)));
    }

    // Orders the events by tick before the end-of-track event is appended.
    track.sort();
    track.addEvent (juce::MidiMessage::endOfTrack(), ticks (length));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (track);
    return file;
}
} // namespace vesk::render
