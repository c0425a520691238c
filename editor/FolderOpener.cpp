#include "editor/FolderOpener.h"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int reapIntervalMs = 100;

/** An opener program and the arguments before the folder. */
struct Opener
{
    const char* program;
    const char* argument;
};

// The freedesktop opener first; GLib's where xdg-utils is missing.
constexpr std::array<Opener, 2> openers { { { "xdg-open", nullptr }, { "gio", "open" } } };

juce::File findOnPath (const char* program)
{
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        // An empty or relative entry would search the working folder, which is not the desktop's.
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (program);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

/** Starts the program on the folder; the child's process ID, or -1. juce::ChildProcess would hand the
    child every open descriptor of this program (the single-instance lock, audio sockets) and keep the
    blocked signals, which a file manager started by the opener would hold on to for its whole life. */
int spawn (const juce::File& program, const char* argument, const juce::File& folder)
{
    const auto path = program.getFullPathName();
    const auto folderPath = folder.getFullPathName();
    std::vector<char*> argv { const_cast<char*> (path.toRawUTF8()) };
    if (argument != nullptr)
        argv.push_back (const_cast<char*> (argument));
    argv.push_back (const_cast<char*> (folderPath.toRawUTF8()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    for (const auto descriptor : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, descriptor, "/dev/null",
                                          descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    // Nothing blocked, every handler back to its default (those two cannot be caught in the first place).
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    sigdelset (&all, SIGKILL);
    sigdelset (&all, SIGSTOP);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t processId = -1;
    const auto failed = posix_spawn (&processId, argv[0], &actions, &attributes, argv.data(), environ) != 0;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return failed ? -1 : (int) processId;
}
} // namespace

FolderOpener::~FolderOpener()
{
    // Nobody is left to tell: the ended openers are reaped without a word. One still running (an opener
    // that waits for the file manager it started) is left to end on its own; the system reaps it once this
    // program ends.
    for (const auto& child : children)
    {
        int status = 0;
        ::waitpid ((pid_t) child.processId, &status, WNOHANG);
    }
}

juce::String FolderOpener::failureFor (const juce::File& folder)
{
    return "No file manager to open " + folder.getFullPathName();
}

void FolderOpener::open (const juce::File& folder, std::function<void (const juce::String&)> onFailure)
{
    for (const auto& opener : openers)
    {
        const auto program = findOnPath (opener.program);
        if (program == juce::File())
            continue;

        if (const auto processId = spawn (program, opener.argument, folder); processId > 0)
        {
            children.push_back ({ processId, folder, std::move (onFailure) });
            startTimer (reapIntervalMs);
            return;
        }
    }

    if (onFailure != nullptr)
        onFailure (failureFor (folder));
}

void FolderOpener::reap()
{
    std::vector<Child> failed;

    for (auto child = children.begin(); child != children.end();)
    {
        int status = 0;
        const auto result = ::waitpid ((pid_t) child->processId, &status, WNOHANG);

        if (result == 0)
        {
            ++child;
            continue;
        }

        // xdg-open ends with 3 when no program can show a folder, gio with 1; a child someone else reaped
        // (result -1) has nothing more to say.
        if (result > 0 && ! (WIFEXITED (status) && WEXITSTATUS (status) == 0))
            failed.push_back (std::move (*child));

        child = children.erase (child);
    }

    if (children.empty())
        stopTimer();

    // Reported once the list is settled: a callback may open another folder.
    for (const auto& child : failed)
        if (child.onFailure != nullptr)
            child.onFailure (failureFor (child.folder));
}

void FolderOpener::timerCallback()
{
    reap();
}
