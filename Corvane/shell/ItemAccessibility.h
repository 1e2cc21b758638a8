#pragma once

// The interface assistive technology reads for every Qt Quick item (control, text field, label):
// Qt Quick's own, mended where Qt tells a reader something the screen does not show (faults
// listed in QtQuickInternals.h).
// - State: a disabled item says so (Qt Quick's never sets the disabled state, so a greyed-out
//   button reads as one that can be pressed).
// - Role: a control that stands for another kind than its class keeps the role it declares.
// - Text: text fields, selectable texts and labels are read in a way that always ends, takes
//   the end offset for the end and answers nothing past it (AccessibleText); a label's text
//   interface holds what the label shows, a figure drawn from parts of its own included.
// - Actions: ControlActions', the one that activates first, doing on a button what a click does.
// Password inputs have an interface of their own (PasswordAccessibility).
namespace ItemAccessibility {

// Installs the interface factory; later calls move it ahead of the others again.
void install();

} // namespace ItemAccessibility
