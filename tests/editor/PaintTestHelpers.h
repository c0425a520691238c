#pragma once

#include "editor/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Renders components into software images and compares their pixels. */
namespace PaintTestHelpers
{
/** Paints the component (and its children) into a fresh ARGB image of its size, over an optional background. */
inline juce::Image paintComponent (juce::Component& component,
                                   juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);

    if (! background.isTransparent())
        g.fillAll (background);

    component.paintEntireComponent (g, false);
    return image;
}

/** An image of the given size with the background, onto which draw paints a reference picture. */
inline juce::Image referenceImage (int width, int height, juce::Colour background,
                                   const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    if (! background.isTransparent())
        g.fillAll (background);

    draw (g);
    return image;
}

/** A reference image holding one text drawn the way the panel draws its texts. */
inline juce::Image referenceText (int width, int height, juce::Colour background, const juce::String& text,
                                  juce::Colour colour, const juce::Font& font, juce::Rectangle<float> area,
                                  juce::Justification justification = juce::Justification::centred)
{
    return referenceImage (width, height, background,
                           [&] (juce::Graphics& g)
                           {
                               g.setColour (colour);
                               g.setFont (font);
                               g.drawText (text, area, justification, true);
                           });
}

/** Number of pixels inside area whose ARGB values differ between the two images. */
inline int countDifferentPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                ++count;

    return count;
}

/** Number of pixels inside area with exactly the given ARGB colour. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
                ++count;

    return count;
}

/** Number of pixels inside area that are not the given colour (ink on a plain background). */
inline int countPixelsOtherThan (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    return area.getWidth() * area.getHeight() - countPixels (image, area, colour);
}

inline juce::String hex (juce::Colour colour)
{
    return colour.toDisplayString (true);
}
} // namespace PaintTestHelpers
