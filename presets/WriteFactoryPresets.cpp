// Writes every factory preset as "NAME.qbspreset" into the folder given, replacing what is there.

#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quorle_write_presets FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const PresetStore store (folder, {});

    // A preset renamed or dropped from the table must not linger in the folder.
    for (const auto& stale :
         folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + PresetStore::fileSuffix))
        stale.deleteFile();

    for (const auto& preset : FactoryPresets::all())
    {
        QuorleBassStripAudioProcessor processor;
        FactoryPresets::apply (preset, processor.parameters);
        juce::MemoryBlock blob;
        processor.getSoundState (blob);

        if (const auto result = store.save (preset.name, blob); result.failed())
        {
            std::cerr << "quorle_write_presets: " << result.getErrorMessage() << "\n";
            return 1;
        }
    }

    return 0;
}
