#pragma once
// The menus' design space and their font fallback, apart for the tests.

#include <string>
#include <vector>

// menu_load.cpp

/// The fallback font families of a language index, first tried first.
std::vector<std::string> fallback_family_order(int language);
/// The density-independent pixel ratio of a w x h output: min(w / 1280, h / 720); 1 without a size.
float design_dp_ratio(int w, int h);
/// The output's height in design units; 720 without a size.
float design_height(int w, int h);
