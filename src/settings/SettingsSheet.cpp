/*
 * Draws and runs the settings overlay. build fills two sections, Latency with a read-only delay
 * field and Display with a segment choice of window sizes, and adds their controls as hidden
 * children. resized computes the panel and close button, then layOutSelectedSection places the
 * card and the rows of the selected section and shows only those controls. The mouse handlers turn
 * pointer positions into a hover index, a selected section or a call to onClose, while
 * refreshReadouts pulls live values through the Config callbacks and repaints only what changed.
 * paint draws from the rectangles the last layout left in panel, closeButton and content, so
 * nothing sensible appears before resized has run.
 */
#include "settings/SettingsSheet.h"

#include "look/Fonts.h"
#include "look/Palette.h"
#include "settings/WindowScale.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rizu
{
namespace
{
// The panel never grows past this width but shrinks with the window: a 940 px editor gives
// min(660, 940 - 40) = 660.
constexpr float maxPanelWidthPx = 660.0f;
// Subtracted once from each window dimension, so a centred panel that hits the limit leaves 20 px
// of scrim on each side.
constexpr float sheetMarginPx = 40.0f; // scrim left around the panel, both sides together
constexpr float titleBarHeightPx = 30.0f;
constexpr float sidebarWidthPx = 150.0f;
constexpr float rowHeightPx = 30.0f;
constexpr float panelRadiusPx = 5.0f;
constexpr float cardRadiusPx = 4.0f;
constexpr int controlHeightPx = 22;

// Translucent, so the editor stays visible behind the sheet.
const juce::Colour scrimColour { 0x66000000 };
const juce::Colour edgeColour { 0xff0a0a0a }; // the title bar's lower edge and the sidebar's right edge
} // namespace

namespace
{
// Labels follow offeredPercents in order, so a segment's index is also an index into
// offeredPercents, which onChoose relies on.
juce::StringArray windowSizeLabels()
{
    juce::StringArray labels;
    for (const int percent : windowscale::offeredPercents)
        labels.add(juce::String(percent) + " %");
    return labels;
}
} // namespace

// windowSize gets its labels here, before build attaches its onChoose handler; the Config
// callbacks are moved in and only called later, on clicks and refreshes.
SettingsSheet::SettingsSheet(Config sheetConfig) : windowSize(windowSizeLabels()), config(std::move(sheetConfig))
{
    // Keeps the sheet in front of its sibling components in the editor.
    setAlwaysOnTop(true);
    build();
}

// Runs once. Each Row points at a control that is a member of this sheet, so sections holds only
// non-owning pointers, which stay valid as long as the sheet does.
void SettingsSheet::build()
{
    Section latency;
    latency.title = "Latency";
    latency.heading = "The delay";
    latency.note = "What the tuning adds, moving with the voice: about 3 ms on average, up to 14 ms on low notes. "
                   "The DAW is told 0: nothing is looked ahead.";
    latency.rows.push_back({ "Delay now", &delayReadout, 110, "How far behind the voice the tuned voice is, now", {} });
    sections.push_back(std::move(latency));

    Section display;
    display.title = "Display";
    display.heading = "The window";
    display.note = "Every new window opens at this size; dragging the window's corner also resizes it. "
                   "Kept for you, not in the project.";
    display.rows.push_back({ "Size", &windowSize, 250, "How large the window is drawn", {} });
    sections.push_back(std::move(display));

    // An index outside offeredPercents is ignored. Afterwards refreshReadouts rereads
    // windowPercent, so the lit segment follows the size the owner actually applied, not merely
    // the click.
    windowSize.onChoose = [this](int index)
    {
        if (config.chooseWindowPercent != nullptr && juce::isPositiveAndBelow(index, (int) windowscale::offeredPercents.size()))
            config.chooseWindowPercent(windowscale::offeredPercents[(size_t) index]);
        refreshReadouts();
    };

    for (auto& section : sections)
    {
        for (auto& row : section.rows)
        {
            // Added hidden; only layOutSelectedSection makes the selected section's controls
            // visible.
            addChildComponent(row.control);

            // Only controls that are tooltip clients get the help text. Readout and SegmentChoice
            // both are.
            if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*>(row.control))
                tooltipClient->setTooltip(row.help);
        }
    }
}

void SettingsSheet::refresh()
{
    refreshReadouts();
    repaint();
}

