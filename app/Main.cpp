#include "app/QuorleBassStripApplication.h"
#include "app/SignalWatcher.h"

#include <cstdio>
#include <cstring>

namespace
{
juce::JUCEApplicationBase* createApplication()
{
    return new QuorleBassStripApplication();
}

void printUsage (std::FILE* stream)
{
    std::fprintf (stream, "Usage: quorle-bass-strip [--help | --version]\n"
                          "\n"
                          "Opens the Quorle Bass Strip window: a channel strip for electric bass (downtune, gate,\n"
                          "compressor, distortion, EQ, tuner and recorder) on the default audio device.\n"
                          "Choose the device under AUDIO SETUP and the input under BASS INPUT. Settings are kept\n"
                          "in $XDG_CONFIG_HOME/Quorle Audio (default ~/.config/Quorle Audio). A second start\n"
                          "brings the running window to the front.\n"
                          "\n"
                          "  --help     show this text and exit\n"
                          "  --version  show the version and exit\n");
}
} // namespace

int main (int argc, char* argv[])
{
    // The command line is read before anything of JUCE starts, so these never open a window.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            printUsage (stdout);
            return 0;
        }

        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("%s %s\n", QuorleBassStripApplication::name, QuorleBassStripApplication::version);
            return 0;
        }

        // Anything else that looks like an option is a typing error; plain arguments are ignored.
        if (argv[i][0] == '-')
        {
            std::fprintf (stderr, "quorle-bass-strip: unknown option '%s'\n\n", argv[i]);
            printUsage (stderr);
            return 2;
        }
    }

    // Before any thread starts, so that every thread inherits the handlers.
    SignalWatcher::catchSignals();

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
