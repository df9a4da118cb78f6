#pragma once

#include <string>

class QWidget;

namespace morvane {

// What the window shows, one "Name.Property=value" line per named control, with the property
// names of the window's description (Caption, Text, ItemIndex, Items.Count, Items[i], Checked,
// Visible), followed by one "Dialog.Caption=" and "Dialog.Text=" pair per other window that is
// open (an error report, for instance). Line breaks inside a value are written as "\n". For
// scripts that check the program from outside (MORVANE_CONTROLS).
std::string ControlsReport(const QWidget& window);

}  // namespace morvane
