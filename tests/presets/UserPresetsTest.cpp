/*
 * Tests saving, listing, loading and deleting user presets on a LiveProcessor whose preset and
 * trash folders sit under a fresh scratch folder. The fixture reads the preset folder straight
 * from disk (fileNames) and also through the processor (listedNames, listed), so each test can set
 * what is stored against what the processor reports. Tests write hand-made files, odd names and
 * failing writes, then check the files, the listing and the current selection together. One test
 * checks that presetSelection is read whole while another thread changes it. A Linux-only test
 * checks how the default folders follow XDG_DATA_HOME.
 */
#include "presets/UserPresets.h"
#include "support/PresetFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rizu
{
namespace
{

using test::setValue;
using test::valueOf;

// Members are built in declaration order, so scratch exists before p is constructed, and p is
// destroyed before the scratch folder goes away.
class UserPresets : public ::testing::Test
{
protected:
    // Runs before each test body, so every save, list and delete in a test uses the scratch
    // folders and the revealed vector.
    void SetUp() override { test::usePresetFolders(p, scratch.root, &revealed); }

    // Both helpers only build paths and create nothing, so tests can check whether the processor
    // itself created a folder.
    juce::File folder() const { return scratch.root.getChildFile("Presets"); }
    juce::File trash() const { return scratch.root.getChildFile("Trash"); }

    // Creates the folder first so a test can place a file before anything has been saved. It uses
    // EXPECT_TRUE because gtest's ASSERT macros only compile in functions returning void.
    juce::File write(const juce::String& fileName, const juce::String& text) const
    {
        folder().createDirectory();
        const auto f = folder().getChildFile(fileName);
        EXPECT_TRUE(f.replaceWithText(text, false, false, nullptr));
        return f;
    }

    // Writes raw bytes with no text conversion, for content that is not valid UTF-8. The length
    // comes from strlen, so the bytes cannot contain a NUL.
    void writeBytes(const juce::String& fileName, const char* bytes) const
    {
        folder().createDirectory();
        EXPECT_TRUE(folder().getChildFile(fileName).replaceWithData(bytes, std::strlen(bytes)));
    }

    // Lists every entry, directories included, at the top level only. sort(false) sorts
    // case-sensitively, so comparisons against expected arrays do not depend on the order the
    // directory returns.
    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (const auto& f : folder().findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
            names.add(f.getFileName());
        names.sort(false);
        return names;
    }

    // Keeps the processor's own order, unsorted, so tests can check how the listing is ordered.
    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        for (const auto& preset : p.listUserPresets())
            names.add(preset.name);
        return names;
    }

    // Lists from disk again on each call and returns the first preset with exactly this name, or
    // nullopt if there is none.
    std::optional<UserPreset> listed(const juce::String& name) const
    {
        for (const auto& preset : p.listUserPresets())
            if (preset.name == name)
                return preset;
        return std::nullopt;
    }

    test::ScratchFolder scratch;
    std::vector<juce::File> revealed;
    LiveProcessor p;
};

// Shows that "  Warm Lead \t" is trimmed to "Warm Lead", which is both the stored name and the
// file stem "Warm Lead.clpreset".
TEST_F(UserPresets, SavingTrimsTheNameWritesTheFileAndSelectsIt)
{
    setValue(p, "speed", 120);
    setValue(p, "formant", -1.5f);
    EXPECT_FALSE(folder().exists()); // listing never creates it
    EXPECT_TRUE(p.listUserPresets().empty());
    EXPECT_FALSE(folder().exists());

    ASSERT_TRUE(p.saveUserPreset("  Warm Lead \t"));

    EXPECT_EQ(fileNames(), juce::StringArray({ "Warm Lead.clpreset" }));
    // The framework's default text: a declaration, CR LF line ends, the
    // attributes in preset order after the name.
    const auto text = folder().getChildFile("Warm Lead.clpreset").loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // After the CR LF pairs are removed, no lone CR or LF may remain.
    EXPECT_EQ(text.replace("\r\n", "").indexOfAnyOf("\r\n"), -1) << text;
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("CorvaneLivePreset"));
    EXPECT_EQ(xml->getNumChildElements(), 0);
    // Values this test did not set (humanize, amount, leeway, voice, transpose) are the ones p
    // started with.
    const char* want[][2] = { { "name", "Warm Lead" }, { "speed", "120" }, { "humanize", "15" },
                              { "amount", "100" },     { "leeway", "0" },   { "voice", "1" },
                              { "formant", "-1.5" },   { "transpose", "0" } };
    ASSERT_EQ(xml->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(xml->getAttributeName(i), want[i][0]);
        EXPECT_EQ(xml->getAttributeValue(i), want[i][1]);
    }
    EXPECT_EQ(p.currentPresetName(), "Warm Lead");
    EXPECT_EQ(p.presetSelection().userPresetValues.speed, 120.0f);
    EXPECT_TRUE(p.presetMatches());
    EXPECT_EQ(listedNames(), juce::StringArray({ "Warm Lead" }));

    // Blank names save nothing.
    EXPECT_FALSE(p.saveUserPreset(" \t "));
    // The blank save returned false and left only the earlier file.
    EXPECT_EQ(fileNames().size(), 1);
}

