#pragma once

#include "settings/SettingsWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace rizu
{
/** The settings overlay: a scrim over the whole editor and, in the middle, a
    panel with a title bar, a sidebar of sections and a card with the rows of
    the selected section. The editor builds one, keeps it hidden, shows it
    from the gear or the shortcut and closes it through `onClose`. */
class SettingsSheet : public juce::Component
{
public:
    struct Config
    {
        /** The text of the "Delay now" field; when empty the field keeps what it shows. */
        std::function<juce::String()> latencyText;
        /** The window's size in percent, shown lit in the Display section when it is one offered. */
        std::function<int()> windowPercent;
        /** Called with the size chosen in the Display section, in percent. */
        std::function<void(int)> chooseWindowPercent;
    };

    struct Row
    {
        juce::String label;
        juce::Component* control = nullptr; // owned by the sheet as a member
        int width = 0;
        juce::String help; // becomes the control's tooltip
        juce::Rectangle<float> labelBounds;
    };

    struct Section
    {
        juce::String title;   // in the sidebar
        juce::String heading; // at the top of the card, drawn in capitals
        juce::String note;    // under the card
        std::vector<Row> rows;
    };

    /** The value of `hoverItem` while the pointer is over the close button. */
    static constexpr int closeButtonItem = 100;

    explicit SettingsSheet(Config sheetConfig);

    /** Rereads every value shown and repaints; for the moment the sheet opens. */
    void refresh();

    /** Rereads the live values, repainting only the fields whose text changed. */
    void refreshReadouts();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;

    /** Called when the user asks to close the sheet (close button or scrim). */
    std::function<void()> onClose;

    std::vector<Section> sections;
    int selectedSection = 0;
    int hoverItem = -1; // sidebar item under the pointer, closeButtonItem, or -1 for none

    // The last computed layout.
    juce::Rectangle<float> panel;
    juce::Rectangle<float> closeButton;
    juce::Rectangle<float> content;

    settingsui::Readout delayReadout;
    settingsui::SegmentChoice windowSize;

private:
    void build();
    void layOutSelectedSection();
    juce::Rectangle<float> sidebarItem(int index) const;
    int sidebarItemAt(juce::Point<float> position) const;
    void setHoverItem(int item);

    Config config;
};
} // namespace rizu
