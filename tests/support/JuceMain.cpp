// A GoogleTest main for test executables that use JUCE: the message manager must exist before any processor,
// parameter tree or plug-in instance is created, and must outlive them.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
