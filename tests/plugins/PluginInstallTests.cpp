/*
 * Installs the built plug-ins into a fresh folder and checks that hosts would find them there.
 * Each case gives an install component and the folders expected to be filled or left alone. The
 * test plants an older LV2 bundle, runs the install as a child process and inspects the files. It
 * ends by having lv2info and JUCE's VST3 scan read the installed copies.
 */
#include "PluginTestSupport.h"

#include "plugin/lv2/Lv2Ports.h"

#include <gtest/gtest.h>

using namespace PluginTestSupport;

namespace
{
struct InstallCase
{
    const char* name;
    // Empty runs the install without --component.
    const char* component;
    /** Where the bundles land, relative to the fresh folder that stands in for both prefix and HOME. */
    const char* lv2Folder;
    const char* vst3Folder;
    /** The folder this kind of install must leave alone. */
    const char* untouchedFolder;
};

void PrintTo (const InstallCase& installCase, std::ostream* os)
{
    *os << installCase.name;
}

class PluginInstall : public ::testing::TestWithParam<InstallCase>
{
protected:
    // Must stay above root, which refers to its file: members are initialised in the order they
    // are declared.
    FreshFolder folder { "quorle-install" };
    const juce::File& root = folder.file;
};
} // namespace

TEST_P (PluginInstall, putsBothBundlesWhereHostsLookForThem)
{
    const auto& installCase = GetParam();
    const auto prefix = root.getChildFile ("prefix");
    const auto home = root.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());

    // An install of an earlier version, whose bundle folder had spaces in its name.
    const auto lv2 = root.getChildFile (installCase.lv2Folder);
    const auto oldBundle = lv2.getChildFile ("Quorle Bass Strip.lv2");
    ASSERT_TRUE (oldBundle.createDirectory());
    ASSERT_TRUE (oldBundle.getChildFile ("manifest.ttl").replaceWithText ("# an earlier version\n"));

    // env sets HOME for the child process alone, so the test's own environment stays as it was.
    juce::StringArray command {
        "env",      "HOME=" + home.getFullPathName(), QUORLE_CMAKE_COMMAND, "--install", QUORLE_BINARY_DIR,
        "--prefix", prefix.getFullPathName()
    };
    if (juce::String (installCase.component).isNotEmpty())
        command.addArray ({ "--component", installCase.component });

    juce::String output;
    ASSERT_EQ (runProgram (command, output), 0) << output;

    const auto vst3 = root.getChildFile (installCase.vst3Folder);
    EXPECT_TRUE (lv2.getChildFile (lv2Bundle().getFileName()).getChildFile ("manifest.ttl").existsAsFile()) << output;
    EXPECT_FALSE (oldBundle.exists()) << "hosts would find the plug-in twice";
    EXPECT_FALSE (lv2Bundle().getFileName().containsAnyOf (" \t")) << lv2Bundle().getFileName();

    // Only files count, at any depth: the empty home made above passes, and so does a prefix that
    // was never created.
    EXPECT_TRUE (root.getChildFile (installCase.untouchedFolder).findChildFiles (juce::File::findFiles, true).isEmpty())
        << output;

    juce::String report;
    // Passing lv2 points LV2_PATH at the installed copy, so a bundle elsewhere cannot satisfy the
    // lookup.
    EXPECT_EQ (runHost ({ "lv2info", Lv2Ports::pluginUri }, report, lv2), 0) << report;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3.getChildFile (vst3Bundle().getFileName()).getFullPathName());
    // Fatal, because found[0] is read next.
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Quorle Bass Strip");
}

INSTANTIATE_TEST_SUITE_P (
    Components, PluginInstall,
    ::testing::Values (InstallCase { "underThePrefix", "", "prefix/lib/lv2", "prefix/lib/vst3", "home" },
                       InstallCase { "perUser", "plugins-per-user", "home/.lv2", "home/.vst3", "prefix" }),
    [] (const ::testing::TestParamInfo<InstallCase>& param) { return std::string (param.param.name); });
