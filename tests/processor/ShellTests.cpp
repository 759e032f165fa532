// What a host asks of the processor before it plays: buses, programs, names, and the settings record the
// simulation receives once per block.
#include "ProcessorFixture.h"

using vesk::testing::setParameter;

namespace
{
// Builds a layout with exactly one input bus and one output bus, so even a disabled input is
// present as a bus for isBusesLayoutSupported to judge.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}
} // namespace

// The processor is built with its default product, and the host sees the name "Vesk Standalone"
// and an eight-second tail.
TEST (ProcessorShell, AnswersTheHostsSimpleQueries)
{
    VeskProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Vesk Standalone"));
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    // There is a single program called "Default", and program calls cannot change that.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
    // An index past the one program still answers "Default" rather than an empty name.
    EXPECT_EQ (processor.getProgramName (5), juce::String ("Default"));
    processor.setCurrentProgram (3);
    // Selecting program 3 is ignored, so the current program stays 0.
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "Renamed");
    // Renaming is ignored too, and the name stays "Default".
    EXPECT_EQ (processor.getProgramName (0), juce::String ("Default"));
}

// The processor declares no input bus at all and one enabled stereo output named "Audio output".
TEST (ProcessorShell, DeclaresOneStereoOutputAndNoInput)
{
    VeskProcessor processor;
    EXPECT_EQ (processor.getBusCount (true), 0);
    // This is an ASSERT, not an EXPECT, because the next lines dereference the output bus.
    ASSERT_EQ (processor.getBusCount (false), 1);
    const auto* output = processor.getBus (false, 0);
    EXPECT_EQ (output->getName(), juce::String ("Audio output"));
    EXPECT_EQ (output->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (output->isEnabled());
}

TEST (ProcessorShell, AcceptsMonoOrStereoOutputAndNoInputChannels)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* what;
        Set input;
        Set output;
        bool accepted;
    };
    // The only accepted layouts have a disabled input with a mono or stereo output; any input
    // channels, more than two outputs or a disabled output are refused.
    const Case cases[] = {
        { "stereo out, disabled input", Set::disabled(), Set::stereo(), true },
        { "mono out, disabled input", Set::disabled(), Set::mono(), true },
        { "stereo out, mono input", Set::mono(), Set::stereo(), false },
        { "stereo out, stereo input", Set::stereo(), Set::stereo(), false },
        { "5.1 out", Set::disabled(), Set::create5point1(), false },
        { "quadraphonic out", Set::disabled(), Set::quadraphonic(), false },
        { "no output", Set::disabled(), Set::disabled(), false },
    };

    VeskProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (processor.isBusesLayoutSupported (layoutOf (c.input, c.output)), c.accepted);
    }

    // What hosts actually ask: the layouts of the buses the processor declares.
    juce::AudioProcessor::BusesLayout outputOnly;
    // Unlike layoutOf, this layout has no input bus, which matches getBusCount (true) == 0 and so
    // passes checkBusesLayoutSupported's bus-count check.
    outputOnly.outputBuses.add (Set::stereo());
    EXPECT_TRUE (processor.checkBusesLayoutSupported (outputOnly));
    // Swaps the same output bus to mono in place, leaving the bus count unchanged.
    outputOnly.outputBuses.getReference (0) = Set::mono();
    EXPECT_TRUE (processor.checkBusesLayoutSupported (outputOnly));
}

// Each instance seeds itself, so two instances made back to back must differ, and the seed is
// never below 1.
TEST (ProcessorShell, TwoInstancesStartFromDifferentRandomBanks)
{
    VeskProcessor first;
    VeskProcessor second;
    EXPECT_NE (first.simulation().engine.seed, second.simulation().engine.seed);
    EXPECT_GE (first.simulation().engine.seed, 1u);
}

// With untouched parameters, the record that settings() assembles matches a default-constructed
// vesk::Settings in every field.
TEST (SettingsSnapshot, DefaultsEqualTheDefaultRecordFieldForField)
{
    VeskProcessor processor;
    const auto s = processor.settings();
    const vesk::Settings d;

    EXPECT_EQ (s.grains, d.grains);
    EXPECT_EQ (s.root, d.root);
    EXPECT_EQ (s.scale, d.scale);
    EXPECT_EQ (s.range, d.range);
    EXPECT_EQ (s.weight, d.weight);
    EXPECT_EQ (s.repeat, d.repeat);
    EXPECT_EQ (s.divider, d.divider);
    EXPECT_EQ (s.material, d.material);
    EXPECT_EQ (s.shuffle, d.shuffle);
    EXPECT_EQ (s.longBounce, d.longBounce);
    EXPECT_EQ (s.tempo, d.tempo);
    EXPECT_EQ (s.gate, d.gate);
    EXPECT_EQ (s.drift, d.drift);
    EXPECT_EQ (s.gravity, d.gravity);
    EXPECT_EQ (s.height, d.height);
    EXPECT_EQ (s.random, d.random);
    EXPECT_EQ (s.bounce, d.bounce);
    EXPECT_EQ (s.agitation, d.agitation);
    EXPECT_EQ (s.direction, d.direction);
}

