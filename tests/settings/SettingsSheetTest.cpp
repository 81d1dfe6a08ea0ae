/*
 * Tests SettingsSheet, the settings overlay, at the editor's size of 940 by 644 without a window.
 * The fixture builds a sheet with a latency source and a close callback that counts requests.
 * Tests then read its public layout rectangles, feed it mouse events built here, count repaints
 * through a cache installed on a component, and sample pixels of painted images. setBounds,
 * setSize or resized() lay the sheet out, so positions are checked only after one of them. The
 * fixed rectangles and points below assume this size.
 */
#include "settings/SettingsSheet.h"

#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using rizu::SettingsSheet;

constexpr int editorWidth = 940;
constexpr int editorHeight = 644;

// Where the one-section sheet lays itself out over the whole editor.
const juce::Rectangle<float> expectedPanel { 140.0f, 232.0f, 660.0f, 180.0f };
// Centre of the close button (770, 232, 30, 30): 770 + 15 and 232 + 15.
const juce::Point<float> closeButtonCentre { 785.0f, 247.0f };
// Inside sidebar item 0, which spans y 272 to 300.
const juce::Point<float> firstSidebarItem { 200.0f, 285.0f };
// Far outside the panel, so it lands on the scrim.
const juce::Point<float> onTheScrim { 10.0f, 10.0f };

juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    // No modifiers and a click count of 1; the press position is the event position, and the
    // component is both event and originator.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1,
                            false);
}

/** A release at a position of a press that went down at downAt. */
juce::MouseEvent releaseAt(juce::Component& component, juce::Point<float> position, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    // Differs from mouseAt only in the press position, which the window-size control compares
    // against the release.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, downAt, now, 1,
                            false);
}

/** Counts a component's repaints: without a window a repaint reaches nothing
    but the component's image cache, so the cache is where it is seen. */
struct RepaintCounter : juce::CachedComponentImage
{
    int whole = 0; // the component itself asked to be repainted
    int parts = 0; // a child asked for its area to be repainted

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++whole;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++parts;
        return true;
    }
    void releaseResources() override {}
};

// The reference stays valid while the component keeps this cache.
RepaintCounter& countRepaints(juce::Component& component)
{
    auto* counter = new RepaintCounter();
    component.setCachedComponentImage(counter); // the component owns it from here
    // Installing the cache repaints once; count from after it.
    counter->whole = 0;
    counter->parts = 0;
    return *counter;
}

/** The brightest red channel among the pixels of the close button's X. */
int brightestInCloseButton(const juce::Image& image)
{
    int brightest = 0;
    // A 13 by 13 square, from 779 to 791 and 241 to 253, centred on closeButtonCentre (785, 247),
    // six pixels each way.
    for (int x = 779; x <= 791; ++x)
        for (int y = 241; y <= 253; ++y)
            brightest = std::max(brightest, (int) image.getPixelAt(x, y).getRed());
    return brightest;
}

class SheetTest : public ::testing::Test
{
protected:
    SheetTest()
    {
        // Only a latency source is given, read through the lambda, so a test changes the readout's
        // source by assigning latency.
        sheet = std::make_unique<SettingsSheet>(SettingsSheet::Config { [this] { return latency; }, {}, {} });
        sheet->onClose = [this] { ++closeRequests; };
        sheet->setBounds(0, 0, editorWidth, editorHeight);
        sheet->setVisible(true);
    }

    juce::Image paintOverBackdrop(const juce::String& pictureName)
    {
        juce::Image image(juce::Image::ARGB, sheet->getWidth(), sheet->getHeight(), true);
        juce::Graphics g(image);
        // An opaque grey backdrop, so whatever the sheet leaves translucent is blended with a
        // known colour.
        g.fillAll(juce::Colour(0xff808080));
        sheet->paintEntireComponent(g, true);
        pictures::save(image, pictureName);
        return image;
    }

    juce::String latency { "3.2 ms" };
    int closeRequests = 0;
    std::unique_ptr<SettingsSheet> sheet;
};

