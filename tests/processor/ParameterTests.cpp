// The parameter layout is the instrument's vocabulary: hosts store automation and projects under these identifiers
// and in this order, so the table below pins every one of them.
#include "processor/Processor.h"

#include <gtest/gtest.h>

namespace
{
// How each row's parameter must be built. The layout test checks the concrete JUCE class for each
// kind: integer means AudioParameterInt with whole steps, choice means AudioParameterChoice,
// boolean means AudioParameterBool, and real means AudioParameterFloat with a continuous range.
enum class Kind
{
    integer,
    choice,
    boolean,
    real
};

// One parameter as hosts must see it. The minimum, maximum and default are plain values, not
// normalised ones, so a choice's range runs from 0 to its number of choices minus one.
struct Expected
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum;
    float maximum;
    float value;
    // Empty for every kind but choice. For a choice it must equal the parameter's choice list,
    // entry by entry and in order.
    juce::StringArray choices;
};

const std::vector<Expected>& expectedLayout()
{
    // Built once and compared index by index with getParameters(). Inserting, removing or
    // reordering a row here must match the processor's layout exactly, or every later row fails.
    static const std::vector<Expected> table {
        { "grains", "Grains", Kind::integer, 1, 16, 8, {} },
        { "root", "Root", Kind::choice, 0, 11, 0, { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } },
        { "scale", "Scale", Kind::choice, 0, 5, 2,
          { "Major", "Minor", "Major pentatonic", "Minor pentatonic", "Dorian", "Chromatic" } },
        { "range", "Octaves", Kind::integer, 1, 4, 2, {} },
        { "tempo", "Internal tempo", Kind::real, 30, 240, 120, {} },
        { "weight", "Weight", Kind::choice, 0, 2, 0, { "x1", "x2", "x4" } },
        { "gate", "Note length", Kind::real, 0.05f, 0.95f, 0.8f, {} },
        { "drift", "Drift", Kind::real, 0, 1, 0, {} },
        { "draw", "Draw", Kind::choice, 0, 1, 1, { "Free", "Shuffle" } },
        { "repeat", "Repeat", Kind::choice, 0, 2, 0, { "Off", "Last 8", "Last 16" } },
        { "gravity", "Gravity", Kind::real, 0.05f, 8, 1, {} },
        { "height", "Drop height", Kind::real, 0.25f, 3, 1, {} },
        { "random", "Clock randomness", Kind::real, 0, 1, 0, {} },
        { "run", "Run", Kind::boolean, 0, 1, 0, {} },
        { "sync", "Follow DAW", Kind::boolean, 0, 1, 0, {} },
        { "divider", "Tempo divider", Kind::choice, 0, 4, 0, { "/1", "/2", "/4", "/8", "/16" } },
        { "bounce", "Bounce", Kind::real, 0, 1, 0, {} },
        { "bounceTime", "Bounce time", Kind::choice, 0, 1, 0, { "Short", "Long x4" } },
        { "material", "Plate material", Kind::choice, 0, 4, 0, { "Steel", "Wood", "Plastic", "Rubber", "Concrete" } },
        { "agitation", "Agitation", Kind::real, 0, 1, 0, {} },
        { "direction", "Chute direction", Kind::real, -1, 1, 0, {} },
        { "agitationCV", "Agitation modulation", Kind::real, -1, 1, 0, {} },
        { "directionCV", "Direction modulation", Kind::real, -1, 1, 0, {} },
        { "decay", "Gate decay", Kind::boolean, 0, 1, 0, {} },
        { "style", "Screen style", Kind::choice, 0, 3, 0, { "Modern", "Retro", "Steampunk", "Future" } },
        { "midiClock", "MIDI clock input", Kind::boolean, 0, 1, 0, {} },
        { "oscillator", "Oscillator", Kind::choice, 0, 4, 2, { "Sine", "Triangle", "Saw", "Square", "Noise" } },
        { "filterType", "Filter mode", Kind::choice, 0, 2, 0, { "Low-pass", "High-pass", "Band-pass" } },
        { "cutoff", "Cutoff", Kind::real, 20, 18000, 4000, {} },
        { "resonance", "Resonance", Kind::real, 0.5f, 4, 0.7071f, {} },
        { "vca", "VCA level", Kind::real, 0, 1, 0.7f, {} },
        { "reverbMix", "Reverb mix", Kind::real, 0, 1, 0.2f, {} },
        { "reverbSize", "Reverb size", Kind::real, 0, 1, 0.6f, {} },
        { "reverbDamping", "Reverb damping", Kind::real, 0, 1, 0.5f, {} },
        { "delayTime", "Delay time (ms)", Kind::real, 20, 2000, 375, {} },
        { "delayFeedback", "Delay feedback", Kind::real, 0, 0.9f, 0.35f, {} },
        { "delayMix", "Delay mix", Kind::real, 0, 1, 0, {} },
        { "master", "Output level", Kind::real, 0, 1, 0.6f, {} },
    };
    return table;
}