// Every value here differs from its default, so a field left unread would show up as a mismatch.
TEST (SettingsSnapshot, CopiesEveryFieldFromItsParameter)
{
    VeskProcessor processor;
    setParameter (processor, "grains", 13);
    setParameter (processor, "root", 7);
    setParameter (processor, "scale", 4);
    setParameter (processor, "range", 3);
    setParameter (processor, "weight", 2);
    setParameter (processor, "repeat", 1);
    setParameter (processor, "divider", 3);
    setParameter (processor, "material", 4);
    // The parameter "draw" feeds the shuffle field, and "bounceTime" feeds longBounce.
    setParameter (processor, "draw", 0);
    setParameter (processor, "bounceTime", 1);
    setParameter (processor, "tempo", 97.5f);
    setParameter (processor, "gate", 0.25f);
    setParameter (processor, "drift", 0.4f);
    setParameter (processor, "gravity", 3.0f);
    setParameter (processor, "height", 2.5f);
    setParameter (processor, "random", 0.6f);
    setParameter (processor, "bounce", 0.9f);

    const auto s = processor.settings();
    EXPECT_EQ (s.grains, 13);
    EXPECT_EQ (s.root, 7);
    EXPECT_EQ (s.scale, 4);
    EXPECT_EQ (s.range, 3);
    EXPECT_EQ (s.weight, 2);
    EXPECT_EQ (s.repeat, 1);
    EXPECT_EQ (s.divider, 3);
    EXPECT_EQ (s.material, 4);
    EXPECT_FALSE (s.shuffle);
    EXPECT_TRUE (s.longBounce);
    EXPECT_FLOAT_EQ (s.tempo, 97.5f);
    EXPECT_FLOAT_EQ (s.gate, 0.25f);
    EXPECT_FLOAT_EQ (s.drift, 0.4f);
    EXPECT_FLOAT_EQ (s.gravity, 3.0f);
    EXPECT_FLOAT_EQ (s.height, 2.5f);
    EXPECT_FLOAT_EQ (s.random, 0.6f);
    EXPECT_FLOAT_EQ (s.bounce, 0.9f);
}

TEST (SettingsSnapshot, ModulationIsAddedAndTheSumClamped)
{
    struct Case
    {
        const char* base;
        float baseValue;
        const char* modulation;
        float modulationValue;
        float expectedAgitation;
        float expectedDirection;
    };
    const Case cases[] = {
        { "agitation", 0.8f, "agitationCV", 0.5f, 1.0f, 0.0f },
        { "agitation", 0.1f, "agitationCV", -0.5f, 0.0f, 0.0f },
        { "agitation", 0.25f, "agitationCV", 0.5f, 0.75f, 0.0f },
        { "direction", -0.7f, "directionCV", -0.7f, 0.0f, -1.0f },
        { "direction", 0.7f, "directionCV", 0.7f, 0.0f, 1.0f },
        { "direction", 0.5f, "directionCV", -0.25f, 0.0f, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.base) + " " + juce::String (c.baseValue) + " + " + juce::String (c.modulationValue));
        // A fresh processor for each case keeps the untouched pair at its default, which the table
        // expects to be 0.
        VeskProcessor processor;
        setParameter (processor, c.base, c.baseValue);
        setParameter (processor, c.modulation, c.modulationValue);
        const auto s = processor.settings();
        EXPECT_FLOAT_EQ (s.agitation, c.expectedAgitation);
        EXPECT_FLOAT_EQ (s.direction, c.expectedDirection);
    }
}

// A choice with two entries maps its second entry (value 1) to true and its first (value 0) to
// false.
TEST (SettingsSnapshot, TwoEntryChoicesSwitchAboveOneHalf)
{
    VeskProcessor processor;
    setParameter (processor, "draw", 0);
    EXPECT_FALSE (processor.settings().shuffle);
    setParameter (processor, "draw", 1);
    EXPECT_TRUE (processor.settings().shuffle);
    // longBounce is only checked after being switched on, because its default is covered by the
    // defaults test.
    setParameter (processor, "bounceTime", 1);
    EXPECT_TRUE (processor.settings().longBounce);
}
