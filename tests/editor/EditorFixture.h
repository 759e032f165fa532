// Helpers for editor tests: a processor with its editor, found controls, and pictures of the window.
#pragma once

#include "editor/Editor.h"
#include "editor/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vesk::testing
{
inline juce::Rectangle<int> rectangle (const vesk::layout::Bounds& b) { return { b.x, b.y, b.width, b.height }; }

/** A processor and an open editor, as a host holds them. */
struct EditorRig
{
    EditorRig() : editor (std::make_unique<VeskEditor> (processor)) {}

    /** The direct child of the editor of type T whose bounds are `bounds`, or null. */
    template <typename T>
    T* childAt (juce::Rectangle<int> bounds) const
    {
        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<T*> (child); found != nullptr && child->getBounds() == bounds)
                return found;
        return nullptr;
    }

    template <typename T>
    T* childNamed (const juce::String& name) const
    {
        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<T*> (child); found != nullptr && child->getName() == name)
                return found;
        return nullptr;
    }

    float raw (const char* id) const { return processor.parameters.getRawParameterValue (id)->load(); }

    void set (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The whole window as the screen would show it, children included. */
    juce::Image picture() const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    VeskProcessor processor;
    std::unique_ptr<VeskEditor> editor;
};

/** How two pictures of the same size differ: the largest difference of any colour channel, and in how many
    pixels. */
struct Difference
{
    int largest = 0;
    int pixels = 0;
};

inline Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = first.getPixelColour (x, y);
            const auto q = second.getPixelColour (x, y);
            const auto channel = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                             std::abs (p.getBlue() - q.getBlue()),
                                             std::abs (p.getAlpha() - q.getAlpha()) });
            d.largest = std::max (d.largest, channel);
            d.pixels += channel > 0 ? 1 : 0;
        }
    }
    return d;
}

/** Writes a picture into the build's picture folder, for people to look at. */
inline void keepPicture (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (VESK_EDITOR_PICTURES).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace vesk::testing
