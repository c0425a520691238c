// Paints one text the way the panel's labels show it, for comparison with a screenshot:
//
//   quorle-e2e-label-reference TEXT WIDTH HEIGHT TEXT_ARGB BACKGROUND_ARGB OUT.png
//
// The label has the look-and-feel's default font, centred text and the given colours, painted over a
// plain background of the given size.
//
//   quorle-e2e-label-reference --tooltip TEXT OUT.png
//
// Paints a tooltip showing TEXT the way the look-and-feel draws one, at the size it gives a tooltip.

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
int writePng (const juce::Image& image, const char* path)
{
    juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path)));
    output.deleteFile();
    juce::FileOutputStream stream (output);

    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }

    return 0;
}

int paintTooltip (const juce::String& text, const char* path)
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto bounds = lookAndFeel.getTooltipBounds (text, {}, { 0, 0, 4000, 4000 });

    juce::Image image (juce::Image::RGB, bounds.getWidth(), bounds.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        lookAndFeel.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    }

    return writePng (image, path);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && juce::String (argv[1]) == "--tooltip")
    {
        juce::ScopedJuceInitialiser_GUI gui;
        return paintTooltip (juce::String::fromUTF8 (argv[2]), argv[3]);
    }

    if (argc != 7)
    {
        std::cerr << "usage: TEXT WIDTH HEIGHT TEXT_ARGB BACKGROUND_ARGB OUT.png\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;

    const auto width = juce::String (argv[2]).getIntValue();
    const auto height = juce::String (argv[3]).getIntValue();
    const auto background = juce::Colour ((juce::uint32) juce::String (argv[5]).getHexValue64());

    juce::Label label;
    label.setText (juce::String::fromUTF8 (argv[1]), juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colour ((juce::uint32) juce::String (argv[4]).getHexValue64()));
    label.setBounds (0, 0, width, height);

    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (background);
        label.paintEntireComponent (g, false);
    }

    return writePng (image, argv[6]);
}