// Makes two independent reads, the window size and then the latency text; either is skipped when
// its callback is missing.
void SettingsSheet::refreshReadouts()
{
    if (config.windowPercent != nullptr)
    {
        const auto percent = config.windowPercent();
        // Stays -1 when the window's size is not one offered, for example 137 % after a corner
        // drag, and then no segment is lit.
        int lit = -1;
        for (size_t i = 0; i < windowscale::offeredPercents.size(); ++i)
            if (windowscale::offeredPercents[i] == percent)
                lit = (int) i;
        if (lit != windowSize.chosen)
        {
            windowSize.chosen = lit;
            windowSize.repaint();
        }
    }

    // Without a latencyText callback the delay field keeps whatever text it already has.
    if (config.latencyText == nullptr)
        return;

    // Called on every tick of the editor's timer: a field whose text has not
    // moved is left alone rather than redrawn sixty times a second.
    auto latency = config.latencyText();

    if (latency != delayReadout.text)
    {
        delayReadout.text = std::move(latency);
        delayReadout.repaint();
    }
}

// Worked example: a 940 x 644 editor with sections of one row each gives maxRows 1, panelWidth 660
// and panelHeight min(604, max(150, 104) + 30) = 180, so the panel is at (140, 232), 660 x 180.
void SettingsSheet::resized()
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    size_t maxRows = 0;
    for (const auto& section : sections)
        maxRows = std::max(maxRows, section.rows.size());

    const auto sectionCount = (float) sections.size();

    // The panel fits the largest section's rows and the whole sidebar.
    const auto panelWidth = std::min(maxPanelWidthPx, width - sheetMarginPx);
    const auto panelHeight =
        std::min(height - sheetMarginPx,
                 std::max((float) maxRows * rowHeightPx + 120.0f, sectionCount * rowHeightPx + 44.0f) + 30.0f);

    panel = { std::round(width / 2.0f - panelWidth / 2.0f), std::round(height / 2.0f - panelHeight / 2.0f),
              std::round(panelWidth), std::round(panelHeight) };
    // A square as tall as the title bar, in the panel's top-right corner.
    closeButton = { panel.getRight() - titleBarHeightPx, panel.getY(), titleBarHeightPx, titleBarHeightPx };

    // The card and row positions depend on the panel, so they are recomputed on every resize.
    layOutSelectedSection();
}

// Hides every control first, so switching sections leaves no control of the previous section
// visible.
void SettingsSheet::layOutSelectedSection()
{
    for (auto& section : sections)
        for (auto& row : section.rows)
            row.control->setVisible(false);

    // A sheet too small for a panel shows no card and no controls.
    content = {};

    // The section index is checked as well as the size, because selectedSection is public and
    // could be set out of range.
    if (panel.getWidth() <= 0.0f || panel.getHeight() <= 0.0f
        || ! juce::isPositiveAndBelow(selectedSection, (int) sections.size()))
        return;

    auto& rows = sections[(size_t) selectedSection].rows;
    // For a 660 px panel the card is 660 - 150 - 36 = 474 px wide; a section with one row gives it
    // 30 + 46 = 76 px of height.
    content = { panel.getX() + 168.0f, panel.getY() + 48.0f,
                std::max(std::max(panel.getWidth() - sidebarWidthPx, 0.0f) - 36.0f, 0.0f),
                (float) rows.size() * rowHeightPx + 46.0f };

    // The rows start under the card's heading and its divider.
    auto y = content.getY() + 38.0f;

    for (auto& row : rows)
    {
        // Labels sit in a 140 px box at the card's left; controls start 164 px in and 4 px down,
        // which centres a 22 px control in a 30 px row.
        row.labelBounds = { content.getX() + 10.0f, y, 140.0f, rowHeightPx };
        row.control->setBounds((int) (content.getX() + 164.0f), (int) (y + 4.0f), row.width, controlHeightPx);
        row.control->setVisible(true);
        y += rowHeightPx;
    }
}

// Item i starts 40 + 30·i px below the panel top and is 28 px high, leaving 2 px between items.
// Its width of 149 px stops it short of the sidebar's 1 px right edge.
juce::Rectangle<float> SettingsSheet::sidebarItem(int index) const
{
    return { panel.getX(), panel.getY() + 40.0f + rowHeightPx * (float) index, sidebarWidthPx - 1.0f, 28.0f };
}

