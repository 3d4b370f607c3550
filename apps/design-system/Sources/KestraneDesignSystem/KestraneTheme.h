#pragma once

// Makes the design system's choices the application's defaults: the system
// font (Inter) for every widget that sets none, and a palette built from the
// colour tokens (window, text, links), so that plain Qt widgets placed among
// the design system's own controls match them. The shell calls it once at
// start, before building windows.
namespace KestraneMac::KestraneTheme {

void install();

} // namespace KestraneMac::KestraneTheme