// Slashes, colons, tabs and other illegal characters are dropped, and a leading "." or "~" becomes
// "_". For example, "../../up" drops both slashes to give "....up", and its leading dot becomes
// "_", giving "_...up". The cases run in order, so "~" has already taken "_.clpreset" when "?*:"
// reduces to "_" and gets " 2".
TEST_F(UserPresets, FileNamesDropWhatAFileSystemWouldMisread)
{
    struct Case
    {
        const char* name;
        const char* fileName;
    };
    const Case cases[] = {
        { "Lead/Verse: 2", "LeadVerse 2.clpreset" },
        { "~", "_.clpreset" },
        { "~/escape", "_escape.clpreset" },
        { "~root", "_root.clpreset" },
        { "..", "_..clpreset" },
        { "../../up", "_...up.clpreset" },
        { ".hidden", "_hidden.clpreset" },
        { "?*:", "_ 2.clpreset" }, // nothing legal left, and "_" is taken
        { "tab\there", "tabhere.clpreset" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(p.saveUserPreset(c.name)) << c.name;
        const auto file = folder().getChildFile(c.fileName);
        EXPECT_TRUE(file.existsAsFile()) << c.name << " -> " << fileNames().joinIntoString(" | ");
        EXPECT_EQ(file.getParentDirectory(), folder());
        // The listing returns the name as typed, not the cleaned-up file stem.
        ASSERT_TRUE(listed(c.name).has_value()) << c.name;
        EXPECT_EQ(p.currentPresetName(), c.name);
    }
    // Nothing appeared beside the folder, and nothing is hidden in it.
    EXPECT_EQ(scratch.root.findChildFiles(juce::File::findFilesAndDirectories, false, "*").size(), 1);
    EXPECT_EQ(fileNames().size(), (int) std::size(cases));
    for (const auto& name : fileNames())
        EXPECT_FALSE(name.startsWith(".") || name.startsWith("~")) << name;
}

// 300 copies of é take 600 bytes, well over the 255-byte limit. The file name is cut to fit, while
// the listed name keeps the full text.
TEST_F(UserPresets, LongNamesFitTheFileSystemsNameLimit)
{
    juce::String name;
    for (int i = 0; i < 300; ++i)
        name += juce::String::charToString(0x00e9); // two bytes each in UTF-8
    ASSERT_TRUE(p.saveUserPreset(name));
    ASSERT_EQ(fileNames().size(), 1);
    EXPECT_LE(fileNames()[0].getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE(fileNames()[0].endsWith(".clpreset"));
    EXPECT_EQ(listedNames(), juce::StringArray({ name }));
}

// The save trims "  Beta" to "Beta", but the hand-written "  Bravo" keeps its spaces. It still
// sorts between "Beta" and "take 2", so leading spaces do not count in the order. "take 2" comes
// before "Take 10" because the digits compare as numbers and case is ignored.
TEST_F(UserPresets, ListedInNaturalOrderIgnoringCase)
{
    for (const char* name : { "Take 10", "take 2", "Alpha", "  Beta" })
        ASSERT_TRUE(p.saveUserPreset(name));
    write("indented.clpreset", "<CorvaneLivePreset name=\"  Bravo\"/>");
    EXPECT_EQ(listedNames(), juce::StringArray({ "Alpha", "Beta", "  Bravo", "take 2", "Take 10" }));
}

// A missing name ("Unnamed One") or a blank one ("Blank") falls back to the file stem. The missing
// formant keeps the current 2.5 when the preset is loaded.
TEST_F(UserPresets, MissingAttributesFallBackToTheFileNameAndTheCurrentValues)
{
    write("Unnamed One.clpreset", "<CorvaneLivePreset speed=\"200\"/>");
    write("Blank.clpreset", "<CorvaneLivePreset name=\"  \" speed=\"210\"/>");
    write("x.clpreset", "<CorvaneLivePreset name=\"No Formant\" speed=\"300\" humanize=\"5\" amount=\"80\" "
                        "leeway=\"10\" voice=\"2\" transpose=\"-7\"/>");
    EXPECT_EQ(listedNames(), juce::StringArray({ "Blank", "No Formant", "Unnamed One" }));

    setValue(p, "formant", 2.5f);
    const auto preset = listed("No Formant");
    ASSERT_TRUE(preset.has_value());
    p.loadUserPreset(*preset);

    const std::pair<const char*, float> want[] = {
        { "speed", 300 }, { "humanize", 5 }, { "amount", 80 }, { "leeway", 10 },
        { "voice", 2 }, { "formant", 2.5f }, { "transpose", -7 },
    };
    for (const auto& [id, value] : want)
        EXPECT_FLOAT_EQ(valueOf(p, id), value) << id;
    EXPECT_EQ(p.currentPresetName(), "No Formant");
    EXPECT_TRUE(p.presetMatches());
}

// Non-finite values fall back to the current parameter values (nan speed gives 55, inf humanize
// gives 25). Finite values are clamped and snapped: 1e300 becomes 100, -5 becomes 0, voice 7
// becomes 2, formant 0.04 becomes 0 and transpose 2.4 becomes 2.
TEST_F(UserPresets, ValuesFromFilesAreMadeLegalAndTheSelectionKeepsWhatWasApplied)
{
    setValue(p, "speed", 55);
    setValue(p, "humanize", 25);
    write("odd.clpreset", "<CorvaneLivePreset name=\"Odd\" speed=\"nan\" humanize=\"inf\" amount=\"1e300\" "
                          "leeway=\"-5\" voice=\"7\" formant=\"0.04\" transpose=\"2.4\"/>");
    const auto preset = listed("Odd");
    ASSERT_TRUE(preset.has_value());
    const PresetValues want { 55, 25, 100, 0, 2, 0, 2 };
    for (int i = 0; i < PresetValues::size; ++i)
        EXPECT_FLOAT_EQ(preset->values[i], want[i]) << presetParameterIds[(size_t) i];

    // A preset built by hand with values between steps: what the parameters
    // took is what the selection keeps.
    p.loadUserPreset({ "Between", { 40.4f, 15, 100, 0, 1, 0.33f, 0 } });
    EXPECT_FLOAT_EQ(valueOf(p, "speed"), 40.0f);
    EXPECT_NEAR(valueOf(p, "formant"), 0.3f, 1e-5f);
    EXPECT_TRUE(p.presetMatches());
}

// Covers an oversized file (70 KiB of padding), DOCTYPE and entity tricks, a foreign root tag,
// truncated XML, non-UTF-8 bytes, a wrong extension, a directory, a FIFO and a symlink to
// /dev/zero. Opening a FIFO with no writer blocks, so the listing returning at all shows those
// entries are passed over.
TEST_F(UserPresets, FilesThatAreNotPresetsAreLeftOut)
{
    ASSERT_TRUE(p.saveUserPreset("Good"));
    const juce::String padding(std::string(70 * 1024, ' '));
    write("big.clpreset", "<CorvaneLivePreset name=\"Big\" speed=\"1\"/>" + padding);
    write("doctype.clpreset", "<?xml version=\"1.0\"?><!DOCTYPE CorvaneLivePreset [<!ENTITY e SYSTEM \"/dev/zero\">]>"
                              "<CorvaneLivePreset name=\"Doctype &e;\"/>");
    write("system.clpreset", "<!DOCTYPE CorvaneLivePreset SYSTEM \"/etc/passwd\"><CorvaneLivePreset name=\"&x;\"/>");
    write("foreign.clpreset", "<OtherPreset name=\"Foreign\"/>");
    write("broken.clpreset", "<CorvaneLivePreset name=\"Broken\"");
    writeBytes("latin1.clpreset", "<CorvaneLivePreset name=\"Caf\xe9\"/>");
    write("notes.txt", "<CorvaneLivePreset name=\"Wrong Extension\"/>");
    folder().getChildFile("folder.clpreset").createDirectory();
    ASSERT_EQ(::mkfifo(folder().getChildFile("pipe.clpreset").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(folder().getChildFile("zero.clpreset"), false));

    EXPECT_EQ(listedNames(), juce::StringArray({ "Good" }));
    // Deleting by one of those names touches nothing.
    const auto before = fileNames();
    // Returns true but removes nothing, since no listed preset carries that name.
    EXPECT_TRUE(p.deleteUserPreset("Foreign"));
    EXPECT_EQ(fileNames(), before);
}

// "Lead: soft" loses its colon and would clash with "Lead soft", so it gets "Lead soft
// 2.clpreset". Saving it again finds its own file by the stored name.
TEST_F(UserPresets, NamesSharingAFileNameNeverOverwriteEachOther)
{
    setValue(p, "speed", 40);
    ASSERT_TRUE(p.saveUserPreset("Lead soft"));
    setValue(p, "speed", 100);
    ASSERT_TRUE(p.saveUserPreset("Lead: soft"));
    EXPECT_EQ(fileNames(), juce::StringArray({ "Lead soft 2.clpreset", "Lead soft.clpreset" }));

    // Saving either again rewrites its own file only.
    setValue(p, "speed", 150);
    ASSERT_TRUE(p.saveUserPreset("Lead: soft"));
    EXPECT_EQ(fileNames().size(), 2);
    ASSERT_TRUE(listed("Lead soft").has_value());
    ASSERT_TRUE(listed("Lead: soft").has_value());
    EXPECT_EQ(listed("Lead soft")->values.speed, 40.0f);
    EXPECT_EQ(listed("Lead: soft")->values.speed, 150.0f);

    // A file of the same name that is not a preset of ours is kept too.
    write("Pad.clpreset", "just notes");
    ASSERT_TRUE(p.saveUserPreset("Pad"));
    EXPECT_EQ(folder().getChildFile("Pad.clpreset").loadFileAsString(), "just notes");
    EXPECT_TRUE(folder().getChildFile("Pad 2.clpreset").existsAsFile());
}

TEST_F(UserPresets, AFailedWriteKeepsTheOldFileAndTheSelection)
{
    setValue(p, "speed", 40);
    ASSERT_TRUE(p.saveUserPreset("Keep"));
    const auto file = folder().getChildFile("Keep.clpreset");
    const auto original = file.loadFileAsString();

    // A file size limit makes the write fail part way, as a full disk would,
    // whoever runs the test.
    setValue(p, "speed", 200);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring the
    // signal makes the write fail instead. The limit and the handler are restored right after the
    // one save, before any check that writes.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool saved = p.saveUserPreset("Keep");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(file.loadFileAsString(), original);
    EXPECT_EQ(fileNames(), juce::StringArray({ "Keep.clpreset" })); // no temporary file left
    // The selection keeps the saved speed of 40 while the parameter is now 200, so the preset no
    // longer matches.
    EXPECT_EQ(p.presetSelection().userPresetValues.speed, 40.0f);
    EXPECT_FALSE(p.presetMatches());

    // A folder that cannot be made saves nothing either.
    p.userPresetFolder().setFolder(file.getChildFile("inside a file"));
    EXPECT_FALSE(p.saveUserPreset("Elsewhere"));
    EXPECT_EQ(p.currentPresetName(), "Keep");
}

// The trash uses the freedesktop layout: the file goes under files/ and a record goes under info/
// as NAME.trashinfo.
TEST_F(UserPresets, DeletingMovesTheFileIntoTheTrashWithItsRecord)
{
    ASSERT_TRUE(p.saveUserPreset("Old Take"));
    const auto original = folder().getChildFile("Old Take.clpreset");
    const auto text = original.loadFileAsString();
    EXPECT_FALSE(trash().exists());

    ASSERT_TRUE(p.deleteUserPreset("Old Take"));
    EXPECT_FALSE(original.exists());
    // Deleting the selected preset moves the selection to "Natural Lead".
    EXPECT_EQ(p.currentPresetName(), "Natural Lead");
    EXPECT_EQ(trash().getChildFile("files/Old Take.clpreset").loadFileAsString(), text);

    // Expects exactly three lines. Path is percent-encoded, and it must decode to the original
    // full path. DeletionDate has the shape YYYY-MM-DDTHH:MM:SS in local time. The juce::Time
    // month is 0-based, hence the -1, and a 120-second window allows for a slow run.
    const auto checkRecord = [&](const juce::String& trashedName)
    {
        const auto record = trash().getChildFile("info/" + trashedName + ".trashinfo").loadFileAsString();
        const auto lines = juce::StringArray::fromLines(record.trimEnd());
        ASSERT_EQ(lines.size(), 3) << record;
        EXPECT_EQ(lines[0], "[Trash Info]");
        ASSERT_TRUE(lines[1].startsWith("Path="));
        const auto path = lines[1].fromFirstOccurrenceOf("=", false, false);
        EXPECT_FALSE(path.containsAnyOf(" \t")) << path; // spaces are encoded
        EXPECT_EQ(juce::URL::removeEscapeChars(path), original.getFullPathName());
        ASSERT_TRUE(lines[2].startsWith("DeletionDate="));
        const auto date = lines[2].fromFirstOccurrenceOf("=", false, false);
        const juce::String shape = "0000-00-00T00:00:00";
        ASSERT_EQ(date.length(), shape.length()) << date;
        for (int i = 0; i < shape.length(); ++i)
        {
            if (shape[i] == '0')
                EXPECT_TRUE(juce::CharacterFunctions::isDigit(date[i])) << date;
            else
                EXPECT_EQ(date[i], shape[i]) << date;
        }
        // Written in the local time of the deletion.
        const auto written = juce::Time(date.substring(0, 4).getIntValue(), date.substring(5, 7).getIntValue() - 1,
                                        date.substring(8, 10).getIntValue(), date.substring(11, 13).getIntValue(),
                                        date.substring(14, 16).getIntValue(), date.substring(17, 19).getIntValue());
        EXPECT_LT(std::abs((juce::Time::getCurrentTime() - written).inSeconds()), 120.0) << date;
    };
    checkRecord("Old Take.clpreset");

    // The same name again gets a name of its own in the trash.
    ASSERT_TRUE(p.saveUserPreset("Old Take"));
    ASSERT_TRUE(p.deleteUserPreset("Old Take"));
    EXPECT_TRUE(trash().getChildFile("files/Old Take 2.clpreset").existsAsFile());
    checkRecord("Old Take 2.clpreset");
    EXPECT_TRUE(fileNames().isEmpty());
}

TEST_F(UserPresets, ADeleteThatCannotMoveTheFileKeepsFileAndSelection)
{
    ASSERT_TRUE(p.saveUserPreset("Stays"));
    // A regular file at the Trash path makes the move fail, so the delete returns false.
    trash().replaceWithText("a file where the trash should be");
    EXPECT_FALSE(p.deleteUserPreset("Stays"));
    EXPECT_TRUE(folder().getChildFile("Stays.clpreset").existsAsFile());
    EXPECT_EQ(p.currentPresetName(), "Stays");
}

// If the file has already gone, the delete still succeeds and clears the selection, and no files/
// folder is created in the trash.
TEST_F(UserPresets, DeletingAPresetWhoseFileVanishedClearsTheSelection)
{
    ASSERT_TRUE(p.saveUserPreset("Gone"));
    ASSERT_TRUE(folder().getChildFile("Gone.clpreset").deleteFile());
    EXPECT_EQ(p.currentPresetName(), "Gone");
    EXPECT_TRUE(p.deleteUserPreset("Gone"));
    EXPECT_EQ(p.currentPresetName(), "Natural Lead");
    EXPECT_FALSE(trash().getChildFile("files").exists());
}

TEST_F(UserPresets, DeletingAnotherPresetKeepsTheSelection)
{
    ASSERT_TRUE(p.saveUserPreset("First"));
    ASSERT_TRUE(p.saveUserPreset("Second"));
    ASSERT_TRUE(p.deleteUserPreset("First"));
    EXPECT_EQ(p.currentPresetName(), "Second");
    EXPECT_EQ(listedNames(), juce::StringArray({ "Second" }));
}

TEST_F(UserPresets, ShowingTheFolderCreatesIt)
{
    EXPECT_FALSE(folder().exists());
    p.showPresetFolder();
    EXPECT_TRUE(folder().isDirectory());
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], folder());
}

// The host thread alternates between loading two presets and setting programs 0 to 10. The main
// thread copies the selection each time round and accepts only a, b, or an empty name with default
// values, with a program in [0, 11).
TEST_F(UserPresets, TheSelectionIsReadWholeWhileAnotherThreadChangesIt)
{
    // Names too long for a string's inline storage, so a torn read would
    // show as a wrong name or a crash, not only as wrong values.
    const UserPreset a { "A preset whose name is long enough to live on the heap", { 10, 0, 100, 0, 1, 0, 0 } };
    const UserPreset b { "Another preset whose name is long enough for the heap", { 300, 90, 50, 40, 2, -5, 7 } };
    std::atomic<bool> done { false };
    std::thread host([&]
                     {
                         for (int i = 0; i < 3000; ++i)
                         {
                             p.loadUserPreset(i % 2 == 0 ? a : b);
                             p.setCurrentProgram(i % 11);
                         }
                         done = true;
                     });
    int reads = 0;
    int torn = 0;
    while (! done.load())
    {
        const auto s = p.presetSelection();
        const bool whole = s.userPresetName == a.name   ? presetValuesMatch(s.userPresetValues, a.values)
                           : s.userPresetName == b.name ? presetValuesMatch(s.userPresetValues, b.values)
                                                        : s.userPresetName.isEmpty()
                                                              && presetValuesMatch(s.userPresetValues, {});
        // A read counts as torn if its name and values do not belong together or its program is
        // out of range.
        torn += whole && s.currentProgram >= 0 && s.currentProgram < 11 ? 0 : 1;
        ++reads;
    }
    host.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    // Guards against a pass where the host thread finished before any read was made.
    EXPECT_GT(reads, 0);
}

#if JUCE_LINUX
// An absolute XDG_DATA_HOME is used as the data folder. A relative one is ignored, as is an unset
// one, and both fall back to ~/.local/share.
TEST(UserPresetFolders, DefaultsFollowTheDesktopsDataFolder)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto previous = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    // getEnvironmentVariable returns the same empty default whether the variable is unset or
    // empty, so getenv tells the two cases apart for the restore.
    const bool hadPrevious = std::getenv("XDG_DATA_HOME") != nullptr;

    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(UserPresetFolder::defaultFolder().getFullPathName(), "/srv/data/Corvane/Corvane Rizu/Presets");
    EXPECT_EQ(UserPresetFolder::defaultTrash().getFullPathName(), "/srv/data/Trash");
    ::setenv("XDG_DATA_HOME", "relative/data", 1); // not absolute: ignored
    EXPECT_EQ(UserPresetFolder::defaultFolder(), home.getChildFile(".local/share/Corvane/Corvane Rizu/Presets"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserPresetFolder::defaultTrash(), home.getChildFile(".local/share/Trash"));

    // If the variable was unset before, it stays unset after the unsetenv above.
    if (hadPrevious)
        ::setenv("XDG_DATA_HOME", previous.toRawUTF8(), 1);
}
#endif

} // namespace
} // namespace rizu
