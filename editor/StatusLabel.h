#pragma once

#include "editor/FolderOpener.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace PanelWidgets
{
/** The recorder's status line. Its text is short enough for its place; its tooltip holds the full
    message, or the path of the file the status is about, and a click then shows that file in the
    desktop's file manager. Message thread. */
class StatusLabel : public juce::Label
{
public:
    StatusLabel();

    /** Shows message, shortened when it does not fit (see shortForm), with the full text as the tooltip.
        A click reveals fileToReveal when one is given (for example the raw file of a take that was kept). */
    void showMessage (const juce::String& message, const juce::File& fileToReveal = {});

    /** Shows a short text about a file (such as "SAVED"); the tooltip holds the file's full path and a
        click reveals the file. */
    void showFile (const juce::String& text, const juce::File& file);

    /** The file a click reveals; none while the status is not about a file. */
    juce::File getFileToReveal() const { return revealableFile; }

    /** Shows a file's folder in the desktop's file manager (see FolderOpener) unless replaced; without a
        file manager the tooltip says so. */
    std::function<void (const juce::File&)> revealFile;

    /** message itself when it fits widthPixels in font (the label passes its text width divided by its
        minimum horizontal scale); otherwise the short form of a known message
        ("NOT SAVED - take kept", "NO MUSIC FOLDER", ...; the label shows one longer than a line,
        such as "DISK FULL - take kept so far", on two lines in a smaller font), or message cut at its
        last word boundary that fits, followed by "...". */
    static juce::String shortForm (const juce::String& message, const juce::Font& font, float widthPixels);

    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;

private:
    void show (const juce::String& message, const juce::String& tooltip, const juce::File& file);
    void updateShownText();
    void openFolderOf (const juce::File& file);

    juce::String fullMessage;
    juce::File revealableFile;
    FolderOpener folderOpener;
    /** The label's own font, for every text that fits one line. */
    const juce::Font oneLineFont { 15.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLabel)
};
} // namespace PanelWidgets
