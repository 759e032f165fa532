// The automation lanes of a render, as a DAW plays them back: for each parameter that --automate names, its
// points in time order. A number ramps linearly in its own units from one point to the next; a choice or a switch
// changes at its points; after the last point the last value holds, and before the first the parameter keeps the
// value the render was set up with. The render evaluates the lanes at the start of every block and hands the
// values to the parameters, as a host does.
#pragma once

#include "RenderOptions.h"

#include <optional>
#include <vector>

namespace vesk::render
{
class Automation
{
public:
    /** Reads the points against `processor`'s parameters, whose values they will set. Returns an error message
        naming the option, empty on success: an unknown parameter, a value it cannot take, two points of one lane
        at the same time with different values. On error no lane is kept. */
    juce::String build (const std::vector<AutomationPoint>& points, VeskProcessor& processor);

    /** Sets every lane's parameter to its value at `seconds`, as a host does before a block. Call it between
        blocks, never while one runs. */
    void apply (double seconds) const;

    /** The value of the lane of `id` at `seconds`, in the parameter's own units; none before the lane's first
        point, or when no lane has that parameter. */
    std::optional<float> valueAt (const juce::String& id, double seconds) const;

    /** Whether some lane of `id` switches it on (a value above 0.5) at one of its points. */
    bool turnsOn (const juce::String& id) const;

    /** One line per lane, for the summary: "cutoff 200 at 0 s, ramps to 8000 at 4 s". */
    juce::StringArray describe() const;

    bool empty() const noexcept { return lanes.empty(); }

private:
    struct Point
    {
        double seconds = 0.0;
        float value = 0.0f;
        juce::String text; // the value as the summary shows it: a choice by name, a switch as on/off
    };

    struct Lane
    {
        juce::RangedAudioParameter* parameter = nullptr;
        bool ramps = false; // a continuous parameter; choices, switches and whole numbers change at their points
        std::vector<Point> points; // by time, no two at the same time
    };

    static std::optional<float> valueAt (const Lane& lane, double seconds);
    const Lane* find (const juce::String& id) const;

    std::vector<Lane> lanes;
};
} // namespace vesk::render
