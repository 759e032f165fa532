// Building the lanes from the command line, and playing them back.
#include "Automation.h"

#include <algorithm>

namespace vesk::render
{
juce::String Automation::build (const std::vector<AutomationPoint>& points, VeskProcessor& processor)
{
    // The old lanes go first and new ones are gathered in `built`, which replaces them only at the
    // end, so an early return leaves no lanes at all.
    lanes.clear();
    std::vector<Lane> built;

    for (const auto& given : points)
    {
        auto* parameter = processor.parameters.getParameter (given.id);
        if (parameter == nullptr)
            return given.given + ": unknown parameter '" + given.id + "' (see --help for the identifiers)";

        // The text starts as the value as given and is replaced below for choices and switches;
        // valueFor fills in the number in the parameter's own units.
        Point point { given.seconds, 0.0f, given.value };
        if (auto error = valueFor (*parameter, given.value, point.value); error.isNotEmpty())
            return given.given + ": " + error;

        // For a choice, the number is the index of the choice, which names the point in the
        // summary.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            point.text = choice->choices[(int) point.value];
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            point.text = point.value > 0.5f ? "on" : "off";

        // There is one lane per parameter, matched by pointer, in the order the parameters were
        // first named.
        auto lane = std::find_if (built.begin(), built.end(),
                                  [parameter] (const Lane& l) { return l.parameter == parameter; });
        if (lane == built.end())
        {
            // Only float parameters ramp; choices, switches and other parameters step at their
            // points.
            const bool ramps = dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr;
            lane = built.insert (built.end(), Lane { parameter, ramps, {} });
        }

        // A repeated time with the same value is dropped quietly. A repeated time with a different
        // value is an error, and its message quotes the earlier point's text.
        const auto same = std::find_if (lane->points.begin(), lane->points.end(),
                                        [&point] (const Point& p) { return p.seconds == point.seconds; });
        if (same == lane->points.end())
            lane->points.push_back (point);
        else if (same->value != point.value)
            return given.given + ": " + given.id + " already has the value " + same->text + " at "
                   + juce::String (point.seconds) + " s; a lane takes one value at a time";
    }

    // Sorting comes after all points are in; with no two at one time, the order is fully
    // determined.
    for (auto& lane : built)
        std::sort (lane.points.begin(), lane.points.end(),
                   [] (const Point& a, const Point& b) { return a.seconds < b.seconds; });

    lanes = std::move (built);
    return {};
}

std::optional<float> Automation::valueAt (const Lane& lane, double seconds)
{
    const auto& points = lane.points;
    // `next` is the first point strictly after `seconds`. With points 200 at 0 s and 8000 at 4 s,
    // at 1 s `from` is the 0 s point and a ramp gives 200 + 7800 × 0.25 = 2150. At exactly 4 s,
    // `next` is the end, so the value is 8000.
    const auto next = std::upper_bound (points.begin(), points.end(), seconds,
                                        [] (double s, const Point& p) { return s < p.seconds; });
    // Before the first point the lane gives nothing, and the parameter keeps its setup value.
    if (next == points.begin())
        return std::nullopt;

    const auto& from = *(next - 1);
    // After the last point, or on a stepped lane, the last value reached holds.
    if (next == points.end() || ! lane.ramps)
        return from.value;

    const double fraction = (seconds - from.seconds) / (next->seconds - from.seconds);
    return (float) (from.value + (next->value - from.value) * fraction);
}

void Automation::apply (double seconds) const
{
    // A lane with no value yet leaves its parameter untouched. The others convert from their own
    // units to 0..1, and the host is notified as if it had set the value.
    for (const auto& lane : lanes)
        if (const auto value = valueAt (lane, seconds); value.has_value())
            lane.parameter->setValueNotifyingHost (lane.parameter->convertTo0to1 (*value));
}

const Automation::Lane* Automation::find (const juce::String& id) const
{
    const auto lane = std::find_if (lanes.begin(), lanes.end(),
                                    [&id] (const Lane& l) { return l.parameter->getParameterID() == id; });
    return lane != lanes.end() ? &*lane : nullptr;
}

std::optional<float> Automation::valueAt (const juce::String& id, double seconds) const
{
    const auto* lane = find (id);
    return lane != nullptr ? valueAt (*lane, seconds) : std::nullopt;
}

bool Automation::turnsOn (const juce::String& id) const
{
    const auto* lane = find (id);
    // Any point above 0.5 counts, not only the first: a lane that starts off and switches on later
    // is found.
    return lane != nullptr
           && std::any_of (lane->points.begin(), lane->points.end(), [] (const Point& p) { return p.value > 0.5f; });
}

juce::StringArray Automation::describe() const
{
    juce::StringArray lines;
    for (const auto& lane : lanes)
    {
        juce::StringArray points;
        for (size_t k = 0; k < lane.points.size(); ++k)
        {
            const auto& point = lane.points[k];
            // Every point after the first on a ramping lane reads "ramps to", since the value
            // glides into it from the one before.
            points.add ((lane.ramps && k > 0 ? "ramps to " : "") + point.text + " at " + juce::String (point.seconds)
                        + " s");
        }
        lines.add (lane.parameter->getParameterID() + " " + points.joinIntoString (", "));
    }
    return lines;
}
} // namespace vesk::render
