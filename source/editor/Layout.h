// Where every control of the editor sits, as data: one table per group of controls (parameter, name, kind,
// bounds in pixels, decimals). Construction, resized() and the tests all read these tables, so moving a knob is a
// one-line change here. The painted captions and read-outs beside the controls take their positions from the
// display's own constants, in display units of two pixels.
#pragma once

#include "processor/Parameters.h"

#include <array>

namespace vesk::layout
{
/** A rectangle in the editor's pixels. */
struct Bounds
{
    int x, y, width, height;
};

inline constexpr int editorWidth = 1020;
inline constexpr int editorHeight = 1040;

enum class Kind
{
    knob,            // rotary, dragged horizontally or vertically
    slider,          // vertical
    reversedSlider,  // vertical, first choice at the top
};

/** One of the 21 simulation controls; its name is also its tooltip. */
struct SimulationControl
{
    const char* parameter;
    const char* name;
    Kind kind;
    Bounds bounds;
};

// Knobs 0 to 13 are centred on display-unit points (one unit is two pixels): bounds are
// (round (2 cx) - 27, round (2 cy) - 27, 54, 54).
inline constexpr std::array<SimulationControl, 21> SIMULATION_CONTROLS { {
    { ids::random, "Clock randomness", Kind::knob, { 113, 161, 54, 54 } },
    { ids::bounce, "Bounce", Kind::knob, { 113, 259, 54, 54 } },
    { ids::grains, "Grains", Kind::knob, { 83, 403, 54, 54 } },
    { ids::root, "Root", Kind::knob, { 343, 403, 54, 54 } },
    { ids::scale, "Scale", Kind::knob, { 483, 403, 54, 54 } },
    { ids::range, "Octaves", Kind::knob, { 683, 403, 54, 54 } },
    { ids::gravity, "Gravity", Kind::knob, { 883, 403, 54, 54 } },
    { ids::tempo, "Tempo", Kind::knob, { 83, 507, 54, 54 } },
    { ids::weight, "Weight", Kind::knob, { 343, 507, 54, 54 } },
    { ids::gate, "Gate", Kind::knob, { 483, 507, 54, 54 } },
    { ids::drift, "Drift", Kind::knob, { 683, 507, 54, 54 } },
    { ids::height, "Height", Kind::knob, { 883, 507, 54, 54 } },
    { ids::agitation, "Agitation", Kind::knob, { 312, 605, 54, 54 } },
    { ids::direction, "Direction", Kind::knob, { 540, 605, 54, 54 } },
    { ids::divider, "Divide", Kind::reversedSlider, { 194, 421, 32, 118 } },
    { ids::material, "Plate material", Kind::reversedSlider, { 824, 211, 32, 118 } },
    { ids::bounceTime, "Bounce time", Kind::slider, { 224, 264, 32, 44 } },
    { ids::draw, "Draw", Kind::slider, { 94, 610, 32, 44 } },
    { ids::repeat, "Repeat", Kind::slider, { 208, 610, 32, 44 } },
    { ids::agitationCV, "Agitation modulation", Kind::knob, { 318, 676, 40, 40 } },
    { ids::directionCV, "Direction modulation", Kind::knob, { 548, 676, 40, 40 } },
} };

/** One of the 10 sound knobs, with a text box below it; its name is also its tooltip. */
struct SoundKnob
{
    const char* parameter;
    const char* name;
    Bounds bounds;
    int decimals; // shown in its text box
};

inline constexpr std::array<SoundKnob, 10> SOUND_KNOBS { {
    { ids::cutoff, "CUTOFF Hz", { 35, 926, 110, 100 }, 0 },
    { ids::resonance, "RESONANCE", { 175, 926, 110, 100 }, 2 },
    { ids::vca, "VCA LEVEL", { 315, 926, 110, 100 }, 2 },
    { ids::reverbMix, "REVERB MIX", { 455, 926, 110, 100 }, 2 },
    { ids::reverbSize, "ROOM SIZE", { 595, 926, 110, 100 }, 2 },
    { ids::reverbDamping, "DAMPING", { 735, 926, 110, 100 }, 2 },
    { ids::master, "OUTPUT", { 875, 926, 110, 100 }, 2 },
    { ids::delayTime, "DELAY ms", { 480, 840, 120, 54 }, 0 },
    { ids::delayFeedback, "FEEDBACK", { 650, 840, 120, 54 }, 2 },
    { ids::delayMix, "DELAY MIX", { 820, 840, 120, 54 }, 2 },
} };

/** The captions of the sound section, drawn as labels (font height 12, centred). */
struct SoundLabel
{
    const char* text;
    Bounds bounds;
};

inline constexpr std::array<SoundLabel, 12> SOUND_LABELS { {
    { "OSCILLATOR", { 40, 816, 190, 24 } },
    { "FILTER MODE", { 250, 816, 190, 24 } },
    { "CUTOFF Hz", { 35, 900, 110, 22 } },
    { "RESONANCE", { 175, 900, 110, 22 } },
    { "VCA LEVEL", { 315, 900, 110, 22 } },
    { "REVERB MIX", { 455, 900, 110, 22 } },
    { "ROOM SIZE", { 595, 900, 110, 22 } },
    { "DAMPING", { 735, 900, 110, 22 } },
    { "OUTPUT", { 875, 900, 110, 22 } },
    { "DELAY ms", { 480, 816, 120, 24 } },
    { "FEEDBACK", { 650, 816, 120, 24 } },
    { "DELAY MIX", { 820, 816, 120, 24 } },
} };

/** The combo boxes, each bound to a choice parameter; item ids are 1, 2, 3 ... in list order. */
struct ChoiceBox
{
    const char* parameter;
    std::array<const char*, 5> items; // unused entries are null
    Bounds bounds;
};

inline constexpr ChoiceBox STYLE_BOX { ids::style, { "MODERN", "RETRO", "STEAMPUNK", "FUTURE", nullptr }, { 560, 22, 204, 40 } };
inline constexpr ChoiceBox OSCILLATOR_BOX { ids::oscillator, { "SINE", "TRIANGLE", "SAW", "SQUARE", "NOISE" }, { 40, 844, 190, 32 } };
inline constexpr ChoiceBox FILTER_BOX { ids::filterType, { "LOW-PASS", "HIGH-PASS", "BAND-PASS", nullptr, nullptr }, { 250, 844, 190, 32 } };

inline constexpr const char* styleBoxName = "Screen style";
inline constexpr const char* styleBoxTooltip =
    "Modern is the preserved default and favorite. Styles only change appearance.";

/** The text buttons. */
inline constexpr Bounds PRESETS_BUTTON { 340, 22, 204, 40 };
inline constexpr Bounds AUDIO_SETTINGS_BUTTON { 40, 758, 160, 30 };
inline constexpr Bounds REFILL_BUTTON { 439, 618, 28, 28 };
inline constexpr Bounds RESET_BUTTON { 195, 683, 60, 26 };
inline constexpr Bounds TRIG_BUTTON { 421, 683, 64, 26 };

/** The toggles bound to switches; the one for "Follow DAW" exists but is never shown. */
struct Toggle
{
    const char* parameter;
    const char* text;    // empty: drawn as a vertical switch
    const char* name;    // empty: none
    const char* tooltip; // empty: none
    Bounds bounds;
    bool visible;
};

inline constexpr std::array<Toggle, 4> TOGGLES { {
    { ids::run, "", "Run", "", { 894, 610, 32, 44 }, true },
    { ids::sync, "FOLLOW DAW", "", "", { 0, 0, 0, 0 }, false },
    { ids::decay, "", "Gate decay", "Shape the internal VCA with Vesk's linear decay envelope.", { 576, 520, 32, 44 }, true },
    { ids::midiClock, "MIDI CLK", "",
      "Use MIDI clock (24 pulses per quarter), or CC24 rising edges (4 per quarter). CC25 controls external transport.",
      { 56, 682, 135, 28 }, true },
} };
} // namespace vesk::layout
