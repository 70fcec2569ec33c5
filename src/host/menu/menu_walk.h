#pragma once
// Walks over laid-out documents, shared by the menu's navigation and its
// layout self-checks.

#include <RmlUi/Core/Element.h>

#include <functional>

/// Visits the element and its descendants depth first in document order; with
/// skip_hidden, elements that are not visible are neither visited nor entered.
void walk_elements(Rml::Element* root, bool skip_hidden, const std::function<void(Rml::Element*)>& visit);
/// Whether e is inside box (box itself excluded).
bool is_inside(const Rml::Element* e, const Rml::Element* box);