TEST_F(SheetTest, BuildsTheLatencySection)
{
    // Two sections even with only latency given: Latency first and Display second.
    ASSERT_EQ(sheet->sections.size(), 2u);
    const auto& latencySection = sheet->sections[0];
    EXPECT_EQ(latencySection.title, "Latency");
    EXPECT_EQ(latencySection.heading, "The delay");
    ASSERT_EQ(latencySection.rows.size(), 1u);
    EXPECT_EQ(latencySection.rows[0].label, "Delay now");
    EXPECT_EQ(latencySection.rows[0].control, &sheet->delayReadout);
    EXPECT_EQ(sheet->delayReadout.getParentComponent(), sheet.get());
    EXPECT_EQ(sheet->delayReadout.getTooltip(), "How far behind the voice the tuned voice is, now");
    EXPECT_TRUE(sheet->isAlwaysOnTop());
    EXPECT_EQ(sheet->selectedSection, 0);
    // -1 means nothing is under the pointer.
    EXPECT_EQ(sheet->hoverItem, -1);
}

TEST_F(SheetTest, LaysOutOverTheEditor)
{
    EXPECT_EQ(sheet->panel, expectedPanel);
    // The panel spans x 140 to 800 and y 232 to 412; the close button sits in its top-right corner
    // at 800 - 30 = 770.
    EXPECT_EQ(sheet->closeButton, juce::Rectangle<float>(770.0f, 232.0f, 30.0f, 30.0f));
    EXPECT_EQ(sheet->content, juce::Rectangle<float>(308.0f, 280.0f, 474.0f, 76.0f));
    EXPECT_EQ(sheet->sections[0].rows[0].labelBounds, juce::Rectangle<float>(318.0f, 318.0f, 140.0f, 30.0f));
    // Inside the row's label band: x is 318 + 140 + 14, and y is 318 + (30 - 22) / 2 = 322.
    EXPECT_EQ(sheet->delayReadout.getBounds(), juce::Rectangle<int>(472, 322, 110, 22));
    EXPECT_TRUE(sheet->delayReadout.isVisible());
}

class TinySheet : public SheetTest, public ::testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(TinySheet, ShowsNoRowControl)
{
    // Each size leaves the panel with no width or no height.
    const auto [width, height] = GetParam();
    sheet->setSize(width, height);

    EXPECT_TRUE(sheet->panel.getWidth() <= 0.0f || sheet->panel.getHeight() <= 0.0f);
    EXPECT_FALSE(sheet->delayReadout.isVisible());
    pictures::paint(*sheet); // must draw without harm

    // Clicking the section again keeps it hidden in a sheet with no room for it.
    sheet->mouseDown(mouseAt(*sheet, { sheet->panel.getX() + 10.0f, sheet->panel.getY() + 50.0f }));
    EXPECT_FALSE(sheet->delayReadout.isVisible());

    sheet->setSize(editorWidth, editorHeight);
    EXPECT_TRUE(sheet->delayReadout.isVisible());
}

// Narrow widths of 40 and 12, a short height of 40, and no size at all.
INSTANTIATE_TEST_SUITE_P(Sizes, TinySheet,
                         ::testing::Values(std::make_pair(40, editorHeight), std::make_pair(12, editorHeight),
                                           std::make_pair(editorWidth, 40), std::make_pair(0, 0)));

struct ClickCase
{
    const char* where;
    float x, y;
    bool closes;
};

class SheetClick : public SheetTest, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(SheetClick, ClosesOnlyFromTheScrimOrTheCloseButton)
{
    const auto click = GetParam();
    sheet->mouseDown(mouseAt(*sheet, { click.x, click.y }));
    EXPECT_EQ(closeRequests, click.closes ? 1 : 0) << click.where;
    // No click, including one on sidebar item 0, moves the selection away from section 0.
    EXPECT_EQ(sheet->selectedSection, 0);
}

// The panel's left edge is x 140 and its bottom y 412, so 139 and 412 lie just outside it and
// count as scrim, while 405 is inside.
INSTANTIATE_TEST_SUITE_P(Places, SheetClick,
                         ::testing::Values(ClickCase { "scrim", onTheScrim.x, onTheScrim.y, true },
                                           ClickCase { "scrim just left of the panel", 139.0f, 300.0f, true },
                                           ClickCase { "scrim just below the panel", 400.0f, 412.0f, true },
                                           ClickCase { "close button", closeButtonCentre.x, closeButtonCentre.y, true },
                                           ClickCase { "empty panel under the note", 600.0f, 405.0f, false },
                                           ClickCase { "title bar", 400.0f, 245.0f, false },
                                           ClickCase { "card", 400.0f, 300.0f, false },
                                           ClickCase { "sidebar item", firstSidebarItem.x, firstSidebarItem.y, false },
                                           ClickCase { "sidebar below the items", 200.0f, 380.0f, false }),
                         [](const auto& placeInfo)
                         {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters are dropped and spaces become underscores.
                             auto name = juce::String(placeInfo.param.where).retainCharacters(
                                 "abcdefghijklmnopqrstuvwxyz ");
                             return name.replaceCharacter(' ', '_').toStdString();
                         });