// Returns the first item containing the point, or -1. Only as many items as there are sections
// exist.
int SettingsSheet::sidebarItemAt(juce::Point<float> position) const
{
    for (int i = 0; i < (int) sections.size(); ++i)
        if (sidebarItem(i).contains(position))
            return i;

    return -1;
}

// Repaints the whole sheet, and only when the hovered item actually changes.
void SettingsSheet::setHoverItem(int item)
{
    if (item != hoverItem)
    {
        hoverItem = item;
        repaint();
    }
}

void SettingsSheet::mouseMove(const juce::MouseEvent& e)
{
    auto item = sidebarItemAt(e.position);

    // Sidebar items are checked first; the close button is hovered only when the pointer is over
    // no sidebar item.
    if (item < 0 && closeButton.contains(e.position))
        item = closeButtonItem;

    setHoverItem(item);
}

void SettingsSheet::mouseExit(const juce::MouseEvent&)
{
    setHoverItem(-1);
}

// The checks run in order: close button, then sidebar item, then the scrim. Clicking the section
// already selected still lays it out again and repaints.
void SettingsSheet::mouseDown(const juce::MouseEvent& e)
{
    if (closeButton.contains(e.position))
    {
        if (onClose != nullptr)
            onClose();
        return;
    }

    if (const auto item = sidebarItemAt(e.position); item >= 0)
    {
        selectedSection = item;
        layOutSelectedSection();
        repaint();
        return;
    }

    // A click on the panel itself is not a request to close; one on the scrim around it is.
    if (! panel.contains(e.position) && onClose != nullptr)
        onClose();
}

