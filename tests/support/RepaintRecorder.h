// Collects the areas of a component that it, or any of its children, asks to repaint, as a window's peer gathers
// them between two paints, for tests and benchmarks that paint the window as the screen would without one.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

namespace vesk::testing
{
/** Installed as the component's cached image, which every repaint of it or of a child reaches first; it keeps the
    areas and lets none through (there is no screen). The component must be visible: a hidden one asks for no
    repaints. */
struct RepaintRecorder final : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Rectangle<int> bounds) : window (bounds) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (window); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area.getIntersection (window));
        return false;
    }
    void releaseResources() override {}

    /** Paints the areas asked for since the last call into `screen` as a window's peer does: in one paint clipped
        to them, into an image of its own whose origin is the top-left corner of their bounds, cleared where they
        lie and then copied onto the screen area by area. Returns how many pixels the areas cover. */
    int repaint (juce::Component& component, juce::Image& screen)
    {
        if (areas.isEmpty())
            return 0;

        const auto bounds = areas.getBounds();
        if (part.getWidth() < bounds.getWidth() || part.getHeight() < bounds.getHeight()
            || part.getFormat() != screen.getFormat())
            part = juce::Image (screen.getFormat(), window.getWidth(), window.getHeight(), true);
        auto inPart = areas;
        inPart.offsetAll (-bounds.getPosition());
        for (const auto& area : inPart)
            part.clear (area);
        {
            juce::LowLevelGraphicsSoftwareRenderer context (part, -bounds.getPosition(), inPart);
            juce::Graphics g (context);
            component.paintEntireComponent (g, true);
        }

        int pixels = 0;
        const juce::Image::BitmapData from (part, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (screen, juce::Image::BitmapData::writeOnly);
        for (const auto& area : areas)
        {
            pixels += area.getWidth() * area.getHeight();
            for (int y = area.getY(); y < area.getBottom(); ++y)
                std::memcpy (to.getPixelPointer (area.getX(), y),
                             from.getPixelPointer (area.getX() - bounds.getX(), y - bounds.getY()),
                             (size_t) (area.getWidth() * to.pixelStride));
        }
        areas.clear();
        return pixels;
    }

    juce::Rectangle<int> window;
    juce::RectangleList<int> areas;
    juce::Image part; // kept from one repaint to the next, as a peer keeps its own
};
} // namespace vesk::testing