TEST_F(SheetTest, SidebarClickShowsThatSectionsRows)
{
    // With Latency and Display already present, this one is section 2, with no rows.
    sheet->sections.push_back({ "Display", "The roll", "A second section without rows.", {} });
    sheet->resized();
    auto& repaints = countRepaints(*sheet);

    // Items are 28 high from y 272, so item 2 spans 328 to 356 and y 346 falls in it.
    sheet->mouseDown(mouseAt(*sheet, { 200.0f, 346.0f }));
    EXPECT_EQ(sheet->selectedSection, 2);
    EXPECT_FALSE(sheet->delayReadout.isVisible());
    // With no rows the content is 46 high, 30 less than the 76 of the one-row latency section.
    EXPECT_EQ(sheet->content.getHeight(), 46.0f);
    EXPECT_EQ(repaints.whole, 1);

    // The item of the section already shown lays its rows out again.
    sheet->mouseDown(mouseAt(*sheet, firstSidebarItem));
    // Moving the readout away shows that a click on the already selected item places its rows
    // again.
    sheet->delayReadout.setBounds(0, 0, 1, 1);
    sheet->mouseDown(mouseAt(*sheet, firstSidebarItem));
    EXPECT_EQ(sheet->selectedSection, 0);
    EXPECT_TRUE(sheet->delayReadout.isVisible());
    EXPECT_EQ(sheet->delayReadout.getBounds(), juce::Rectangle<int>(472, 322, 110, 22));
    // Each of the three clicks repaints the sheet once, including the one on the already selected
    // item.
    EXPECT_EQ(repaints.whole, 3);
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(SheetTest, TheDisplaySectionOffersTheWindowSizes)
{
    std::vector<int> chosen;
    int percent = 125;
    SettingsSheet::Config config;
    // Choosing a size updates percent, so later refreshes see the choice.
    config.windowPercent = [&percent] { return percent; };
    config.chooseWindowPercent = [&](int p)
    {
        chosen.push_back(p);
        percent = p;
    };
    SettingsSheet display(std::move(config));
    display.setBounds(0, 0, 940, 644);

    ASSERT_EQ(display.sections.size(), 2u);
    const auto& section = display.sections[1];
    EXPECT_EQ(section.title, "Display");
    ASSERT_EQ(section.rows.size(), 1u);
    EXPECT_EQ(section.rows[0].control, &display.windowSize);
    EXPECT_EQ(display.windowSize.labels,
              juce::StringArray({ "75 %", "100 %", "125 %", "150 %", "200 %" }));

    // Item 1 spans y 300 to 328.
    display.mouseDown(mouseAt(display, { 200.0f, 315.0f }));
    ASSERT_EQ(display.selectedSection, 1);
    EXPECT_TRUE(display.windowSize.isVisible());
    EXPECT_FALSE(display.delayReadout.isVisible());

    // The size in force is lit as the sheet opens; a size dragged to in between lights none.
    display.refresh();
    // 125 % is index 2 of the labels.
    EXPECT_EQ(display.windowSize.chosen, 2);
    percent = 110;
    display.refreshReadouts();
    // 110 % matches no label.
    EXPECT_EQ(display.windowSize.chosen, -1);

    // A click on a segment, pressed and released on it, chooses its size.
    auto& size = display.windowSize;
    const auto at200 = size.segmentBounds(4).getCentre();
    size.mouseUp(releaseAt(size, at200, at200));
    EXPECT_EQ(chosen, std::vector<int>({ 200 }));
    EXPECT_EQ(size.chosen, 4);
    // Pressed on one and let go on another: a change of mind.
    size.mouseUp(releaseAt(size, at200, size.segmentBounds(0).getCentre()));
    // Only the first release chose a size: this press was on segment 0 (75 %) and the release on
    // segment 4.
    EXPECT_EQ(chosen.size(), 1u);
}

TEST_F(SheetTest, SelectedItemCarriesTheAccentBar)
{
    const auto image = pictures::paint(*sheet);
    // Item 0 is (140, 272, 149, 28); its bar is (140, 278, 2, 16).
    EXPECT_EQ(pictures::argbAt(image, 140, 285), 0xffd2cab8u);
    EXPECT_EQ(pictures::argbAt(image, 141, 278), 0xffd2cab8u);
    EXPECT_EQ(pictures::argbAt(image, 142, 285), 0xff262626u);
    EXPECT_EQ(pictures::argbAt(image, 140, 276), 0xff262626u);
}

TEST_F(SheetTest, HoverFollowsThePointerAndRepaintsOnlyOnChange)
{
    auto& repaints = countRepaints(*sheet);

    sheet->mouseMove(mouseAt(*sheet, closeButtonCentre));
    EXPECT_EQ(sheet->hoverItem, SettingsSheet::closeButtonItem);
    // A move that stays on the close button leaves hover unchanged, so there is no second repaint.
    sheet->mouseMove(mouseAt(*sheet, closeButtonCentre + juce::Point<float>(3.0f, 3.0f)));
    EXPECT_EQ(repaints.whole, 1);

    sheet->mouseMove(mouseAt(*sheet, firstSidebarItem));
    EXPECT_EQ(sheet->hoverItem, 0);
    sheet->mouseExit(mouseAt(*sheet, onTheScrim));
    EXPECT_EQ(sheet->hoverItem, -1);
    // The move to the sidebar item and the exit each changed hover and repainted once.
    EXPECT_EQ(repaints.whole, 3);

    // Empty panel space is no item, and hover was already -1, so nothing repaints.
    sheet->mouseMove(mouseAt(*sheet, { 600.0f, 405.0f }));
    EXPECT_EQ(sheet->hoverItem, -1);
    EXPECT_EQ(repaints.whole, 3);
}

TEST_F(SheetTest, CloseButtonLightsUnderThePointerAndDimsOnTheScrim)
{
    sheet->refresh(); // as the editor does when it opens the sheet
    sheet->mouseMove(mouseAt(*sheet, closeButtonCentre));
    ASSERT_EQ(sheet->hoverItem, SettingsSheet::closeButtonItem);
    const auto hovered = paintOverBackdrop("settings_sheet_close_hovered");
    // Hovered, the X reaches a red of at least 0xd0; dimmed, it lies between 0x51 and 0x8a.
    EXPECT_GE(brightestInCloseButton(hovered), 0xd0);

    sheet->mouseMove(mouseAt(*sheet, onTheScrim));
    EXPECT_EQ(sheet->hoverItem, -1);
    const auto dimmed = paintOverBackdrop("settings_sheet");
    EXPECT_LE(brightestInCloseButton(dimmed), 0x8a);
    EXPECT_GT(brightestInCloseButton(dimmed), 0x50);
}

TEST_F(SheetTest, ReadoutFollowsTheLatencyAndRepaintsOnlyWhenItChanges)
{
    auto& repaints = countRepaints(sheet->delayReadout);

    // The count is on the readout alone; the first refresh changes its text, which repaints it
    // once.
    sheet->refreshReadouts();
    EXPECT_EQ(sheet->delayReadout.text, "3.2 ms");
    EXPECT_EQ(repaints.whole, 1);

    // Neither refresh repaints while the latency text is the same.
    sheet->refreshReadouts();
    sheet->refresh();
    EXPECT_EQ(repaints.whole, 1);

    latency = "11.8 ms";
    sheet->refreshReadouts();
    EXPECT_EQ(sheet->delayReadout.text, "11.8 ms");
    EXPECT_EQ(repaints.whole, 2);
}

TEST(SettingsSheet, WithoutALatencySourceTheFieldKeepsItsText)
{
    // An empty Config has no latency source, so refresh leaves the readout's text as set.
    SettingsSheet sheet({});
    sheet.delayReadout.text = "4.0 ms";
    sheet.refresh();
    EXPECT_EQ(sheet.delayReadout.text, "4.0 ms");
}
} // namespace
