/*
 * Tests for the window scale store, each run with XDG_CONFIG_HOME pointed at a fresh scratch
 * folder and put back afterwards. They check that load gives 1.0 when nothing usable is stored,
 * that save and load round-trip and that the newest save fully replaces the old one. They also
 * check that out-of-range or non-finite sizes are limited, and that damaged files or a folder in
 * the file's place are ignored. A relative config path falls back to the home folder's .config.
 */
#include "settings/WindowScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace rizu
{
namespace
{

/** Points the configuration folder at a scratch folder for one test. */
class WindowScaleStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old value is kept before being overwritten; hadValue tells an unset variable from an
        // empty one, so TearDown can unset rather than set it to "".
        const char* before = std::getenv("XDG_CONFIG_HOME");
        saved = before != nullptr ? before : "";
        hadValue = before != nullptr;
        // createTempFile only names an unused path; createDirectory then makes it a folder.
        folder = juce::File::createTempFile("rizu-window-scale");
        ASSERT_TRUE(folder.createDirectory().wasOk());
        setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        if (hadValue)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    void write(const juce::String& text) const
    {
        // The store file sits in a subfolder of the config folder, which must exist before
        // replaceWithText can write into it.
        ASSERT_TRUE(windowscale::storeFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(windowscale::storeFile().replaceWithText(text));
    }

    juce::File folder;
    std::string saved;
    bool hadValue = false;
};

TEST_F(WindowScaleStore, NothingStoredIsOneHundredPercent)
{
    // storeFile must resolve under the overridden config folder, so every test here touches only
    // its scratch folder.
    EXPECT_EQ(windowscale::storeFile(), folder.getChildFile("corvane-rizu/window.xml"));
    EXPECT_FLOAT_EQ(windowscale::load(), 1.0f);
}

TEST_F(WindowScaleStore, ASavedSizeComesBackAndReplacesTheOldOneWhole)
{
    ASSERT_TRUE(windowscale::save(1.5f));
    EXPECT_FLOAT_EQ(windowscale::load(), 1.5f);
    ASSERT_TRUE(windowscale::save(1.25f));
    EXPECT_FLOAT_EQ(windowscale::load(), 1.25f);
    // One file, no temporary left beside it.
    EXPECT_EQ(windowscale::storeFile().getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST_F(WindowScaleStore, ASizeOutOfRangeIsSavedWithinIt)
{
    ASSERT_TRUE(windowscale::save(9.0f));
    // A stored 9.0 comes back as largest; NaN maps to 1.0 rather than to either bound.
    EXPECT_FLOAT_EQ(windowscale::load(), windowscale::largest);
    EXPECT_FLOAT_EQ(windowscale::limited(std::nanf("")), 1.0f);
    EXPECT_FLOAT_EQ(windowscale::limited(0.1f), windowscale::smallest);
}

struct DamagedCase
{
    const char* name;
    const char* text;
};

// Each damaged case runs in its own scratch folder through the fixture.
class DamagedWindowFile : public WindowScaleStore, public ::testing::WithParamInterface<DamagedCase>
{
};

TEST_P(DamagedWindowFile, IsIgnored)
{
    write(GetParam().text);
    EXPECT_FLOAT_EQ(windowscale::load(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedWindowFile,
    ::testing::Values(DamagedCase { "cutShort", "<CorvaneRizuWindow scale=\"1." },
                      DamagedCase { "otherTag", "<Window scale=\"1.5\"/>" },
                      DamagedCase { "notANumber", "<CorvaneRizuWindow scale=\"big\"/>" },
                      DamagedCase { "tooLarge", "<CorvaneRizuWindow scale=\"40\"/>" },
                      DamagedCase { "infinite", "<CorvaneRizuWindow scale=\"inf\"/>" },
                      DamagedCase { "empty", "" },
                      DamagedCase { "entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><CorvaneRizuWindow scale=\"&e;\"/>" }),
    [](const ::testing::TestParamInfo<DamagedCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(WindowScaleStore, AFolderInThePlaceOfTheFileIsIgnoredAndNotReplaced)
{
    ASSERT_TRUE(windowscale::storeFile().createDirectory().wasOk());
    EXPECT_FLOAT_EQ(windowscale::load(), 1.0f);
    // save reports failure instead of removing the directory to write its file.
    EXPECT_FALSE(windowscale::save(1.5f));
    EXPECT_TRUE(windowscale::storeFile().isDirectory());
}

TEST_F(WindowScaleStore, ARelativeConfigPathFallsBackToTheHomeConfigFolder)
{
    // A relative path counts the same as an unset variable.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(windowscale::configFolder(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(windowscale::configFolder(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config"));
}

} // namespace
} // namespace rizu
