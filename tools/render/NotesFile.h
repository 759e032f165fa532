// The notes a render played, written as a standard MIDI file on the beat grid of the tempo the render
// followed, so that a sequencer imports them in time with the song they were played against.
#pragma once

#include "MidiInput.h"

#include <vector>

namespace vesk::render
{
/** One impact: when it started, its note, and the gate the instrument gave it. */
struct PlayedNote
{
    juce::int64 start = 0; // samples from the start of the render
    int midi = 0;
    double gate = 0.0; // seconds
};

/** One track of notes, each lasting its gate, cut where the next impact replaces it (the instrument is
    monophonic), where something ended it early (`cuts`: the samples of stops and restarts, in order) or
    where the render ends. `tempo` (at least one entry, the first at 0 s) gives the file's tempo events and
    the ticks the notes are placed at. `text`, when given, opens the track as a text event (the seed). */
juce::MidiFile notesAsMidi (const std::vector<PlayedNote>& notes, const std::vector<juce::int64>& cuts,
                            const std::vector<TempoChange>& tempo, double sampleRate, juce::int64 length,
                            const juce::String& text = {});
} // namespace vesk::render
