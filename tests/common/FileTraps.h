#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

/** What can stand at a path in place of a readable file of bounded size: a pipe nobody writes, a
    link to an endless device, a folder, a link to nothing, a file one byte too long. Each reader of
    whole files runs through all of them. */
namespace FileTraps
{
struct Trap
{
    const char* name;
    /** Puts the thing at the path; limitBytes is the reader's limit, for the file just over it. */
    std::function<void (const juce::File& at, size_t limitBytes)> plant;
};

inline void PrintTo (const Trap& trap, std::ostream* out)
{
    *out << trap.name;
}

inline const std::vector<Trap>& all()
{
    static const std::vector<Trap> cases {
        // No writer ever opens it: a reader that opens it for reading blocks for ever.
        { "fifo",
          [] (const juce::File& at, size_t) { ASSERT_EQ (::mkfifo (at.getFullPathName().toRawUTF8(), 0600), 0); } },
        // Endless bytes that report a size of zero.
        { "linkToDevZero", [] (const juce::File& at, size_t)
          { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (at, false)); } },
        { "directory", [] (const juce::File& at, size_t) { ASSERT_TRUE (at.createDirectory().wasOk()); } },
        { "danglingLink", [] (const juce::File& at, size_t)
          { ASSERT_TRUE (at.getSiblingFile ("nothing-here").createSymbolicLink (at, false)); } },
        { "overTheLimit",
          [] (const juce::File& at, size_t limitBytes)
          {
              juce::MemoryBlock bytes (limitBytes + 1, true);
              ASSERT_TRUE (at.replaceWithData (bytes.getData(), bytes.getSize()));
          } },
    };
    return cases;
}

inline std::string nameOf (const ::testing::TestParamInfo<Trap>& info)
{
    return info.param.name;
}

/** Ends the test process with a message when the scope it guards has not ended within the time: a
    reader that blocks in open() or read() cannot be stopped any other way. Any thread may be guarded,
    the message thread included. */
class Watchdog
{
public:
    Watchdog (std::chrono::seconds limit, std::string whatToName)
        : what (std::move (whatToName)),
          thread (
              [this, limit]
              {
                  std::unique_lock<std::mutex> lock (mutex);
                  if (! finished.wait_for (lock, limit, [this] { return isFinished; }))
                  {
                      std::fprintf (stderr, "%s did not finish within %d s\n", what.c_str(), (int) limit.count());
                      std::fflush (stderr);
                      std::_Exit (1);
                  }
              })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            isFinished = true;
        }
        finished.notify_one();
        thread.join();
    }

private:
    std::string what;
    std::mutex mutex;
    std::condition_variable finished;
    bool isFinished = false;
    std::thread thread;
};

/** Long enough for a loaded machine to build the whole host, far shorter than a read of /dev/zero. */
constexpr std::chrono::seconds timeLimit { 20 };
} // namespace FileTraps
