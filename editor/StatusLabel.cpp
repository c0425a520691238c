#include "editor/StatusLabel.h"

using StatusLabel = PanelWidgets::StatusLabel;

namespace
{
/** What a long message says in a few words. */
struct ShortForm
{
    const char* phrase;
    const char* text;
};

// Checked in order, the first phrase found in the message wins: a take whose raw file was kept (or
// set aside by a recovery that gave up on it) is reported as such whatever went wrong before.
constexpr ShortForm shortForms[] = {
    { "take kept aside at", "NOT RECOVERED - kept" },
    { "The disk is full", "DISK FULL - take kept so far" },
    { "The disk refused audio", "DISK ERROR - take kept so far" },
    { "take kept at", "NOT SAVED - take kept" },
    { "Could not create Music/", "NO MUSIC FOLDER" },
    { "Could not create temporary recording file", "NO TEMP FILE" },
    { "Could not start recording thread", "NO RECORD THREAD" },
    { "Could not read temporary audio", "NOT SAVED - take lost" },
    { "Could not write temporary audio", "NOT SAVED - take lost" },
    { "Could not create Ogg file", "NOT SAVED" },
    { "Could not initialise Ogg Vorbis encoder", "NOT SAVED" },
    { "Could not encode normalized Ogg", "NOT SAVED" },
};

bool fits (const juce::String& text, const juce::Font& font, float widthPixels)
{
    return font.getStringWidthFloat (text) <= widthPixels;
}

/** Two lines of it fit the status label's 26 pixels of text height. */
constexpr float twoLineFontHeight = 13.0f;
} // namespace

StatusLabel::StatusLabel()
    : revealFile ([this] (const juce::File& file) { openFolderOf (file); })
{
    // A text may be squeezed this far and stay readable; shortForm keeps every text within it.
    setMinimumHorizontalScale (0.8f);
}

void StatusLabel::showMessage (const juce::String& message, const juce::File& fileToReveal)
{
    show (message, message, fileToReveal);
}

void StatusLabel::showFile (const juce::String& text, const juce::File& file)
{
    show (text, file.getFullPathName(), file);
}

void StatusLabel::show (const juce::String& message, const juce::String& tooltip, const juce::File& file)
{
    fullMessage = message;
    revealableFile = file;
    setTooltip (tooltip);
    setMouseCursor (file == juce::File() ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    updateShownText();
}

void StatusLabel::updateShownText()
{
    const auto widthPixels =
        (float) getBorderSize().subtractedFrom (getLocalBounds()).getWidth() / getMinimumHorizontalScale();

    // Before the label has its bounds nothing can be measured; resized() shortens it then.
    const auto shown = widthPixels > 0.0f ? shortForm (fullMessage, oneLineFont, widthPixels) : fullMessage;

    // A short form longer than one line takes two, in a smaller font that fits them in the label's height.
    setFont (widthPixels <= 0.0f || fits (shown, oneLineFont, widthPixels)
                 ? oneLineFont
                 : oneLineFont.withHeight (twoLineFontHeight));
    setText (shown, juce::dontSendNotification);
}

void StatusLabel::resized()
{
    juce::Label::resized();
    updateShownText();
}

void StatusLabel::openFolderOf (const juce::File& file)
{
    const auto folder = file.isDirectory() ? file : file.getParentDirectory();

    // The opener is a member, so the label is there whenever it reports; a status that moved on to
    // another file keeps its own tooltip.
    folderOpener.open (folder,
                       [this, file] (const juce::String& failure)
                       {
                           if (revealableFile == file)
                               setTooltip (failure);
                       });
}

void StatusLabel::mouseUp (const juce::MouseEvent& event)
{
    if (revealableFile != juce::File() && event.mouseWasClicked() && revealFile != nullptr)
        revealFile (revealableFile);
}

juce::String StatusLabel::shortForm (const juce::String& message, const juce::Font& font, float widthPixels)
{
    if (fits (message, font, widthPixels))
        return message;

    for (const auto& form : shortForms)
        if (message.contains (form.phrase))
            return form.text;

    // An unknown message keeps as many of its first words as fit.
    const auto words = juce::StringArray::fromTokens (message, " ", {});
    juce::String kept = words[0];

    for (int i = 1; i < words.size(); ++i)
    {
        const auto longer = kept + " " + words[i];

        if (! fits (longer + "...", font, widthPixels))
            break;

        kept = longer;
    }

    return kept.trimCharactersAtEnd (";,:-") + "...";
}