juce::RangedAudioParameter& parameter (VeskProcessor& processor, const char* id)
{
    auto* found = processor.parameters.getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

float rawValue (VeskProcessor& processor, const char* id)
{
    // Reads the plain, denormalised value the processor's own code sees, rather than the 0 to 1
    // value a host works with.
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (ParameterLayout, MatchesTheTableInOrderKindRangeAndDefault)
{
    VeskProcessor processor;
    const auto& all = processor.getParameters();
    const auto& table = expectedLayout();
    // Stops the test when the counts differ, so the loop below never indexes past either list.
    ASSERT_EQ ((size_t) all.size(), table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& want = table[i];
        SCOPED_TRACE (want.id);

        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (all[(int) i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (want.id));
        // Every parameter is expected to carry version hint 1.
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (withId->getName (100), juce::String (want.name));
        EXPECT_EQ (withId->getLabel(), juce::String());
        EXPECT_TRUE (withId->isAutomatable());

        const auto& range = withId->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, want.minimum);
        EXPECT_FLOAT_EQ (range.end, want.maximum);
        EXPECT_FLOAT_EQ (rawValue (processor, want.id), want.value);
        // The default is checked twice: once as the value the processor holds after construction,
        // and once as the stored normalised default mapped back through the range. Both must give
        // the table's value.
        EXPECT_FLOAT_EQ (withId->convertFrom0to1 (withId->getDefaultValue()), want.value);

        switch (want.kind)
        {
            case Kind::integer:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (withId), nullptr);
                // An interval of 1 makes the range snap to whole numbers. A normalised value
                // between two steps lands on a whole step.
                EXPECT_FLOAT_EQ (range.interval, 1.0f);
                break;
            case Kind::choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (withId);
                ASSERT_NE (choice, nullptr);
                EXPECT_EQ (choice->choices, want.choices);
                break;
            }
            case Kind::boolean:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (withId), nullptr);
                break;
            case Kind::real:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (withId), nullptr);
                EXPECT_FLOAT_EQ (range.interval, 0.0f);
                // Cutoff is the one real parameter with a skew, and its own test pins that skew.
                // Every other real parameter must map linearly.
                if (juce::String (want.id) != "cutoff")
                {
                    EXPECT_FLOAT_EQ (range.skew, 1.0f);
                }
                EXPECT_FALSE (range.symmetricSkew);
                break;
        }
    }
}

TEST (ParameterLayout, CutoffIsSkewedSoThatTheMiddleIs1200Hz)
{
    VeskProcessor processor;
    auto& cutoff = parameter (processor, "cutoff");
    // With JUCE's skew, normalised 0.5 maps to 20 + 17980 × 0.5^(1/skew). That is 20 + 17980 ×
    // 0.0656, which gives about 1200 Hz, as checked below.
    EXPECT_FLOAT_EQ (cutoff.getNormalisableRange().skew, 0.25448307f);

    // The argument is normalised. The raw value read afterwards is the Hz value after the skew has
    // been applied.
    cutoff.setValueNotifyingHost (0.5f);
    EXPECT_NEAR (rawValue (processor, "cutoff"), 1200.0f, 0.01f);

    // The ends of the normalised range map exactly to the range's ends, whatever the skew.
    cutoff.setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "cutoff"), 20.0f);
    cutoff.setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (rawValue (processor, "cutoff"), 18000.0f);
}

TEST (ParameterLayout, ValuesOutsideTheRangeAreClampedToIt)
{
    struct Case
    {
        const char* id;
        float attempt;
        float expected;
    };
    // Each attempt lies outside its range. For example, grains at 17 gives (17 − 1) / 15, which is
    // above 1, so it is held at 1 and reads back as 16.
    const Case cases[] = {
        { "grains", 0.0f, 1.0f },        { "grains", 17.0f, 16.0f },      { "grains", -5.0f, 1.0f },
        { "range", 0.0f, 1.0f },         { "range", 5.0f, 4.0f },         { "delayFeedback", 1.0f, 0.9f },
        { "delayFeedback", 0.95f, 0.9f }, { "tempo", 500.0f, 240.0f },    { "tempo", 1.0f, 30.0f },
        { "scale", 9.0f, 5.0f },         { "direction", -3.0f, -1.0f },   { "gate", 1.0f, 0.95f },
    };

    VeskProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + juce::String (c.attempt));
        auto& p = parameter (processor, c.id);
        // convertTo0to1 clamps the proportion to 0..1, which is where out-of-range values are held
        // to the ends. The stored value then snaps to the range's interval.
        p.setValueNotifyingHost (p.convertTo0to1 (c.attempt));
        EXPECT_FLOAT_EQ (rawValue (processor, c.id), c.expected);
    }
}
