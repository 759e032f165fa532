// A test that works with files: a fresh folder of its own for each test, deleted with everything in it after.
#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace vesk::testing
{
class WithTemporaryFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("vesk-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace vesk::testing
