#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>

namespace
{
/** JUCE's message manager and leak detectors need the library initialised around every test. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce::initialiseJuce_GUI(); }
    void TearDown() override { juce::shutdownJuce_GUI(); }
};

/** Every test that builds the host opens JUCE's audio devices, and with them JACK's shared memory
    in /dev/shm, which every JACK server and client of the machine shares: a server starting or
    ending elsewhere can resize a segment under this process. A run that is not given a JACK server
    of its own (JACK_DEFAULT_SERVER) therefore gets a private, empty /dev/shm where the system
    allows one; elsewhere it runs as it is. */
void isolateSharedMemory()
{
    if (std::getenv ("JACK_DEFAULT_SERVER") != nullptr || ::unshare (CLONE_NEWNS) != 0)
        return;

    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        ::mount ("quorle-tests-shm", "/dev/shm", "tmpfs", 0, "mode=1777");
}
} // namespace

int main (int argc, char** argv)
{
    isolateSharedMemory();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
    return RUN_ALL_TESTS();
}
