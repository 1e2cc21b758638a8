#pragma once

// Tells assistive technology which controls are disabled. Qt 6.4's interface of a Qt Quick item
// never sets the disabled state, so a greyed-out button reads as one that can be pressed. The
// factory installed here gives every item (control, text field, label) an interface that is Qt
// Quick's own in all but that: it adds the disabled state while the item is not enabled. The
// same interface serves text fields, selectable texts and labels, so that their text is read in
// a way that always ends, takes the end offset for the end and answers nothing past it
// (AccessibleText), and a label's text interface holds what the label shows: anything read as
// static text, a figure drawn from parts of its own included. Its actions are ControlActions':
// the one that activates comes first, and on a button it does what a click does.
namespace EnabledStateAccessibility {

// Installs the interface factory; later calls move it ahead of the others again.
void install();

} // namespace EnabledStateAccessibility
