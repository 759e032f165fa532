// The instrument's parameter vocabulary: identifiers, and the defaults the state loader needs.
//
// The layout itself is built by VeskProcessor::layout(); this header keeps the identifiers in one place so that
// the processor, the state loader, the render tool and the tests never spell one differently.
#pragma once

namespace vesk::ids
{
inline constexpr const char* grains = "grains";
inline constexpr const char* root = "root";
inline constexpr const char* scale = "scale";
inline constexpr const char* range = "range";
inline constexpr const char* tempo = "tempo";
inline constexpr const char* weight = "weight";
inline constexpr const char* gate = "gate";
inline constexpr const char* drift = "drift";
inline constexpr const char* draw = "draw";
inline constexpr const char* repeat = "repeat";
inline constexpr const char* gravity = "gravity";
inline constexpr const char* height = "height";
inline constexpr const char* random = "random";
inline constexpr const char* run = "run";
inline constexpr const char* sync = "sync";
inline constexpr const char* divider = "divider";
inline constexpr const char* bounce = "bounce";
inline constexpr const char* bounceTime = "bounceTime";
inline constexpr const char* material = "material";
inline constexpr const char* agitation = "agitation";
inline constexpr const char* direction = "direction";
inline constexpr const char* agitationCV = "agitationCV";
inline constexpr const char* directionCV = "directionCV";
inline constexpr const char* decay = "decay";
inline constexpr const char* style = "style";
inline constexpr const char* midiClock = "midiClock";
inline constexpr const char* oscillator = "oscillator";
inline constexpr const char* filterType = "filterType";
inline constexpr const char* cutoff = "cutoff";
inline constexpr const char* resonance = "resonance";
inline constexpr const char* vca = "vca";
inline constexpr const char* reverbMix = "reverbMix";
inline constexpr const char* reverbSize = "reverbSize";
inline constexpr const char* reverbDamping = "reverbDamping";
inline constexpr const char* delayTime = "delayTime";
inline constexpr const char* delayFeedback = "delayFeedback";
inline constexpr const char* delayMix = "delayMix";
inline constexpr const char* master = "master";
} // namespace vesk::ids

namespace vesk
{
/** An identifier with the default value it has in its own range (a choice's index, 0 or 1 for a switch). */
struct ParameterDefault
{
    const char* id;
    double value;
};

/** The twelve sound parameters, in the order the state loader completes them when a document lacks them. */
inline constexpr ParameterDefault SOUND_DEFAULTS[] = {
    { ids::oscillator, 2.0 },   { ids::filterType, 0.0 }, { ids::cutoff, 4000.0 },       { ids::resonance, 0.7071f },
    { ids::vca, 0.7f },         { ids::reverbMix, 0.2f }, { ids::reverbSize, 0.6f },     { ids::reverbDamping, 0.5 },
    { ids::master, 0.6f },      { ids::delayTime, 375.0 }, { ids::delayFeedback, 0.35f }, { ids::delayMix, 0.0 },
};

/** Parameters added after the first saved documents; a document without them loads them as 0. */
inline constexpr const char* LATER_PARAMETERS[] = {
    ids::divider,     ids::bounce,      ids::bounceTime, ids::material, ids::agitation, ids::direction,
    ids::agitationCV, ids::directionCV, ids::decay,      ids::style,    ids::midiClock,
};
} // namespace vesk
