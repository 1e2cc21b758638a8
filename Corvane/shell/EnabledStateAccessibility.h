#pragma once

// Tells assistive technology which controls are disabled. Qt 6.4's interface of a Qt Quick item
// never sets the disabled state, so a greyed-out button reads as one that can be pressed. The
// factory installed here gives every control (and text field) an interface that is Qt Quick's
// own in all but that: it adds the disabled state while the control is not enabled.
namespace EnabledStateAccessibility {

// Installs the interface factory; later calls move it ahead of the others again.
void install();

} // namespace EnabledStateAccessibility