// Painting order matters: each layer covers the one before it, from the scrim and shadow through
// the panel and title bar to the sidebar and the card.
void SettingsSheet::paint(juce::Graphics& g)
{
    g.fillAll(scrimColour);

    // Drawn before the panel body, so the panel covers the inner part of its shadow and only the
    // outer blur shows.
    juce::DropShadow(juce::Colour(0xb2000000), 24, { 0, 10 }).drawForRectangle(g, panel.toNearestInt());

    g.setColour(settingsui::colours::panelBody);
    g.fillRoundedRectangle(panel, panelRadiusPx);

    // Title bar: the panel's rounded top, shaded from above.
    {
        // Clipping to the title-bar strip and filling the whole rounded panel again leaves a
        // gradient that has the panel's rounded top corners. ScopedSaveState restores the clip at
        // the end of the block.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(juce::Rectangle<float>(panel.getX(), panel.getY(), panel.getWidth(), titleBarHeightPx)
                               .toNearestInt());
        g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff2a2a2a), panel.getY(),
                                                         juce::Colour(0xff212121), panel.getY() + titleBarHeightPx));
        g.fillRoundedRectangle(panel, panelRadiusPx);
    }
    g.setColour(edgeColour);
    // A 1 px line on the bottom row of the title bar.
    g.fillRect(juce::Rectangle<float>(panel.getX(), panel.getY() + titleBarHeightPx - 1.0f, panel.getWidth(), 1.0f));

    g.setFont(fonts::mono(10.0f).withExtraKerningFactor(0.14f));
    g.setColour(palette::textMuted);
    g.drawText(juce::String(juce::CharPointer_UTF8("CORVANE RIZU  \xc2\xb7  SETTINGS")),
             juce::Rectangle<float>(panel.getX() + 14.0f, panel.getY(), std::max(panel.getWidth() - 28.0f, 0.0f),
                                    titleBarHeightPx),
             juce::Justification::centredLeft, true);
    g.setColour(palette::textCaption);
    // Its box runs from x + 14 to panel right - 52, so the right-aligned text ends 22 px before
    // the close button begins.
    g.drawText("VERSION 1.0.0",
             juce::Rectangle<float>(
                 panel.getX() + 14.0f, panel.getY(),
                 std::max(std::max(panel.getWidth() - (closeButton.getWidth() + 8.0f), 0.0f) - 28.0f, 0.0f),
                 titleBarHeightPx),
             juce::Justification::centredRight, true);

    {
        const auto centre = closeButton.getCentre();
        // The cross is 8 x 8 px around the button's centre and brightens while hovered.
        g.setColour(hoverItem == closeButtonItem ? palette::textPrimary : palette::textCaption);
        g.drawLine(centre.x - 4.0f, centre.y - 4.0f, centre.x + 4.0f, centre.y + 4.0f, 1.3f);
        g.drawLine(centre.x - 4.0f, centre.y + 4.0f, centre.x + 4.0f, centre.y - 4.0f, 1.3f);
    }

    // The sidebar stops short of the panel's rounded bottom corner.
    const auto sidebarHeight = std::max(std::max(panel.getHeight() - titleBarHeightPx, 0.0f) - panelRadiusPx, 0.0f);
    g.setColour(juce::Colour(0xff161616));
    g.fillRect(juce::Rectangle<float>(panel.getX(), panel.getY() + titleBarHeightPx, sidebarWidthPx, sidebarHeight));
    g.setColour(edgeColour);
    // Drawn at x + 149, the pixel that sidebarItem's width leaves free, so a highlighted item
    // never covers it.
    g.fillRect(juce::Rectangle<float>(panel.getX() + sidebarWidthPx - 1.0f, panel.getY() + titleBarHeightPx, 1.0f,
                                      sidebarHeight));

    for (int i = 0; i < (int) sections.size(); ++i)
    {
        const auto item = sidebarItem(i);

        // The selected style takes precedence over hover. The 16 px accent bar sits 6 px down,
        // centred in the 28 px item.
        if (i == selectedSection)
        {
            g.setColour(juce::Colour(0xff262626));
            g.fillRect(item);
            g.setColour(settingsui::colours::accent);
            g.fillRect(juce::Rectangle<float>(item.getX(), item.getY() + 6.0f, 2.0f, 16.0f));
            g.setFont(fonts::semiBold(12.0f));
            g.setColour(palette::textPrimary);
        }
        else if (i == hoverItem)
        {
            g.setColour(juce::Colour(0xff1d1d1d));
            g.fillRect(item);
            g.setFont(fonts::medium(12.0f));
            g.setColour(palette::textSecondary);
        }
        else
        {
            g.setFont(fonts::medium(12.0f));
            g.setColour(palette::textMuted);
        }

        g.drawText(sections[(size_t) i].title, juce::Rectangle<float>(panel.getX() + 16.0f, item.getY(), 117.0f, 28.0f),
                 juce::Justification::centredLeft, true);
    }

    // Nothing more is drawn when no valid section is selected, which matches layOutSelectedSection
    // leaving content empty.
    if (! juce::isPositiveAndBelow(selectedSection, (int) sections.size()))
        return;

    const auto& section = sections[(size_t) selectedSection];

    g.setColour(settingsui::colours::card);
    g.fillRoundedRectangle(content, cardRadiusPx);
    g.setColour(settingsui::colours::cardOutline);
    // Reduced by half a pixel, so the 1 px stroke lies inside the filled card.
    g.drawRoundedRectangle(content.reduced(0.5f), cardRadiusPx, 1.0f);

    g.setFont(fonts::mono(9.5f).withExtraKerningFactor(0.14f));
    g.setColour(palette::textCaption);
    g.drawText(section.heading.toUpperCase(),
             juce::Rectangle<float>(content.getX() + 14.0f, content.getY(), std::max(content.getWidth() - 28.0f, 0.0f),
                                    28.0f),
             juce::Justification::centredLeft, true);
    // A divider at 28 px under the heading band. Rows start at 38 px, as set in
    // layOutSelectedSection.
    g.setColour(settingsui::colours::cardOutline);
    g.fillRect(juce::Rectangle<float>(content.getX() + 1.0f, content.getY() + 28.0f,
                                      std::max(content.getWidth() - 2.0f, 0.0f), 1.0f));

    g.setFont(fonts::regular(12.0f));
    g.setColour(palette::textSecondary);
    // Label boxes end 150 px into the card and are right-aligned, leaving 14 px before the control
    // at 164 px.
    for (const auto& row : section.rows)
        g.drawText(row.label, row.labelBounds, juce::Justification::centredRight, true);

    g.setFont(fonts::regular(11.0f));
    g.setColour(palette::textCaption);
    // Drawn 10 px under the card, using at most two lines within 34 px.
    g.drawFittedText(section.note,
                     { (int) std::lround(content.getX() + 2.0f), (int) std::lround(content.getBottom() + 10.0f),
                       (int) std::lround(content.getWidth() - 4.0f), 34 },
                     juce::Justification::topLeft, 2);
}
} // namespace rizu
